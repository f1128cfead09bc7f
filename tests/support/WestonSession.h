#pragma once
// A private headless Wayland session for end-to-end tests of the real
// program: Weston on its headless backend, with XWayland when asked.
//
//   WestonSession session(WestonSession::kXWayland);
//   pid_t app = session.Start(copy, {"DISPLAY=" + session.XDisplay()}, err_file);
//   session.WaitForWaylandWindow("Vantoril", 334, 288)   // a Wayland window on the output
//   session.RunX({"xwininfo", "-root"})             // an X client on XWayland
//   session.ShownArea()                              // where the windows show, from a screenshot
//
// Every session has a runtime folder of its own (XDG_RUNTIME_DIR, mode 0700)
// holding its socket and its log, so sessions running side by side never
// meet; XWayland takes the first free X display number (Weston claims it
// with the display's lock file). The compositor's log records the Wayland
// protocol ("proto" scope), in which the windows' titles are read; where
// windows show is read from screenshots of a black desktop. Headless
// Weston has no input devices: programs are ended by signals, never by
// simulated input (which crashes its XWayland). Everything still running is
// killed, and the folder removed, when the session ends.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/ProgramCopies.h"

namespace vantoril::e2e {

class WestonSession {
 public:
  enum Mode { kWaylandOnly, kXWayland };
  // The name of the session's socket in its runtime folder.
  static constexpr char kSocket[] = "wayland-vantoril";

  using Result = testing::process::Result;

  // Starts Weston on a 1024 x 768 headless output and waits until its socket
  // (and, with XWayland, its X display) accepts clients.
  explicit WestonSession(Mode mode);
  ~WestonSession() { Stop(); }
  WestonSession(const WestonSession&) = delete;
  WestonSession& operator=(const WestonSession&) = delete;

  // The session's runtime folder (XDG_RUNTIME_DIR) and the value of
  // WAYLAND_DISPLAY for it.
  const std::filesystem::path& RuntimeDir() const { return folder_; }
  static std::string WaylandDisplay() { return kSocket; }
  // XWayland's display (":1"), empty without XWayland.
  const std::string& XDisplay() const { return x_display_; }

  // Starts `program` (a path) with XDG_RUNTIME_DIR and WAYLAND_DISPLAY of
  // the session, without DISPLAY and QT_QPA_PLATFORM, and `extra_env` added
  // ("NAME=value"; "NAME=" alone removes NAME); its standard error goes to
  // `err_file`. It runs in its own folder. Returns its process id.
  pid_t Start(const std::filesystem::path& program, const std::vector<std::string>& extra_env,
              const std::filesystem::path& err_file) {
    return programs_.Start(program, extra_env, err_file);
  }

  // Runs an X client on XWayland and returns its output, killing it after
  // `timeout`.
  Result RunX(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Whether a client has shown a Wayland window titled `title`, at least
  // `width` x `height`, within `timeout`: a client named its toplevel so (in
  // the protocol log), and a screenshot shows that much on the black desktop.
  bool WaitForWaylandWindow(const std::string& title, int width, int height,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Where windows show on the output, as a screenshot finds them: the
  // smallest rectangle that holds everything not black (x, y, width,
  // height), or nothing when the screenshot fails or shows nothing.
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Area> ShownArea();

  // The exit status of `pid` (128 + signal when it was killed by one), or
  // nothing when it is still running after `timeout`.
  static std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    return testing::process::WaitForExit(pid, timeout);
  }
  // Polls `condition` every 50 ms until it holds or `timeout` has passed.
  static bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return testing::process::WaitUntil(condition, timeout);
  }

 private:
  std::filesystem::path Log() const { return folder_ / "weston.log"; }
  std::string ReadLog() const;
  std::vector<std::string> Command(Mode mode) const;
  bool Ready(Mode mode);
  // The environment of the session's Wayland clients.
  testing::process::Environment WaylandEnvironment() const;
  void Stop();

  std::filesystem::path folder_;
  std::string x_display_;
  pid_t weston_ = -1;
  int shots_ = 0;
  ProgramCopies programs_;
};

}  // namespace vantoril::e2e
