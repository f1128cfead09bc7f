// Code page 1252 <-> UTF-8, and a write through the profile into a code page
// 1252 file.
#include <gtest/gtest.h>

#include <string>

#include "platform/ini/CodePage1252.h"
#include "platform/ini/IniProfile.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace vantoril {
namespace {

using testing::ReadBytes;
using testing::TempFolder;

TEST(CodePage1252Test, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string text = ini::Cp1252ToUtf8(all);
  EXPECT_EQ(ini::Utf8ToCp1252(text), all);
  EXPECT_EQ(ini::Cp1252ToUtf8("\x80\x81\x9F\xE9\xFF"), "€\u0081Ÿéÿ");
}

TEST(CodePage1252Test, WritingConvertsAndMarksWhatTheCodePageLacks) {
  const struct {
    std::string text, bytes;
  } cases[] = {
      {"Générer", "G\xE9n\xE9rer"},
      {"€ œ Ÿ", "\x80 \x9C \x9F"},
      {"a✓b", "a?b"},
      {"😀", "?"},
      {"\xFF"
       "a",
       "?a"},                        // not UTF-8 at all
      {"\xC3", "?"},                 // cut short
      {"\xC0\xAF", "??"},            // overlong
      {"\xED\xA0\x80", "???"},       // a surrogate
      {"\u0080", "?"},               // a control the code page does not hold
      {"\u0081\u009D", "\x81\x9D"},  // the undefined bytes stand for themselves
  };
  for (const auto& c : cases) EXPECT_EQ(ini::Utf8ToCp1252(c.text), c.bytes) << c.text;

  TempFolder folder;
  IniProfile profile;
  const std::string path = folder / "app.ini";
  profile.WriteEntry(path, "TForm1", "ComboBox1_Text", "Générer ✓");
  EXPECT_EQ(ReadBytes(path), "[TForm1]\r\nComboBox1_Text=G\xE9n\xE9rer ?\r\n");
  EXPECT_EQ(profile.ReadEntry(path, "TForm1", "ComboBox1_Text", ""), "Générer ?");
}

}  // namespace
}  // namespace vantoril
