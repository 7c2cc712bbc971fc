/*
 * SystemClock gives local wall-clock time to the millisecond, a steady clock for measuring
 * intervals, and sleeping, all through one shared instance returned by systemClock().
 * calendarSeconds turns a local date and time into a count of seconds, and the format functions
 * turn one into zero-padded text.
 */
#include "common/clock.h"

#include <sys/time.h>

#include <ctime>
#include <thread>

#include "common/text.h"

namespace zel {

namespace {

class SystemClock : public Clock {
 public:
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1; the microseconds divided
  // by 1000 give milliseconds from 0 to 999.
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

// Seconds since 1970-01-01 00:00 with no time zone offset, dropping milliseconds. January and
// February count as the end of the previous year, so a leap day falls last. For 1970-01-01, y is
// 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080, which gives 0 days.
int64_t calendarSeconds(const LocalDateTime& t) {
  // Days from the civil date (proleptic Gregorian), after H. Hinnant.
  const int64_t y = t.month <= 2 ? t.year - 1 : t.year;
  // Subtracting 399 first makes the division round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

std::string formatDateLong(const LocalDateTime& t) {
  return zeroPad(t.month, 2) + "-" + zeroPad(t.day, 2) + "-" + zeroPad(t.year, 4);
}

std::string formatDateShort(const LocalDateTime& t) {
  // year % 100 keeps the last two digits, and a remainder of 5 is padded to "05".
  return zeroPad(t.month, 2) + "-" + zeroPad(t.day, 2) + "-" + zeroPad(t.year % 100, 2);
}

std::string formatTimeLong(const LocalDateTime& t) {
  return zeroPad(t.hour, 2) + ":" + zeroPad(t.minute, 2) + ":" + zeroPad(t.second, 2);
}

std::string formatTimeShort(const LocalDateTime& t) { return zeroPad(t.hour, 2) + ":" + zeroPad(t.minute, 2); }

}  // namespace zel
