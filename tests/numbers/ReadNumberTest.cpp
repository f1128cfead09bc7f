/*
 * Runs one table of texts through ReadNumber and compares each result with a 32-bit value or with
 * no value at all. The table fixes the order of the parts: blanks, then either a hexadecimal
 * prefix or an optional sign with decimal digits, then the end of the text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "numbers/ReadNumber.h"

namespace vantoril {
namespace {

struct Case {
  std::string text;
  std::optional<std::int32_t> expected;  // nullopt: the reading fails
};

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Decimal values must fit the signed range, while hexadecimal ones are taken as 32-bit patterns:
// 2147483648 fails, yet $80000000 gives the minimum and $FFFFFFFF gives -1. Leading zeros do not
// count towards the width. The entry with an embedded zero byte needs its explicit length, since
// the literal alone would end at "12" and be read successfully.
const Case kCases[] = {
    // decimal
    {"8", 8},
    {"25", 25},
    {"0", 0},
    {"007", 7},
    {"+12", 12},
    {"-3", -3},
    {"-0", 0},
    {"2147483647", kMax},
    {"-2147483648", kMin},
    {"0000000000002147483647", kMax},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    // leading blanks: code 32 only
    {"  12", 12},
    {" -5", -5},
    {" $10", 16},
    {"\t12", std::nullopt},
    {"\n12", std::nullopt},
    // hexadecimal prefixes
    {"$14", 20},
    {"x14", 20},
    {"X14", 20},
    {"0x14", 20},
    {"0X14", 20},
    {"$aBcD", 0xABCD},
    {"$7FFFFFFF", kMax},
    {"$80000000", kMin},
    {"$FFFFFFFF", -1},
    {"0xfffffffe", -2},
    {"$000000001", 1},
    {"$00000000FFFFFFFF", -1},
    {"$100000000", std::nullopt},
    {"$0", 0},
    {"0x0", 0},
    {"00x14", std::nullopt},
    // sign, then decimal digits only
    {"-$14", std::nullopt},
    {"+0x14", std::nullopt},
    {"-x1", std::nullopt},
    {"- 5", std::nullopt},
    {"+-5", std::nullopt},
    {"--5", std::nullopt},
    // nothing after a sign or prefix, and empty texts
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {"$", std::nullopt},
    {"x", std::nullopt},
    {"0x", std::nullopt},
    {"0X", std::nullopt},
    // anything after the number
    {"12 ", std::nullopt},
    {"1.5", std::nullopt},
    {"abc", std::nullopt},
    {"12a", std::nullopt},
    {"$1G", std::nullopt},
    {"0x14 ", std::nullopt},
    {"1e3", std::nullopt},
    {std::string("12\0", 3), std::nullopt},
    {"\xD9\xA1", std::nullopt},      // a non-ASCII digit
    {"\xEF\xBC\x91", std::nullopt},  // a full-width "1"
};

TEST(ReadNumberTest, ReadsEveryCaseOfTheTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    // Comparing optionals keeps a failed reading apart from a successful 0.
    EXPECT_EQ(ReadNumber(c.text), c.expected);
  }
}

}  // namespace
}  // namespace vantoril
