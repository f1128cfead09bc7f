#pragma once
// A clock for tests: it gives the instant it was set to, or fails on demand.
#include "generator/Clock.h"

namespace vantoril::testing {

class FakeClock : public Clock {
 public:
  TimeOfDay utc;
  LocalDateTime local;
  int utc_failures_left = 0;  // the next this many UTC readings throw
  bool local_fails = false;
  int utc_reads = 0;
  int local_reads = 0;

  TimeOfDay UtcTimeOfDay() override {
    ++utc_reads;
    if (utc_failures_left > 0) {
      --utc_failures_left;
      throw ClockError("UTC reading failed");
    }
    return utc;
  }
  LocalDateTime LocalNow() override {
    ++local_reads;
    if (local_fails) throw ClockError("local reading failed");
    return local;
  }
};

}  // namespace vantoril::testing
