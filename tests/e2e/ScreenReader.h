#pragma once
// A screen reader's view of the accessibility bus, through libatspi: its
// listeners for caret moves, selections and text changes (what each event
// told is kept, in order), the applications on the bus and their objects.
// The bus is the one AccessibilityBus.h set up for this process.
//
//   ScreenReader reader;                                   // listeners registered
//   AtspiAccessible* app = reader.Application(pid);        // once it is on the bus
//   AtspiAccessible* box = Find(app, "Résultat");
//   int count = CharacterCount(box);
#include <atspi/atspi.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/XSession.h"

namespace vantoril::e2e {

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
inline AtspiAccessible* Find(AtspiAccessible* root, const std::string& name) {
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

inline std::string Taken(gchar* text) {
  std::string taken = text ? text : "";
  g_free(text);
  return taken;
}

inline int CharacterCount(AtspiAccessible* box) {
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

inline std::string Text(AtspiAccessible* box, int start, int end) {
  AtspiText* text = atspi_accessible_get_text_iface(box);
  std::string result = Taken(atspi_text_get_text(text, start, end, nullptr));
  g_object_unref(text);
  return result;
}

inline int Caret(AtspiAccessible* box) {
  AtspiText* text = atspi_accessible_get_text_iface(box);
  const int caret = atspi_text_get_caret_offset(text, nullptr);
  g_object_unref(text);
  return caret;
}

// The caret and the selection as a screen reader asks them: "5 [2,5)".
inline std::string CaretAndSelection(AtspiAccessible* box) {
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

}  // namespace vantoril::e2e
