#pragma once
// A private X display (XDisplay.h) with the copies of the program started on
// it (ProgramCopies.h): what an end-to-end test of the real program under X
// needs.
//
//   XSession session;                        // Xvfb on a free display + openbox
//   pid_t app = session.StartProgram(exe);   // a copy of exe in a fresh folder
//   std::string window = session.WaitForWindow(app, "Vantoril");
//   session.Run({"xdotool", "key", "Return"});
//   std::optional<int> status = session.WaitForExit(app, std::chrono::seconds(10));
//
// Every session has its own display, window manager and temporary folder;
// the programs are ended before the display, and the folder removed, when
// the session ends.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ProgramCopies.h"
#include "tests/support/XDisplay.h"

namespace vantoril::e2e {

class XSession : public XDisplay, public ProgramCopies {
 public:
  using Clock = testing::process::Clock;

  explicit XSession(std::string screen = "1024x768x24", std::string window_manager = "openbox");

  // The exit status of `pid` (128 + signal when it was killed by one), or
  // nothing when it is still running after `timeout`.
  static std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    return testing::process::WaitForExit(pid, timeout);
  }
  // Polls `condition` every 50 ms until it holds or `timeout` has passed.
  static bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return testing::process::WaitUntil(condition, timeout);
  }
};

// The names listed, separated by blanks, in the environment variable
// `variable`, or in `defaults` when it is not set: which window managers or
// clipboard managers a parameterised test runs under.
std::vector<std::string> ChosenNames(const char* variable, const char* defaults);

}  // namespace vantoril::e2e
