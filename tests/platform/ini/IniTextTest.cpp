// The INI text rules on texts: the rewrite in place, and random puts into
// random files.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/ini/IniText.h"
#include "tests/platform/ini/Utf16.h"

namespace vantoril {
namespace {

using testing::Utf16;

// With kNeverShorter the room a shorter value leaves is filled with blanks, counted in the file's
// own encoding: "8" over "12345" gets four. "été" takes five bytes in UTF-8, so "x" gets four
// blanks, but three bytes in the single-byte file, so two. In UTF-16 the character beyond the
// first plane is two units, so "8" gets one two-byte blank. A longer value simply lengthens its
// line.
TEST(IniTextTest, AFileRewrittenInPlaceNeverGetsShorter) {
  const struct {
    std::string content, value, expected;
  } cases[] = {
      {"[S]\r\nA=12345\r\nB=1\r\n", "8", "[S]\r\nA=8    \r\nB=1\r\n"},
      {"[S]\r\nA=1\r\nB=1\r\n", "1234", "[S]\r\nA=1234\r\nB=1\r\n"},
      {"[S]\nA=\"\"5\"\"\n", "'", "[S]\nA='    \n"},
      {"\xEF\xBB\xBF[S]\nA=été\n", "x", "\xEF\xBB\xBF[S]\nA=x    \n"},
      {"[S]\nA=\xE9t\xE9\n", "x", "[S]\nA=x  \n"},
      {Utf16(u"[S]\r\nA=12\r\n"), "8", Utf16(u"[S]\r\nA=8 \r\n")},
      {Utf16(u"[S]\r\nA=\U0001F600\r\n", false), "8", Utf16(u"[S]\r\nA=8 \r\n", false)},
  };
  for (const auto& c : cases) {
    const auto written = ini::WriteValue(c.content, "S", "A", c.value, ini::Length::kNeverShorter);
    ASSERT_TRUE(written) << c.content;
    EXPECT_EQ(*written, c.expected) << c.content;
    // The padding must not read back as part of the value.
    EXPECT_EQ(ini::ReadValue(*written, "S", "A"), c.value) << c.content;
  }
}

// Keys match whatever their case, and the file's spelling wins over the caller's. Without
// kNeverShorter the blanks behind the old value go with it ("0  " becomes "7"), while those
// between "=" and the value stay, even when the old value is empty.
TEST(IniTextTest, AnExistingKeyKeepsItsSpellingAndBlanksOnlyItsValueChanges) {
  const struct {
    const char* key;
    std::string content, expected;
  } cases[] = {
      {"FormVersion", "[TForm1]\r\nformversion=0\r\n", "[TForm1]\r\nformversion=7\r\n"},
      {"ShowCmd", "[TForm1]\r\nshowcmd = 1\r\n", "[TForm1]\r\nshowcmd = 7\r\n"},
      {"FormVersion", "[TForm1]\n\t FORMVERSION\t=\t0  \nX=1\n", "[TForm1]\n\t FORMVERSION\t=\t7\nX=1\n"},
      {"FormVersion", "[TForm1]\nFormVersion=\n", "[TForm1]\nFormVersion=7\n"},
      {"FormVersion", "[TForm1]\nFormVersion =   \n", "[TForm1]\nFormVersion =   7\n"},
  };
  for (const auto& c : cases) {
    const auto written = ini::WriteValue(c.content, "TForm1", c.key, "7");
    ASSERT_TRUE(written) << c.content;
    EXPECT_EQ(*written, c.expected) << c.content;
  }
  // Rewritten in place, the shorter value is padded after it, the key still
  // as it was.
  EXPECT_EQ(ini::WriteValue("[TForm1]\r\nshowcmd = 123\r\n", "TForm1", "ShowCmd", "1", ini::Length::kNeverShorter),
            "[TForm1]\r\nshowcmd = 1  \r\n");
}

// --- Random files and random puts -------------------------------------------

struct Token {
  std::string text, end;
};

// Cuts a text into lines, each with its own end, so that joining every text and end gives the
// input back. "\r\n" is one end, a lone "\r" or "\n" is one too: "a\r\nb" gives "a" with "\r\n",
// then "b" with an empty end. An empty text has no lines.
std::vector<Token> SplitLines(const std::string& s) {
  std::vector<Token> lines;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && s[j] != '\r' && s[j] != '\n') ++j;
    Token t{s.substr(i, j - i), ""};
    if (j < s.size()) {
      const std::size_t n = (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ? 2 : 1;
      t.end = s.substr(j, n);
      j += n;
    }
    lines.push_back(t);
    i = j;
  }
  return lines;
}

// Comparing the ends as well makes a line whose end alone changed count as changed in the head and
// tail scans below.
bool operator==(const Token& a, const Token& b) { return a.text == b.text && a.end == b.end; }

TEST(IniTextTest, RandomPutsKeepEveryOtherLineAndReadBack) {
  const unsigned seed = 20240611;
  std::printf("property seed: %u\n", seed);
  std::mt19937 random(seed);
  // A plain remainder of the generator's output, which the standard fixes for a given seed, so the
  // numbers drawn do not depend on the library.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> sections = {"TForm1", "Other", "Main", "x"};
  const std::vector<std::string> keys = {"Flags", "ShowCmd", "NormPos", "Visible", "A", "b"};
  const std::vector<std::string> ends = {"\n", "\r\n", "\r"};
  auto cased = [&](std::string s) {
    for (char& c : s) {
      if (pick(3) == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (pick(3) == 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
  };
  auto blanks = [&] { return std::string(static_cast<std::size_t>(pick(3)), pick(2) ? ' ' : '\t'); };
  // Up to 11 characters from '!' to '~', so there is never a blank in it, but '=', ';' and '[' can
  // turn up anywhere, and the value may be empty.
  auto value = [&] {
    std::string v;
    const int length = pick(12);
    for (int i = 0; i < length; ++i) v += static_cast<char>('!' + pick(94));
    if (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.front() = 'q';
    return v;
  };

  for (int round = 0; round < 1000; ++round) {
    std::string content;
    std::string last_end = "\n";
    const int line_count = pick(25);
    for (int i = 0; i < line_count; ++i) {
      std::string line;
      // Cases 4 and 5 both fall to the default, so about a third of the lines are entries. They
      // may stand before any section or repeat a key.
      switch (pick(6)) {
        case 0:
          line = blanks() + "[" + blanks() + cased(sections[pick(4)]) + blanks() + "]";
          break;
        case 1:
          line = "; " + value();
          break;
        case 2:
          line = blanks();
          break;
        case 3:
          line = "no equals " + std::to_string(i);
          break;
        default:
          line = blanks() + cased(keys[pick(6)]) + blanks() + "=" + blanks() + value() + blanks();
      }
      std::string end = ends[pick(3)];
      if (last_end == "\r" && line.empty() && end == "\n") end = "\r\n";  // "\r" "\n" would merge
      // Only the last line may go without an end; any other would run into the line after it.
      if (i == line_count - 1 && pick(3) == 0) end = "";
      content += line + end;
      last_end = end;
    }

    for (int put = 0; put < 6; ++put) {
      const std::string section = cased(sections[pick(4)]);
      const std::string key = cased(keys[pick(6)]);
      const std::string v = value();
      // Taken before the put, section by section and key by key; optional keeps a missing entry
      // apart from an empty one.
      std::vector<std::optional<std::string>> before;
      for (const auto& s : sections)
        for (const auto& k : keys) before.push_back(ini::FindValue(content, s, k));

      const std::string updated = ini::WithEntry(content, section, key, v);
      SCOPED_TRACE("round " + std::to_string(round) + " put [" + section + "] " + key + "=" + v);
      ASSERT_EQ(ini::FindValue(updated, section, key), v);

      // Every other entry reads as before.
      std::size_t n = 0;
      for (const auto& s : sections) {
        for (const auto& k : keys) {
          // The put used randomly cased names, so the target is recognised without regard to case.
          const bool target = strcasecmp(s.c_str(), section.c_str()) == 0 && strcasecmp(k.c_str(), key.c_str()) == 0;
          if (!target) {
            EXPECT_EQ(ini::FindValue(updated, s, k), before[n]) << s << "/" << k;
          }
          // Counts the target too, or the later entries would be compared with the wrong element
          // of before.
          ++n;
        }
      }

      // Lines: a common head and tail; in between at most one old line (the
      // entry replaced, or a last line that gains its line end) and only the
      // new entry or section lines.
      const std::vector<Token> old_lines = SplitLines(content), new_lines = SplitLines(updated);
      std::size_t head = 0;
      while (head < old_lines.size() && head < new_lines.size() && old_lines[head] == new_lines[head]) ++head;
      std::size_t tail = 0;
      // The tail may only use lines the head has left. With repeated equal lines the two could
      // otherwise overlap, and the unsigned subtractions below would wrap round.
      while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
             old_lines[old_lines.size() - 1 - tail] == new_lines[new_lines.size() - 1 - tail])
        ++tail;
      const std::size_t old_middle = old_lines.size() - head - tail;
      const std::size_t new_middle = new_lines.size() - head - tail;
      ASSERT_LE(old_middle, 1u);
      std::size_t first_new = head;
      if (old_middle == 1) {
        const Token& gone = old_lines[head];
        const bool replaced =
            gone.text.find('=') != std::string::npos && new_middle == 1 && new_lines[head].end == gone.end;
        // An entry put after a last line without an end gives that line one; its text must stay
        // the same.
        const bool ended = gone.end.empty() && new_lines[head].text == gone.text;
        ASSERT_TRUE(replaced || ended) << "changed line: " << gone.text
                                       << "\nold: " << ::testing::PrintToString(content);
        if (replaced) {
          // The key as it was spelt, "=" and the blanks around them kept.
          const std::size_t value_at = gone.text.find_first_not_of(" \t", gone.text.find('=') + 1);
          // value_at is npos when only blanks follow the "=", and min then keeps the whole line:
          // "A=  " becomes "A=  " plus v. For "A= 12 " it is 3, so "A= " is kept and the trailing
          // blank goes.
          EXPECT_EQ(new_lines[head].text, gone.text.substr(0, std::min(value_at, gone.text.size())) + v);
        }
        ++first_new;
      }
      for (std::size_t i = first_new; i < head + new_middle; ++i) {
        const std::string& text = new_lines[i].text;
        EXPECT_TRUE(text == key + "=" + v || text == "[" + section + "]") << text;
      }
      // The next put starts from this result, so entries and sections added earlier in the round
      // are tested as existing ones.
      content = updated;
    }
  }
}

}  // namespace
}  // namespace vantoril
