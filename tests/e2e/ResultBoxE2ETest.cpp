// The result box of the real program under Xvfb and openbox: a password of
// 16,777,216 characters reaches the clipboard and the primary selection
// whole, marked as a secret, many requests at once hold no copy of it, a
// transfer under way sends what was copied even after a new copy, a
// selection made with the mouse or the keys becomes the primary
// selection, a close requested during a long build ends the program, and
// under a memory limit the longest password is refused, or pasted whole
// without memory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "generator/PasswordBuilder.h"
#include "tests/support/IniEntries.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/XSession.h"

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;
namespace process = testing::process;

Running Start(XSession& session) { return StartFocused(session, session.CopyProgram(VANTORIL_EXECUTABLE)); }

// The selection `selection` ("clipboard" or "primary") as another program
// pastes it.
std::string Paste(XSession& session, const char* selection) {
  return session.Run({"xclip", "-o", "-selection", selection}, 60s).out;
}

// Clicks into the result box of `run` and presses `keys` there.
void PressInTheBox(XSession& session, const Running& run, const std::vector<std::string>& keys) {
  std::vector<std::string> command = {"xdotool", "mousemove", "--window", run.window, "150", "73", "click", "1", "key"};
  command.insert(command.end(), keys.begin(), keys.end());
  session.Run(command);
}

// Generates a password of `length` characters, then clicks into the result
// box and presses `keys` there, again until `selection` as another program
// pastes it holds that many characters (the box is empty until the build has
// ended), at most `timeout`; gives the last paste.
std::string GenerateAndTake(XSession& session, const Running& run, std::size_t length,
                            const std::vector<std::string>& keys, const char* selection,
                            std::chrono::milliseconds timeout) {
  SetLength(session, std::to_string(length));
  session.Run({"xdotool", "key", "Return"});
  std::string pasted;
  XSession::WaitUntil(
      [&] {
        PressInTheBox(session, run, keys);
        pasted = Paste(session, selection);
        return pasted.size() == length;
      },
      timeout);
  return pasted;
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

TEST(ResultBoxE2ETest, SelectAllAndCopyOf16777216CharactersReachTheSelectionsWhole) {
  XSession session;
  const Running run = Start(session);
  ASSERT_FALSE(run.window.empty()) << "no window";
  // Ctrl+A in the result box makes the primary selection.
  const std::string primary = GenerateAndTake(session, run, 16'777'216, {"ctrl+a"}, "primary", 30s);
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
  // Both carry the mark that tells clipboard managers to keep no copy.
  for (const char* selection : {"clipboard", "primary"})
    EXPECT_EQ(session.Run({"xclip", "-o", "-selection", selection, "-t", "x-kde-passwordManagerHint"}).out, "secret")
        << selection;

  // The window still answers: Alt+Q closes it.
  session.Run({"xdotool", "key", "alt+q"});
  EXPECT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
}

TEST(ResultBoxE2ETest, SelectingWithTheMouseOrTheKeysMakesThePrimarySelection) {
  XSession session;
  const Running run = Start(session);
  ASSERT_FALSE(run.window.empty()) << "no window";
  // Copied whole for reference.
  const std::string password = GenerateAndTake(session, run, 20, {"ctrl+a", "ctrl+c"}, "clipboard", 20s);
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

// A close typed right behind the press of "Générer : " ends the longest
// build (268,435,456 characters, most of a second of building) where it
// stands: the two keys go out with no pause between them, so the close is
// already waiting when the build first lets the window process its events.
// The program ends at once, and its peak memory shows the build stopped long
// before its end: the finished password alone would have added 256 MiB, one
// byte a character.
TEST(ResultBoxE2ETest, CloseRequestedDuringALongBuildEndsTheProgramAtOnce) {
  XSession session;
  // The program's peak memory when it only starts and closes.
  const Running plain = Start(session);
  ASSERT_FALSE(plain.window.empty()) << "no window";
  session.Run({"xdotool", "key", "alt+q"});
  const std::optional<process::Ended> plain_end = process::WaitForEnd(plain.pid, 10s);
  ASSERT_TRUE(plain_end) << "the program did not end";
  ASSERT_EQ(plain_end->status, 0);

  const Running run = Start(session);
  ASSERT_FALSE(run.window.empty()) << "no window";
  SetLength(session, "268435456");
  const auto asked = std::chrono::steady_clock::now();
  session.Run({"xdotool", "key", "--delay", "0", "Return", "alt+q"});
  const std::optional<process::Ended> end = process::WaitForEnd(run.pid, 5s);
  ASSERT_TRUE(end) << "the program did not end";
  EXPECT_EQ(end->status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_LT(seconds, 5.0);
  EXPECT_LT(end->peak_kb - plain_end->peak_kb, 128 * 1024) << end->peak_kb << " KB against " << plain_end->peak_kb;
}

// A figure of the program's /proc status ("VmSize:", "VmRSS:") in bytes;
// -1 when it cannot be read.
long long StatusBytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size())) * 1024;
  return -1;
}

// The program's address space now, in bytes.
long long AddressSpace(pid_t pid) { return StatusBytes(pid, "VmSize:"); }

// Whether the program's main thread sleeps, as its event loop does between
// events; a build runs without sleeping.
bool Sleeping(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
  const auto name_end = line.rfind(") ");
  return name_end != std::string::npos && line.compare(name_end + 2, 1, "S") == 0;
}

// Presses "Générer : " and waits until the build of `length` characters has
// ended, as the kernel shows it: the program holds at least the password's
// bytes more than before, and its main thread sleeps at three looks in a row.
// (The box shows the password as it grows: a copy made during the build
// would take part of it.)
bool GenerateAndWaitForTheEnd(XSession& session, const Running& run, std::size_t length, bool click = false) {
  const long long before = StatusBytes(run.pid, "VmRSS:");
  if (click)  // on the button, wherever the focus is
    session.Run({"xdotool", "mousemove", "--window", run.window, "60", "41", "click", "1"});
  else
    session.Run({"xdotool", "key", "Return"});
  int sleeping = 0;
  return XSession::WaitUntil(
      [&] {
        const bool grown = StatusBytes(run.pid, "VmRSS:") >= before + static_cast<long long>(length);
        sleeping = grown && Sleeping(run.pid) ? sleeping + 1 : 0;
        return sleeping == 3;
      },
      60s);
}

// Lets the running program have `room` bytes more address space than it has
// now (or any, for -1), as `prlimit --as` does at start.
void LimitMemory(XSession& session, pid_t pid, long long room) {
  const std::string soft = room < 0 ? "unlimited" : std::to_string(AddressSpace(pid) + room);
  ASSERT_EQ(session.Run({"prlimit", "--pid", std::to_string(pid), "--as=" + soft + ":"}).status, 0);
}

// Waits for an error box of `run` and answers it with Enter; false when none
// shows up.
::testing::AssertionResult WaitAndAnswerErrorBox(XSession& session, const Running& run) {
  const std::string box = WaitForErrorBox(session, run.pid, run.window);
  if (box.empty()) return ::testing::AssertionFailure() << "no error box";
  return AnswerErrorBox(session, run.pid, box);
}

// Copies the result box whole, again until the clipboard offers its forms;
// nothing has been converted yet.
bool CopyWhenBuilt(XSession& session, const Running& run) {
  return XSession::WaitUntil(
      [&] {
        PressInTheBox(session, run, {"ctrl+a", "ctrl+c"});
        return session.Run({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}).out.find("UTF8_STRING") !=
               std::string::npos;
      },
      60s);
}

// The longest password, under a memory limit: a Générer that the memory left
// cannot hold is refused with an error box; a paste is sent from the
// password's own bytes, so it comes whole through a limit far below another
// copy of it; the program goes on and stores its settings at the end.
TEST(ResultBoxE2ETest, UnderAMemoryLimitTheLongestPasswordIsRefusedOrPastedWholeAndTheSettingsAreStored) {
  XSession session;
  const Running run = Start(session);
  ASSERT_FALSE(run.window.empty()) << "no window";
  SetLength(session, "268435456");
  LimitMemory(session, run.pid, 64ll << 20);
  session.Run({"xdotool", "key", "Return"});
  EXPECT_TRUE(WaitAndAnswerErrorBox(session, run)) << "no box for the build";

  LimitMemory(session, run.pid, -1);
  session.Run({"xdotool", "windowactivate", "--sync", run.window});
  ASSERT_TRUE(GenerateAndWaitForTheEnd(session, run, 268'435'456)) << "the build did not end";
  ASSERT_TRUE(CopyWhenBuilt(session, run)) << "no password";
  LimitMemory(session, run.pid, 64ll << 20);
  EXPECT_TRUE(IsPassword(Paste(session, "clipboard"), 268'435'456));
  ASSERT_FALSE(XSession::WaitForExit(run.pid, 0ms)) << "the program ended";

  session.Run({"xdotool", "windowactivate", "--sync", run.window});
  session.Run({"xdotool", "key", "alt+q"});
  EXPECT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
  const Entries entries = SectionEntries(session.ProgramFolder() / "vantoril.ini");
  EXPECT_EQ(entries.size(), 11u);
  EXPECT_EQ(Value(entries, "ComboBox1_Text"), "268435456");
}

// An old 8-bit form of the text (STRING) is answered with the bytes of the
// UTF-8 one (the password is ASCII), so it costs what any paste costs: under
// a limit that holds one copy of the text, both give the whole password.
TEST(ResultBoxE2ETest, UnderAMemoryLimitAn8BitPasteCostsWhatAnyPasteCosts) {
  XSession session;
  const Running run = Start(session);
  ASSERT_FALSE(run.window.empty()) << "no window";
  SetLength(session, "16777216");
  ASSERT_TRUE(GenerateAndWaitForTheEnd(session, run, 16'777'216)) << "the build did not end";
  ASSERT_TRUE(CopyWhenBuilt(session, run)) << "no password";
  LimitMemory(session, run.pid, 40ll << 20);
  const std::string eight_bit = session.Run({"xclip", "-o", "-selection", "clipboard", "-t", "STRING"}, 60s).out;
  EXPECT_TRUE(IsPassword(eight_bit, 16'777'216));
  EXPECT_TRUE(Paste(session, "clipboard") == eight_bit);

  session.Run({"xdotool", "windowactivate", "--sync", run.window});
  session.Run({"xdotool", "key", "alt+q"});
  EXPECT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
}

// Another program asking for the selection in `count` requests at once
// ("parallel") or in one request of `count` forms ("multiple"), each for
// `target`; with "hold", the answers are left unread and the requester waits
// until it is ended. See SelectionRequester.cpp.
std::vector<std::string> Request(const char* selection, const char* how, const char* count, const char* target,
                                 const char* hold) {
  return {VANTORIL_SELECTION_REQUESTER, selection, how, count, target, hold};
}

// The lines a requester printed, once it has printed "done" (at most 60 s).
std::vector<std::string> AnswerLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  XSession::WaitUntil(
      [&] {
        lines.clear();
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return !lines.empty() && lines.back() == "done";
      },
      60s);
  return lines;
}

// However another program asks for the selection (eight forms in one
// MULTIPLE request, eight requests at once, the 8-bit forms, transfers in
// parts left unread), the program holds no copy of the password: with all
// of these waiting at once, its peak memory is at most 1.2 times that of a
// single paste (one more copy would be 1.5 times or more; without any care,
// each answer held its own copy: up to twelve times as much here). The program goes on and stores its
// settings. (UnderAMemoryLimitAn8BitPasteCostsWhatAnyPasteCosts reads an
// 8-bit answer whole.)
TEST(ResultBoxE2ETest, RequestsOfManyFormsAtOnceHoldNoCopyOfThePassword) {
  constexpr std::size_t kLength = 67'108'864;
  XSession session;
  const Running run = Start(session);
  ASSERT_FALSE(run.window.empty()) << "no window";
  SetLength(session, std::to_string(kLength));
  ASSERT_TRUE(GenerateAndWaitForTheEnd(session, run, kLength)) << "the build did not end";
  ASSERT_TRUE(CopyWhenBuilt(session, run)) << "no password";
  EXPECT_TRUE(IsPassword(Paste(session, "clipboard"), kLength));
  const long long one_paste = StatusBytes(run.pid, "VmHWM:");

  std::vector<pid_t> holders;
  const char* const forms[][2] = {
      {"multiple", "UTF8_STRING"}, {"parallel", "UTF8_STRING"}, {"multiple", "STRING"}, {"parallel", "TEXT"}};
  for (const auto& [how, target] : forms) {
    const std::filesystem::path file = session.Folder() / (std::string(how) + "-" + target);
    const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    holders.push_back(process::Spawn(
        {.argv = Request("CLIPBOARD", how, "8", target, "hold"), .env = session.Environment(), .out = out}));
    close(out);
    const std::vector<std::string> lines = AnswerLines(file);
    ASSERT_EQ(lines.size(), 10u) << how << " " << target;
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(lines[i], "INCR " + std::to_string(kLength)) << how << " " << target;
  }
  const long long peak = StatusBytes(run.pid, "VmHWM:");
  EXPECT_LE(peak, one_paste * 6 / 5) << peak << " bytes against " << one_paste << " for one paste";
  for (const pid_t holder : holders) process::Terminate(holder, 1s);

  session.Run({"xdotool", "windowactivate", "--sync", run.window});
  session.Run({"xdotool", "key", "alt+q"});
  EXPECT_EQ(XSession::WaitForExit(run.pid, 10s), 0);
  EXPECT_EQ(Value(SectionEntries(session.ProgramFolder() / "vantoril.ini"), "ComboBox1_Text"), std::to_string(kLength));
}

// The requester's digest of some bytes (64-bit FNV-1a, in hex).
std::string Digest(const std::string& bytes) {
  std::uint64_t digest = 14695981039346656037u;
  for (const char c : bytes) digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211u;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  return hex;
}

// A transfer in parts that has begun sends the password that was copied, and
// all of it, even when a new password has been generated and copied before
// the requestor reads on: what it sends is the first copy's own bytes, kept
// for it.
TEST(ResultBoxE2ETest, ATransferUnderWaySendsThePasswordCopiedBeforeANewOne) {
  constexpr std::size_t kLength = 1'048'576;  // four parts
  XSession session;
  const Running run = Start(session);
  ASSERT_FALSE(run.window.empty()) << "no window";
  SetLength(session, std::to_string(kLength));
  ASSERT_TRUE(GenerateAndWaitForTheEnd(session, run, kLength)) << "the build did not end";
  ASSERT_TRUE(CopyWhenBuilt(session, run)) << "no password";
  const std::string first = Paste(session, "clipboard");
  ASSERT_TRUE(IsPassword(first, kLength));
  ASSERT_TRUE(GenerateAndWaitForTheEnd(session, run, kLength, true)) << "the second build did not end";

  const std::filesystem::path file = session.Folder() / "waiting";
  const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t requester = process::Spawn(
      {.argv = Request("CLIPBOARD", "parallel", "1", "UTF8_STRING", "wait"), .env = session.Environment(), .out = out});
  close(out);
  ASSERT_TRUE(XSession::WaitUntil(
      [&] {
        std::ifstream in(file);
        std::string line;
        return std::getline(in, line) && line == "waiting";
      },
      30s));
  // The second password copied, then the requestor reads on (within the 5 s
  // a transfer may stand still).
  std::string second;
  XSession::WaitUntil(
      [&] {
        PressInTheBox(session, run, {"ctrl+a", "ctrl+c"});
        second = Paste(session, "clipboard");
        return second != first;
      },
      4s);
  kill(requester, SIGUSR1);
  const std::vector<std::string> lines = AnswerLines(file);
  process::Terminate(requester, 1s);
  EXPECT_TRUE(IsPassword(second, kLength));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "UTF8_STRING " + std::to_string(kLength) + " " + Digest(first));
  EXPECT_EQ(lines[2], "ascii");
}

}  // namespace
}  // namespace vantoril::e2e
