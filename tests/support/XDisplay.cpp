#include "tests/support/XDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/support/ProgramCopies.h"

namespace vantoril::e2e {

namespace process = testing::process;

namespace {

// Reads the display number that Xvfb writes to `fd`, a line; "" when none
// comes within 20 seconds.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  const auto deadline = process::Clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos && process::Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  const auto newline = number.find('\n');
  return newline == std::string::npos ? "" : number.substr(0, newline);
}

std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<std::string> XDisplay::WindowManagerCommand(const std::string& name) {
  if (name == "openbox" || name == "fluxbox" || name == "icewm" || name == "metacity") return {name};
  if (name == "xfwm4") return {"dbus-run-session", "xfwm4", "--compositor=off"};
  if (name == "kwin") return {"dbus-run-session", "kwin_x11"};
  if (name == "mutter") return {"dbus-run-session", "mutter", "--x11"};
  return {};
}

XDisplay::XDisplay(std::string screen, std::string window_manager) : window_manager_(std::move(window_manager)) {
  if (WindowManagerCommand(window_manager_).empty())
    throw std::runtime_error("unknown window manager " + window_manager_);
  folder_ = MakeTemporaryFolder("/tmp/vantoril-e2e-XXXXXX");
  StartServer(screen);
  StartWindowManager();
}

void XDisplay::StartServer(const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  xvfb_ = process::Spawn({.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                                   "tcp", "-nolisten", "unix-abstract"},
                          .keep = {fds[1]}});
  close(fds[1]);
  const std::string number = ReadDisplayNumber(fds[0]);
  close(fds[0]);
  if (number.empty()) {
    Stop();
    throw std::runtime_error("Xvfb did not start");
  }
  display_ = ":" + number;
}

// The window manager's messages go to a log in the display's folder; one that
// ends before it manages the screen (seen once with openbox on a loaded
// machine) is started again, and the log tells why when it never does. Its
// own settings go to the display's folder too.
void XDisplay::StartWindowManager() {
  const std::filesystem::path log = folder_ / "window-manager.log";
  const auto start = [&] {
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    process::Environment env = Environment();
    env["HOME"] = folder_.string();
    window_manager_pid_ = process::Spawn({.argv = WindowManagerCommand(window_manager_), .env = env, .err = err});
    if (err >= 0) close(err);
  };
  start();
  int starts = 1;
  const auto managed = [&] {
    if (Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") != std::string::npos) return true;
    if (waitpid(window_manager_pid_, nullptr, WNOHANG) == window_manager_pid_ && starts < 3) {
      ++starts;
      start();
    }
    return false;
  };
  if (!process::WaitUntil(managed, std::chrono::seconds(30))) {
    const std::string messages = ReadWhole(log);
    Stop();
    throw std::runtime_error(window_manager_ + " did not start (" + std::to_string(starts) + " attempts): " + messages);
  }
}

process::Environment XDisplay::Environment() const {
  process::Environment env = SessionEnvironment(folder_);
  env["DISPLAY"] = display_;
  return env;
}

XDisplay::Result XDisplay::Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const {
  return process::Run({.argv = argv, .env = Environment()}, timeout);
}

void XDisplay::KillDisplay() {
  if (xvfb_ > 0) {
    kill(xvfb_, SIGKILL);
    waitpid(xvfb_, nullptr, 0);
    xvfb_ = -1;
  }
}

void XDisplay::EndWindowManager() {
  if (window_manager_pid_ > 0) {
    process::Terminate(window_manager_pid_, std::chrono::seconds(3));
    kill(-window_manager_pid_, SIGKILL);
  }
  window_manager_pid_ = -1;
}

std::string XDisplay::WaitForWindow(pid_t pid, const std::string& title, std::chrono::milliseconds timeout) const {
  return WaitForWindowOf(pid, title, false, timeout);
}

std::string XDisplay::WaitForManagedWindow(pid_t pid, const std::string& title,
                                           std::chrono::milliseconds timeout) const {
  return WaitForWindowOf(pid, title, true, timeout);
}

// A managed window is told from Qt's hidden ones by the WM_STATE that the
// window manager sets on it; a visible one is mapped.
std::string XDisplay::WaitForWindowOf(pid_t pid, const std::string& title, bool managed,
                                      std::chrono::milliseconds timeout) const {
  std::string id;
  std::vector<std::string> search = {"xdotool", "search", "--all"};
  if (!managed) search.emplace_back("--onlyvisible");
  search.insert(search.end(), {"--pid", std::to_string(pid), "--name", "^" + title + "$"});
  process::WaitUntil(
      [&] {
        std::istringstream found(Run(search).out);
        for (std::string candidate; std::getline(found, candidate);) {
          if (!managed || Run({"xprop", "-id", candidate, "WM_STATE"}).out.find("window state") != std::string::npos) {
            id = candidate;
            return true;
          }
        }
        return false;
      },
      timeout);
  if (id.empty()) ReportMissingWindow(pid);
  return id;
}

// What a test that waited for a window in vain needs to tell the program's
// fault from the window manager's: whether each still runs, where the
// program's threads wait, the window manager's messages and the windows the
// server has.
void XDisplay::ReportMissingWindow(pid_t pid) const {
  std::cerr << "-- the window of process " << pid << " was not found on " << display_ << " under " << window_manager_
            << '\n';
  const auto state = [](const std::optional<std::string>& end) { return end ? "has ended (" + *end + ")" : "runs"; };
  const std::optional<std::string> program_end = process::HowEnded(pid);
  std::cerr << "program: " << state(program_end)
            << "; window manager: " << state(process::HowEnded(window_manager_pid_)) << '\n';
  if (!program_end)
    std::cerr << "program's threads:\n"
              << Run({"gdb", "-batch", "-nx", "-p", std::to_string(pid), "-ex", "thread apply all bt"},
                     std::chrono::seconds(60))
                     .out;
  std::cerr << "window manager's messages:\n" << ReadWhole(folder_ / "window-manager.log");
  std::cerr << "its windows (any state):\n" << Run({"xdotool", "search", "--pid", std::to_string(pid)}).out;
  std::cerr << "the server's windows:\n" << Run({"xwininfo", "-root", "-tree"}).out << "-- end of report\n";
}

bool XDisplay::WaitForFocus(const std::string& window, std::chrono::milliseconds timeout) const {
  return process::WaitUntil(
      [&] {
        const std::string active = Run({"xdotool", "getactivewindow"}).out;
        return active.substr(0, active.find('\n')) == window;
      },
      timeout);
}

// Ends the window manager and what it started in its process group (a
// session bus), then the server, and removes the folder.
void XDisplay::Stop() {
  const auto grace = std::chrono::seconds(3);
  if (window_manager_pid_ > 0) {
    process::Terminate(window_manager_pid_, grace);
    kill(-window_manager_pid_, SIGKILL);
  }
  window_manager_pid_ = -1;
  process::Terminate(xvfb_, grace);
  xvfb_ = -1;
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

}  // namespace vantoril::e2e
