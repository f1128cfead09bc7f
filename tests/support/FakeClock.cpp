/*
 * Counts a reading before it can throw, so failed readings show in the counts too; UTC failures
 * run out, while local ones last as long as the flag is set.
 */
#include "tests/support/FakeClock.h"

namespace vantoril::testing {

TimeOfDay FakeClock::UtcTimeOfDay() {
  ++utc_reads;
  if (utc_failures_left > 0) {
    --utc_failures_left;
    throw ClockError("UTC reading failed");
  }
  return utc;
}

LocalDateTime FakeClock::LocalNow() {
  ++local_reads;
  if (local_fails) throw ClockError("local reading failed");
  return local;
}

FakeClock WindowTestClock() { return FakeClock({10, 20, 30, 400}, {2024, 5, 15, {12, 20, 30, 400}}); }

}  // namespace vantoril::testing
