// Another X program asking for a selection the way the tests need: several
// forms at once (MULTIPLE) or many requests in parallel, each answer read to
// its end or left unread. For each answer it prints one line: the type's name
// and the bytes (for a transfer in parts left unread, "INCR" and the size
// announced; for a refused one, "None 0"), then "done"; with "hold" it then
// keeps its windows until it is ended, so the unread transfers stay open.
// With "wait", it reads as with "read", but only once it gets SIGUSR1 after
// the first part (it prints "waiting" then), and each line also carries a
// digest of the bytes (64-bit FNV-1a, in hex).
//
//   SelectionRequester CLIPBOARD multiple 8 UTF8_STRING read|hold|wait
//   SelectionRequester PRIMARY parallel 8 STRING read|hold|wait
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

xcb_connection_t* connection;

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

xcb_atom_t Atom(const std::string& name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string AtomName(xcb_atom_t atom) {
  if (atom == XCB_ATOM_NONE) return "None";
  const Reply<xcb_get_atom_name_reply_t> reply(
      xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
  if (!reply) return "?";
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

Reply<xcb_get_property_reply_t> Property(xcb_window_t window, xcb_atom_t property, bool remove) {
  return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
      connection, xcb_get_property(connection, remove, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
      nullptr));
}

xcb_window_t NewWindow(xcb_screen_t* screen) {
  const xcb_window_t window = xcb_generate_id(connection);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
  return window;
}

// One answer: where it is, and what came of it.
struct Answer {
  xcb_window_t window;
  xcb_atom_t property;
  std::string type = "None";
  std::size_t bytes = 0;
  bool incr = false, done = false;
  std::uint64_t digest = 14695981039346656037u;

  void Take(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) digest = (digest ^ bytes[i]) * 1099511628211u;
    this->bytes += count;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s SELECTION multiple|parallel COUNT TARGET read|hold|wait\n", argv[0]);
    return 2;
  }
  connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_atom_t selection = Atom(argv[1]);
  const bool multiple = std::strcmp(argv[2], "multiple") == 0;
  const int count = std::atoi(argv[3]);
  const xcb_atom_t target = Atom(argv[4]);
  const bool wait = std::strcmp(argv[5], "wait") == 0;
  const bool read = wait || std::strcmp(argv[5], "read") == 0;
  sigset_t go;
  sigemptyset(&go);
  sigaddset(&go, SIGUSR1);
  sigprocmask(SIG_BLOCK, &go, nullptr);
  const xcb_atom_t incr = Atom("INCR");

  std::vector<Answer> answers;
  std::vector<xcb_window_t> asking;  // the windows waiting for a SelectionNotify
  if (multiple) {
    const xcb_window_t window = NewWindow(screen);
    std::vector<xcb_atom_t> pairs;
    for (int i = 0; i < count; ++i) {
      const xcb_atom_t property = Atom("VANTORIL_ANSWER_" + std::to_string(i));
      pairs.insert(pairs.end(), {target, property});
      answers.push_back({window, property});
    }
    const xcb_atom_t list = Atom("VANTORIL_PAIRS");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, list, Atom("ATOM_PAIR"), 32,
                        static_cast<std::uint32_t>(pairs.size()), pairs.data());
    xcb_convert_selection(connection, window, selection, Atom("MULTIPLE"), list, XCB_CURRENT_TIME);
    asking.push_back(window);
  } else {
    const xcb_atom_t property = Atom("VANTORIL_ANSWER");
    for (int i = 0; i < count; ++i) {
      const xcb_window_t window = NewWindow(screen);
      answers.push_back({window, property});
      xcb_convert_selection(connection, window, selection, target, property, XCB_CURRENT_TIME);
      asking.push_back(window);
    }
  }
  xcb_flush(connection);

  // The first part of each answer.
  std::size_t notified = 0;
  std::map<xcb_window_t, xcb_atom_t> refused;  // a window's answer is None (not MULTIPLE)
  while (notified < asking.size()) {
    Reply<xcb_generic_event_t> event(xcb_wait_for_event(connection));
    if (!event) return 1;
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
    ++notified;
    if (notify->property == XCB_ATOM_NONE) refused[notify->requestor] = XCB_ATOM_NONE;
  }
  bool ascii = true;
  if (wait) {
    std::printf("waiting\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&go, &signal);
  }
  for (Answer& answer : answers) {
    if (refused.count(answer.window)) {
      answer.done = true;
      continue;
    }
    const Reply<xcb_get_property_reply_t> reply = Property(answer.window, answer.property, false);
    if (!reply || reply->type == XCB_ATOM_NONE) {
      answer.done = true;
      continue;
    }
    answer.type = AtomName(reply->type);
    if (reply->type == incr) {
      answer.incr = true;
      answer.bytes = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
      if (read) {
        answer.bytes = 0;
        xcb_delete_property(connection, answer.window, answer.property);  // go on
      } else {
        answer.done = true;
      }
    } else {
      const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
      const auto* bytes = static_cast<const unsigned char*>(xcb_get_property_value(reply.get()));
      for (std::size_t i = 0; i < count; ++i) ascii = ascii && bytes[i] > 32 && bytes[i] < 127;
      answer.Take(bytes, count);
      answer.done = true;
    }
  }
  xcb_flush(connection);

  // The other parts, for the answers read to their end.
  auto unfinished = [&] {
    for (const Answer& answer : answers)
      if (!answer.done) return true;
    return false;
  };
  while (unfinished()) {
    Reply<xcb_generic_event_t> event(xcb_wait_for_event(connection));
    if (!event) return 1;
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
    const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
    if (change->state != XCB_PROPERTY_NEW_VALUE) continue;
    for (Answer& answer : answers) {
      if (answer.done || answer.window != change->window || answer.property != change->atom) continue;
      const Reply<xcb_get_property_reply_t> reply = Property(answer.window, answer.property, true);
      if (!reply || reply->type == XCB_ATOM_NONE) continue;  // already taken, at an earlier event
      const int length = reply ? xcb_get_property_value_length(reply.get()) : 0;
      if (reply) answer.type = AtomName(reply->type);
      const auto* bytes = reply ? static_cast<const unsigned char*>(xcb_get_property_value(reply.get())) : nullptr;
      for (int i = 0; i < length; ++i) ascii = ascii && bytes[i] > 32 && bytes[i] < 127;
      answer.Take(bytes, static_cast<std::size_t>(length));
      answer.done = length == 0;
    }
    xcb_flush(connection);
  }
  for (const Answer& answer : answers) {
    std::printf("%s %zu", answer.incr && !read ? "INCR" : answer.type.c_str(), answer.bytes);
    if (wait) std::printf(" %016llx", static_cast<unsigned long long>(answer.digest));
    std::printf("\n");
  }
  std::printf("%s\ndone\n", ascii ? "ascii" : "not ascii");
  std::fflush(stdout);
  if (!read)
    for (;;) pause();
  xcb_disconnect(connection);
  return 0;
}
