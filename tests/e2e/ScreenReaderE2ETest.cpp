// The real program as a screen reader reads it: through the accessibility
// bus of at-spi2-core (AccessibilityBus.h), with libatspi, with a screen
// reader's listeners for text changes, caret moves and selections
// registered. The names and keys of the controls, the password equal to the
// copied one, the events after a key table equal to those of a read-only
// QLineEdit on the same bus, the character under a point; and the longest
// password, whose events and answers a message can hold, so that the
// program stays on the bus.
#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "generator/PasswordBuilder.h"
#include "tests/e2e/AccessibilityBus.h"
#include "tests/e2e/XSession.h"

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;

// What one event told: "caret 4", "selection", "insert 0 8".
struct Told {
  AtspiAccessible* application;
  std::string what;
  std::size_t data_size;  // the characters a text change carried
};

// A screen reader's view of the bus: listeners for the text events, and the
// applications and their objects.
class ScreenReader {
 public:
  ScreenReader() {
    atspi_init();
    atspi_set_timeout(20000, 20000);  // generous for a loaded machine; no timing is tested here
    listener_ = atspi_event_listener_new(&ScreenReader::OnEvent, this, nullptr);
    for (const char* type : kEvents) atspi_event_listener_register(listener_, type, nullptr);
  }
  ~ScreenReader() {
    for (const char* type : kEvents) atspi_event_listener_deregister(listener_, type, nullptr);
    g_object_unref(listener_);
  }

  // Handles what has arrived.
  static void Pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  // Pumps until `condition` holds, at most `timeout`.
  static bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return XSession::WaitUntil(
        [&] {
          Pump();
          return condition();
        },
        timeout);
  }

  // The application of process `pid`, once it is on the bus.
  AtspiAccessible* Application(pid_t pid) {
    AtspiAccessible* found = nullptr;
    PumpUntil(
        [&] {
          AtspiAccessible* desktop = atspi_get_desktop(0);
          const int count = atspi_accessible_get_child_count(desktop, nullptr);
          for (int i = 0; i < count && !found; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!application) continue;
            if (static_cast<pid_t>(atspi_accessible_get_process_id(application, nullptr)) == pid)
              found = application;
            else
              g_object_unref(application);
          }
          g_object_unref(desktop);
          return found != nullptr;
        },
        30s);
    return found;
  }

  std::vector<Told> TakeTold() {
    Pump();
    std::vector<Told> taken;
    taken.swap(told_);
    return taken;
  }
  std::vector<Told>& told() { return told_; }

 private:
  static constexpr const char* kEvents[] = {"object:text-caret-moved", "object:text-selection-changed",
                                            "object:text-changed"};

  static void OnEvent(AtspiEvent* event, void* self) {
    auto* reader = static_cast<ScreenReader*>(self);
    std::string what = event->type;
    if (what == "object:text-caret-moved") {
      what = "caret " + std::to_string(event->detail1);
    } else if (what == "object:text-selection-changed") {
      what = "selection";
    } else if (what.rfind("object:text-changed:", 0) == 0) {
      what = what.substr(20) + " " + std::to_string(event->detail1) + " " + std::to_string(event->detail2);
    }
    std::size_t size = 0;
    if (G_VALUE_HOLDS_STRING(&event->any_data) && g_value_get_string(&event->any_data))
      size = std::string(g_value_get_string(&event->any_data)).size();
    AtspiAccessible* application = atspi_accessible_get_application(event->source, nullptr);
    reader->told_.push_back({application, what, size});
    if (application) g_object_unref(application);  // compared by address only
    g_boxed_free(ATSPI_TYPE_EVENT, event);
  }

  AtspiEventListener* listener_ = nullptr;
  std::vector<Told> told_;
};

// The first object under `root` (itself included) named `name`, or null.
AtspiAccessible* Find(AtspiAccessible* root, const std::string& name) {
  gchar* own = atspi_accessible_get_name(root, nullptr);
  const bool match = own && name == own;
  g_free(own);
  if (match) return static_cast<AtspiAccessible*>(g_object_ref(root));
  const int count = atspi_accessible_get_child_count(root, nullptr);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(root, i, nullptr);
    if (!child) continue;
    AtspiAccessible* found = Find(child, name);
    g_object_unref(child);
    if (found) return found;
  }
  return nullptr;
}

std::string Taken(gchar* text) {
  std::string taken = text ? text : "";
  g_free(text);
  return taken;
}

int CharacterCount(AtspiAccessible* box) {
  GError* error = nullptr;
  AtspiText* text = atspi_accessible_get_text_iface(box);
  const int count = atspi_text_get_character_count(text, &error);
  g_object_unref(text);
  if (error) {
    g_error_free(error);
    return -1;
  }
  return count;
}

std::string Text(AtspiAccessible* box, int start, int end) {
  AtspiText* text = atspi_accessible_get_text_iface(box);
  std::string result = Taken(atspi_text_get_text(text, start, end, nullptr));
  g_object_unref(text);
  return result;
}

int Caret(AtspiAccessible* box) {
  AtspiText* text = atspi_accessible_get_text_iface(box);
  const int caret = atspi_text_get_caret_offset(text, nullptr);
  g_object_unref(text);
  return caret;
}

// The caret and the selection as a screen reader asks them: "5 [2,5)".
std::string CaretAndSelection(AtspiAccessible* box) {
  AtspiText* text = atspi_accessible_get_text_iface(box);
  std::string state = std::to_string(atspi_text_get_caret_offset(text, nullptr));
  if (atspi_text_get_n_selections(text, nullptr) > 0) {
    AtspiRange* range = atspi_text_get_selection(text, 0, nullptr);
    state += " [" + std::to_string(range->start_offset) + "," + std::to_string(range->end_offset) + ")";
    g_free(range);
  }
  g_object_unref(text);
  return state;
}

struct Running {
  pid_t pid = -1;
  std::string window;
  AtspiAccessible* application = nullptr;
};

Running StartVantoril(XSession& session, ScreenReader& reader) {
  Running run;
  run.pid = session.StartProgram(VANTORIL_EXECUTABLE);
  run.window = session.WaitForWindow(run.pid, "Vantoril");
  if (!run.window.empty()) session.WaitForFocus(run.window);
  run.application = reader.Application(run.pid);
  return run;
}

TEST(ScreenReaderE2E, NamesKeysTextCaretAndTheCharacterUnderAPointAsALineEditGivesThem) {
  XSession session;
  AccessibilityBus bus(session);
  ScreenReader reader;
  const Running vantoril = StartVantoril(session, reader);
  ASSERT_FALSE(vantoril.window.empty()) << "no window";
  ASSERT_NE(vantoril.application, nullptr) << "not on the accessibility bus";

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
  std::string copied;
  XSession::WaitUntil(
      [&] {
        copied = session.Run({"xclip", "-o", "-selection", "clipboard"}).out;
        return !copied.empty();
      },
      10s);
  EXPECT_EQ(password, copied);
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
  Running reference;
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
  const auto run_keys = [&](const Running& app, AtspiAccessible* object, bool tab_in) {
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

// D-Bus cuts off a program that sends a message over 128 MiB. With a
// screen reader's listeners registered, the longest password (268,435,456
// characters, twice that limit) is announced in parts a message can hold,
// and the program goes on answering.
TEST(ScreenReaderE2E, TheLongestPasswordKeepsTheProgramOnTheBus) {
  XSession session;
  AccessibilityBus bus(session);
  ScreenReader reader;
  const Running vantoril = StartVantoril(session, reader);
  ASSERT_FALSE(vantoril.window.empty()) << "no window";
  ASSERT_NE(vantoril.application, nullptr) << "not on the accessibility bus";
  AtspiAccessible* box = Find(vantoril.application, "Résultat");
  ASSERT_NE(box, nullptr);

  constexpr int kLongest = 268'435'456;
  // The length box is reached from "Générer : " by Tab, which selects its
  // text.
  session.Run({"xdotool", "key", "Tab", "type", std::to_string(kLongest)});
  session.Run({"xdotool", "key", "shift+Tab", "Return"});
  // Asked all along the build, the program answers.
  ASSERT_TRUE(ScreenReader::PumpUntil([&] { return CharacterCount(box) == kLongest; }, 120s));
  const std::string start = Text(box, 0, 100);
  ASSERT_EQ(start.size(), 100u);
  EXPECT_NE(CharacterTable.substr(0, 52).find(start[0]), std::string_view::npos) << start;
  for (const char c : start) EXPECT_NE(CharacterTable.find(c), std::string_view::npos) << start;
  EXPECT_EQ(Caret(box), kLongest);
  // The whole text is answered in its first 16,777,216 characters.
  const std::string whole = Text(box, 0, -1);
  EXPECT_EQ(whole.size(), 16'777'216u);
  EXPECT_EQ(whole.substr(0, 100), start);

  // Every text change was announced, in parts of at most 65,536 characters.
  std::size_t inserted = 0;
  for (const Told& told : reader.TakeTold()) {
    if (told.application != vantoril.application || told.what.rfind("insert", 0) != 0) continue;
    ++inserted;
    EXPECT_LE(told.data_size, 65'536u) << told.what;
  }
  EXPECT_GT(inserted, 0u);
  // Still on the bus after all that.
  EXPECT_EQ(CharacterCount(box), kLongest);
  g_object_unref(box);
}

}  // namespace
}  // namespace vantoril::e2e
