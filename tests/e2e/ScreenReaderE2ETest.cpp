// The real program as a screen reader reads it: through the accessibility
// bus of at-spi2-core (AccessibilityBus.h), with libatspi, with a screen
// reader's listeners for text changes, caret moves and selections
// registered. The names and keys of the controls, the password equal to the
// copied one, the events after a key table equal to those of a read-only
// QLineEdit on the same bus, the character under a point; and the longest
// password, whose events and answers a message can hold, so that the
// program stays on the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "generator/PasswordBuilder.h"
#include "tests/support/AccessibilityBus.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/ScreenReader.h"
#include "tests/support/XSession.h"

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;

// A program's window and its application on the accessibility bus.
struct OnTheBus : Running {
  AtspiAccessible* application = nullptr;
};

// One display, bus and screen reader for the tests of a process (libatspi
// keeps to the bus it first found); each test starts its own programs.
class ScreenReaderE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new XSession;
    bus_ = new AccessibilityBus(*session_);
    reader_ = new ScreenReader;
  }
  static void TearDownTestSuite() {
    delete reader_;
    delete bus_;
    delete session_;
  }

  // Starts the program and finds it on the bus.
  static void StartVantoril(OnTheBus& run) {
    static_cast<Running&>(run) = StartFocused(*session_, session_->CopyProgram(VANTORIL_EXECUTABLE));
    ASSERT_FALSE(run.window.empty()) << "no window";
    run.application = reader_->Application(run.pid);
    ASSERT_NE(run.application, nullptr) << "not on the accessibility bus";
  }

  static XSession* session_;
  static AccessibilityBus* bus_;
  static ScreenReader* reader_;
};
XSession* ScreenReaderE2ETest::session_ = nullptr;
AccessibilityBus* ScreenReaderE2ETest::bus_ = nullptr;
ScreenReader* ScreenReaderE2ETest::reader_ = nullptr;

TEST_F(ScreenReaderE2ETest, NamesKeysTextCaretAndTheCharacterUnderAPointAsALineEditGivesThem) {
  XSession& session = *session_;
  ScreenReader& reader = *reader_;
  OnTheBus vantoril;
  ASSERT_NO_FATAL_FAILURE(StartVantoril(vantoril));

  // Every control by its French name; the first action of each carries its
  // shortcut: Alt+Q for "Quitter" only.
  const struct {
    const char* name;
    const char* first_action_key;  // nullptr: no actions asked about
  } controls[] = {{"Générer", ""},        {"Longueur du mot de passe", nullptr},
                  {"Résultat", ""},       {"Caractères seuls", ""},
                  {"Chiffres seuls", ""}, {"Caractères, chiffres et caractères spéciaux", ""},
                  {"Quitter", "Alt+Q"}};
  for (const auto& control : controls) {
    SCOPED_TRACE(control.name);
    AtspiAccessible* found = Find(vantoril.application, control.name);
    ASSERT_NE(found, nullptr);
    if (control.first_action_key) {
      AtspiAction* action = atspi_accessible_get_action_iface(found);
      ASSERT_NE(action, nullptr);
      ASSERT_GT(atspi_action_get_n_actions(action, nullptr), 0);
      EXPECT_EQ(Taken(atspi_action_get_key_binding(action, 0, nullptr)), control.first_action_key);
      g_object_unref(action);
    }
    g_object_unref(found);
  }

  // Generate (the focus is on "Générer : "): the text a screen reader reads
  // is the password a copy gives.
  AtspiAccessible* box = Find(vantoril.application, "Résultat");
  ASSERT_NE(box, nullptr);
  session.Run({"xdotool", "key", "Return"});
  ASSERT_TRUE(ScreenReader::PumpUntil([&] { return CharacterCount(box) == 8; }, 10s));
  const std::string password = Text(box, 0, -1);
  session.Run({"xdotool", "key", "Tab", "Tab", "ctrl+c"});  // into the box, which selects all
  EXPECT_EQ(password, WaitForClipboard(session));
  ASSERT_EQ(password.size(), 8u);

  // The character under a point, in either half of its cell.
  AtspiText* text = atspi_accessible_get_text_iface(box);
  for (int offset = 0; offset < 8; ++offset) {
    AtspiRect* cell = atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, nullptr);
    ASSERT_NE(cell, nullptr);
    ASSERT_GT(cell->width, 1) << offset;
    for (const int x : {cell->x, cell->x + cell->width - 1})
      EXPECT_EQ(atspi_text_get_offset_at_point(text, x, cell->y + cell->height / 2, ATSPI_COORD_TYPE_SCREEN, nullptr),
                offset)
          << "x " << x << " in [" << cell->x << ", " << cell->x + cell->width << ")";
    g_free(cell);
  }
  g_object_unref(text);

  // The same keys in a read-only QLineEdit holding the same text, on the
  // same bus: the same caret, selection and events after each key. Both
  // start with the whole text selected (reached by Tab), the caret at the
  // end. Every key of the table moves something in either box, so that the
  // first event after a key shows that the box has taken it.
  OnTheBus reference;
  reference.pid = session.Start(VANTORIL_REFERENCE_LINE_EDIT, {"REFERENCE_TEXT=" + password});
  reference.window = session.WaitForWindow(reference.pid, "Référence");
  ASSERT_FALSE(reference.window.empty());
  reference.application = reader.Application(reference.pid);
  ASSERT_NE(reference.application, nullptr);
  AtspiAccessible* line_edit = Find(reference.application, "Texte de référence");
  ASSERT_NE(line_edit, nullptr);
  const std::vector<std::string> keys = {"Left",   "shift+Right", "shift+Right", "ctrl+Right",
                                         "Home",   "shift+End",   "Right",       "shift+Left",
                                         "ctrl+a", "Right",       "ctrl+Left",   "shift+Right"};
  const auto run_keys = [&](const OnTheBus& app, AtspiAccessible* object, bool tab_in) {
    session.Run({"xdotool", "windowactivate", "--sync", app.window});
    EXPECT_TRUE(session.WaitForFocus(app.window));
    if (tab_in) {
      session.Run({"xdotool", "key", "Tab"});
      EXPECT_TRUE(ScreenReader::PumpUntil([&] { return CaretAndSelection(object) == "8 [0,8)"; }, 10s));
    }
    EXPECT_EQ(CaretAndSelection(object), "8 [0,8)");
    reader.TakeTold();
    std::vector<std::string> results;
    for (const std::string& key : keys) {
      session.Run({"xdotool", "key", key});
      const auto from_app = [&] {
        for (const Told& told : reader.told())
          if (told.application == app.application) return true;
        return false;
      };
      EXPECT_TRUE(ScreenReader::PumpUntil(from_app, 10s)) << key << ": no event";
      std::string result = key + ": " + CaretAndSelection(object) + ";";  // after every event of the key
      for (const Told& told : reader.TakeTold())
        if (told.application == app.application) result += " " + told.what;
      results.push_back(result);
    }
    return results;
  };
  const std::vector<std::string> expected = run_keys(reference, line_edit, true);
  const std::vector<std::string> got = run_keys(vantoril, box, false);
  EXPECT_EQ(got, expected);
  // Left ends the selection at its start, as a line edit does under X11.
  EXPECT_EQ(got.front(), "Left: 0; selection caret 0");
  g_object_unref(line_edit);
  g_object_unref(box);
}

// D-Bus cuts off a program that sends a message over 128 MiB, and a screen
// reader cannot speak, nor work through, more than a part of the longest
// password (268,435,456 characters). With a screen reader's listeners
// registered, that password is announced in parts of at most 8,192
// characters; every question about its text, asked with the widest
// arguments, is answered with such a part (the count and the caret exact);
// the extents of a range come in one step, so that Alt+Q closes the window
// at once behind a flood of questions about the whole range, as a screen
// reader or any program on the bus may send them.
TEST_F(ScreenReaderE2ETest, TheLongestPasswordIsAnsweredInPartsAndAtOnce) {
  XSession& session = *session_;
  ScreenReader& reader = *reader_;
  OnTheBus vantoril;
  ASSERT_NO_FATAL_FAILURE(StartVantoril(vantoril));
  AtspiAccessible* box = Find(vantoril.application, "Résultat");
  ASSERT_NE(box, nullptr);

  constexpr int kLongest = 268'435'456;
  constexpr std::size_t kPart = 8'192;
  SetLength(session, std::to_string(kLongest));
  session.Run({"xdotool", "key", "Return"});
  // Asked all along the build, the program answers.
  ASSERT_TRUE(ScreenReader::PumpUntil([&] { return CharacterCount(box) == kLongest; }, 120s));
  const std::string start = Text(box, 0, 100);
  ASSERT_EQ(start.size(), 100u);
  EXPECT_NE(CharacterTable.substr(0, 52).find(start[0]), std::string_view::npos) << start;
  for (const char c : start) EXPECT_NE(CharacterTable.find(c), std::string_view::npos) << start;
  EXPECT_EQ(Caret(box), kLongest);

  // The build was told in parts, as it began and once it was whole: not at
  // every pass (a screen reader would work through thousands of events
  // after the build).
  ASSERT_TRUE(ScreenReader::PumpUntil(
      [&] {
        return std::any_of(reader.told().begin(), reader.told().end(), [&](const Told& told) {
          return told.source == box && told.what.rfind("insert", 0) == 0 && told.data_size == kPart;
        });
      },
      10s));
  std::vector<std::string> changes;
  for (const Told& told : reader.TakeTold()) {
    if (told.source != box) continue;
    changes.push_back(told.what);
    EXPECT_LE(told.data_size, kPart) << told.what;
  }
  EXPECT_LE(changes.size(), 8u) << ::testing::PrintToString(changes);

  // The widest questions: the whole text, a line, a word, an attribute run,
  // the whole selection (Ctrl+A, the caret at the end).
  AtspiText* text = atspi_accessible_get_text_iface(box);
  const std::string whole = Text(box, 0, -1);
  EXPECT_EQ(whole.size(), kPart);
  EXPECT_EQ(whole.substr(0, 100), start);
  for (const AtspiTextBoundaryType boundary :
       {ATSPI_TEXT_BOUNDARY_LINE_START, ATSPI_TEXT_BOUNDARY_WORD_START, ATSPI_TEXT_BOUNDARY_SENTENCE_START}) {
    AtspiTextRange* range = atspi_text_get_text_at_offset(text, kLongest / 2, boundary, nullptr);
    ASSERT_NE(range, nullptr);
    EXPECT_LE(std::string(range->content).size(), kPart) << boundary;
    EXPECT_LE(range->start_offset, kLongest / 2);
    g_boxed_free(ATSPI_TYPE_TEXT_RANGE, range);
  }
  gint run_start = -1, run_end = -1;
  GHashTable* attributes = atspi_text_get_attribute_run(text, 0, TRUE, &run_start, &run_end, nullptr);
  if (attributes) g_hash_table_unref(attributes);
  EXPECT_EQ(std::pair(run_start, run_end), std::pair(0, kLongest));
  session.Run({"xdotool", "key", "Tab", "Tab", "ctrl+a"});  // into the box
  ASSERT_TRUE(ScreenReader::PumpUntil([&] { return CaretAndSelection(box) != std::to_string(kLongest); }, 10s));
  EXPECT_EQ(CaretAndSelection(box), std::to_string(kLongest) + " [" +
                                        std::to_string(kLongest - static_cast<int>(kPart)) + "," +
                                        std::to_string(kLongest) + ")");

  // The extents of the last characters are their cells together; the whole
  // range's reach as far.
  AtspiRect* last = atspi_text_get_range_extents(text, kLongest - 10, kLongest, ATSPI_COORD_TYPE_SCREEN, nullptr);
  AtspiRect* first_cell = atspi_text_get_character_extents(text, kLongest - 10, ATSPI_COORD_TYPE_SCREEN, nullptr);
  AtspiRect* last_cell = atspi_text_get_character_extents(text, kLongest - 1, ATSPI_COORD_TYPE_SCREEN, nullptr);
  AtspiRect* all = atspi_text_get_range_extents(text, 0, -1, ATSPI_COORD_TYPE_SCREEN, nullptr);
  ASSERT_TRUE(last && first_cell && last_cell && all);
  EXPECT_EQ(last->x, first_cell->x);
  EXPECT_EQ(last->x + last->width, last_cell->x + last_cell->width);
  EXPECT_EQ(std::pair(last->y, last->height), std::pair(first_cell->y, first_cell->height));
  EXPECT_EQ(all->x + all->width, last->x + last->width);
  for (AtspiRect* rect : {last, first_cell, last_cell, all}) g_free(rect);
  // The ranges within the screen: none is told (see AccessibleBus.h), at
  // once.
  GArray* ranges = atspi_text_get_bounded_ranges(text, 0, 0, kScreenWidth, kScreenHeight, ATSPI_COORD_TYPE_SCREEN,
                                                 ATSPI_TEXT_CLIP_NONE, ATSPI_TEXT_CLIP_NONE, nullptr);
  ASSERT_NE(ranges, nullptr);
  EXPECT_EQ(ranges->len, 0u);
  g_array_free(ranges, TRUE);
  g_object_unref(text);

  // A flood of questions about the whole range, sent without waiting for
  // the answers, then Alt+Q: the window closes behind them (one of them
  // alone would keep Qt's own answer busy for minutes).
  SendRangeExtentsFlood(box, 200);
  session.Run({"xdotool", "key", "alt+q"});
  EXPECT_TRUE(session.WaitForExit(vantoril.pid, 10s)) << "Alt+Q unanswered";
  g_object_unref(box);
}

}  // namespace
}  // namespace vantoril::e2e
