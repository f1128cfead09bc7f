// Alt+Q with the longest password in the result box, on a private Xvfb +
// openbox display with an accessibility bus of its own (as the end-to-end
// tests run it), with and without a flood of questions about the whole
// range sent just before: the time from the key press to the window's
// disappearance as the X server reports it (the window no longer viewable,
// or gone; polled every half millisecond), and to the process's end.
//
// The flood: 200 GetRangeExtents(0, -1) of the result box sent on the
// accessibility bus without waiting for the answers, as a screen reader or
// any program on the bus may send them. The key press is xdotool's: the
// times run from its start (an upper bound), and the time it took to send
// the key is given too (the window's time less it is a lower bound).
// Goal: the window gone within 200 ms of the key press, with the flood as
// without it. Cases alternate, `runs` of each (default 3).
//
//   QuitDuringFlood [runs] [length]
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AccessibilityBus.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/ScreenReader.h"
#include "tests/support/XSession.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace vantoril::e2e;

// Whether a window is viewable on the display, asked of the X server.
class WindowWatch {
 public:
  explicit WindowWatch(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) {
      xcb_disconnect(connection_);
      throw std::runtime_error("cannot open " + display);
    }
  }
  ~WindowWatch() { xcb_disconnect(connection_); }
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  // Mapped and all its ancestors mapped; false once it is destroyed.
  bool Viewable(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return viewable;
  }

 private:
  xcb_connection_t* connection_;
};

struct Quit {
  double sent_ms = -1;   // xdotool done: the key press sent
  double gone_ms = -1;   // the window no longer viewable
  double ended_ms = -1;  // the process ended
};

// Starts the program, builds a password of `length`, then (after the flood
// when `flood`) presses Alt+Q and times the window's disappearance.
Quit Run(XSession& session, ScreenReader& reader, WindowWatch& watch, int length, bool flood) {
  const Running program = StartFocused(session, session.CopyProgram(VANTORIL_EXECUTABLE));
  if (program.window.empty()) throw std::runtime_error("no window");
  AtspiAccessible* application = reader.Application(program.pid);
  AtspiAccessible* box = application ? Find(application, "Résultat") : nullptr;
  if (!box) throw std::runtime_error("the result box is not on the accessibility bus");
  SetLength(session, std::to_string(length));
  session.Run({"xdotool", "key", "Return"});
  if (!ScreenReader::PumpUntil([&] { return CharacterCount(box) == length; }, 300s))
    throw std::runtime_error("the password was not built");
  reader.TakeTold();
  const auto window = static_cast<xcb_window_t>(std::stoul(program.window));
  if (flood) SendRangeExtentsFlood(box, 200);
  Quit quit;
  const Clock::time_point pressed = Clock::now();
  session.Run({"xdotool", "key", "alt+q"});
  quit.sent_ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
  const auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - pressed).count(); };
  while (quit.gone_ms < 0 && since() < 60'000) {
    if (!watch.Viewable(window))
      quit.gone_ms = since();
    else
      std::this_thread::sleep_for(500us);
  }
  if (XSession::WaitForExit(program.pid, 60s)) quit.ended_ms = since();
  g_object_unref(box);
  return quit;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int length = argc > 2 ? std::atoi(argv[2]) : 268'435'456;
  try {
    XSession session;
    AccessibilityBus bus(session);
    ScreenReader reader;
    WindowWatch watch(session.Display());
    std::printf("Alt+Q at %d characters, ms from xdotool's start\n", length);
    std::printf("%-10s %12s %12s %12s\n", "case", "key sent", "window gone", "process end");
    std::vector<double> worst(2, 0);
    for (int i = 0; i < runs; ++i) {
      for (const bool flood : {false, true}) {
        const Quit quit = Run(session, reader, watch, length, flood);
        std::printf("%-10s %12.1f %12.1f %12.1f\n", flood ? "flood" : "no flood", quit.sent_ms, quit.gone_ms,
                    quit.ended_ms);
        std::fflush(stdout);
        worst[flood] = quit.gone_ms < 0 ? 1e9 : std::max(worst[flood], quit.gone_ms);
      }
    }
    std::printf("slowest window gone: %.1f ms without the flood, %.1f ms with it; goal (at most 200 ms): %s\n",
                worst[0], worst[1], std::max(worst[0], worst[1]) <= 200 ? "met" : "NOT met");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "QuitDuringFlood: %s\n", e.what());
    return 1;
  }
  return 0;
}
