// The result box of the real program under Xvfb and openbox: a password of
// 16,777,216 characters reaches the clipboard and the primary selection
// whole, a selection made with the mouse or the keys becomes the primary
// selection, a close requested during a long build ends the program, and
// under a memory limit the longest password is refused or pastes nothing
// without ending the program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "generator/PasswordBuilder.h"
#include "tests/e2e/IniEntries.h"
#include "tests/e2e/XSession.h"

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;

struct Started {
  pid_t pid = -1;
  std::string window;
};

Started Start(XSession& session) {
  Started run;
  run.pid = session.StartProgram(VANTORIL_EXECUTABLE);
  run.window = session.WaitForWindow(run.pid, "Vantoril");
  if (!run.window.empty()) session.WaitForFocus(run.window);
  return run;
}

// Types `length` into the length box (reached from "Générer : " by Tab,
// which selects its text) and goes back to "Générer : ".
void SetLength(XSession& session, const std::string& length) {
  session.Run({"xdotool", "key", "Tab", "type", length});
  session.Run({"xdotool", "key", "shift+Tab"});
}

// The selection `selection` ("clipboard" or "primary") as another program
// pastes it.
std::string Paste(XSession& session, const char* selection) {
  return session.Run({"xclip", "-o", "-selection", selection}, 60s).out;
}

// Compares passwords without printing a long one in full.
::testing::AssertionResult IsPassword(const std::string& text, std::size_t length) {
  if (text.size() != length)
    return ::testing::AssertionFailure() << text.size() << " characters, not " << length << ": \"" << text.substr(0, 40)
                                         << "\"";
  for (std::size_t i = 0; i < text.size(); ++i)
    if (CharacterTable.find(text[i]) == std::string_view::npos)
      return ::testing::AssertionFailure() << "character " << i << " is " << static_cast<int>(text[i]);
  if (CharacterTable.substr(0, 52).find(text[0]) == std::string_view::npos)
    return ::testing::AssertionFailure() << "begins with " << text[0];
  return ::testing::AssertionSuccess();
}

TEST(ResultBoxE2E, SelectAllAndCopyOf16777216CharactersReachTheSelectionsWhole) {
  XSession session;
  const Started run = Start(session);
  ASSERT_FALSE(run.window.empty()) << "no window";
  SetLength(session, "16777216");
  session.Run({"xdotool", "key", "Return"});
  // Into the result box; Ctrl+A makes the primary selection. Until the
  // build has ended the box is empty, so try again until it holds the
  // password.
  std::string primary;
  XSession::WaitUntil(
      [&] {
        session.Run({"xdotool", "mousemove", "--window", run.window, "150", "73", "click", "1", "key", "ctrl+a"});
        primary = Paste(session, "primary");
        return primary.size() == 16'777'216;
      },
      30s);
  EXPECT_TRUE(IsPassword(primary, 16'777'216));

  session.Run({"xdotool", "key", "ctrl+c"});
  std::string clipboard;
  XSession::WaitUntil(
      [&] {
        clipboard = Paste(session, "clipboard");
        return !clipboard.empty();
      },
      20s);
  EXPECT_TRUE(IsPassword(clipboard, 16'777'216));
  EXPECT_TRUE(clipboard == primary);

  // The window still answers: Alt+Q closes it.
  session.Run({"xdotool", "key", "alt+q"});
  EXPECT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
}

TEST(ResultBoxE2E, SelectingWithTheMouseOrTheKeysMakesThePrimarySelection) {
  XSession session;
  const Started run = Start(session);
  ASSERT_FALSE(run.window.empty()) << "no window";
  SetLength(session, "20");
  session.Run({"xdotool", "key", "Return"});
  // Copied whole for reference.
  std::string password;
  XSession::WaitUntil(
      [&] {
        session.Run(
            {"xdotool", "mousemove", "--window", run.window, "150", "73", "click", "1", "key", "ctrl+a", "ctrl+c"});
        password = Paste(session, "clipboard");
        return password.size() == 20;
      },
      20s);
  ASSERT_TRUE(IsPassword(password, 20));

  // A drag from the box's left edge past its right edge: all of it.
  session.Run({"xdotool", "key", "Home"});
  session.Run({"xdotool",  "mousemove", "--window", run.window, "38",      "73", "mousedown",
               "1",        "mousemove", "--window", run.window, "200",     "73", "mousemove",
               "--window", run.window,  "320",      "73",       "mouseup", "1"});
  EXPECT_EQ(Paste(session, "primary"), password);
  // The keys: the last five characters, then all of them.
  session.Run({"xdotool", "key", "End", "shift+Left", "shift+Left", "shift+Left", "shift+Left", "shift+Left"});
  EXPECT_EQ(Paste(session, "primary"), password.substr(15));
  session.Run({"xdotool", "key", "Home", "shift+End"});
  EXPECT_EQ(Paste(session, "primary"), password);
  // The box cannot be changed by typing, deleting or pasting into it.
  session.Run({"xdotool", "key", "Home", "Delete", "x", "ctrl+v", "BackSpace", "ctrl+a", "ctrl+c"});
  EXPECT_EQ(Paste(session, "clipboard"), password);

  session.Run({"xdotool", "key", "alt+q"});
  EXPECT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
}

// Waits for `pid` to end, as XSession::WaitForExit does, and gives its
// exit status and its peak resident memory in kilobytes.
struct Ended {
  std::optional<int> status;
  long peak_kb = 0;
};

Ended WaitForEnd(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss};
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(20ms);
  }
}

TEST(ResultBoxE2E, CloseRequestedDuringALongBuildEndsTheProgramAtOnce) {
  XSession session;
  // The program's peak memory when it only starts and closes.
  Started plain = Start(session);
  ASSERT_FALSE(plain.window.empty()) << "no window";
  session.Run({"xdotool", "key", "alt+q"});
  const Ended plain_end = WaitForEnd(plain.pid, 10s);
  ASSERT_EQ(plain_end.status, 0);

  const Started run = Start(session);
  ASSERT_FALSE(run.window.empty()) << "no window";
  SetLength(session, "16777216");
  // The close comes right behind the press: the build takes it among the
  // events it processes after its first character.
  const auto asked = std::chrono::steady_clock::now();
  session.Run({"xdotool", "key", "Return", "alt+q"});
  const Ended end = WaitForEnd(run.pid, 5s);
  EXPECT_EQ(end.status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_LT(seconds, 5.0);
  // The build stopped early: a finished password would have added its 16
  // MiB to the peak.
  EXPECT_LT(end.peak_kb - plain_end.peak_kb, 8 * 1024) << end.peak_kb << " KB against " << plain_end.peak_kb;
}

// The program's address space now, in bytes.
long long AddressSpace(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  return -1;
}

// Lets the running program have `room` bytes more address space than it has
// now (or any, for -1), as `prlimit --as` does at start.
void LimitMemory(XSession& session, pid_t pid, long long room) {
  const std::string soft = room < 0 ? "unlimited" : std::to_string(AddressSpace(pid) + room);
  ASSERT_EQ(session.Run({"prlimit", "--pid", std::to_string(pid), "--as=" + soft + ":"}).status, 0);
}

// Waits for an error box of `run` and answers it with Enter; false when none
// shows up.
bool AnswerErrorBox(XSession& session, const Started& run) {
  std::string box;
  XSession::WaitUntil(
      [&] {
        // The box's caption is the executable's name, which the search
        // matches in the window's "Vantoril" too.
        std::istringstream found(
            session
                .Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(run.pid), "--name", "^vantoril$"})
                .out);
        for (std::string id; std::getline(found, id);)
          if (id != run.window) box = id;
        return !box.empty();
      },
      10s);
  if (box.empty()) return false;
  session.Run({"xdotool", "windowactivate", "--sync", box});
  session.WaitForFocus(box);
  session.Run({"xdotool", "key", "Return"});
  return XSession::WaitUntil(
      [&] {
        return session.Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(run.pid)}).out.find(box) ==
               std::string::npos;
      },
      5s);
}

// Copies the result box whole, again until it holds a password (the box is
// empty until a build ends): the clipboard then offers its forms, and nothing
// has been converted yet.
bool CopyWhenBuilt(XSession& session, const Started& run) {
  return XSession::WaitUntil(
      [&] {
        session.Run(
            {"xdotool", "mousemove", "--window", run.window, "150", "73", "click", "1", "key", "ctrl+a", "ctrl+c"});
        return session.Run({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}).out.find("UTF8_STRING") !=
               std::string::npos;
      },
      60s);
}

// The longest password, under a memory limit: a Générer that the memory left
// cannot hold is refused, a paste that it cannot hold gives the other program
// nothing, each with an error box, and the program goes on and stores its
// settings at the end.
TEST(ResultBoxE2E, UnderAMemoryLimitTheLongestPasswordIsRefusedOrPastesNothingAndTheSettingsAreStored) {
  XSession session;
  const Started run = Start(session);
  ASSERT_FALSE(run.window.empty()) << "no window";
  SetLength(session, "268435456");
  LimitMemory(session, run.pid, 64ll << 20);
  session.Run({"xdotool", "key", "Return"});
  EXPECT_TRUE(AnswerErrorBox(session, run)) << "no box for the build";

  LimitMemory(session, run.pid, -1);
  session.Run({"xdotool", "windowactivate", "--sync", run.window});
  session.Run({"xdotool", "key", "Return"});
  ASSERT_TRUE(CopyWhenBuilt(session, run)) << "no password";
  LimitMemory(session, run.pid, 64ll << 20);
  EXPECT_EQ(Paste(session, "clipboard").size(), 0u);
  EXPECT_TRUE(AnswerErrorBox(session, run)) << "no box for the paste";
  ASSERT_FALSE(XSession::WaitForExit(run.pid, 0ms)) << "the program ended";

  session.Run({"xdotool", "windowactivate", "--sync", run.window});
  session.Run({"xdotool", "key", "alt+q"});
  EXPECT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
  const Entries entries = SectionEntries(session.ProgramFolder() / "vantoril.ini");
  EXPECT_EQ(entries.size(), 11u);
  EXPECT_EQ(Value(entries, "ComboBox1_Text"), "268435456");
}

// An old 8-bit form of the text (STRING) costs Qt three times the text again
// to convert: under a limit that holds the text but not that, the 8-bit
// paste gives nothing and the ordinary one still gives the whole password.
TEST(ResultBoxE2E, UnderAMemoryLimitOnlyThePasteThatDoesNotFitGivesNothing) {
  XSession session;
  const Started run = Start(session);
  ASSERT_FALSE(run.window.empty()) << "no window";
  SetLength(session, "16777216");
  session.Run({"xdotool", "key", "Return"});
  ASSERT_TRUE(CopyWhenBuilt(session, run)) << "no password";
  LimitMemory(session, run.pid, 40ll << 20);
  EXPECT_EQ(session.Run({"xclip", "-o", "-selection", "clipboard", "-t", "STRING"}, 60s).out.size(), 0u);
  EXPECT_TRUE(AnswerErrorBox(session, run)) << "no box for the paste";
  EXPECT_TRUE(IsPassword(Paste(session, "clipboard"), 16'777'216));

  session.Run({"xdotool", "windowactivate", "--sync", run.window});
  session.Run({"xdotool", "key", "alt+q"});
  EXPECT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
}

}  // namespace
}  // namespace vantoril::e2e
