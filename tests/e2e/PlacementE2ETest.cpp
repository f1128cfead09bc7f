// Where the real program's window stands under each window manager: the
// first start centred, a moved window's place kept over restarts, a place at the screen's
// corner, a file without a place, the maximised state at open and after it,
// a close while minimised, and a place under a top panel (stored where the
// window manager shows it). One session for each window manager; the
// window managers in VANTORIL_E2E_WINDOW_MANAGERS (names separated by
// blanks) run, by default openbox, fluxbox, icewm, xfwm4 and metacity.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/IniEntries.h"
#include "tests/support/WindowFrame.h"
#include "tests/support/XSession.h"

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kClientWidth = 334;
constexpr int kClientHeight = 288;

std::string States(const XSession& session, const std::string& window) {
  return session.Run({"xprop", "-id", window, "_NET_WM_STATE", "WM_STATE"}).out;
}
bool Maximised(const std::string& states) {
  return states.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
         states.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

// Polls until `wanted` holds of the frame and the states, for at most five
// seconds; returns the last frame seen.
template <class Wanted>
std::optional<Frame> WaitFor(const XSession& session, const std::string& window, Wanted wanted) {
  return WaitForFrame(session, window, [&](const Frame& frame) { return wanted(frame, States(session, window)); });
}

// Asks the window manager to take `window` out of the maximised state, as a
// window's restore box or a taskbar does.
void LeaveMaximised(const XSession& session, const std::string& window) {
  xcb_connection_t* connection = xcb_connect(session.Display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(connection), 0);
  const auto atom = [&](const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  };
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(std::stoul(window));
  message.type = atom("_NET_WM_STATE");
  message.data.data32[0] = 0;  // remove
  message.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
  message.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  message.data.data32[3] = 2;  // asked for by the user
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  // Checked, so that the message has reached the server before the
  // connection closes.
  xcb_generic_error_t* error = xcb_request_check(
      connection, xcb_send_event_checked(connection, 0, root,
                                         XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                         reinterpret_cast<const char*>(&message)));
  EXPECT_EQ(error, nullptr);
  std::free(error);
  xcb_disconnect(connection);
}

// Closes the program with a signal (which stores, like any close) and
// returns the stored normal rectangle's left and top and the show command.
struct Stored {
  int left = -1, top = -1;
  std::string show_cmd;
};
Stored CloseAndRead(pid_t pid, const fs::path& ini) {
  Stored stored;
  kill(pid, SIGTERM);
  if (XSession::WaitForExit(pid, 10s) != 0) return stored;
  const Entries entries = SectionEntries(ini);
  std::sscanf(Value(entries, "NormPos(1024x768)").c_str(), "%d,%d", &stored.left, &stored.top);
  stored.show_cmd = Value(entries, "ShowCmd");
  return stored;
}

std::string Settings(const std::string& entries) { return "[TForm1]\r\nFormVersion=0\r\n" + entries; }

class PlacementE2ETest : public ::testing::TestWithParam<std::string> {};

std::vector<std::string> ChosenWindowManagers() {
  return ChosenNames("VANTORIL_E2E_WINDOW_MANAGERS", "openbox fluxbox icewm xfwm4 metacity");
}

// The cases of one window manager, on the program copy they start and its
// settings file.
struct Program {
  XSession& session;
  fs::path copy;
  fs::path ini;

  void FirstStartMovedAndRestarted() const;
  void AtTheCornerAndWithoutAPlace() const;
  void MaximisedThenLeft() const;
  void MinimisedThenClosed() const;
  void UnderATopPanel() const;
};

// The first start centred, a move made by another program, and the moved
// place kept over a restart.
void Program::FirstStartMovedAndRestarted() const {
  SCOPED_TRACE("first start, moved, then a restart");
  pid_t app = session.Start(copy);
  std::string window = session.WaitForWindow(app, "Vantoril");
  ASSERT_FALSE(window.empty());
  // The frame centred on the screen within 2 pixels.
  const auto centred = [](const Frame& f, const std::string&) {
    return std::abs(f.left - (kScreenWidth - f.width) / 2) <= 2 &&
           std::abs(f.top - (kScreenHeight - f.height) / 2) <= 2 && f.height > kClientHeight;
  };
  const std::optional<Frame> first = WaitFor(session, window, centred);
  ASSERT_TRUE(first);
  EXPECT_TRUE(centred(*first, "")) << *first;
  // Moved by another program, as a drag would.
  session.Run({"xdotool", "windowmove", window, "130", "95"});
  const auto elsewhere = [&](const Frame& f, const std::string&) { return f.left != first->left; };
  const std::optional<Frame> moved = WaitFor(session, window, elsewhere);
  ASSERT_TRUE(moved && elsewhere(*moved, ""));
  Stored stored = CloseAndRead(app, ini);
  EXPECT_EQ(stored.left, moved->left);
  EXPECT_EQ(stored.top, moved->top);

  app = session.Start(copy);
  window = session.WaitForWindow(app, "Vantoril");
  ASSERT_FALSE(window.empty());
  const auto same = [&](const Frame& f, const std::string&) { return f == *moved; };
  EXPECT_EQ(WaitFor(session, window, same), moved);
  stored = CloseAndRead(app, ini);
  EXPECT_EQ(stored.left, moved->left) << "no creep at restarts";
  EXPECT_EQ(stored.top, moved->top) << "no creep at restarts";
}

// A place at the screen's very corner, and a file with no place at all
// (the window then stands where it was made, at the corner).
void Program::AtTheCornerAndWithoutAPlace() const {
  for (const char* entries : {"ShowCmd=1\r\nPixelsPerInch=96\r\nNormPos=0,0,334,288\r\n", "ShowCmd=1\r\n"}) {
    SCOPED_TRACE(entries);
    testing::WriteBytes(ini, Settings(entries));
    const pid_t app = session.Start(copy);
    const std::string window = session.WaitForWindow(app, "Vantoril");
    ASSERT_FALSE(window.empty());
    const auto corner = [](const Frame& f, const std::string&) { return f.left == 0 && f.top == 0; };
    const std::optional<Frame> frame = WaitFor(session, window, corner);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(corner(*frame, "")) << *frame;
    const Stored stored = CloseAndRead(app, ini);
    EXPECT_EQ(stored.left, 0);
    EXPECT_EQ(stored.top, 0);
  }
}

// Stored maximised, then taken out of the maximised state: back at the stored
// place, which is stored again.
void Program::MaximisedThenLeft() const {
  SCOPED_TRACE("stored maximised, then taken out of the maximised state");
  testing::WriteBytes(ini, Settings("ShowCmd=3\r\nPixelsPerInch=96\r\nNormPos=100,80,434,368\r\n"));
  const pid_t app = session.Start(copy);
  const std::string window = session.WaitForWindow(app, "Vantoril");
  ASSERT_FALSE(window.empty());
  // Maximised whole: the state and a frame that fills the screen's width.
  const auto maximised = [](const Frame& f, const std::string& states) {
    return Maximised(states) && f.width >= kScreenWidth;
  };
  std::optional<Frame> frame = WaitFor(session, window, maximised);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(maximised(*frame, States(session, window))) << *frame << States(session, window);
  LeaveMaximised(session, window);
  const auto back = [&](const Frame& f, const std::string& states) {
    return !Maximised(states) && f.left == 100 && f.top == 80 && f.width < kScreenWidth / 2;
  };
  frame = WaitFor(session, window, back);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(back(*frame, States(session, window))) << *frame << States(session, window);
  const Stored stored = CloseAndRead(app, ini);
  EXPECT_EQ(stored.left, 100);
  EXPECT_EQ(stored.top, 80);
  EXPECT_EQ(stored.show_cmd, "1");
}

// A panel of another program's along the screen's top edge, which the
// window managers keep windows from: a dock window with its strut.
class TopPanel {
 public:
  static constexpr int kHeight = 27;

  explicit TopPanel(const XSession& session) : connection_(xcb_connect(session.Display().c_str(), nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kScreenWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t dock = Atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dock);
    // left, right, top, bottom, then the ranges they span (top: 0 to the width).
    const std::uint32_t strut[12] = {0, 0, kHeight, 0, 0, 0, 0, 0, 0, kScreenWidth - 1, 0, 0};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                        32, 12, strut);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                        strut);
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    window_ = std::to_string(window);
  }
  ~TopPanel() { xcb_disconnect(connection_); }
  TopPanel(const TopPanel&) = delete;
  TopPanel& operator=(const TopPanel&) = delete;
  const std::string& Window() const { return window_; }

 private:
  xcb_atom_t Atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  xcb_connection_t* connection_;
  std::string window_;
};

// Stored at the top edge, under a panel: wherever the window manager shows
// the window (below the panel, or where it was asked), that is what is
// stored.
void Program::UnderATopPanel() const {
  SCOPED_TRACE("stored under a top panel");
  const TopPanel panel(session);
  ASSERT_TRUE(XSession::WaitUntil(
      [&] {
        return session.Run({"xprop", "-root", "_NET_WORKAREA"}).out.find(", 27, ") != std::string::npos;
      },
      5s))
      << "the panel's strut is not taken: " << session.Run({"xprop", "-root", "_NET_WORKAREA"}).out;
  testing::WriteBytes(ini, Settings("ShowCmd=1\r\nPixelsPerInch=96\r\nNormPos=100,0,434,309\r\n"));
  const pid_t app = session.Start(copy);
  const std::string window = session.WaitForWindow(app, "Vantoril");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(session.WaitForFocus(window));
  // Settled: the same frame twice in a row.
  std::optional<Frame> last;
  std::optional<Frame> frame = WaitFor(session, window, [&](const Frame& f, const std::string&) {
    const bool same = last == f;
    last = f;
    return same;
  });
  ASSERT_TRUE(frame);
  const Stored stored = CloseAndRead(app, ini);
  EXPECT_EQ(stored.left, frame->left);
  EXPECT_EQ(stored.top, frame->top);
}

// Minimised, then closed: stored minimised at its normal place.
void Program::MinimisedThenClosed() const {
  SCOPED_TRACE("minimised, then closed");
  testing::WriteBytes(ini, Settings("ShowCmd=1\r\nPixelsPerInch=96\r\nNormPos=200,150,534,438\r\n"));
  const pid_t app = session.Start(copy);
  const std::string window = session.WaitForWindow(app, "Vantoril");
  ASSERT_FALSE(window.empty());
  const auto placed = [](const Frame& f, const std::string&) { return f.left == 200 && f.top == 150; };
  ASSERT_TRUE(WaitFor(session, window, placed));
  session.Run({"xdotool", "windowminimize", window});
  EXPECT_TRUE(XSession::WaitUntil(
      [&] {
        return session.Run({"xprop", "-id", window, "WM_STATE"}).out.find("Iconic") != std::string::npos;
      },
      5s))
      << "not minimised";
  const Stored stored = CloseAndRead(app, ini);
  EXPECT_EQ(stored.show_cmd, "2");
  EXPECT_EQ(stored.left, 200);
  EXPECT_EQ(stored.top, 150);
}

TEST_P(PlacementE2ETest, KeptByEveryWindowManager) {
  const std::string wm = GetParam();
  const std::vector<std::string> chosen = ChosenWindowManagers();
  if (std::find(chosen.begin(), chosen.end(), wm) == chosen.end())
    GTEST_SKIP() << wm << " is not in VANTORIL_E2E_WINDOW_MANAGERS";
  XSession session("1024x768x24", wm);
  const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
  const Program program{session, copy, copy.parent_path() / "vantoril.ini"};
  // A case that could not go on ends the test, as it would leave the window
  // or the file in an unknown state for the next.
  program.FirstStartMovedAndRestarted();
  if (HasFatalFailure()) return;
  program.AtTheCornerAndWithoutAPlace();
  if (HasFatalFailure()) return;
  program.MaximisedThenLeft();
  if (HasFatalFailure()) return;
  program.MinimisedThenClosed();
  if (HasFatalFailure()) return;
  program.UnderATopPanel();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, PlacementE2ETest,
                         ::testing::Values("openbox", "fluxbox", "icewm", "xfwm4", "metacity", "kwin", "mutter"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace vantoril::e2e
