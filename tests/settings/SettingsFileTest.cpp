#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsFile.h"

namespace vantoril {
namespace {

// Records what is written and hands back what a test put there.
class RecordingProfile : public Profile {
 public:
  std::string ReadEntry(const std::string&, std::string_view, std::string_view key,
                        std::string_view fallback) override {
    const auto it = stored.find(std::string(key));
    return it == stored.end() ? std::string(fallback) : it->second;
  }
  void WriteEntry(const std::string&, std::string_view, std::string_view key, std::string_view value) override {
    written.emplace_back(key, value);
  }
  void Flush(const std::string& path) override {
    flushed.push_back(path);
    if (fail_flush) throw EIniFileException("Impossible d'écrire dans " + path);
  }

  std::map<std::string, std::string> stored;
  std::vector<std::pair<std::string, std::string>> written;
  std::vector<std::string> flushed;
  bool fail_flush = false;
};

TEST(SettingsFile, NumbersReadByTheNumberRulesWithTheHexStep) {
  const struct {
    std::optional<std::string> stored;
    std::int32_t expected;
  } cases[] = {
      {"0x10", 16},        {"0X1f", 31}, {"$10", 16},        {"x10", 16},    {"12", 12},          {"-7", -7},
      {"  5", 5},          {"0x", -99},  {"0", 0},           {"00x1", -99},  {"abc", -99},        {"", -99},
      {std::nullopt, -99}, {"5 ", -99},  {"0xFFFFFFFF", -1}, {"-0x10", -99}, {"2147483648", -99},
  };
  for (const auto& c : cases) {
    RecordingProfile profile;
    if (c.stored) profile.stored["FormVersion"] = *c.stored;
    SettingsFile file(profile, "/x/app.ini");
    EXPECT_EQ(file.GetEntryNumber("TForm1", "FormVersion", -99), c.expected)
        << "stored: " << c.stored.value_or("(none)");
  }
}

TEST(SettingsFile, QuoteRuleAddsOnePairToEnclosedValues) {
  const struct {
    std::string text, written;
  } cases[] = {
      {"\"5\"", "\"\"5\"\""},                                      // a digit between two double quotes
      {"'a'", "\"'a'\""},     {"''", "\"''\""}, {"\"", "\"\"\""},  // the lone double quote counts
      {"'", "\"'\""},         {"'a\"", "'a\""},                    // apostrophe then double quote: unchanged
      {"\"abc", "\"abc"},     {"a\"", "a\""},   {"", ""},         {"8", "8"},
  };
  for (const auto& c : cases) {
    RecordingProfile profile;
    SettingsFile file(profile, "/x/app.ini");
    file.PutEntryText("TForm1", "ComboBox1_Text", c.text);
    ASSERT_EQ(profile.written.size(), 1u);
    EXPECT_EQ(profile.written[0].second, c.written) << "text: " << c.text;
  }
}

TEST(SettingsFile, NumbersAndFlagsAreWrittenPlain) {
  RecordingProfile profile;
  SettingsFile file(profile, "/x/app.ini");
  file.PutEntryNumber("TForm1", "A", 0);
  file.PutEntryNumber("TForm1", "B", -2147483647 - 1);
  file.PutEntryNumber("TForm1", "C", 2147483647);
  file.PutEntryFlag("TForm1", "D", true);
  file.PutEntryFlag("TForm1", "E", false);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"A", "0"}, {"B", "-2147483648"}, {"C", "2147483647"}, {"D", "1"}, {"E", "0"}};
  EXPECT_EQ(profile.written, expected);
}

TEST(SettingsFile, ClosesOnceAndTheDestructorSwallowsAFailedFlush) {
  RecordingProfile profile;
  {
    SettingsFile file(profile, "/x/app.ini");
    file.Close();
    file.Close();
  }
  EXPECT_EQ(profile.flushed, std::vector<std::string>{"/x/app.ini"});

  RecordingProfile failing;
  failing.fail_flush = true;
  {
    SettingsFile file(failing, "/x/app.ini");
    EXPECT_THROW(file.Close(), EIniFileException);
  }
  EXPECT_EQ(failing.flushed.size(), 1u);  // not flushed again on destruction

  RecordingProfile unclosed;
  unclosed.fail_flush = true;
  EXPECT_NO_THROW({ SettingsFile file(unclosed, "/x/app.ini"); });
  EXPECT_EQ(unclosed.flushed.size(), 1u);
}

TEST(SettingsPathFor, ReplacesOrAppendsTheExtension) {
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
