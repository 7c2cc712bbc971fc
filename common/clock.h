// The clock seam: local date and time of day, and a time that only moves
// forward for waits. Tests use a fixed clock.
#pragma once

#include <chrono>
#include <cstdint>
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
  using Monotonic = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual LocalDateTime now() = 0;
  // For deadlines: never goes back, whatever is done to the date.
  virtual Monotonic monotonicNow() = 0;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

Clock& systemClock();

// The date stays where it is set; a sleep returns at once and moves only
// the monotonic time on, so a wait runs to its deadline without waiting.
class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalDateTime t) : time_(t) {}
  LocalDateTime now() override { return time_; }
  Monotonic monotonicNow() override { return monotonic_; }
  void sleepFor(std::chrono::milliseconds duration) override { monotonic_ += duration; }
  void set(LocalDateTime t) { time_ = t; }

 private:
  LocalDateTime time_;
  Monotonic monotonic_{};
};

// Seconds from 1970-01-01 00:00:00 to t on the local calendar (a change of
// daylight saving time between two values is not seen).
int64_t calendarSeconds(const LocalDateTime& t);

// MM-DD-YYYY, MM-DD-YY, HH:MM:SS, HH:MM.
std::string formatDateLong(const LocalDateTime& t);
std::string formatDateShort(const LocalDateTime& t);
std::string formatTimeLong(const LocalDateTime& t);
std::string formatTimeShort(const LocalDateTime& t);

}  // namespace zel
