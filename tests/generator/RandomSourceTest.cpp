/*
 * Drives the generator through fixed states and a fake clock, so each expected number can be
 * worked out by hand. The early tests pin the recurrence and the scaling of a draw, then the two
 * clock conversions: milliseconds of the UTC day and milliseconds since Monday. The DeriveSeed
 * tests join these: a UTC reading leads to two selectors, a local reading gives the position in
 * the week, and both together make the new state. The last test follows what happens when a
 * reading fails or makes no sense.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "generator/RandomSource.h"
#include "tests/support/FakeClock.h"

namespace vantoril {
namespace {

using testing::FakeClock;

// Seven days of 86400000 ms. As a 64-bit value it keeps the seed arithmetic signed and wide until
// the final cast to 32 bits.
constexpr std::int64_t kWeek = 604800000;

// Nothing is checked here, so the tests can also build dates and times that do not exist.
LocalDateTime At(int year, int month, int day, int hour, int minute, int second, int ms) {
  return {year, month, day, {hour, minute, second, ms}};
}

// Fields are not padded, as the text only labels a failing case: 2024-1-7 23:59:59.999.
std::string Describe(const LocalDateTime& t) {
  return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
         std::to_string(t.time.hour) + ":" + std::to_string(t.time.minute) + ":" + std::to_string(t.time.second) + "." +
         std::to_string(t.time.millisecond);
}

// A draw advances the state first and scales the new state. 0 becomes 1, and 1 * 99 / 2^32 gives
// 0; 1 becomes 134775814, and 134775814 * 99 / 2^32 is about 3.1, so 3. Scaling before advancing
// would give 0 both times.
TEST(RandomSourceTest, DrawsFromStateZero) {
  RandomSource source;
  EXPECT_EQ(source.State(), 0u);
  EXPECT_EQ(source.DrawBelow(99), 0u);
  EXPECT_EQ(source.State(), 1u);
  EXPECT_EQ(source.DrawBelow(99), 3u);
  EXPECT_EQ(source.State(), 134775814u);
}

// The state wraps modulo 2^32. From 0xFFFFFFFF, which acts as -1, the step gives -134775813 + 1,
// that is 4160191484 or 0xF7F77BFC; times 99 and divided by 2^32 that is about 95.9, cut to 95.
TEST(RandomSourceTest, ScalesTheAdvancedStateByTheUpperHalfOfTheProduct) {
  RandomSource source;
  source.SetState(0xFFFFFFFFu);
  EXPECT_EQ(source.DrawBelow(99), 95u);  // a remainder would give 4160191484 % 99 = 8
  EXPECT_EQ(source.State(), 0xF7F77BFCu);
  source.SetState(0x80000000u);
  EXPECT_EQ(source.RandomPosition(10), 6u);  // state 0x80000001: half of 10, plus one
  EXPECT_EQ(source.State(), 0x80000001u);
}

TEST(RandomSourceTest, SeedsFromTheUtcTimeOfDay) {
  FakeClock clock;
  clock.utc = {23, 59, 59, 999};
  RandomSource source;
  source.SeedFromTimeOfDay(clock);
  EXPECT_EQ(source.State(), 86399999u);
  // A second seeding replaces the state rather than mixing with it: 12 * 3600000 + 34 * 60000 +
  // 56789 = 45296789.
  clock.utc = {12, 34, 56, 789};
  source.SeedFromTimeOfDay(clock);
  EXPECT_EQ(source.State(), 45296789u);
}

// The table fixes the Gregorian leap rules over years 1 to 9999, applied backwards even to dates
// before 1582. A wrong leap day shifts the weekday, and so the result, by a multiple of 86400000.
TEST(RandomSourceTest, WeekMillisecondsCountsFromMonday) {
  struct Case {
    LocalDateTime t;
    std::int32_t expected;
  };
  const Case cases[] = {
      {At(2024, 1, 1, 0, 0, 0, 0), 0},                             // a Monday
      {At(2024, 1, 7, 23, 59, 59, 999), 604799999},                // the Sunday after it
      {At(2024, 1, 8, 0, 0, 0, 0), 0},                             // the next Monday
      {At(1, 1, 1, 0, 0, 0, 1), 1},                                // 1 January of year 1 was a Monday
      {At(1, 12, 31, 0, 0, 0, 0), 0},                              // so was 31 December of year 1
      {At(1582, 10, 15, 6, 0, 0, 0), 4 * 86400000 + 6 * 3600000},  // a Friday
      {At(1900, 3, 1, 0, 0, 0, 0), 3 * 86400000},                  // a Thursday; 1900 was no leap year
      {At(2000, 2, 29, 12, 0, 0, 0), 86400000 + 43200000},         // a Tuesday; 2000 was one
      {At(2100, 3, 1, 0, 0, 1, 0), 1000},                          // a Monday
      {At(9999, 12, 31, 1, 2, 3, 4), 4 * 86400000 + 3723004},      // a Friday
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.t));
    EXPECT_EQ(WeekMilliseconds(c.t), c.expected);
  }
}

// Sunday closes the week instead of opening it, so the difference is plus six days, not minus one.
// The Monday value is the time of day alone: 9 * 3600000 + 30 * 60000 + 15250.
TEST(RandomSourceTest, TheSameTimeOnTheFollowingSundayIsSixDaysLater) {
  const std::int32_t monday = WeekMilliseconds(At(2024, 3, 11, 9, 30, 15, 250));
  const std::int32_t sunday = WeekMilliseconds(At(2024, 3, 17, 9, 30, 15, 250));
  EXPECT_EQ(monday, 34215250);
  EXPECT_EQ(sunday - monday, 6 * 86400000);
}

// Each entry has one field out of range, which must throw rather than roll over into a
// neighbouring day. Years run from 1 to 9999, and a leap second written as 60 is refused as well.
TEST(RandomSourceTest, WeekMillisecondsRejectsDatesAndTimesThatDoNotExist) {
  const LocalDateTime impossible[] = {
      At(2023, 2, 29, 0, 0, 0, 0),   At(1900, 2, 29, 0, 0, 0, 0), At(2024, 4, 31, 0, 0, 0, 0),
      At(2024, 0, 1, 0, 0, 0, 0),    At(2024, 13, 1, 0, 0, 0, 0), At(2024, 1, 0, 0, 0, 0, 0),
      At(0, 1, 1, 0, 0, 0, 0),       At(-5, 1, 1, 0, 0, 0, 0),    At(10000, 1, 1, 0, 0, 0, 0),
      At(2024, 1, 1, 24, 0, 0, 0),   At(2024, 1, 1, 0, 60, 0, 0), At(2024, 1, 1, 0, 0, 60, 0),
      At(2024, 1, 1, 0, 0, 0, 1000), At(2024, 1, 1, -1, 0, 0, 0), At(2024, 1, 1, 0, 0, 0, -1),
  };
  for (const LocalDateTime& t : impossible) {
    SCOPED_TRACE(Describe(t));
    EXPECT_THROW(WeekMilliseconds(t), ClockError);
  }
}

// The milliseconds of the UTC day below pick the selectors a (1..3) and b
// (1..2) shown beside them; each pair of selectors has its own instant.
struct SeedCase {
  int utc_millisecond;
  int a;
  int b;
};
const SeedCase kSeedCases[] = {{0, 1, 1}, {1, 1, 2}, {11, 2, 1}, {12, 2, 2}, {22, 3, 1}, {24, 3, 2}};

TEST(RandomSourceTest, DeriveSeedTakesEachSelectorBranch) {
  const LocalDateTime local = At(2024, 3, 14, 13, 34, 56, 789);  // a Thursday
  // Three whole days since Monday plus 13:34:56.789 as milliseconds, 308096789 in all.
  const std::int64_t week_position = 3 * 86400000LL + 48896789;
  for (const SeedCase& c : kSeedCases) {
    SCOPED_TRACE("a=" + std::to_string(c.a) + " b=" + std::to_string(c.b));
    FakeClock clock;
    clock.utc = {0, 0, 0, c.utc_millisecond};
    clock.local = local;
    RandomSource source;
    // An arbitrary earlier state; the expected seed does not depend on it.
    source.SetState(777);
    source.DeriveSeed(clock);
    // Selector a adds zero, one or two weeks, and b = 1 turns the sign. For a = 3, b = 2 the seed
    // is 308096789 + 1209600000 = 1517696789; for a = 1, b = 1 it is -308096789, stored modulo
    // 2^32 as 3986870507.
    std::int64_t seed = week_position + (c.a - 1) * kWeek;
    if (c.b == 1) seed = -seed;
    EXPECT_EQ(source.State(), static_cast<std::uint32_t>(seed));
    // One reading of each clock is enough when both succeed; a second UTC reading would mean the
    // fallback ran.
    EXPECT_EQ(clock.utc_reads, 1);
    EXPECT_EQ(clock.local_reads, 1);
  }
}

TEST(RandomSourceTest, DeriveSeedAtTheEdgesOfTheWeek) {
  FakeClock clock;
  RandomSource source;
  // Monday 00:00:00.000 with a = 1: zero whichever b is.
  clock.local = At(2024, 1, 1, 0, 0, 0, 0);
  for (int ms : {0, 1}) {
    clock.utc = {0, 0, 0, ms};
    source.DeriveSeed(clock);
    EXPECT_EQ(source.State(), 0u);
  }
  // Sunday 23:59:59.999 with a = 3, b = 1: minus three weeks less a millisecond.
  clock.local = At(2024, 1, 7, 23, 59, 59, 999);
  clock.utc = {0, 0, 0, 22};
  source.DeriveSeed(clock);
  // 604799999 + 2 * 604800000 = 1814399999, negated and wrapped to 2^32 - 1814399999. This is the
  // largest magnitude a seed reaches, and it still fits a signed 32-bit integer.
  EXPECT_EQ(source.State(), 2480567297u);
  EXPECT_EQ(static_cast<std::int32_t>(source.State()), -1814399999);
}

// When the week-based seed cannot be made, the state becomes the plain UTC time of day, taken from
// a fresh reading. If that fails too, the earlier state survives and no exception leaves
// DeriveSeed.
TEST(RandomSourceTest, DeriveSeedFallsBackToTheTimeOfDay) {
  const TimeOfDay utc = {12, 34, 56, 789};
  {
    SCOPED_TRACE("local reading fails");
    FakeClock clock;
    clock.utc = utc;
    clock.local_fails = true;
    RandomSource source;
    source.DeriveSeed(clock);
    EXPECT_EQ(source.State(), 45296789u);
    // One reading for the selectors and one for the fallback.
    EXPECT_EQ(clock.utc_reads, 2);
  }
  {
    SCOPED_TRACE("local date does not exist");
    FakeClock clock;
    clock.utc = utc;
    clock.local = At(2023, 2, 30, 10, 0, 0, 0);
    RandomSource source;
    source.DeriveSeed(clock);
    EXPECT_EQ(source.State(), 45296789u);
  }
  {
    SCOPED_TRACE("first UTC reading fails");
    FakeClock clock;
    clock.utc = utc;
    clock.local = At(2024, 1, 1, 0, 0, 0, 0);
    // Only the first reading fails, so the fallback's own reading succeeds.
    clock.utc_failures_left = 1;
    RandomSource source;
    source.DeriveSeed(clock);
    EXPECT_EQ(source.State(), 45296789u);
    // The local clock is not consulted once the UTC reading has failed.
    EXPECT_EQ(clock.local_reads, 0);
  }
  {
    SCOPED_TRACE("UTC time of day does not exist");
    FakeClock clock;
    clock.utc = {24, 0, 0, 0};
    clock.local = At(2024, 1, 1, 0, 0, 0, 0);
    RandomSource source;
    source.SetState(1234);
    source.DeriveSeed(clock);
    // Hour 24 is refused by the fallback as well, so not even a partial seed replaces 1234.
    EXPECT_EQ(source.State(), 1234u);
  }
  {
    SCOPED_TRACE("every reading fails: the state stays as it was");
    FakeClock clock;
    // One failure for the first attempt and one for the fallback; failed attempts count in
    // utc_reads too.
    clock.utc_failures_left = 2;
    RandomSource source;
    source.SetState(1234);
    source.DeriveSeed(clock);
    EXPECT_EQ(source.State(), 1234u);
    EXPECT_EQ(clock.utc_reads, 2);
  }
}

}  // namespace
}  // namespace vantoril
