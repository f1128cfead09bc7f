/*
 * Presses the Generate button against a scripted window and a clock stopped at a known instant, so
 * that the seed, and with it the whole password, can be predicted. A press empties the result box
 * and refuses a length over the window's maximum before it reads the clock. It then seeds the
 * RandomSource and builds one shared text, which the window is shown after as many characters as
 * it asked for. The finished text goes to PasswordFinished, which FakeWindow passes on to
 * SetResultText. The tests compare texts, call counts and the state left in the source, so the
 * number and order of calls matter here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generator/GenerateCommand.h"
#include "tests/support/FakeClock.h"

namespace vantoril {
namespace {

using testing::FakeClock;

// Plays the window: a test sets the answers before the press and reads the recordings after it.
// The functions never clear the recordings, so a window pressed twice holds both builds one after
// the other in grown.
class FakeWindow : public GenerateWindow {
 public:
  std::string length_text = "8";
  int preference = 2;
  // Not empty at the start, so that a test can tell a box the press emptied from one it never
  // touched.
  std::string result = "previous password";
  // This is 2 to the power 24: the 100000 characters of the advice test fit, while 2147483647 is
  // refused.
  std::int64_t max_length = 16777216;
  std::size_t step = 1;            // what PasswordGrown answers
  int stop_on_call = 0;            // answer 0 on this call (1-based); 0: never
  std::vector<std::string> grown;  // every text PasswordGrown was given
  int set_length_calls = 0;
  // Counts the emptying as well as the finished password, so a normal press ends at 2, and a press
  // that makes nothing or is stopped ends at 1.
  int set_result_calls = 0;
  int emptied = 0;  // SetResultText calls with the empty text

  std::string LengthText() override { return length_text; }
  void SetLengthText(std::string_view text) override {
    ++set_length_calls;
    length_text = text;
  }
  int PreferenceIndex() override { return preference; }
  std::string_view ResultText() override { return result; }
  void SetResultText(std::string text) override {
    ++set_result_calls;
    if (text.empty()) ++emptied;
    result = std::move(text);
  }
  std::size_t PasswordGrown(const std::shared_ptr<const std::string>& built) override {
    // The first call finds shared null and has nothing to compare. From then on a different
    // pointer means the text was replaced instead of grown in place, and the flag stays set.
    if (shared && shared != built) shared_changed = true;
    shared = built;
    // Takes a copy, because the same string goes on growing after this call and a kept pointer
    // would show just its last state.
    grown.emplace_back(*built);
    // Compared after the text is recorded, so the call that stops the build is itself in grown.
    // The size is at least 1 here, so a stop_on_call of 0 never matches.
    if (static_cast<int>(grown.size()) == stop_on_call) return 0;
    return step;
  }
  void PasswordFinished(std::shared_ptr<const std::string> password) override {
    if (shared && shared != password) shared_changed = true;
    // Goes through the virtual SetResultText, so the finished password is counted there and a
    // derived window can make this step fail.
    SetResultText(*password);
  }
  std::int64_t MaxPasswordLength() override { return max_length; }

  std::shared_ptr<const std::string> shared;  // the text PasswordGrown was given last
  bool shared_changed = false;                // a later call was given another one
};

// UTC 12:34:56.789 picks a = 2, b = 1; local Thursday 2024-03-14
// 13:34:56.789 is 308096789 ms into its week, so the seed is
// -(308096789 + 604800000) = -912896789, the word 3382070507.
constexpr std::uint32_t kKnownSeed = 3382070507u;
FakeClock KnownInstant() {
  FakeClock clock;
  clock.utc = {12, 34, 56, 789};
  // The date counts through its weekday: three whole days since Monday are 259200000 ms, and
  // 13:34:56.789 is 48896789 ms into the day, together 308096789.
  clock.local = {2024, 3, 14, {13, 34, 56, 789}};
  return clock;
}

// A plain reference: one draw per character, the state advanced before it
// is scaled.
std::string ReferencePassword(std::uint32_t state, std::string_view table, std::uint64_t first, std::uint64_t later,
                              int length) {
  std::string out;
  for (int i = 0; i < length; ++i) {
    // Unsigned 32-bit arithmetic wraps, which is the modulus the generator needs. From kKnownSeed
    // the first step gives 787524760.
    state = state * 134775813u + 1u;
    // The bounds are 64 bits wide so that the product keeps its upper half, which is the index and
    // is always below the bound. For the first draw 787524760 * 52 = 40951287520, whose upper half
    // is 9, the letter J.
    out += table[(state * (i == 0 ? first : later)) >> 32];
  }
  return out;
}

// The order matters, because a bound selects a prefix: the first 52 are letters, the first 72 add
// the digits, which stand there twice, and all 99 add the symbols. It is written out here so that
// the expected passwords don't depend on the table under test.
const std::string_view kCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01234567890123456789~!@#$%^&*()-_=+[]{};:,.<>/?";

struct Generated {
  FakeWindow window;
  RandomSource source;
};

// Makes one press at the known instant. The window and the source are returned together, so a test
// can check what was shown and also how far the generator was moved on.
Generated Generate(std::string length_text, int preference, std::size_t step = 1) {
  Generated g;
  g.window.length_text = std::move(length_text);
  g.window.preference = preference;
  g.window.step = step;
  FakeClock clock = KnownInstant();
  GenerateCommand command(g.source, clock);
  command.Button1Click(g.window);
  return g;
}

TEST(GenerateCommandTest, MakesTheKnownPasswordForEachPreference) {
  struct Case {
    int preference;
    std::string expected;  // worked out by hand from the seed above
    std::uint64_t first, later;
    std::string_view table;
  };
  const Case cases[] = {
      {0, "JIJPlgjYQqFhWLcnBJPVxODUr", 52, 52, kCharacters},  {1, "JLNVzsxiW6HvfQn2CNWd6TFc8", 52, 72, kCharacters},
      {2, "JPSd885ue*K2rW1#DSep,aHn)", 52, 99, kCharacters},  {3, "2224877549275368124503149", 9, 10, "1234567890"},
      {-1, "JPSd885ue*K2rW1#DSep,aHn)", 52, 99, kCharacters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("preference " + std::to_string(c.preference));
    Generated g = Generate("25", c.preference);
    EXPECT_EQ(g.window.result, c.expected);
    ASSERT_FALSE(g.window.grown.empty());
    // With a step of 1 the last call back comes one character before the end, so it holds 24 of
    // the 25.
    EXPECT_EQ(g.window.grown.back(), c.expected.substr(0, 24));

    // A long one, against the plain reference.
    Generated long_one = Generate("3000", c.preference, 37);
    EXPECT_EQ(long_one.window.result, ReferencePassword(kKnownSeed, c.table, c.first, c.later, 3000));
  }
}

TEST(GenerateCommandTest, TheDesignLengthGivesEightCharactersBeginningWithALetter) {
  Generated g = Generate("8", 2);
  EXPECT_EQ(g.window.result, "JPSd885u");
  EXPECT_EQ(g.window.set_length_calls, 0);
}

// Text that can't be read as a number counts as 1, and the box is rewritten to say so. Readable
// text stays as it was typed, even when it makes no characters.
TEST(GenerateCommandTest, ReadsTheLengthBoxByTheNumberRules) {
  struct Case {
    std::string text;
    int length;             // characters made
    std::string box_after;  // the length box afterwards
  };
  // Leading blanks are accepted, but a leading tab or a trailing blank is not. $14, x14 and 0x14
  // are hexadecimal, 16 + 4 = 20. 2147483648 is one more than a signed 32-bit number holds, so it
  // counts as unreadable, while -2147483648 still fits and makes nothing.
  const Case cases[] = {
      {"abc", 1, "1"},
      {"", 1, "1"},
      {"12 ", 1, "1"},
      {"1.5", 1, "1"},
      {"- 5", 1, "1"},
      {"-$14", 1, "1"},
      {"2147483648", 1, "1"},
      {"\t12", 1, "1"},
      {"  12", 12, "  12"},
      {"$14", 20, "$14"},
      {"x14", 20, "x14"},
      {"0x14", 20, "0x14"},
      {"25", 25, "25"},
      {"+3", 3, "+3"},
      {"0", 0, "0"},
      {"-3", 0, "-3"},
      {"$FFFFFFFF", 0, "$FFFFFFFF"},
      {"-2147483648", 0, "-2147483648"},
  };
  for (int preference : {0, 1, 2, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("text \"" + c.text + "\" preference " + std::to_string(preference));
      Generated g = Generate(c.text, preference);
      EXPECT_EQ(g.window.length_text, c.box_after);
      EXPECT_EQ(g.window.set_length_calls, c.box_after == c.text ? 0 : 1);
      EXPECT_EQ(g.window.result.size(), static_cast<std::size_t>(c.length));
      // Step 1: a call after every character but the last.
      EXPECT_EQ(g.window.grown.size(), static_cast<std::size_t>(std::max(c.length - 1, 0)));
      // Emptied by the press, then the finished password when there is one.
      EXPECT_EQ(g.window.set_result_calls, c.length > 0 ? 2 : 1);
      // The seed is derived even when nothing is made.
      const std::uint32_t after = g.source.State();
      RandomSource expected;
      expected.SetState(kKnownSeed);
      // The bound of 2 stands in for 52, 72 or 99, since a draw moves the state on by one step
      // whatever its bound. Length 12 therefore has to leave the state twelve steps after the
      // seed.
      for (int i = 0; i < c.length; ++i) expected.DrawBelow(2);
      EXPECT_EQ(after, expected.State());
    }
  }
}

TEST(GenerateCommandTest, PasswordsKeepToTheirPreference) {
  FakeClock clock = KnownInstant();
  for (int ms = 0; ms < 300; ++ms) {
    clock.utc.millisecond = ms;
    // Steps of 7 move the local milliseconds differently from the UTC ones, so the two readings
    // don't stay in step: at ms = 143 the local value has wrapped round to 1.
    clock.local.time.millisecond = (ms * 7) % 1000;
    for (int preference : {0, 1, 2, 3, -1}) {
      FakeWindow window;
      window.length_text = "40";
      window.preference = preference;
      // More than the 40 characters, so the window is called back once, after the first character,
      // and the rest is built in one go.
      window.step = 1000;
      RandomSource source;
      GenerateCommand command(source, clock);
      command.Button1Click(window);
      const std::string& p = window.result;
      // Has to stop the test on failure, because p[0] and p.begin() + 1 below need at least one
      // character.
      ASSERT_EQ(p.size(), 40u);
      const auto is = [&](auto pred) { return std::all_of(p.begin() + 1, p.end(), [&](char c) { return pred(c); }); };
      // std::isalpha is undefined for a negative char, hence the cast.
      const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
      const auto digit = [](char c) { return c >= '0' && c <= '9'; };
      const auto in_table = [](char c) { return kCharacters.find(c) != std::string_view::npos; };
      SCOPED_TRACE("preference " + std::to_string(preference) + " password " + p);
      if (preference == 3) {
        EXPECT_TRUE(p[0] >= '1' && p[0] <= '9');
        EXPECT_TRUE(is(digit));
      } else {
        EXPECT_TRUE(letter(p[0]));
      }
      if (preference == 0) {
        EXPECT_TRUE(is(letter));
      } else if (preference == 1) {
        EXPECT_TRUE(is([&](char c) { return letter(c) || digit(c); }));
      } else if (preference != 3) {
        EXPECT_TRUE(is(in_table));
      }
    }
  }
}

TEST(GenerateCommandTest, TheWindowDecidesHowOftenItIsCalledBackAndGetsTheFinishedPasswordOnce) {
  // Built with a step of 1 and used as the standard for the other steps: how the work is divided
  // must not change the characters.
  const std::string full = Generate("25", 2).window.result;
  for (std::size_t step : {1u, 2u, 7u, 24u, 25u, 1000u}) {
    SCOPED_TRACE("step " + std::to_string(step));
    Generated g = Generate("25", 2, step);
    EXPECT_EQ(g.window.result, full);
    EXPECT_EQ(g.window.set_result_calls, 2);  // emptied, then the finished password
    // After the first character, then every step characters, never with the
    // finished password.
    std::vector<std::string> expected;
    // For 25 characters a step of 7 gives lengths 1, 8, 15 and 22. A step of 24 gives just 1,
    // because 1 + 24 is already the finished length.
    for (std::size_t n = 1; n < full.size(); n += step) expected.push_back(full.substr(0, n));
    EXPECT_EQ(g.window.grown, expected);
    // Every call is given the one text that grows, and it becomes the
    // finished password: a window that shows it never copies it.
    EXPECT_FALSE(g.window.shared_changed);
    ASSERT_NE(g.window.shared, nullptr);
    EXPECT_EQ(*g.window.shared, full);
  }
  // One character: no call back at all.
  Generated one = Generate("1", 2, 5);
  EXPECT_TRUE(one.window.grown.empty());
  EXPECT_EQ(one.window.result, "J");
}

// Records the room it is told of, and where the password then ends up.
class RecordingAdvice : public MemoryAdvice {
 public:
  explicit RecordingAdvice(const FakeWindow& window) : window_(window) {}
  std::vector<std::pair<const char*, std::size_t>> told;
  std::size_t calls_back_before = 0;  // how often the window was called back before the advice
  void WillFillInOrder(char* data, std::size_t bytes) noexcept override {
    told.emplace_back(data, bytes);
    // Taken at the moment of the advice: 0 proves that it came before the window saw any
    // character.
    calls_back_before = window_.grown.size();
  }

 private:
  const FakeWindow& window_;
};

// A window that keeps the finished password itself, to see where it lies.
class KeepingWindow : public FakeWindow {
 public:
  std::shared_ptr<const std::string> finished;
  void PasswordFinished(std::shared_ptr<const std::string> password) override {
    // Copies the pointer before the next line moves it away. This share keeps the string alive
    // after the press, so its address can still be compared.
    finished = password;
    FakeWindow::PasswordFinished(std::move(password));
  }
};

TEST(GenerateCommandTest, TheAdviceIsToldOfTheRoomThePasswordIsWrittenInBeforeItIsWritten) {
  for (int preference : {2, 3}) {
    SCOPED_TRACE("preference " + std::to_string(preference));
    KeepingWindow window;
    window.length_text = "100000";
    window.preference = preference;
    window.step = 4096;
    FakeClock clock = KnownInstant();
    RandomSource source;
    RecordingAdvice advice(window);
    GenerateCommand command(source, clock, &advice);
    command.Button1Click(window);
    ASSERT_EQ(advice.told.size(), 1u);
    ASSERT_TRUE(window.finished);
    // Compares addresses, not text. They are equal only if the password was never moved to other
    // storage between the advice and the end.
    EXPECT_EQ(advice.told[0].first, window.finished->data());
    EXPECT_EQ(advice.told[0].second, window.finished->capacity());
    EXPECT_GE(advice.told[0].second, 100000u);
    EXPECT_EQ(advice.calls_back_before, 0u);

    // Nothing is reserved for a refused length, so nothing is told.
    window.length_text = "x";
    // The unreadable text counts as a length of 1, which is just over a maximum of 0.
    window.max_length = 0;
    EXPECT_THROW(command.Button1Click(window), LengthTooLarge);
    EXPECT_EQ(advice.told.size(), 1u);
  }
}

TEST(GenerateCommandTest, AStopEndsTheBuildAtOnceAndShowsNothing) {
  FakeWindow window;
  window.length_text = "25";
  window.preference = 1;
  window.step = 4;
  window.stop_on_call = 3;
  RandomSource source;
  FakeClock clock = KnownInstant();
  GenerateCommand(source, clock).Button1Click(window);
  ASSERT_EQ(window.grown.size(), 3u);
  EXPECT_EQ(window.grown.back().size(), 9u);  // 1, then two steps of 4
  EXPECT_EQ(window.result, "");
  EXPECT_EQ(window.set_result_calls, 1);  // only emptied by the press
  // No character was drawn after the stop.
  RandomSource expected;
  expected.SetState(kKnownSeed);
  // Nine draws for the nine characters shown at the third call, at lengths 1, 5 and 9.
  for (int i = 0; i < 9; ++i) expected.DrawBelow(2);
  EXPECT_EQ(source.State(), expected.State());
}

// 2147483647 is the largest length the box can give, so it passes as a number and is turned away
// by the window's maximum alone.
TEST(GenerateCommandTest, ALengthBeyondTheWindowIsRefusedBeforeAnythingIsBuilt) {
  for (int preference : {2, 3}) {
    SCOPED_TRACE("preference " + std::to_string(preference));
    FakeWindow window;
    window.length_text = "2147483647";
    window.preference = preference;
    FakeClock clock = KnownInstant();
    RandomSource source;
    // An arbitrary mark: finding it unchanged afterwards shows that the source was neither seeded
    // nor drawn from.
    source.SetState(55);
    GenerateCommand command(source, clock);
    try {
      command.Button1Click(window);
      ADD_FAILURE() << "no LengthTooLarge";
    } catch (const LengthTooLarge& e) {
      // The groups of digits are parted by no-break spaces. The escape takes exactly four
      // hexadecimal digits, so the 147 or the c that follows it is ordinary text.
      EXPECT_STREQ(e.what(),
                   "Impossible de générer un mot de passe de 2\u00A0147\u00A0483\u00A0647\u00A0caractères : la "
                   "longueur maximale est 16\u00A0777\u00A0216.");
    }
    EXPECT_EQ(window.result, "");
    EXPECT_TRUE(window.grown.empty());
    EXPECT_EQ(source.State(), 55u);
    EXPECT_EQ(clock.utc_reads, 0);

    // The maximum itself is allowed: with 10, a length of 11 is refused and 10 is built.
    window.max_length = 10;
    window.length_text = "11";
    EXPECT_THROW(command.Button1Click(window), LengthTooLarge);
    window.length_text = "10";
    command.Button1Click(window);
    EXPECT_EQ(window.result.size(), 10u);
  }
}

// A window that runs out of memory while the password grows, or as the
// finished password is handed to it.
class OutOfMemoryWindow : public FakeWindow {
 public:
  // Chooses where memory runs out: true in the first call back, false when the finished password
  // is put in the box.
  bool while_growing = true;
  std::size_t PasswordGrown(const std::shared_ptr<const std::string>& built) override {
    FakeWindow::PasswordGrown(built);
    if (while_growing) throw std::bad_alloc();
    return step;
  }
  void SetResultText(std::string text) override {
    // Lets the empty text through, so the press can still empty the box and the failure comes at
    // the finished password.
    if (!while_growing && !text.empty()) throw std::bad_alloc();
    FakeWindow::SetResultText(std::move(text));
  }
};

TEST(GenerateCommandTest, MemoryRunningOutRefusesTheLengthInFrenchAndLeavesTheResultBoxEmpty) {
  for (const bool while_growing : {true, false}) {
    for (const int preference : {2, 3}) {
      SCOPED_TRACE(std::string(while_growing ? "while growing" : "as it is shown") + ", preference " +
                   std::to_string(preference));
      OutOfMemoryWindow window;
      window.while_growing = while_growing;
      // Far below the maximum, so the refusal can come only from the bad_alloc, which reaches the
      // caller as LengthTooLarge with its own message.
      window.length_text = "300";
      window.preference = preference;
      window.step = 100;
      FakeClock clock = KnownInstant();
      RandomSource source;
      try {
        GenerateCommand(source, clock).Button1Click(window);
        ADD_FAILURE() << "no LengthTooLarge";
      } catch (const LengthTooLarge& e) {
        EXPECT_STREQ(e.what(),
                     "Impossible de générer un mot de passe de 300\u00A0caractères : la mémoire est insuffisante.");
      }
      EXPECT_EQ(window.result, "");
    }
  }
}

TEST(GenerateCommandTest, DigitsOnlyEmptiesTheResultBoxOnlyWhenItHoldsText) {
  Generated g = Generate("abc", 3);
  EXPECT_EQ(g.window.emptied, 1);           // by the Generate press only
  EXPECT_EQ(g.window.set_result_calls, 2);  // and the finished password
  EXPECT_EQ(g.window.set_length_calls, 1);  // the second reading sees "1"
  EXPECT_EQ(g.window.result, "2");

  FakeWindow window;
  window.length_text = "4";
  FakeClock clock = KnownInstant();
  RandomSource source;
  GenerateCommand command(source, clock);
  // Called directly, without the press that empties the box first, so it finds the old text and
  // has to empty it itself.
  command.GenerateDigitsOnly(window);
  EXPECT_EQ(window.emptied, 1);
  EXPECT_EQ(window.result, "2224");
  // Clears the field without going through SetResultText, so emptied stays at 1 unless the command
  // empties the box again.
  window.result.clear();
  command.GenerateDigitsOnly(window);
  EXPECT_EQ(window.emptied, 1);
  // The same digits again, because the clock hasn't moved and the source is seeded afresh for this
  // call.
  EXPECT_EQ(window.result, "2224");
}

TEST(GenerateCommandTest, ASecondPressReplacesTheFirstPassword) {
  FakeWindow window;
  window.length_text = "8";
  FakeClock clock = KnownInstant();
  RandomSource source;
  GenerateCommand command(source, clock);
  command.Button1Click(window);
  EXPECT_EQ(window.result, "JPSd885u");
  clock.utc.millisecond = 790;
  clock.local.time.millisecond = 790;
  command.Button1Click(window);
  EXPECT_EQ(window.result.size(), 8u);
  EXPECT_NE(window.result, "JPSd885u");
  EXPECT_EQ(window.grown.front(), "J");   // the first build's first character
  // Eight characters with a step of 1 make seven calls, entries 0 to 6, so entry 7 is the first of
  // the second build.
  EXPECT_EQ(window.grown[7].size(), 1u);  // the second build starts afresh
}

TEST(GenerateCommandTest, AFailingClockStillGivesAPassword) {
  FakeWindow window;
  window.length_text = "8";
  FakeClock clock = KnownInstant();
  // The UTC reading still works, so half of what the seed is normally made from remains.
  clock.local_fails = true;
  RandomSource source;
  GenerateCommand(source, clock).Button1Click(window);
  // Seeded from the UTC time of day alone: 45296789.
  EXPECT_EQ(window.result, ReferencePassword(45296789u, kCharacters, 52, 99, 8));
}

}  // namespace
}  // namespace vantoril
