/*
 * Checks the French written form of integers, alone and followed by a unit, with U+00A0 as the
 * separator so that a line break cannot split them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "numbers/FrenchNumber.h"

namespace vantoril {
namespace {

TEST(FrenchNumberTest, DigitsGroupedByThreeWithNoBreakSpaces) {
  const struct {
    std::int64_t number;
    const char* written;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1\u00A0000"},
      {268435456, "268\u00A0435\u00A0456"},
      {-2147483648, "-2\u00A0147\u00A0483\u00A0648"},
      {std::numeric_limits<std::int64_t>::min(), "-9\u00A0223\u00A0372\u00A0036\u00A0854\u00A0775\u00A0808"},
  };
  for (const auto& c : cases) EXPECT_EQ(FrenchNumber(c.number), c.written) << c.number;
}

TEST(FrenchNumberTest, AUnitStaysWithItsNumber) {
  EXPECT_EQ(FrenchQuantity(16, "Mo"), "16\u00A0Mo");
  EXPECT_EQ(FrenchQuantity(300000, "caractères"), "300\u00A0000\u00A0caractères");
}

}  // namespace
}  // namespace vantoril
