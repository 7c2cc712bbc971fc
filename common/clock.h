// The clock seam: local date and time of day. Tests use a fixed clock.
#pragma once

#include <string>

namespace zel {

struct LocalDateTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  bool operator==(const LocalDateTime&) const = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime now() = 0;
};

Clock& systemClock();

class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalDateTime t) : time_(t) {}
  LocalDateTime now() override { return time_; }
  void set(LocalDateTime t) { time_ = t; }

 private:
  LocalDateTime time_;
};

// MM-DD-YYYY, MM-DD-YY, HH:MM:SS, HH:MM.
std::string formatDateLong(const LocalDateTime& t);
std::string formatDateShort(const LocalDateTime& t);
std::string formatTimeLong(const LocalDateTime& t);
std::string formatTimeShort(const LocalDateTime& t);

}  // namespace zel
