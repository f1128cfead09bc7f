// The settings file on the real program under Xvfb and openbox: the first
// start centred, what a close writes, what the next start brings back, the
// maximised and minimised states, every way of closing, a file that cannot
// be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/IniEntries.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/WindowFrame.h"
#include "tests/support/XSession.h"

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kSuffix = "(1024x768)";

std::string WindowStates(const XSession& session, const std::string& window) {
  return session.Run({"xprop", "-id", window, "_NET_WM_STATE"}).out;
}

// Starts `copy` and waits until its window is framed.
Running StartAndWait(XSession& session, const fs::path& copy) {
  const Running run = StartWindow(session, copy);
  if (!run.window.empty()) WaitForFrame(session, run.window, [](const Frame&) { return true; });
  return run;
}

// Under openbox, which tells the frame before the map, and fluxbox, which
// tells it only after: the maximised position comes from the frame either way
// (both draw one pixel at the left and at the bottom).
class FirstStartE2ETest : public ::testing::TestWithParam<std::string> {};

TEST_P(FirstStartE2ETest, CentredQuitWritesTheElevenEntries) {
  XSession session("1024x768x24", GetParam());
  const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
  const Running run = StartAndWait(session, copy);
  ASSERT_FALSE(run.window.empty()) << "no window";

  const std::optional<Frame> frame = WaitForFrame(session, run.window, [](const Frame& f) {
    return f.left == (kScreenWidth - f.width) / 2 && f.top == (kScreenHeight - f.height) / 2;
  });
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->left, (kScreenWidth - frame->width) / 2) << *frame;
  EXPECT_EQ(frame->top, (kScreenHeight - frame->height) / 2) << *frame;
  EXPECT_GT(frame->height, 288) << "the title bar is part of the frame";

  // Quit with the keyboard where the window manager gives a new window the
  // focus; fluxbox does not always, so there the close is a signal's (which
  // stores the same).
  if (GetParam() == "openbox") {
    ASSERT_TRUE(session.WaitForFocus(run.window));
    session.Run({"xdotool", "key", "alt+q"});
  } else {
    kill(run.pid, SIGTERM);
  }
  ASSERT_EQ(XSession::WaitForExit(run.pid, 10s), 0);

  const Entries entries = SectionEntries(copy.parent_path() / "vantoril.ini");
  const Entries expected = {
      {"FormVersion", "0"},
      {"Flags", "0"},
      {"ShowCmd", "1"},
      {"PixelsPerInch", "96"},
      {"MinMaxPos" + kSuffix, "-1,-1,-1,-1"},
      {"MinMaxPos", "-1,-1,-1,-1"},
      {"NormPos" + kSuffix, Quadruple(*frame)},
      {"NormPos", Quadruple(*frame)},
      {"Visible", "0"},
      {"ComboBox1_Text", "8"},
      {"RadioGroup1_ItemIndex", "2"},
  };
  EXPECT_EQ(entries, expected);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, FirstStartE2ETest, ::testing::Values("openbox", "fluxbox"));

TEST(SettingsE2ETest, MovedPositionLengthAndPreferenceComeBackAtTheNextStart) {
  XSession session;
  const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
  const fs::path ini = copy.parent_path() / "vantoril.ini";
  Running run = StartAndWait(session, copy);
  ASSERT_FALSE(run.window.empty()) << "no window";
  const std::optional<Frame> centred = FrameOf(session, run.window);
  ASSERT_TRUE(centred);

  session.Run({"xdotool", "windowmove", run.window, "130", "95"});
  const std::optional<Frame> moved =
      WaitForFrame(session, run.window, [&](const Frame& f) { return f.left != centred->left; });
  ASSERT_TRUE(moved && moved->left != centred->left);
  ASSERT_TRUE(session.WaitForFocus(run.window));
  // The length box's text, then the first preference.
  session.Run({"xdotool", "mousemove", "--window", run.window, "120", "43", "click", "1"});
  session.Run({"xdotool", "key", "ctrl+a", "BackSpace", "1", "2"});
  session.Run({"xdotool", "mousemove", "--window", run.window, "100", "130", "click", "1"});
  session.Run({"xdotool", "key", "alt+q"});
  ASSERT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
  Entries entries = SectionEntries(ini);
  EXPECT_EQ(Value(entries, "NormPos" + kSuffix), Quadruple(*moved));
  EXPECT_EQ(Value(entries, "ComboBox1_Text"), "12");
  EXPECT_EQ(Value(entries, "RadioGroup1_ItemIndex"), "0");

  run = StartAndWait(session, copy);
  ASSERT_FALSE(run.window.empty()) << "no window at the second start";
  const std::optional<Frame> again = WaitForFrame(session, run.window, [&](const Frame& f) { return f == *moved; });
  EXPECT_EQ(again, moved);
  EXPECT_EQ(WindowStates(session, run.window).find("MAXIMIZED"), std::string::npos);
  // What the window shows now is what the next close stores.
  ASSERT_TRUE(session.WaitForFocus(run.window));
  session.Run({"xdotool", "key", "alt+q"});
  ASSERT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
  entries = SectionEntries(ini);
  EXPECT_EQ(Value(entries, "NormPos" + kSuffix), Quadruple(*moved));
  EXPECT_EQ(Value(entries, "ComboBox1_Text"), "12");
  EXPECT_EQ(Value(entries, "RadioGroup1_ItemIndex"), "0");
  EXPECT_EQ(Value(entries, "Visible"), "0");
}

TEST(SettingsE2ETest, StoredShowStateOpensMaximisedOrMinimisedAndIsStoredAgain) {
  XSession session;
  const struct {
    const char* show_cmd;
    const char* net_state;  // in _NET_WM_STATE
  } cases[] = {
      {"3", "_NET_WM_STATE_MAXIMIZED_VERT, _NET_WM_STATE_MAXIMIZED_HORZ"},
      {"2", "_NET_WM_STATE_HIDDEN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.show_cmd);
    const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
    const fs::path ini = copy.parent_path() / "vantoril.ini";
    testing::WriteBytes(ini, std::string("[TForm1]\r\nFormVersion=0\r\nShowCmd=") + c.show_cmd +
                                 "\r\nPixelsPerInch=96\r\nNormPos=100,80,436,389\r\n");
    const pid_t app = session.Start(copy);
    // A minimised window is not mapped: the managed one is waited for.
    const std::string window = session.WaitForManagedWindow(app, "Vantoril");
    ASSERT_FALSE(window.empty()) << "no window";
    std::string states;
    EXPECT_TRUE(XSession::WaitUntil(
        [&] {
          states = WindowStates(session, window);
          return states.find(c.net_state) != std::string::npos;
        },
        5s))
        << states;

    // A close now stores the same state, and the normal rectangle it had.
    ASSERT_EQ(kill(app, SIGTERM), 0);
    ASSERT_EQ(XSession::WaitForExit(app, 10s), 0);
    const Entries entries = SectionEntries(ini);
    EXPECT_EQ(Value(entries, "ShowCmd"), c.show_cmd);
    const std::string normal = Value(entries, "NormPos" + kSuffix);
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(normal.c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom), 4) << normal;
    EXPECT_EQ(left, 100) << normal;
    EXPECT_EQ(top, 80) << normal;
    EXPECT_LT(right - left, kScreenWidth / 2) << normal;  // not the maximised frame
  }
}

TEST(SettingsE2ETest, EveryWayOfClosingStores) {
  XSession session;
  const struct {
    const char* name;
    std::vector<std::string> command;  // "%w" is the window, "%p" the process
    const char* show_cmd;
  } cases[] = {
      {"Alt+F4", {"xdotool", "key", "alt+F4"}, "1"},
      {"close box", {"xdotool", "mousemove", "--window", "%w", "324", "-11", "click", "1"}, "1"},
      // The window menu's last item is "Close".
      {"window menu", {"xdotool", "key", "alt+space", "sleep", "0.3", "key", "Up", "Return"}, "1"},
      {"SIGTERM", {"kill", "-TERM", "%p"}, "1"},
      {"SIGINT", {"kill", "-INT", "%p"}, "1"},
      {"SIGHUP", {"kill", "-HUP", "%p"}, "1"},
      {"minimised, then SIGTERM", {"kill", "-TERM", "%p"}, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
    const Running run = StartAndWait(session, copy);
    ASSERT_FALSE(run.window.empty()) << "no window";
    ASSERT_TRUE(session.WaitForFocus(run.window));
    if (std::string(c.show_cmd) == "2") {
      session.Run({"xdotool", "windowminimize", "--sync", run.window});
    }
    std::vector<std::string> command = c.command;
    for (std::string& word : command) {
      if (word == "%w") word = run.window;
      if (word == "%p") word = std::to_string(run.pid);
    }
    session.Run(command);
    ASSERT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
    const Entries entries = SectionEntries(copy.parent_path() / "vantoril.ini");
    EXPECT_EQ(entries.size(), 11u);
    EXPECT_EQ(Value(entries, "ShowCmd"), c.show_cmd);
    EXPECT_EQ(Value(entries, "Visible"), "0") << "stored by the close, not by the destruction";
  }
}

TEST(SettingsE2ETest, ReadOnlyFileTwoErrorBoxesAtExitAndTheFileStaysAsItWas) {
  XSession session;
  const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
  const fs::path ini = copy.parent_path() / "vantoril.ini";
  const std::string content =
      "; kept by hand\r\n[TForm1]\r\nFormVersion=0\r\nShowCmd=1\r\nPixelsPerInch=96\r\nNormPos=40,30,376,339\r\n"
      "ComboBox1_Text=5\r\n";
  testing::WriteBytes(ini, content);
  ASSERT_EQ(chmod(ini.c_str(), 0444), 0);

  const Running run = StartAndWait(session, copy);
  ASSERT_FALSE(run.window.empty()) << "no window";
  ASSERT_TRUE(session.WaitForFocus(run.window));
  session.Run({"xdotool", "key", "alt+q"});

  // The box of the close, then the box of the destruction, captioned with the
  // executable's name (their text is checked by the widget tests).
  for (int box_number = 1; box_number <= 2; ++box_number) {
    SCOPED_TRACE(box_number);
    const std::string box = WaitForErrorBox(session, run.pid, run.window);
    ASSERT_FALSE(box.empty()) << "no error box";
    ASSERT_TRUE(AnswerErrorBox(session, run.pid, box));
  }
  EXPECT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
  EXPECT_EQ(testing::ReadBytes(ini), content);
}

}  // namespace
}  // namespace vantoril::e2e
