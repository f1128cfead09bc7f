#pragma once
// A clock for tests: it gives the instant it was set to, or fails on demand,
// and counts its readings.
#include "generator/Clock.h"

namespace vantoril::testing {

class FakeClock : public Clock {
 public:
  FakeClock() = default;
  FakeClock(const TimeOfDay& utc_time, const LocalDateTime& local_time) : utc(utc_time), local(local_time) {}

  TimeOfDay utc;
  LocalDateTime local;
  int utc_failures_left = 0;  // the next this many UTC readings throw
  bool local_fails = false;
  int utc_reads = 0;
  int local_reads = 0;

  TimeOfDay UtcTimeOfDay() override;
  LocalDateTime LocalNow() override;
  int Readings() const { return utc_reads + local_reads; }
};

// The instant the window tests build their passwords at: Wednesday 15 May
// 2024, 12:20:30.400 local time, 10:20:30.400 UTC.
FakeClock WindowTestClock();

}  // namespace vantoril::testing
