#pragma once
// A private X display for end-to-end tests of the real program.
//
//   XSession session;                        // Xvfb on a free display + openbox
//   (or: XSession session("1024x768x24", "kwin"); any window manager that
//   WindowManagerCommand names)
//   pid_t app = session.StartProgram(exe);   // a copy of exe in a fresh folder
//   (or: path copy = session.CopyProgram(exe); ...; pid_t app = session.Start(copy);)
//   std::string window = session.WaitForWindow(app, "Vantoril");
//   session.Run({"xdotool", "key", "Return"});
//   std::string text = session.Run({"xclip", "-o", "-selection", "clipboard"}).out;
//   std::optional<int> status = session.WaitForExit(app, std::chrono::seconds(10));
//
// Every test gets its own display, window manager and temporary folder; the
// program runs from a copy of its executable in that folder, so whatever it
// writes beside its executable (its settings file) stays in the folder.
// Everything still running is killed, and the folder removed, when the
// session ends. Commands run with DISPLAY set to the session's display and
// without QT_QPA_PLATFORM and WAYLAND_DISPLAY, so Qt programs use the display.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/Process.h"

namespace vantoril::e2e {

class XSession {
 public:
  using Clock = process::Clock;
  using Result = process::Result;

  // The command that starts the window manager called `name` (openbox,
  // fluxbox, icewm, xfwm4, metacity, kwin, mutter) on the session's display;
  // empty for a name it does not know. xfwm4 (for its settings), KWin and
  // Mutter get a session bus of their own, which ends with them.
  static std::vector<std::string> WindowManagerCommand(const std::string& name) {
    if (name == "openbox" || name == "fluxbox" || name == "icewm" || name == "metacity") return {name};
    if (name == "xfwm4") return {"dbus-run-session", "xfwm4", "--compositor=off"};
    if (name == "kwin") return {"dbus-run-session", "kwin_x11"};
    if (name == "mutter") return {"dbus-run-session", "mutter", "--x11"};
    return {};
  }

  // Starts Xvfb on a free display (it picks the number itself and reports it
  // through -displayfd) and the window manager `window_manager` (see
  // WindowManagerCommand) on it, and waits until it manages the screen.
  explicit XSession(std::string screen = "1024x768x24", std::string window_manager = "openbox")
      : window_manager_(std::move(window_manager)) {
    const std::vector<std::string> command = WindowManagerCommand(window_manager_);
    if (command.empty()) throw std::runtime_error("unknown window manager " + window_manager_);
    char pattern[] = "/tmp/vantoril-e2e-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    xvfb_ = process::Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                            "-nolisten", "unix-abstract"},
                           {}, fds[1], -1, -1);
    close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 200) > 0) {
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
      }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      Stop();
      throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":";
    display_.append(number, 0, number.find('\n'));
    // The window manager's messages go to a log in the session's folder; one
    // that ends before it manages the screen (seen once with openbox on a
    // loaded machine) is started again, and the log tells why when it never
    // does. Its own settings go to the session's folder too.
    const std::filesystem::path log = folder_ / "window-manager.log";
    const auto start_window_manager = [&] {
      const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      std::map<std::string, std::string> env = Environment();
      env["HOME"] = folder_.string();
      window_manager_pid_ = process::Spawn(command, env, -1, -1, err);
      if (err >= 0) close(err);
    };
    start_window_manager();
    int starts = 1;
    const auto managed = [&] {
      if (Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") != std::string::npos) return true;
      if (waitpid(window_manager_pid_, nullptr, WNOHANG) == window_manager_pid_ && starts < 3) {
        ++starts;
        start_window_manager();
      }
      return false;
    };
    if (!WaitUntil(managed, std::chrono::seconds(30))) {
      std::ifstream in(log);
      const std::string messages{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      Stop();
      throw std::runtime_error(window_manager_ + " did not start (" + std::to_string(starts) +
                               " attempts): " + messages);
    }
  }
  ~XSession() { Stop(); }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& Display() const { return display_; }
  const std::string& WindowManager() const { return window_manager_; }
  // The session's temporary folder; programs started by StartProgram live
  // in its subfolders.
  const std::filesystem::path& Folder() const { return folder_; }

  // Runs a command on the display and returns its output, killing it after
  // `timeout`.
  Result Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return process::Run(argv, Environment(), timeout);
  }

  // Copies `executable` into a new folder of its own and starts the copy on
  // the display, with `extra_env` added to its environment ("NAME=value";
  // "NAME=" alone removes NAME). Returns its process id; the session kills
  // it at the end if it is still running.
  pid_t StartProgram(const std::filesystem::path& executable, const std::vector<std::string>& extra_env = {}) {
    return Start(CopyProgram(executable), extra_env);
  }
  // Copies `executable` into a new folder of its own without starting it
  // (so that files can be put beside it first); returns the copy's path.
  std::filesystem::path CopyProgram(const std::filesystem::path& executable) {
    const std::filesystem::path folder = folder_ / ("run" + std::to_string(++runs_));
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / executable.filename();
    std::filesystem::copy_file(executable, copy);
    last_program_folder_ = folder;
    return copy;
  }
  // Starts a copy made by CopyProgram (again, after it ended), as
  // StartProgram does. Its standard error goes to `err_file` when one is
  // given (to /dev/null otherwise).
  pid_t Start(const std::filesystem::path& copy, const std::vector<std::string>& extra_env = {},
              const std::filesystem::path& err_file = {}) {
    const std::filesystem::path folder = copy.parent_path();
    std::map<std::string, std::string> env = Environment();
    process::AddEnvironment(env, extra_env);
    int err = -1;
    if (!err_file.empty()) {
      err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (err < 0) throw std::runtime_error("cannot create " + err_file.string());
    }
    const pid_t pid = process::Spawn({copy.string()}, env, -1, -1, err, folder);
    if (err >= 0) close(err);
    programs_.push_back(pid);
    return pid;
  }

  // Starts `program` (a path relative to the folder) in the open folder
  // `folder`, as Start does: for a folder that no whole path reaches.
  pid_t StartIn(int folder, const std::string& program) {
    const pid_t pid = process::Spawn({program}, Environment(), -1, -1, -1, {}, folder);
    programs_.push_back(pid);
    return pid;
  }

  // Ends the X server at once (SIGKILL), as a crash or a closed remote
  // session would; the window manager goes with it.
  void KillDisplay() {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGKILL);
      waitpid(xvfb_, nullptr, 0);
      xvfb_ = -1;
    }
  }
  // The folder of the copy that StartProgram started last.
  const std::filesystem::path& ProgramFolder() const { return last_program_folder_; }

  // The id of the visible window of process `pid` whose title is `title`,
  // or "" when none shows up within `timeout`.
  std::string WaitForWindow(pid_t pid, const std::string& title,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::string id;
    std::string pattern = "^";
    pattern.append(title).append("$");
    WaitUntil(
        [&] {
          const Result r = Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", pattern});
          id = r.out.substr(0, r.out.find('\n'));
          return !id.empty();
        },
        timeout);
    return id;
  }

  // Waits until `window` has the keyboard focus.
  bool WaitForFocus(const std::string& window, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return WaitUntil(
        [&] {
          const std::string active = Run({"xdotool", "getactivewindow"}).out;
          return active.substr(0, active.find('\n')) == window;
        },
        timeout);
  }

  // The exit status of `pid` (128 + signal when it was killed by one), or
  // nothing when it is still running after `timeout`.
  static std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    return process::WaitForExit(pid, timeout);
  }

  // Polls `condition` every 50 ms until it holds or `timeout` has passed.
  template <class Condition>
  static bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
    return process::WaitUntil(condition, timeout);
  }

 private:
  std::map<std::string, std::string> Environment() const {
    std::map<std::string, std::string> env = process::CurrentEnvironment();
    env.erase("QT_QPA_PLATFORM");
    env.erase("WAYLAND_DISPLAY");
    env.erase("XAUTHORITY");
    env.erase("SESSION_MANAGER");  // only a test's own session manager, given by name
    env["DISPLAY"] = display_;
    env["XDG_RUNTIME_DIR"] = folder_.string();
    // Without a session bus of the test's own, a program would start one
    // through the display, and that bus and its accessibility bus would
    // outlive the session.
    env.try_emplace("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    return env;
  }

  static void Terminate(pid_t pid) { process::Terminate(pid, std::chrono::seconds(3)); }
  // Ends `pid` and what it started in its process group (a window manager's
  // session bus).
  static void TerminateGroup(pid_t pid) {
    if (pid <= 0) return;
    Terminate(pid);
    kill(-pid, SIGKILL);
  }

  void Stop() {
    for (pid_t pid : programs_) Terminate(pid);
    programs_.clear();
    TerminateGroup(window_manager_pid_);
    window_manager_pid_ = -1;
    Terminate(xvfb_);
    xvfb_ = -1;
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path folder_;
  std::filesystem::path last_program_folder_;
  std::string display_;
  std::string window_manager_;
  pid_t xvfb_ = -1;
  pid_t window_manager_pid_ = -1;
  std::vector<pid_t> programs_;
  int runs_ = 0;
};

}  // namespace vantoril::e2e
