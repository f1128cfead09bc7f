#pragma once
// The clock the generator seeds from. The real one reads the operating
// system; tests hand in any instant they like.
#include <stdexcept>

namespace vantoril {

struct TimeOfDay {
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..59
  int millisecond = 0;  // 0..999
};

struct LocalDateTime {
  int year = 1;   // proleptic Gregorian
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  TimeOfDay time;
};

// Raised by a clock whose reading failed.
class ClockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The current UTC time of day to the millisecond. May throw ClockError.
  virtual TimeOfDay UtcTimeOfDay() = 0;
  // The current local date and time. May throw ClockError.
  virtual LocalDateTime LocalNow() = 0;
};

}  // namespace vantoril
