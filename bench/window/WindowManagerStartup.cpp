// Start-up of the real program under each window manager, against a bare Qt
// window with the same controls and no logic: the time from launch to the
// window viewable on the screen (mapped, and in a frame the window manager
// has mapped), as a ratio,
// measured on a private Xvfb display of each window manager, with the
// launches of the two alternating.
//
//   WindowManagerStartup [--also PROGRAM] [launches=9] [window manager...]
// (default: openbox fluxbox icewm xfwm4 metacity; kwin and mutter are known
// too where installed). With --also, another build of the program (the one
// before a change) is launched in turn with the two, in a folder of its own. The real program is a copy of the program
// in a folder of its own, so it starts as a user starts it, with its settings file (stored by the launch before). The
// bare window is this program run again as "WindowManagerStartup --bare". Each launch is ended with SIGTERM once its
// window is mapped.
#include <poll.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/window/BareWindow.h"
#include "tests/support/Process.h"
#include "tests/support/XSession.h"

namespace {

namespace process = vantoril::testing::process;
using Clock = std::chrono::steady_clock;

// The X connection that watches the root window's children being mapped.
class MapWatch {
 public:
  explicit MapWatch(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) {
      xcb_disconnect(connection_);
      throw std::runtime_error("cannot open " + display);
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    pid_atom_ = Atom("_NET_WM_PID");
    xcb_aux_sync();
  }
  ~MapWatch() { xcb_disconnect(connection_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // Drops the events that came before.
  void Drain() {
    xcb_aux_sync();
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) free(event);
  }

  // When a window of process `pid` first became viewable (mapped, in a
  // mapped frame), or nothing within `timeout`.
  std::optional<Clock::time_point> WaitForMap(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<xcb_window_t> created;  // the windows made on the root since the launch
    for (;;) {
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (!event) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection_)) return std::nullopt;
        pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
        continue;
      }
      const auto at = Clock::now();
      const std::uint8_t type = event->response_type & 0x7f;
      if (type == XCB_CREATE_NOTIFY) {
        // Its own map is seen wherever the window manager puts it.
        const xcb_window_t window = reinterpret_cast<xcb_create_notify_event_t*>(event)->window;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
        created.push_back(window);
      }
      free(event);
      if (type != XCB_MAP_NOTIFY) continue;
      for (const xcb_window_t window : created)
        if (Viewable(window) && Owned(window, pid)) return at;
    }
  }

 private:
  void xcb_aux_sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
  }

  bool Viewable(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return viewable;
  }

  bool Owned(xcb_window_t window, pid_t pid) {
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pid_atom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    const bool owned =
        property && xcb_get_property_value_length(property) == 4 &&
        *static_cast<const std::uint32_t*>(xcb_get_property_value(property)) == static_cast<std::uint32_t>(pid);
    free(property);
    return owned;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t pid_atom_ = XCB_ATOM_NONE;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Launches `argv` on the session's display, waits for its window to be
// mapped and ends it; the milliseconds from the launch to the map.
double Launch(vantoril::e2e::XSession& session, MapWatch& watch, const std::vector<std::string>& argv,
              const std::filesystem::path& folder) {
  watch.Drain();
  const auto start = Clock::now();
  const pid_t pid = process::Spawn({.argv = argv, .env = session.Environment(), .err = STDERR_FILENO, .cwd = folder});
  const std::optional<Clock::time_point> mapped = watch.WaitForMap(pid, std::chrono::seconds(30));
  process::Terminate(pid, std::chrono::seconds(10));
  // Thrown, so that the sessions end (their displays and window managers).
  if (!mapped) throw std::runtime_error(argv[0] + " was not mapped under " + session.WindowManager());
  return std::chrono::duration<double, std::milli>(*mapped - start).count();
}

int Measure(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--bare") == 0) {
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    const std::unique_ptr<QWidget> window = vantoril::bench::BareWindow();
    window->show();
    return QApplication::exec();
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string also;
  if (args.size() >= 2 && args[0] == "--also") {
    also = std::filesystem::absolute(args[1]).string();
    args.erase(args.begin(), args.begin() + 2);
  }
  const int launches = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 9;
  std::vector<std::string> managers(args.begin() + std::min<std::ptrdiff_t>(1, std::ssize(args)), args.end());
  if (managers.empty()) managers = {"openbox", "fluxbox", "icewm", "xfwm4", "metacity"};
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  bool all_met = true;
  std::printf("launch to the window mapped, median of %d launches each, alternating\n", launches);
  std::printf("%-10s %10s %10s %7s", "manager", "real ms", "bare ms", "ratio");
  if (!also.empty()) std::printf(" %10s %7s", "also ms", "ratio");
  std::printf("\n");
  for (const std::string& manager : managers) {
    vantoril::e2e::XSession session("1024x768x24", manager);
    const std::filesystem::path program = session.CopyProgram(VANTORIL_EXECUTABLE);
    const std::filesystem::path other = also.empty() ? std::filesystem::path() : session.CopyProgram(also);
    MapWatch watch(session.Display());
    std::vector<double> real, bare, others;
    // The first launches warm the file cache and write the settings files.
    for (int i = -1; i < launches; ++i) {
      const double real_ms = Launch(session, watch, {program.string()}, program.parent_path());
      const double bare_ms = Launch(session, watch, {self.string(), "--bare"}, session.Folder());
      const double other_ms = other.empty() ? 0 : Launch(session, watch, {other.string()}, other.parent_path());
      if (i < 0) continue;
      real.push_back(real_ms);
      bare.push_back(bare_ms);
      others.push_back(other_ms);
    }
    const double ratio = Median(real) / Median(bare);
    all_met = all_met && ratio <= 1.05;
    std::printf("%-10s %10.1f %10.1f %7.2f", manager.c_str(), Median(real), Median(bare), ratio);
    if (!other.empty()) std::printf(" %10.1f %7.2f", Median(others), Median(others) / Median(bare));
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("goal (ratio at most 1.05 under every window manager): %s\n", all_met ? "met" : "NOT met");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Measure(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "WindowManagerStartup: %s\n", error.what());
    return 2;
  }
}
