#include "platform/clock/SystemClock.h"

#include <ctime>

namespace vantoril {

namespace {

struct Reading {
  std::tm fields{};
  int millisecond = 0;
};

// The time zone a reading is broken down in.
enum class Zone { kUtc, kLocal };

// One reading of the real-time clock, broken down in `zone`.
Reading ReadClock(Zone zone) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) throw ClockError("the system clock cannot be read");
  Reading r;
  r.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  const std::time_t seconds = now.tv_sec;
  if (zone == Zone::kLocal) {
    tzset();  // follow a change of time zone while the program runs
    if (localtime_r(&seconds, &r.fields) == nullptr) throw ClockError("the local time cannot be worked out");
  } else if (gmtime_r(&seconds, &r.fields) == nullptr) {
    throw ClockError("the UTC time cannot be worked out");
  }
  if (r.fields.tm_year > 100000) throw ClockError("the clock gave a year out of reach");
  // A leap second shows as second 60 on some systems; keep it in the minute.
  if (r.fields.tm_sec > 59) r.fields.tm_sec = 59;
  return r;
}

TimeOfDay TimeOf(const Reading& r) { return {r.fields.tm_hour, r.fields.tm_min, r.fields.tm_sec, r.millisecond}; }

}  // namespace

TimeOfDay SystemClock::UtcTimeOfDay() { return TimeOf(ReadClock(Zone::kUtc)); }

LocalDateTime SystemClock::LocalNow() {
  const Reading r = ReadClock(Zone::kLocal);
  LocalDateTime t;
  t.year = r.fields.tm_year + 1900;
  t.month = r.fields.tm_mon + 1;
  t.day = r.fields.tm_mday;
  t.time = TimeOf(r);
  return t;
}

}  // namespace vantoril
