// The ends of a session that come from outside, on the real program under
// Xvfb and openbox: a signal while an error box is open, error boxes
// destroyed by another program, a lost display, a window destroyed by another
// program; what each leaves in the settings file and on standard error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/IniEntries.h"
#include "tests/support/Process.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/SocketServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowFrame.h"
#include "tests/support/XSession.h"

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kSuffix = "(1024x768)";

// A copy of the program with a settings file it cannot write, started with
// its standard error going to a file, and closed by Alt+Q: the close's error
// box comes next.
struct Unwritable {
  fs::path ini;
  fs::path err;
  std::string content;
  pid_t app = -1;
  std::string window;
};

void StartUnwritableAndQuit(XSession& session, Unwritable& run) {
  const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
  run.ini = copy.parent_path() / "vantoril.ini";
  run.err = copy.parent_path() / "err.txt";
  run.content = "[TForm1]\r\nFormVersion=0\r\nShowCmd=1\r\nPixelsPerInch=96\r\n";
  testing::WriteBytes(run.ini, run.content);
  ASSERT_EQ(chmod(run.ini.c_str(), 0444), 0);
  run.app = session.Start(copy, {}, run.err);
  run.window = session.WaitForWindow(run.app, "Vantoril");
  ASSERT_FALSE(run.window.empty()) << "no window";
  ASSERT_TRUE(session.WaitForFocus(run.window));
  session.Run({"xdotool", "key", "alt+q"});
}

// The lines of the program's standard error that it wrote itself.
std::vector<std::string> ProgramLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("vantoril : ", 0) == 0) lines.push_back(line);
  return lines;
}

TEST(SessionEndE2ETest, SignalWhileTheQuitErrorBoxIsOpenEndsTheProgramAndTheSecondErrorGoesToStandardError) {
  XSession session;
  const struct {
    const char* name;
    int signal;
    bool at_second_box;  // the close's box answered, the destruction's open
  } cases[] = {{"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false}, {"SIGINT, second box", SIGINT, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Unwritable run;
    ASSERT_NO_FATAL_FAILURE(StartUnwritableAndQuit(session, run));
    const std::string box = WaitForErrorBox(session, run.app, run.window);
    ASSERT_FALSE(box.empty()) << "no error box";
    if (c.at_second_box) {
      session.Run({"xdotool", "windowactivate", "--sync", box});
      ASSERT_TRUE(session.WaitForFocus(box));
      session.Run({"xdotool", "key", "Return"});
      ASSERT_TRUE(XSession::WaitUntil(
          [&] {
            const std::string second = FindErrorBox(session, run.app, run.window);
            return !second.empty() && second != box;
          },
          10s))
          << "no second error box";
    }

    ASSERT_EQ(kill(run.app, c.signal), 0);
    EXPECT_EQ(XSession::WaitForExit(run.app, 10s), 0) << "the program still waits";
    EXPECT_EQ(testing::ReadBytes(run.ini), run.content);
    // A failure shown in a box is not written again; the destruction's
    // failure after the signal is one line.
    std::vector<std::string> expected;
    if (!c.at_second_box)
      expected.push_back("vantoril : Impossible d'écrire dans " + run.ini.string() +
                         " : le fichier est en lecture seule.");
    EXPECT_EQ(ProgramLines(testing::ReadBytes(run.err)), expected);
  }
}

TEST(SessionEndE2ETest, ErrorBoxesDestroyedByAnotherProgramCountAsAnswered) {
  XSession session;
  Unwritable run;
  ASSERT_NO_FATAL_FAILURE(StartUnwritableAndQuit(session, run));

  // The close's box, then the destruction's, each destroyed as it shows.
  const std::string first = WaitForErrorBox(session, run.app, run.window);
  ASSERT_FALSE(first.empty()) << "no error box";
  session.Run({"xdotool", "windowclose", first});
  std::string second;
  ASSERT_TRUE(XSession::WaitUntil(
      [&] {
        second = FindErrorBox(session, run.app, run.window);
        return !second.empty() && second != first;
      },
      10s))
      << "the program still waits on the destroyed box";
  session.Run({"xdotool", "windowclose", second});
  EXPECT_EQ(XSession::WaitForExit(run.app, 10s), 0) << "the program still waits";
  EXPECT_EQ(testing::ReadBytes(run.ini), run.content);
  EXPECT_TRUE(ProgramLines(testing::ReadBytes(run.err)).empty()) << "a failure shown in a box is not written again";
}

// Starts `copy` (its standard error going to `err` when given), moves its
// window to `x`, `y` (its frame one pixel to the left, openbox's border) and
// types `length` into the length box.
struct Moved {
  pid_t app = -1;
  std::string window;
  std::optional<Frame> frame;
};

void StartMoveAndType(XSession& session, const fs::path& copy, const fs::path& err, int x, int y,
                      const std::string& length, Moved& run) {
  run.app = session.Start(copy, {}, err);
  run.window = session.WaitForWindow(run.app, "Vantoril");
  ASSERT_FALSE(run.window.empty()) << "no window";
  session.Run({"xdotool", "windowmove", run.window, std::to_string(x), std::to_string(y)});
  run.frame = WaitForFrame(session, run.window, [&](const Frame& f) { return f.left == x - 1; });
  ASSERT_TRUE(run.frame);
  ASSERT_TRUE(session.WaitForFocus(run.window));
  ASSERT_TRUE(TypeLength(session, run.window, length));
}

TEST(SessionEndE2ETest, LostDisplayStoresTheNewLengthAndTheLastPlacement) {
  const struct {
    const char* name;
    bool kill_server;  // otherwise the server cuts the program's connection
  } cases[] = {{"the X server ends", true}, {"xdotool windowkill", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XSession session;
    const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
    const fs::path ini = copy.parent_path() / "vantoril.ini";
    const fs::path err = copy.parent_path() / "err.txt";
    Moved run;
    ASSERT_NO_FATAL_FAILURE(StartMoveAndType(session, copy, err, 140, 100, "17", run));
    const pid_t app = run.app;
    const std::string& window = run.window;
    const std::optional<Frame>& moved = run.frame;

    if (c.kill_server)
      session.KillDisplay();
    else
      session.Run({"xdotool", "windowkill", window});
    const std::optional<int> status = XSession::WaitForExit(app, 10s);
    ASSERT_TRUE(status) << "the program lives on";
    EXPECT_NE(*status, 0);
    const Entries entries = SectionEntries(ini);
    EXPECT_EQ(entries.size(), 11u);
    EXPECT_EQ(Value(entries, "ComboBox1_Text"), "17");
    EXPECT_EQ(Value(entries, "NormPos" + kSuffix), Quadruple(*moved));
    EXPECT_EQ(Value(entries, "ShowCmd"), "1");
    EXPECT_EQ(Value(entries, "Visible"), "1") << "stored as the program was torn down";
    // From the program's line on, nothing more: not Qt's nor the X
    // library's English lines as the program ends.
    const std::string written = testing::ReadBytes(err);
    const std::string line = "vantoril : la connexion à l'affichage graphique est rompue ; Vantoril s'arrête.\n";
    const auto at = written.find(line);
    ASSERT_NE(at, std::string::npos) << written;
    EXPECT_EQ(written.substr(at), line);
  }
}

TEST(SessionEndE2ETest, WindowDestroyedByAnotherProgramStoresAndEnds) {
  XSession session;
  const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
  const fs::path ini = copy.parent_path() / "vantoril.ini";
  Moved run;
  ASSERT_NO_FATAL_FAILURE(StartMoveAndType(session, copy, {}, 60, 200, "$1A", run));
  const pid_t app = run.app;
  const std::string& window = run.window;
  const std::optional<Frame>& moved = run.frame;

  session.Run({"xdotool", "windowclose", window});
  EXPECT_EQ(XSession::WaitForExit(app, 10s), 0);
  const Entries entries = SectionEntries(ini);
  EXPECT_EQ(entries.size(), 11u);
  EXPECT_EQ(Value(entries, "ComboBox1_Text"), "$1A");
  EXPECT_EQ(Value(entries, "NormPos" + kSuffix), Quadruple(*moved));
  EXPECT_EQ(Value(entries, "Visible"), "0") << "stored by the close";
}

TEST(SessionEndE2ETest, AWindowManagerThatEndsFirstLeavesTheFrameTheWindowHad) {
  XSession session;
  const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
  const fs::path ini = copy.parent_path() / "vantoril.ini";
  Moved run;
  ASSERT_NO_FATAL_FAILURE(StartMoveAndType(session, copy, {}, 150, 120, "16", run));

  // openbox lets go of the window, setting its frame to nothing as it goes.
  session.EndWindowManager();
  ASSERT_EQ(kill(run.app, SIGTERM), 0);
  EXPECT_EQ(XSession::WaitForExit(run.app, 10s), 0);
  const Entries entries = SectionEntries(ini);
  EXPECT_EQ(Value(entries, "ComboBox1_Text"), "16");
  EXPECT_EQ(Value(entries, "NormPos" + kSuffix), Quadruple(*run.frame));
}

TEST(SessionEndE2ETest, SignalDuringAnotherClientsServerGrabStoresAtOnce) {
  XSession session;
  const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
  const fs::path ini = copy.parent_path() / "vantoril.ini";
  Moved run;
  ASSERT_NO_FATAL_FAILURE(StartMoveAndType(session, copy, {}, 150, 120, "15", run));

  // Another client grabs the server: the program's requests wait until it
  // lets go.
  xcb_connection_t* grabber = xcb_connect(session.Display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(grabber), 0);
  xcb_grab_server(grabber);
  free(xcb_get_input_focus_reply(grabber, xcb_get_input_focus(grabber), nullptr));  // the grab holds

  ASSERT_EQ(kill(run.app, SIGTERM), 0);
  Entries entries;
  EXPECT_TRUE(XSession::WaitUntil(
      [&] {
        entries = SectionEntries(ini);
        return entries.size() == 11u && Value(entries, "RadioGroup1_ItemIndex") != "<missing>";
      },
      5s))
      << "the store waits on the grab";
  EXPECT_EQ(Value(entries, "ComboBox1_Text"), "15");
  EXPECT_EQ(Value(entries, "NormPos" + kSuffix), Quadruple(*run.frame));
  EXPECT_EQ(Value(entries, "Visible"), "0");

  // The program ends while the grab still holds: its end waits on nothing.
  const std::optional<int> status = XSession::WaitForExit(run.app, 5s);
  xcb_ungrab_server(grabber);
  xcb_disconnect(grabber);
  EXPECT_EQ(status, 0) << "the end waits on the grab";
  if (!status) {
    EXPECT_EQ(XSession::WaitForExit(run.app, 10s), 0);
  }
}

TEST(SessionEndE2ETest, ADisplayThatTakesTheConnectionAndKeepsSilentOrClosesItGetsOneLineAndStatusOne) {
  using testing::SocketServer;
  testing::TempFolder runtime;
  std::optional<SocketServer> silent_x;
  std::string x_display;
  for (int number = 900; !silent_x && number < 1000; ++number) {
    x_display = ":" + std::to_string(number);
    try {
      silent_x.emplace(SocketServer::AbstractName(x_display), SocketServer::kSilent);
    } catch (const std::runtime_error&) {
    }
  }
  ASSERT_TRUE(silent_x) << "no free display number";
  const SocketServer silent_compositor(runtime / "silent-0", SocketServer::kSilent);
  const SocketServer closing_compositor(runtime / "closing-0", SocketServer::kClosing);
  const std::string silent_x_found = "X11 « " + x_display + " » : le serveur X ne répond pas (aucune réponse en 3 s)";
  const std::string silent_found =
      "Wayland « " + (runtime / "silent-0") + " » : le compositeur ne répond pas (aucune réponse en 3 s)";
  const std::string closing_found =
      "Wayland « " + (runtime / "closing-0") + " » : le compositeur ferme la connexion sans répondre";
  const std::string check =
      ") ; vérifiez DISPLAY et WAYLAND_DISPLAY, ou lancez Vantoril depuis une session de bureau.\n";
  const std::string open = "vantoril : impossible d'ouvrir un affichage graphique (";
  const struct {
    std::string display;
    std::string wayland_display;
    std::string line;
    int runs;
  } cases[] = {
      {x_display, "", open + silent_x_found + " ; Wayland : WAYLAND_DISPLAY n'est pas défini" + check, 1},
      {"", "silent-0", open + "X11 : DISPLAY n'est pas défini ; " + silent_found + check, 1},
      {x_display, "closing-0", open + silent_x_found + " ; " + closing_found + check, 1},
      {"", "closing-0", open + "X11 : DISPLAY n'est pas défini ; " + closing_found + check, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display + " " + c.wayland_display);
    testing::process::Child child;
    child.argv = {VANTORIL_EXECUTABLE};
    child.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", runtime.path()}, {"XDG_RUNTIME_DIR", runtime.path()}};
    if (!c.display.empty()) child.env["DISPLAY"] = c.display;
    if (!c.wayland_display.empty()) child.env["WAYLAND_DISPLAY"] = c.wayland_display;
    for (int run = 0; run < c.runs; ++run) {
      // Within 5 s, or the run is killed and its status is -1.
      const testing::process::Result r = testing::process::Run(child, 5s);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.line);
    }
  }
}

}  // namespace
}  // namespace vantoril::e2e
