// The real program beside the clipboard managers people run, each under
// Xvfb and openbox with a session bus and a home of its own: a copied
// password still pastes whole while the manager runs, the close never waits
// on the manager, and a manager that honours the secret mark keeps no trace
// of the password in its history or anywhere in its home, while one that
// does not keeps it where the README says.
//
// The managers run are those named in VANTORIL_E2E_CLIPBOARD_MANAGERS
// (default: the ones scripts/setup.sh installs); scripts/test-desktops.sh
// adds Klipper.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProgramWindow.h"
#include "tests/support/XSession.h"

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace process = testing::process;

struct ManagerCase {
  const char* name;
  std::size_t length;  // of the password copied
  std::vector<std::string> command;
  // Prints the manager's history (a shell command, in the manager's home).
  const char* history;
  // Makes the manager write its history to disk, as it does when it quits
  // (or quits it); empty when it writes as it goes.
  const char* save;
  // Where a manager that ignores the mark keeps the password, under its
  // home; empty for one that honours the mark.
  const char* kept_in;
};

void PrintTo(const ManagerCase& manager, std::ostream* out) { *out << manager.name << "_" << manager.length; }

std::vector<std::string> ChosenManagers() {
  return ChosenNames("VANTORIL_E2E_CLIPBOARD_MANAGERS", "xfce4-clipman parcellite copyq gpaste");
}

// A clipboard manager on the display, with a session bus of its own (which
// ends with it) and `home` as its home.
class RunningManager {
 public:
  RunningManager(const XSession& session, const ManagerCase& manager, const fs::path& home) : home_(home) {
    env_ = session.Environment();
    env_["HOME"] = home.string();
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS"})
      env_.erase(variable);
    const fs::path address = home / "bus-address";
    std::vector<std::string> argv = {"dbus-run-session",
                                     "--",
                                     "sh",
                                     "-c",
                                     "echo \"$DBUS_SESSION_BUS_ADDRESS\" >\"$HOME/bus-address\"; exec \"$@\"",
                                     "sh"};
    argv.insert(argv.end(), manager.command.begin(), manager.command.end());
    pid_ = process::Spawn({.argv = argv, .env = env_, .err = -1});
    process::WaitUntil([&] { return fs::exists(address) && fs::file_size(address) > 1; }, 10s);
    std::ifstream in(address);
    std::string line;
    std::getline(in, line);
    env_["DBUS_SESSION_BUS_ADDRESS"] = line;
  }
  ~RunningManager() { End(); }
  RunningManager(const RunningManager&) = delete;
  RunningManager& operator=(const RunningManager&) = delete;

  // Runs a shell command as the manager's neighbour (its home and bus).
  std::string Shell(const std::string& command) const {
    return process::Run({.argv = {"sh", "-c", command}, .env = env_}, 30s).out;
  }
  // Puts `text` on the clipboard from another program (xclip, which serves
  // it until another owner comes).
  void Copy(const std::string& text) const {
    Shell("printf '%s' '" + text + "' | xclip -selection clipboard -i >/dev/null 2>&1");
  }
  // Copies marker after marker until the manager's history shows one: the
  // manager has taken everything copied before it. At most `timeout`.
  bool Settled(const ManagerCase& manager, std::chrono::milliseconds timeout) {
    return process::WaitUntil(
        [&] {
          const std::string marker = "vantoril-marker-" + std::to_string(++markers_);
          Copy(marker);
          return process::WaitUntil([&] { return Shell(manager.history).find(marker) != std::string::npos; }, 1s);
        },
        timeout);
  }
  // Ends the manager and its bus, after `own_end` for the manager to end on
  // its own.
  void End(std::chrono::milliseconds own_end = 0ms) {
    if (pid_ <= 0) return;
    if (!process::WaitForExit(pid_, own_end)) kill(-pid_, SIGTERM);
    if (!process::WaitForExit(pid_, 5s)) kill(-pid_, SIGKILL);
    process::WaitForExit(pid_, 5s);
    pid_ = -1;
  }

 private:
  fs::path home_;
  process::Environment env_;
  pid_t pid_ = -1;
  int markers_ = 0;
};

// A figure of the program's /proc status ("VmRSS:") in bytes; -1 when it
// cannot be read.
long long StatusBytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size())) * 1024;
  return -1;
}

// Whether the program's main thread sleeps, as its event loop does between
// events; a build runs without sleeping.
bool Sleeping(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
  const auto name_end = line.rfind(") ");
  return name_end != std::string::npos && line.compare(name_end + 2, 1, "S") == 0;
}

// `text` as UTF-16, little- or big-endian.
std::string Utf16(const std::string& text, bool big_endian) {
  std::string wide;
  for (const char c : text) {
    if (big_endian) wide += '\0';
    wide += c;
    if (!big_endian) wide += '\0';
  }
  return wide;
}

// `text` with each character that `escapes` names written as its escape.
std::string Escaped(const std::string& text, std::initializer_list<std::pair<char, const char*>> escapes) {
  std::string out;
  for (const char c : text) {
    const auto escape = std::find_if(escapes.begin(), escapes.end(), [c](const auto& e) { return e.first == c; });
    if (escape == escapes.end())
      out += c;
    else
      out += escape->second;
  }
  return out;
}

// Whether `bytes` hold `text` as a manager may keep it: as it is, in UTF-16,
// in GPaste's history file (a CDATA section, with "&" and ">" as entities
// all the same, "<" as it is) or in xfce4-clipman's (a GLib key file's list,
// with ";" and "\" escaped with a "\").
bool Holds(const std::string& bytes, const std::string& text) {
  for (const std::string& form :
       {text, Utf16(text, false), Utf16(text, true), Escaped(text, {{'&', "&amp;"}, {'>', "&gt;"}}),
        Escaped(text, {{';', "\\;"}, {'\\', "\\\\"}})})
    if (bytes.find(form) != std::string::npos) return true;
  return false;
}

// The files under `home` that hold the first 64 characters of `password` in
// one of those forms.
std::vector<std::string> FilesHolding(const fs::path& home, const std::string& password) {
  const std::string start = password.substr(0, 64);
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (Holds(bytes, start)) found.push_back(fs::relative(entry.path(), home).string());
  }
  return found;
}

class ClipboardManagerE2ETest : public ::testing::TestWithParam<ManagerCase> {};

TEST_P(ClipboardManagerE2ETest, PasteWholeCloseAtOnceAndTheMarkHonoured) {
  const ManagerCase manager = GetParam();
  const std::vector<std::string> chosen = ChosenManagers();
  if (std::find(chosen.begin(), chosen.end(), manager.name) == chosen.end())
    GTEST_SKIP() << manager.name << " is not in VANTORIL_E2E_CLIPBOARD_MANAGERS";
  XSession session;
  const fs::path home = session.Folder() / "manager-home";
  fs::create_directories(home);
  RunningManager running(session, manager, home);
  ASSERT_TRUE(running.Settled(manager, 30s)) << manager.name << " took nothing from the clipboard";

  const Running run = StartFocused(session, session.CopyProgram(VANTORIL_EXECUTABLE));
  ASSERT_FALSE(run.window.empty()) << "no window";
  SetLength(session, std::to_string(manager.length));
  const long long before = StatusBytes(run.pid, "VmRSS:");
  session.Run({"xdotool", "key", "Return"});
  // Copied once the build has ended (a long password is held and the main
  // thread sleeps at three looks in a row), as every copy costs the manager
  // a fetch; pasted whole while the manager runs.
  int sleeping = 0;
  XSession::WaitUntil(
      [&] {
        const bool grown = manager.length < (std::size_t{1} << 20) ||
                           StatusBytes(run.pid, "VmRSS:") >= before + static_cast<long long>(manager.length);
        sleeping = grown && Sleeping(run.pid) ? sleeping + 1 : 0;
        return sleeping == 3;
      },
      60s);
  std::string password;
  ASSERT_TRUE(XSession::WaitUntil(
      [&] {
        session.Run(
            {"xdotool", "mousemove", "--window", run.window, "150", "73", "click", "1", "key", "ctrl+a", "ctrl+c"});
        password = session.Run({"xclip", "-o", "-selection", "clipboard"}, 60s).out;
        return password.size() == manager.length;
      },
      60s))
      << password.size() << " characters pasted";
  EXPECT_EQ(session.Run({"xclip", "-o", "-selection", "primary"}, 60s).out, password);
  // A manager that keeps copies has this one before the close, as it would
  // have by the time a user pastes.
  if (*manager.kept_in) {
    EXPECT_TRUE(XSession::WaitUntil([&] { return Holds(running.Shell(manager.history), password); }, 30s))
        << manager.name << " honours the mark now: the README says otherwise";
  }

  // The close: no hand-over to the manager, nothing to wait for.
  const auto asked = std::chrono::steady_clock::now();
  session.Run({"xdotool", "key", "alt+q"});
  EXPECT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_LT(seconds, 1.0) << manager.name;

  // Whatever the manager makes of the password it has made once it has taken
  // a later copy.
  ASSERT_TRUE(running.Settled(manager, 30s)) << manager.name << " took nothing after the close";
  if (!*manager.kept_in) {
    EXPECT_FALSE(Holds(running.Shell(manager.history), password.substr(0, 64))) << manager.name << " kept the password";
  }
  if (*manager.save) running.Shell(manager.save);
  // A manager that writes as it goes has written the password within seconds.
  std::vector<std::string> files;
  const auto written = [&] {
    files = FilesHolding(home, password);
    return std::find(files.begin(), files.end(), manager.kept_in) != files.end();
  };
  if (*manager.kept_in && !*manager.save) XSession::WaitUntil(written, 15s);
  running.End(*manager.save ? 10s : 0s);
  if (*manager.kept_in)
    EXPECT_TRUE(written()) << manager.kept_in;
  else
    EXPECT_TRUE(FilesHolding(home, password).empty()) << manager.name << " wrote the password under its home";
}

const char kKlipperHistory[] =
    "dbus-send --session --print-reply --dest=org.kde.klipper /klipper "
    "org.kde.klipper.klipper.getClipboardHistoryMenu";
const char kKlipperSave[] =
    "dbus-send --session --print-reply --dest=org.kde.klipper /klipper org.kde.klipper.klipper.saveClipboardHistory";

INSTANTIATE_TEST_SUITE_P(
    Managers, ClipboardManagerE2ETest,
    ::testing::Values(
        ManagerCase{"xfce4-clipman",
                    8,
                    {"xfce4-clipman"},
                    "cat \"$HOME/.cache/xfce4/clipman/textsrc\"",
                    "",
                    ".cache/xfce4/clipman/textsrc"},
        ManagerCase{"parcellite",
                    8,
                    {"parcellite", "-n"},
                    "cat \"$HOME/.local/share/parcellite/history\"",
                    "",
                    ".local/share/parcellite/history"},
        ManagerCase{
            "copyq", 8, {"copyq"}, "copyq read 0 1 2", "copyq exit", ".config/copyq/copyq_tab_JmNsaXBib2FyZA==.dat"},
        ManagerCase{"gpaste",
                    8,
                    {"/usr/libexec/gpaste/gpaste-daemon"},
                    "gpaste-client history",
                    "",
                    ".local/share/gpaste/history.xml"},
        ManagerCase{"klipper", 8, {"klipper"}, kKlipperHistory, kKlipperSave, ""},
        ManagerCase{"klipper", 16'777'216, {"klipper"}, kKlipperHistory, kKlipperSave, ""}),
    [](const ::testing::TestParamInfo<ManagerCase>& info) {
      std::string name = std::string(info.param.name) + "_" + std::to_string(info.param.length);
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
}  // namespace vantoril::e2e
