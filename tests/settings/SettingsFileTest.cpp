/*
 * Drives SettingsFile through a fake profile that supplies stored text and records writes and
 * flushes, so each test checks exactly what reaches the profile. Reads are checked by the number
 * returned, writes by the recorded key and text pairs, and closing by the flush count. The path
 * helper is tested alone, as it needs no profile.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsFile.h"
#include "tests/support/FakeProfile.h"

namespace vantoril {
namespace {

constexpr char kPath[] = "/x/app.ini";

// The prefixes 0x, 0X, $ and x all select hex, and leading blanks are skipped, but a trailing
// blank or a sign before the prefix yields the default. Hex may fill all 32 bits, so 0xFFFFFFFF
// reads as -1, while decimal 2147483648 is out of range and gives -99.
TEST(SettingsFileTest, NumbersReadByTheNumberRulesWithTheHexStep) {
  const struct {
    std::optional<std::string> stored;
    std::int32_t expected;
  } cases[] = {
      {"0x10", 16},        {"0X1f", 31}, {"$10", 16},        {"x10", 16},    {"12", 12},          {"-7", -7},
      {"  5", 5},          {"0x", -99},  {"0", 0},           {"00x1", -99},  {"abc", -99},        {"", -99},
      {std::nullopt, -99}, {"5 ", -99},  {"0xFFFFFFFF", -1}, {"-0x10", -99}, {"2147483648", -99},
  };
  for (const auto& c : cases) {
    testing::FakeProfile profile(kPath);
    // A missing entry and an empty one are separate cases; both must give the default.
    if (c.stored) profile.Set("FormVersion", *c.stored);
    SettingsFile file(profile, kPath);
    EXPECT_EQ(file.GetEntryNumber("TForm1", "FormVersion", -99), c.expected)
        << "stored: " << c.stored.value_or("(none)");
  }
}

// Only a matching quote at both ends triggers the extra pair, and a single character serves as
// both ends: ' is written as "'".
TEST(SettingsFileTest, QuoteRuleAddsOnePairToEnclosedValues) {
  const struct {
    std::string text, written;
  } cases[] = {
      {"\"5\"", "\"\"5\"\""},                                      // a digit between two double quotes
      {"'a'", "\"'a'\""},     {"''", "\"''\""}, {"\"", "\"\"\""},  // the lone double quote counts
      {"'", "\"'\""},         {"'a\"", "'a\""},                    // apostrophe then double quote: unchanged
      {"\"abc", "\"abc"},     {"a\"", "a\""},   {"", ""},         {"8", "8"},
  };
  for (const auto& c : cases) {
    testing::FakeProfile profile(kPath);
    SettingsFile file(profile, kPath);
    file.PutEntryText("TForm1", "ComboBox1_Text", c.text);
    // Must be fatal, since the next line indexes the first write.
    ASSERT_EQ(profile.writes.size(), 1u);
    EXPECT_EQ(profile.writes[0].second, c.written) << "text: " << c.text;
  }
}

TEST(SettingsFileTest, NumbersAndFlagsAreWrittenPlain) {
  testing::FakeProfile profile(kPath);
  SettingsFile file(profile, kPath);
  file.PutEntryNumber("TForm1", "A", 0);
  // Written as a subtraction because 2147483648 does not fit in a 32-bit int before negation.
  file.PutEntryNumber("TForm1", "B", -2147483647 - 1);
  file.PutEntryNumber("TForm1", "C", 2147483647);
  file.PutEntryFlag("TForm1", "D", true);
  file.PutEntryFlag("TForm1", "E", false);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"A", "0"}, {"B", "-2147483648"}, {"C", "2147483647"}, {"D", "1"}, {"E", "0"}};
  EXPECT_EQ(profile.writes, expected);
}

TEST(SettingsFileTest, ClosesOnceAndTheDestructorSwallowsAFailedFlush) {
  testing::FakeProfile profile(kPath);
  {
    SettingsFile file(profile, kPath);
    file.Close();
    file.Close();
  }
  EXPECT_EQ(profile.flushed, std::vector<std::string>{kPath});

  testing::FakeProfile failing(kPath);
  // The failed attempt is still recorded in flushed, so the counts below include it.
  failing.flush_failures = 1;
  {
    SettingsFile file(failing, kPath);
    EXPECT_THROW(file.Close(), EIniFileException);
  }
  EXPECT_EQ(failing.flushed.size(), 1u);  // not flushed again on destruction

  testing::FakeProfile unclosed(kPath);
  unclosed.flush_failures = 1;
  EXPECT_NO_THROW({ SettingsFile file(unclosed, kPath); });
  EXPECT_EQ(unclosed.flushed.size(), 1u);
}

// Only a dot after the last slash starts an extension, and only the last one is replaced:
// app.tar.gz becomes app.tar.ini. The 400-character name checks that long paths are not cut.
TEST(SettingsFileTest, PathForTheExecutableReplacesOrAppendsTheExtension) {
  const struct {
    std::string executable, settings;
  } cases[] = {
      {"/a/app.exe", "/a/app.ini"},
      {"/a/app", "/a/app.ini"},
      {"/opt/my.tools/app", "/opt/my.tools/app.ini"},
      {"/opt/my.tools/app.bin", "/opt/my.tools/app.ini"},
      {"/a/app.tar.gz", "/a/app.tar.ini"},
      {"/a/.hidden", "/a/.ini"},
      {"/a/app.", "/a/app.ini"},
      {"app", "app.ini"},
      {"/a/" + std::string(400, 'x') + ".exe", "/a/" + std::string(400, 'x') + ".ini"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsPathFor(c.executable), c.settings) << c.executable;
  }
}

}  // namespace
}  // namespace vantoril
