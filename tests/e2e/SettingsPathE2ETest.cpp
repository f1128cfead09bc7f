// Where the real program keeps its settings when it cannot: started from a
// folder whose path is longer than the system's limit, it says so once, opens
// centred, and writes nothing anywhere; a termination signal while that
// message is open ends it (under Xvfb and openbox).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DeepFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XSession.h"

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;

// The program's visible windows other than `except`.
std::vector<std::string> OtherWindows(const XSession& session, pid_t pid, const std::string& except) {
  std::vector<std::string> windows;
  std::istringstream found(
      session.Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "."}).out);
  for (std::string id; std::getline(found, id);) {
    if (!id.empty() && id != except) windows.push_back(id);
  }
  return windows;
}

// The program copied into a folder deeper than the path limit and started
// there. The session, made last, ends first: the program is stopped before
// the folders are removed.
class SettingsPathE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    deep_.CopyInto(VANTORIL_EXECUTABLE, "vantoril", 0755);
    pid_ = session_.StartIn(deep_.fd(), "./vantoril");
    ASSERT_GT(pid_, 0);
  }

  // The one window the program shows first: the message. Empty when none
  // comes, or when anything else shows with it.
  std::string WaitForTheMessageAlone() {
    std::vector<std::string> boxes;
    XSession::WaitUntil([&] { return !(boxes = OtherWindows(session_, pid_, "")).empty(); }, 20s);
    EXPECT_EQ(boxes.size(), 1u) << "the message comes alone";
    return boxes.size() == 1 ? boxes.front() : "";
  }

  const testing::TempFolder base_;  // removed whatever the outcome
  const testing::DeepFolder deep_{base_.path(), 4200};
  XSession session_;
  pid_t pid_ = -1;
};

TEST_F(SettingsPathE2ETest, PathBeyondTheSystemLimitOneMessageCentredNothingWritten) {
  // First the message, alone: the window waits until it is read.
  const std::string box = WaitForTheMessageAlone();
  ASSERT_FALSE(box.empty()) << "no message";
  EXPECT_EQ(session_.Run({"xdotool", "getwindowname", box}).out, "vantoril\n");
  session_.Run({"xdotool", "windowactivate", "--sync", box});
  ASSERT_TRUE(session_.WaitForFocus(box));
  session_.Run({"xdotool", "key", "Return"});

  // Then the window, centred as on a first start (the window manager's
  // frame adds a few pixels around it and a title bar above).
  std::string window;
  ASSERT_TRUE(XSession::WaitUntil(
      [&] {
        const std::vector<std::string> shown = OtherWindows(session_, pid_, box);
        window = shown.empty() ? "" : shown.front();
        return shown.size() == 1 && OtherWindows(session_, pid_, window).empty();
      },
      20s))
      << "no window after the message";
  EXPECT_EQ(session_.Run({"xdotool", "getwindowname", window}).out, "Vantoril\n");
  int x = 0, y = 0, width = 0, height = 0;
  const auto centred = [&] {
    const std::string g = session_.Run({"xdotool", "getwindowgeometry", window}).out;
    const auto at = g.find("Position: "), size = g.find("Geometry: ");
    return at != std::string::npos && size != std::string::npos &&
           std::sscanf(g.c_str() + at, "Position: %d,%d", &x, &y) == 2 &&
           std::sscanf(g.c_str() + size, "Geometry: %dx%d", &width, &height) == 2 &&
           std::abs(x - (1024 - width) / 2) <= 8 && std::abs(y - (768 - height) / 2) <= 30;
  };
  EXPECT_TRUE(XSession::WaitUntil(centred, 5s)) << x << "," << y << " " << width << "x" << height;

  // Quit: no second message, and the program ends.
  ASSERT_TRUE(session_.WaitForFocus(window));
  session_.Run({"xdotool", "key", "alt+q"});
  std::vector<std::string> later;
  std::optional<int> status;
  XSession::WaitUntil(
      [&] {
        for (const std::string& id : OtherWindows(session_, pid_, window)) later.push_back(id);
        status = XSession::WaitForExit(pid_, 0ms);
        return status.has_value();
      },
      10s);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(later.empty()) << "a second box at exit";
  EXPECT_EQ(deep_.Names(), std::vector<std::string>{"vantoril"}) << "nothing written beside the program";
}

// The message comes while the window is being created, before the event
// loop runs: a signal then still ends the program, and the window is never
// shown.
TEST_F(SettingsPathE2ETest, SignalWhileTheStartUpMessageIsOpenEndsTheProgram) {
  ASSERT_FALSE(WaitForTheMessageAlone().empty()) << "no message";
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  EXPECT_EQ(XSession::WaitForExit(pid_, 10s), 0) << "the program still waits";
  EXPECT_EQ(deep_.Names(), std::vector<std::string>{"vantoril"}) << "nothing written beside the program";
}

}  // namespace
}  // namespace vantoril::e2e
