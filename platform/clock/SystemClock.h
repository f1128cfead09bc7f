#pragma once
// The operating system's clock: the UTC time of day and the local date and
// time, to the millisecond.
#include "generator/Clock.h"

namespace vantoril {

class SystemClock final : public Clock {
 public:
  // Both throw ClockError when the system clock or the time-zone conversion
  // fails.
  TimeOfDay UtcTimeOfDay() override;
  LocalDateTime LocalNow() override;
};

}  // namespace vantoril
