/*
 * Runs a headless Weston with a private runtime folder and starts test programs and X tools
 * against it. The constructor waits until the Wayland socket exists and, with XWayland, until the
 * log names the X display; RunX depends on that name. Window checks combine two sources: the
 * protocol log tells that a title was set, and a trimmed screenshot tells how much is drawn. Stop
 * ends the programs, then Weston, and finally removes the folder.
 */
#include "tests/support/WestonSession.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace vantoril::e2e {

namespace process = testing::process;

WestonSession::WestonSession(Mode mode)
    : folder_(MakeTemporaryFolder("/tmp/vantoril-wl-XXXXXX")),
      programs_(
          folder_, [this] { return WaylandEnvironment(); }, std::chrono::seconds(5)) {
  chmod(folder_.c_str(), 0700);
  if (mode == kXWayland) {
    // Weston puts XWayland's socket beside the other X servers' and does
    // not make the folder; X servers make it as here.
    if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
  }
  weston_ = process::Spawn({.argv = Command(mode), .env = SessionEnvironment(folder_)});
  // Ready also returns true when Weston has ended, so weston_ must be tested after the wait to
  // tell that from success.
  if (!WaitUntil([&] { return Ready(mode); }, std::chrono::seconds(20)) || weston_ < 0) {
    // The log is read before Stop removes the session's folder. Stop is called here because a
    // constructor that throws does not run its own class's destructor.
    const std::string log = ReadLog();
    Stop();
    throw std::runtime_error("weston did not start: " + log.substr(0, 4000));
  }
}

// Weston on a black desktop without the panel, so that what a screenshot
// shows beside black is the windows; the pixman renderer draws what a
// screenshot reads; the debug interface offers the screenshots.
std::vector<std::string> WestonSession::Command(Mode mode) const {
  const std::filesystem::path config = folder_ / "weston.ini";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Weston is started with it.
  std::ofstream(config) << "[shell]\nbackground-color=0xff000000\npanel-position=none\n";
  // The proto scope writes each protocol request to the log, which WaitForWaylandWindow searches
  // for titles; the log scope carries the line that names the X display.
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
  return argv;
}

// Whether Weston has ended (weston_ is then -1) or accepts clients; with
// XWayland, also the X display, read from the log.
bool WestonSession::Ready(Mode mode) {
  // WNOHANG makes waitpid return 0 while Weston runs. Once it has ended, this call reaps it and
  // the id must not be used again, hence the -1.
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
  // The name runs from the end of the marker to the line's end. With the marker (29 characters) at
  // 100 and the newline at 131, two characters are taken from 129, such as ":1".
  x_display_ = log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
  return true;
}

WestonSession::Result WestonSession::RunX(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  process::Environment env = SessionEnvironment(folder_);
  env["DISPLAY"] = x_display_;
  return process::Run({.argv = argv, .env = env}, timeout);
}

bool WestonSession::WaitForWaylandWindow(const std::string& title, int width, int height,
                                         std::chrono::milliseconds timeout) {
  const std::string named = ".set_title(\"" + title + "\")";
  return WaitUntil(
      [&] {
        // The log is read afresh on each poll, and the costly screenshot is taken only once the
        // title has appeared in an xdg_toplevel request.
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

std::optional<WestonSession::Area> WestonSession::ShownArea() {
  // Each screenshot gets an empty folder of its own, so the loop below cannot pick up an earlier
  // image, whatever name the tool chooses.
  const std::filesystem::path shots = folder_ / ("shots" + std::to_string(++shots_));
  std::filesystem::create_directories(shots);
  const pid_t pid = process::Spawn({.argv = {"weston-screenshooter"}, .env = WaylandEnvironment(), .cwd = shots});
  // An empty optional also differs from 0, so a timeout is treated like a failing exit status.
  if (WaitForExit(pid, std::chrono::seconds(10)) != 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  for (const auto& entry : std::filesystem::directory_iterator(shots)) {
    // Trimming cuts away the uniform black border and leaves the rectangle around all visible
    // windows. An output of "640 480 +192 +144" gives width 640, height 480, x 192 and y 144; the
    // stream accepts the plus signs.
    const std::string out = RunX({"convert", entry.path().string(), "-trim", "-format", "%w %h %X %Y", "info:"}).out;
    Area area;
    std::istringstream in(out);
    if (in >> area.width >> area.height >> area.x >> area.y) return area;
  }
  return std::nullopt;
}

std::string WestonSession::ReadLog() const {
  std::ifstream in(Log());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

process::Environment WestonSession::WaylandEnvironment() const {
  process::Environment env = SessionEnvironment(folder_);
  // A relative socket name is looked up in XDG_RUNTIME_DIR, which SessionEnvironment sets to this
  // session's folder.
  env["WAYLAND_DISPLAY"] = kSocket;
  return env;
}

void WestonSession::Stop() {
  // Programs go first, while their compositor still runs, so they get SIGTERM rather than a lost
  // display connection.
  programs_.EndAll();
  // Weston ends its own clients and XWayland, and frees the X display.
  process::Terminate(weston_, std::chrono::seconds(5));
  weston_ = -1;
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

}  // namespace vantoril::e2e
