/*
 * Checks the password builder from the bottom up: the character tables, the choice of mode and its
 * bounds, the drawing of one character, and then the functions that write many. The later tests
 * rest on the earlier ones, since they take the expected characters from BoundsForMode or from
 * PasswordCharacter called in a loop. Sources start from fixed states, so a failure repeats, and
 * comparing the states afterwards shows how many draws were made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "generator/PasswordBuilder.h"

namespace vantoril {
namespace {

// The bounds count from the start of a table, so the order decides what a mode may use: 52 reaches
// the end of the letters, 72 the end of the second run of digits. In DigitTable the 0 comes last,
// so a first bound of 9 leaves it out.
TEST(PasswordBuilderTest, TablesHoldTheirCharactersInOrder) {
  EXPECT_EQ(CharacterTable.substr(0, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(CharacterTable.substr(26, 26), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(CharacterTable.substr(52, 10), "0123456789");
  EXPECT_EQ(CharacterTable.substr(62, 10), "0123456789");
  EXPECT_EQ(CharacterTable.substr(72), "~!@#$%^&*()-_=+[]{};:,.<>/?");
  EXPECT_EQ(DigitTable, "1234567890");
  for (char c : std::string(CharacterTable) + std::string(DigitTable)) {
    // Keeps the tables to visible ASCII without blanks or quotation marks; 127 is a control
    // character.
    EXPECT_TRUE(c > ' ' && c < 127 && c != '"' && c != '\'') << "character " << int(c);
  }
}

TEST(PasswordBuilderTest, AnIndexOtherThanZeroToThreeBehavesAsTwo) {
  const struct {
    int index;
    PasswordMode mode;
  } cases[] = {
      {0, PasswordMode::pmLetters},
      {1, PasswordMode::pmLettersAndDigits},
      {2, PasswordMode::pmLettersDigitsAndSymbols},
      {3, PasswordMode::pmDigits},
      {-1, PasswordMode::pmLettersDigitsAndSymbols},
      {4, PasswordMode::pmLettersDigitsAndSymbols},
      {-7, PasswordMode::pmLettersDigitsAndSymbols},
  };
  for (const auto& c : cases) EXPECT_EQ(ModeForIndex(c.index), c.mode) << "index " << c.index;
}

TEST(PasswordBuilderTest, EachModeHasItsTableAndBounds) {
  struct Case {
    int index;
    std::string_view table;
    std::int32_t first;
    std::int32_t later;
  };
  const Case cases[] = {
      {0, CharacterTable, 52, 52},  {1, CharacterTable, 52, 72}, {2, CharacterTable, 52, 99},  {3, DigitTable, 9, 10},
      {-1, CharacterTable, 52, 99}, {4, CharacterTable, 52, 99}, {-7, CharacterTable, 52, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.index));
    const ModeBounds m = BoundsForMode(ModeForIndex(c.index));
    EXPECT_EQ(m.table, c.table);
    EXPECT_EQ(m.first, c.first);
    EXPECT_EQ(m.later, c.later);
  }
}

TEST(PasswordBuilderTest, PasswordCharacterDrawsOnceAtThePositionDrawn) {
  for (const int index : {0, 1, 2, 3, -1}) {
    const PasswordMode mode = ModeForIndex(index);
    for (bool first : {true, false}) {
      // The two ends of the 32-bit word, the values on either side of its sign bit, and an
      // ordinary seed.
      for (std::uint32_t state : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 3382070507u}) {
        SCOPED_TRACE("index " + std::to_string(index) + " first " + std::to_string(first) + " state " +
                     std::to_string(state));
        RandomSource expected;
        expected.SetState(state);
        const ModeBounds m = BoundsForMode(mode);
        const std::uint32_t position = expected.RandomPosition(first ? m.first : m.later);
        RandomSource source;
        source.SetState(state);
        // RandomPosition counts from 1 and the table from 0, hence the subtraction. From state
        // 3382070507 with a bound of 52 the position is 10, and table[9] is J.
        EXPECT_EQ(PasswordCharacter(source, mode, first), m.table[position - 1]);
        // Equal states show that exactly one draw was made, for a first and for a later character
        // alike.
        EXPECT_EQ(source.State(), expected.State());
      }
    }
  }
}

TEST(PasswordBuilderTest, FirstCharacterIsALetterOrANonZeroDigit) {
  for (std::uint32_t state = 0; state < 20000; ++state) {
    // The largest product, 19999 * 214013 = 4280045987, is just under 2 to the power 32, so
    // nothing wraps and the seeds are distinct and evenly spaced.
    const std::uint32_t seed = state * 214013u;  // spread over the whole word
    for (const int index : {0, 1, 2, -1}) {
      RandomSource source;
      source.SetState(seed);
      const char c = PasswordCharacter(source, ModeForIndex(index), true);
      ASSERT_TRUE(std::isalpha(static_cast<unsigned char>(c))) << "seed " << seed;
    }
    RandomSource source;
    source.SetState(seed);
    const char digit = PasswordCharacter(source, PasswordMode::pmDigits, true);
    ASSERT_TRUE(digit >= '1' && digit <= '9') << "seed " << seed;
  }
}

TEST(PasswordBuilderTest, LaterCharactersComeFromTheWholeAllowedPartOfTheTable) {
  struct Case {
    PasswordMode mode;
    std::string_view allowed;
  };
  const Case cases[] = {
      {PasswordMode::pmLetters, CharacterTable.substr(0, 52)},
      {PasswordMode::pmLettersAndDigits, CharacterTable.substr(0, 72)},
      {PasswordMode::pmLettersDigitsAndSymbols, CharacterTable},
      {PasswordMode::pmDigits, DigitTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)));
    RandomSource source;
    source.SetState(12345);
    std::string password;
    // With 99 characters to choose from, each is expected about 2020 times, so one that is missing
    // points to a wrong bound rather than to chance.
    AppendPasswordCharacters(source, c.mode, true, 200000, password);
    // Leaves out the first character, which is drawn from a narrower range. A set also merges the
    // digits that stand twice in the table, on both sides of the comparison.
    const std::set<char> seen(password.begin() + 1, password.end());
    EXPECT_EQ(seen, std::set<char>(c.allowed.begin(), c.allowed.end()));
  }
}

TEST(PasswordBuilderTest, ChunkedBuildingMatchesOneCharacterAtATime) {
  for (const int index : {0, 1, 2, 3, -1}) {
    const PasswordMode mode = ModeForIndex(index);
    SCOPED_TRACE("index " + std::to_string(index));
    RandomSource one_by_one;
    one_by_one.SetState(3382070507u);
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += PasswordCharacter(one_by_one, mode, i == 0);

    for (std::size_t chunk : {1u, 2u, 7u, 64u, 4999u, 5000u}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk));
      RandomSource source;
      source.SetState(3382070507u);
      std::string built;
      // The first character is made alone, since it has its own bound; the chunks after it pass
      // false.
      AppendPasswordCharacters(source, mode, true, 1, built);
      while (built.size() < expected.size()) {
        // Cuts the last chunk to what is left. After the first character 4999 remain, so chunks of
        // 7 end with a single one and a chunk of 5000 becomes 4999.
        const std::size_t n = std::min(chunk, expected.size() - built.size());
        AppendPasswordCharacters(source, mode, false, n, built);
      }
      EXPECT_EQ(built, expected);
      EXPECT_EQ(source.State(), one_by_one.State());
    }

    RandomSource source;
    source.SetState(3382070507u);
    std::string buffer(5002, '#');
    // Writes between two marks, one at each end of the buffer, to show that nothing outside the
    // 5000 characters is touched. The pointer returned is one past the last character written, and
    // true applies to the first of them alone.
    char* end = WritePasswordCharacters(source, mode, true, 5000, buffer.data() + 1);
    EXPECT_EQ(end, buffer.data() + 5001);
    EXPECT_EQ(buffer, "#" + expected + "#");
  }
}

// A count of 0 makes no draw even when a first character is asked for, and text already in the
// string is kept.
TEST(PasswordBuilderTest, BuildingNothingLeavesTheSourceAlone) {
  RandomSource source;
  source.SetState(99);
  std::string out = "x";
  AppendPasswordCharacters(source, PasswordMode::pmLettersDigitsAndSymbols, true, 0, out);
  EXPECT_EQ(out, "x");
  EXPECT_EQ(source.State(), 99u);
}

}  // namespace
}  // namespace vantoril
