#pragma once
// A private X display for tests of the real program: Xvfb on a free display
// number and a window manager on it, with a temporary folder of its own
// (removed when the display goes). Commands run on the display with DISPLAY
// set to it and without the variables of whatever session the test runs in,
// so Qt programs use the display.
//
//   XDisplay display;                          // Xvfb + openbox
//   (or: XDisplay display("1024x768x24", "kwin"); any window manager that
//   WindowManagerCommand names)
//   std::string text = display.Run({"xclip", "-o", "-selection", "clipboard"}).out;
//   std::string window = display.WaitForWindow(pid, "Vantoril");
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace vantoril::e2e {

// The size of the display's screen unless another is asked for.
inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;

class XDisplay {
 public:
  using Result = testing::process::Result;

  // The command that starts the window manager called `name` (openbox,
  // fluxbox, icewm, xfwm4, metacity, kwin, mutter) on the display; empty for
  // a name it does not know. xfwm4 (for its settings), KWin and Mutter get a
  // session bus of their own, which ends with them.
  static std::vector<std::string> WindowManagerCommand(const std::string& name);

  // Starts Xvfb on a free display (it picks the number itself and reports it
  // through -displayfd) and the window manager `window_manager` (see
  // WindowManagerCommand) on it, and waits until it manages the screen.
  explicit XDisplay(std::string screen = "1024x768x24", std::string window_manager = "openbox");
  ~XDisplay() { Stop(); }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  const std::string& Display() const { return display_; }
  const std::string& WindowManager() const { return window_manager_; }
  // The display's temporary folder (also XDG_RUNTIME_DIR of its programs).
  const std::filesystem::path& Folder() const { return folder_; }
  // The environment of programs on the display.
  testing::process::Environment Environment() const;

  // Runs a command on the display and returns its output, killing it after
  // `timeout`.
  Result Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Ends the X server at once (SIGKILL), as a crash or a closed remote
  // session would; the window manager goes with it.
  void KillDisplay();
  // Ends the window manager the ordinary way (SIGTERM), as a session's
  // log-off may before the X server goes; it lets go of the windows.
  void EndWindowManager();

  // The id of the visible window of process `pid` whose title is `title`,
  // or "" when none shows up within `timeout`; then the state of the
  // program, the window manager and the windows goes to stderr.
  std::string WaitForWindow(pid_t pid, const std::string& title,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The same for a window that the window manager manages (it has set its
  // WM_STATE), mapped or not: a window that starts minimised.
  std::string WaitForManagedWindow(pid_t pid, const std::string& title,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until `window` has the keyboard focus.
  bool WaitForFocus(const std::string& window, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void StartServer(const std::string& screen);
  void StartWindowManager();
  std::string WaitForWindowOf(pid_t pid, const std::string& title, bool managed,
                              std::chrono::milliseconds timeout) const;
  void ReportMissingWindow(pid_t pid) const;
  void Stop();

  std::filesystem::path folder_;
  std::string display_;
  std::string window_manager_;
  pid_t xvfb_ = -1;
  pid_t window_manager_pid_ = -1;
};

}  // namespace vantoril::e2e
