#include "common/clock.h"

#include <sys/time.h>

#include <ctime>
#include <thread>

#include "common/text.h"

namespace zel {

namespace {

class SystemClock : public Clock {
 public:
  LocalDateTime now() override {
    timeval tv;
    ::gettimeofday(&tv, nullptr);
    std::tm tm{};
    ::localtime_r(&tv.tv_sec, &tm);
    return LocalDateTime{tm.tm_year + 1900,
                         tm.tm_mon + 1,
                         tm.tm_mday,
                         tm.tm_hour,
                         tm.tm_min,
                         tm.tm_sec,
                         static_cast<int>(tv.tv_usec / 1000)};
  }
  Monotonic monotonicNow() override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

std::string formatDateLong(const LocalDateTime& t) {
  return zeroPad(t.month, 2) + "-" + zeroPad(t.day, 2) + "-" + zeroPad(t.year, 4);
}

std::string formatDateShort(const LocalDateTime& t) {
  return zeroPad(t.month, 2) + "-" + zeroPad(t.day, 2) + "-" + zeroPad(t.year % 100, 2);
}

std::string formatTimeLong(const LocalDateTime& t) {
  return zeroPad(t.hour, 2) + ":" + zeroPad(t.minute, 2) + ":" + zeroPad(t.second, 2);
}

std::string formatTimeShort(const LocalDateTime& t) { return zeroPad(t.hour, 2) + ":" + zeroPad(t.minute, 2); }

}  // namespace zel
