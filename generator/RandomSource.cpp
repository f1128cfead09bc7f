#include "generator/RandomSource.h"

namespace vantoril {

namespace {

constexpr std::int32_t kWeekMilliseconds = 604800000;

bool IsLeapYear(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

void CheckTimeOfDay(const TimeOfDay& t) {
  if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59 ||
      t.millisecond < 0 || t.millisecond > 999)
    throw ClockError("the clock gave a time of day that does not exist");
}

// Days from 1 January of year 1 (proleptic Gregorian) to the given date.
std::int64_t DaysSinceYearOne(int year, int month, int day) noexcept {
  const std::int64_t y = year - 1;
  std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + (day - 1);
}

}  // namespace

std::int32_t WeekMilliseconds(const LocalDateTime& t) {
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month))
    throw ClockError("the clock gave a date that does not exist");
  CheckTimeOfDay(t.time);
  // 1 January of year 1 was a Monday: Monday = 1 ... Sunday = 7.
  const int weekday = static_cast<int>(DaysSinceYearOne(t.year, t.month, t.day) % 7) + 1;
  return t.time.millisecond + 1000 * (t.time.second + 60 * (t.time.minute + 60 * (t.time.hour + 24 * (weekday - 1))));
}

void RandomSource::SeedFromTimeOfDay(Clock& clock) {
  const TimeOfDay t = clock.UtcTimeOfDay();
  CheckTimeOfDay(t);
  state_ = static_cast<std::uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond);
}

void RandomSource::DeriveSeed(Clock& clock) noexcept {
  try {
    SeedFromTimeOfDay(clock);
    // The time of day only picks the two selectors; the seed itself is the
    // position in the local week, moved by zero, one or two weeks and maybe
    // negated.
    const std::uint32_t a = RandomPosition(3);
    const std::uint32_t b = RandomPosition(2);
    std::int32_t w = WeekMilliseconds(clock.LocalNow());
    if (a == 2) w += kWeekMilliseconds;
    if (a == 3) w += 2 * kWeekMilliseconds;
    if (b == 1) w = -w;
    state_ = static_cast<std::uint32_t>(w);
  } catch (...) {
    // A clock that cannot be read leaves the time-of-day seed; one that
    // fails even then leaves the state as it stands.
    try {
      SeedFromTimeOfDay(clock);
    } catch (...) {
    }
  }
}

}  // namespace vantoril
