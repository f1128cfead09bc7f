/*
 * Plays an assistive client on the accessibility bus: events arrive through a libatspi listener,
 * and questions about objects go out as calls. Events are handled only while the default GLib main
 * context is iterated, so Pump or PumpUntil must run before told_ gains anything. OnEvent shortens
 * each event to a few words and appends it, and TakeTold pumps and hands over the list. The free
 * functions query one object at a time, and objects returned by Application and Find carry a
 * reference that the caller must release.
 */
#include "tests/support/ScreenReader.h"

#include "tests/support/Process.h"

namespace vantoril::e2e {

namespace {

constexpr const char* kEvents[] = {"object:text-caret-moved", "object:text-selection-changed", "object:text-changed"};

}  // namespace

ScreenReader::ScreenReader() {
  atspi_init();
  atspi_set_timeout(20000, 20000);  // generous for a loaded machine; no timing is tested here
  // The listener keeps a raw pointer to this object, so the destructor deregisters every event
  // type before the object goes.
  listener_ = atspi_event_listener_new(&ScreenReader::OnEvent, this, nullptr);
  for (const char* type : kEvents) atspi_event_listener_register(listener_, type, nullptr);
}

ScreenReader::~ScreenReader() {
  for (const char* type : kEvents) atspi_event_listener_deregister(listener_, type, nullptr);
  g_object_unref(listener_);
}

void ScreenReader::Pump() {
  // FALSE makes each iteration non-blocking; the loop ends as soon as no event is ready.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool ScreenReader::PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  return testing::process::WaitUntil(
      [&] {
        // Pumping comes first, so the condition sees everything that has arrived by this poll.
        Pump();
        return condition();
      },
      timeout);
}

AtspiAccessible* ScreenReader::Application(pid_t pid) {
  AtspiAccessible* found = nullptr;
  PumpUntil(
      [&] {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int count = atspi_accessible_get_child_count(desktop, nullptr);
        // The desktop's children are the applications on the bus; the loop stops at the first
        // match and keeps that reference, while the others are released.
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
      std::chrono::seconds(30));
  return found;
}

std::vector<Told> ScreenReader::TakeTold() {
  Pump();
  std::vector<Told> taken;
  // The swap leaves told_ empty, so the next call returns only newer events.
  taken.swap(told_);
  return taken;
}

void ScreenReader::OnEvent(AtspiEvent* event, void* self) {
  auto* reader = static_cast<ScreenReader*>(self);
  std::string what = event->type;
  if (what == "object:text-caret-moved") {
    what = "caret " + std::to_string(event->detail1);
  } else if (what == "object:text-selection-changed") {
    what = "selection";
  } else if (what.rfind("object:text-changed:", 0) == 0) {
    // The prefix "object:text-changed:" is 20 characters long, so "object:text-changed:insert"
    // with details 0 and 8 becomes "insert 0 8".
    what = what.substr(20) + " " + std::to_string(event->detail1) + " " + std::to_string(event->detail2);
  }
  // The size is counted in bytes of the UTF-8 text, so "é" adds 2; it stays 0 when the event
  // carries no string.
  std::size_t size = 0;
  if (G_VALUE_HOLDS_STRING(&event->any_data) && g_value_get_string(&event->any_data))
    size = std::string(g_value_get_string(&event->any_data)).size();
  AtspiAccessible* application = atspi_accessible_get_application(event->source, nullptr);
  reader->told_.push_back({application, what, size, event->source});
  if (application) g_object_unref(application);  // compared by address only
  // The callback owns the event and must free it, so told_ may keep the source's address but must
  // not follow it.
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Searches depth first, parents before children, so an outer object wins over a nested one of the
// same name.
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
    // The child can be released even when it is the match, since the recursive call took a
    // reference of its own for the result.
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
  // The error is checked rather than the count, so a failed call gives -1 and an empty text gives
  // 0.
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

std::string CaretAndSelection(AtspiAccessible* box) {
  AtspiText* text = atspi_accessible_get_text_iface(box);
  std::string state = std::to_string(atspi_text_get_caret_offset(text, nullptr));
  // Only the first selection is shown. With the caret at 5 and characters 2 to 4 selected the
  // result is "5 [2,5)"; without a selection it is just "5".
  if (atspi_text_get_n_selections(text, nullptr) > 0) {
    AtspiRange* range = atspi_text_get_selection(text, 0, nullptr);
    state += " [" + std::to_string(range->start_offset) + "," + std::to_string(range->end_offset) + ")";
    g_free(range);
  }
  g_object_unref(text);
  return state;
}

void SendRangeExtentsFlood(AtspiAccessible* box, int count) {
  DBusConnection* bus = atspi_get_a11y_bus();
  // The AtspiObject part holds the bus name and object path needed to address the raw message.
  const AtspiObject* object = &box->parent;
  for (int i = 0; i < count; ++i) {
    DBusMessage* call =
        dbus_message_new_method_call(object->app->bus_name, object->path, "org.a11y.atspi.Text", "GetRangeExtents");
    const dbus_int32_t from = 0, to = -1;
    const dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
    dbus_message_append_args(call, DBUS_TYPE_INT32, &from, DBUS_TYPE_INT32, &to, DBUS_TYPE_UINT32, &screen,
                             DBUS_TYPE_INVALID);
    // The null serial means the reply is not tracked; the message is only queued here, and the
    // flush after the loop blocks until the queue is written out.
    dbus_connection_send(bus, call, nullptr);
    dbus_message_unref(call);
  }
  dbus_connection_flush(bus);
}

}  // namespace vantoril::e2e
