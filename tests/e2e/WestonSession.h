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
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Process.h"

namespace vantoril::e2e {

class WestonSession {
 public:
  using Clock = process::Clock;
  enum Mode { kWaylandOnly, kXWayland };
  // The name of the session's socket in its runtime folder.
  static constexpr char kSocket[] = "wayland-vantoril";

  using Result = process::Result;

  // Starts Weston on a 1024 x 768 headless output and waits until its socket
  // (and, with XWayland, its X display) accepts clients.
  explicit WestonSession(Mode mode) {
    char pattern[] = "/tmp/vantoril-wl-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    chmod(folder_.c_str(), 0700);
    if (mode == kXWayland) {
      // Weston puts XWayland's socket beside the other X servers' and does
      // not make the folder; X servers make it as here.
      if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
    }
    // A black desktop without the panel, so that what a screenshot shows
    // beside black is the windows.
    const std::filesystem::path config = folder_ / "weston.ini";
    std::ofstream(config) << "[shell]\nbackground-color=0xff000000\npanel-position=none\n";
    // The pixman renderer draws what a screenshot reads; the debug
    // interface offers the screenshots.
    std::vector<std::string> argv = {"weston",
                                     "--backend=headless-backend.so",
                                     "--use-pixman",
                                     "--debug",
                                     "--config=" + config.string(),
                                     "--idle-time=0",
                                     "--width=1024",
                                     "--height=768",
                                     std::string("--socket=") + kSocket,
                                     "--log=" + Log().string(),
                                     "--logger-scopes=log,proto"};
    if (mode == kXWayland) argv.push_back("--xwayland");
    std::map<std::string, std::string> env = BaseEnvironment();
    env.erase("DISPLAY");
    weston_ = process::Spawn(argv, env, -1, -1, -1);
    const bool ready = WaitUntil(
        [&] {
          if (waitpid(weston_, nullptr, WNOHANG) == weston_) {
            weston_ = -1;
            return true;
          }
          if (!std::filesystem::exists(folder_ / kSocket)) return false;
          if (mode == kWaylandOnly) return true;
          const std::string log = ReadLog();
          const std::string marker = "xserver listening on display ";
          const auto at = log.find(marker);
          if (at == std::string::npos) return false;
          x_display_ = log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
          return true;
        },
        std::chrono::seconds(20));
    if (!ready || weston_ < 0) {
      const std::string log = ReadLog();
      Stop();
      throw std::runtime_error("weston did not start: " + log.substr(0, 4000));
    }
  }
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
    std::map<std::string, std::string> env = BaseEnvironment();
    env["WAYLAND_DISPLAY"] = kSocket;
    process::AddEnvironment(env, extra_env);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err < 0) throw std::runtime_error("cannot create " + err_file.string());
    const pid_t pid = process::Spawn({program.string()}, env, -1, -1, err, program.parent_path());
    close(err);
    programs_.push_back(pid);
    return pid;
  }

  // Runs an X client on XWayland and returns its output, killing it after
  // `timeout`.
  Result RunX(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::map<std::string, std::string> env = BaseEnvironment();
    env["DISPLAY"] = x_display_;
    return process::Run(argv, env, timeout);
  }

  // Whether a client has shown a Wayland window titled `title`, at least
  // `width` x `height`, within `timeout`: a client named its toplevel so (in
  // the protocol log), and a screenshot shows that much on the black desktop.
  bool WaitForWaylandWindow(const std::string& title, int width, int height,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const std::string named = ".set_title(\"" + title + "\")";
    return WaitUntil(
        [&] {
          std::istringstream log(ReadLog());
          bool titled = false;
          for (std::string line; !titled && std::getline(log, line);)
            titled = line.find(" rq xdg_toplevel@") != std::string::npos && line.find(named) != std::string::npos;
          if (!titled) return false;
          const std::optional<Area> shown = ShownArea();
          return shown && shown->width >= width && shown->height >= height;
        },
        timeout);
  }

  // Where windows show on the output, as a screenshot finds them: the
  // smallest rectangle that holds everything not black (x, y, width,
  // height), or nothing when the screenshot fails or shows nothing.
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Area> ShownArea() {
    const std::filesystem::path shots = folder_ / ("shots" + std::to_string(++shots_));
    std::filesystem::create_directories(shots);
    std::map<std::string, std::string> env = BaseEnvironment();
    env["WAYLAND_DISPLAY"] = kSocket;
    const pid_t pid = process::Spawn({"weston-screenshooter"}, env, -1, -1, -1, shots);
    if (WaitForExit(pid, std::chrono::seconds(10)) != 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    for (const auto& entry : std::filesystem::directory_iterator(shots)) {
      const std::string out = RunX({"convert", entry.path().string(), "-trim", "-format", "%w %h %X %Y", "info:"}).out;
      Area area;
      std::istringstream in(out);
      if (in >> area.width >> area.height >> area.x >> area.y) return area;
    }
    return std::nullopt;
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
  std::filesystem::path Log() const { return folder_ / "weston.log"; }
  std::string ReadLog() const {
    std::ifstream in(Log());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The environment of this test program, without the display variables
  // of whatever session it runs in, with the session's runtime folder.
  std::map<std::string, std::string> BaseEnvironment() const {
    std::map<std::string, std::string> env = process::CurrentEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "SESSION_MANAGER",
                             "WAYLAND_SOCKET", "XDG_SESSION_TYPE"})
      env.erase(name);
    env["XDG_RUNTIME_DIR"] = folder_.string();
    // No session bus started through XWayland that would outlive the session.
    env.try_emplace("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    return env;
  }

  static void Terminate(pid_t pid) { process::Terminate(pid, std::chrono::seconds(5)); }

  void Stop() {
    for (pid_t pid : programs_) Terminate(pid);
    programs_.clear();
    // Weston ends its own clients and XWayland, and frees the X display.
    Terminate(weston_);
    weston_ = -1;
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path folder_;
  std::string x_display_;
  pid_t weston_ = -1;
  std::vector<pid_t> programs_;
  int shots_ = 0;
};

}  // namespace vantoril::e2e
