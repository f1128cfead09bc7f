// The real program in the session setups of a Wayland desktop, on a headless
// Weston: where it starts, what it says, and what a store leaves in the
// settings file. Each program is ended by SIGTERM, which stores as a log-off
// does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/IniEntries.h"
#include "tests/support/WestonSession.h"

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A display name no X server answers at.
constexpr char kDeadDisplay[] = ":4099";

// A settings file as an X11 session stored it, its numbers written in forms
// a store never writes, so that a rewritten entry shows.
std::string StoredFile(int left, int top) {
  const std::string rect = std::to_string(left) + ", " + std::to_string(top) + " ," + std::to_string(left + 340) + "," +
                           std::to_string(top + 317);
  return "[TForm1]\r\nFormVersion=0\r\nFlags=0\r\nShowCmd=1\r\nPixelsPerInch=96\r\n"
         "MinMaxPos(1024x768)=-1,-1, -3,-3\r\nMinMaxPos=-1,-1, -3,-3\r\n"
         "NormPos(1024x768)=" +
         rect + "\r\nNormPos=" + rect + "\r\nVisible=1\r\nComboBox1_Text=12\r\nRadioGroup1_ItemIndex=1\r\n";
}

// The lines of `text` that begin with one of the position entries' keys.
std::vector<std::string> PositionLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    for (const char* key : {"PixelsPerInch=", "MinMaxPos", "NormPos"})
      if (line.rfind(key, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// One copy of the program in a folder of its own, with a settings file.
struct ProgramCopy {
  fs::path program;
  fs::path ini;
  fs::path err;
  std::string Errors() const { return testing::ReadBytes(err); }
};

ProgramCopy Prepare(const fs::path& folder, const std::string& ini_text) {
  fs::create_directories(folder);
  ProgramCopy run{folder / "vantoril", folder / "vantoril.ini", folder / "err.txt"};
  fs::copy_file(VANTORIL_EXECUTABLE, run.program);
  testing::WriteBytes(run.ini, ini_text);
  return run;
}

enum class Session { kXWayland, kWaylandOnly, kDeadDisplayAndWayland, kNothing };

struct SessionCase {
  const char* name;
  Session setup;
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class WaylandSessionE2ETest : public ::testing::TestWithParam<SessionCase> {};

// A signal closes the window the ordinary way, which stores.
void EndWithSignal(pid_t app) {
  kill(app, SIGTERM);
  EXPECT_EQ(WestonSession::WaitForExit(app, 20s), 0);
}

TEST_P(WaylandSessionE2ETest, StartsWhereADisplayOpensSaysWhyNotAndStoresOnlyAKnownPlace) {
  const Session setup = GetParam().setup;
  WestonSession session(setup == Session::kXWayland ? WestonSession::kXWayland : WestonSession::kWaylandOnly);
  const fs::path folder = session.RuntimeDir() / "program";

  if (setup == Session::kXWayland) {
    // The program runs on XWayland: the stored place is honoured, and what
    // is stored at close is where the window was. Where it shows is read
    // from the screen itself (XWayland's own coordinates need not say).
    const ProgramCopy run = Prepare(folder, StoredFile(200, 150));
    const pid_t app = session.Start(run.program, {"DISPLAY=" + session.XDisplay()}, run.err);
    std::string window;
    WestonSession::WaitUntil(
        [&] {
          const std::string out =
              session.RunX({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(app), "--name", "^Vantoril$"})
                  .out;
          window = out.substr(0, out.find('\n'));
          return !window.empty();
        },
        20s);
    ASSERT_FALSE(window.empty()) << "no X window; " << run.Errors();
    // The whole window with its frame is on the screen once the shown area
    // is at least the window's size.
    std::optional<WestonSession::Area> shown;
    WestonSession::WaitUntil(
        [&] {
          shown = session.ShownArea();
          return shown && shown->width >= 334 && shown->height >= 288;
        },
        20s);
    ASSERT_TRUE(shown) << "no screenshot";
    EXPECT_NEAR(shown->x, 200, 2);
    EXPECT_NEAR(shown->y, 150, 2);
    EndWithSignal(app);
    EXPECT_EQ(run.Errors(), "");
    const Entries stored = SectionEntries(run.ini);
    const std::string rect = Value(stored, "NormPos(1024x768)");
    SCOPED_TRACE("stored " + rect);
    EXPECT_NEAR(std::atoi(rect.c_str()), shown->x, 2);
    EXPECT_NEAR(std::atoi(rect.c_str() + rect.find(',') + 1), shown->y, 2);
    EXPECT_EQ(Value(stored, "NormPos"), rect);
    return;
  }

  const std::string before = StoredFile(100, 80);
  const ProgramCopy run = Prepare(folder, before);
  std::vector<std::string> env = {"DISPLAY="};
  if (setup == Session::kDeadDisplayAndWayland || setup == Session::kNothing)
    env = {std::string("DISPLAY=") + kDeadDisplay};
  if (setup == Session::kNothing) env.push_back("WAYLAND_DISPLAY=wayland-gone");
  const pid_t app = session.Start(run.program, env, run.err);

  if (setup == Session::kNothing) {
    // No display opens: one line naming both, status 1, the file untouched.
    EXPECT_EQ(WestonSession::WaitForExit(app, 20s), 1);
    EXPECT_EQ(run.Errors(),
              "vantoril : impossible d'ouvrir un affichage graphique (X11 « :4099 » : aucun serveur X "
              "n'accepte la connexion ; Wayland « " +
                  (session.RuntimeDir() / "wayland-gone").string() +
                  " » : ce socket n'existe pas) ; vérifiez DISPLAY et WAYLAND_DISPLAY, ou lancez "
                  "Vantoril depuis une session de bureau.\n");
    EXPECT_EQ(testing::ReadBytes(run.ini), before);
    return;
  }

  // Natively on Wayland: the window opens, nothing is said (not even that
  // the stale DISPLAY did not answer), and the store keeps the position
  // entries byte for byte while it stores the rest.
  EXPECT_TRUE(session.WaitForWaylandWindow("Vantoril", 334, 288)) << run.Errors();
  EndWithSignal(app);
  EXPECT_EQ(run.Errors(), "");
  const std::string after = testing::ReadBytes(run.ini);
  EXPECT_EQ(PositionLines(after), PositionLines(before));
  ASSERT_EQ(PositionLines(before).size(), 5u);
  const Entries entries = SectionEntries(run.ini);
  EXPECT_EQ(Value(entries, "ShowCmd"), "1");
  EXPECT_EQ(Value(entries, "Visible"), "0");  // stored by the close, not left from before
  EXPECT_EQ(Value(entries, "ComboBox1_Text"), "12");
  EXPECT_EQ(Value(entries, "RadioGroup1_ItemIndex"), "1");
}

INSTANTIATE_TEST_SUITE_P(Sessions, WaylandSessionE2ETest,
                         ::testing::Values(SessionCase{"XWayland", Session::kXWayland},
                                           SessionCase{"WaylandOnly", Session::kWaylandOnly},
                                           SessionCase{"DeadDisplayAndWayland", Session::kDeadDisplayAndWayland},
                                           SessionCase{"Nothing", Session::kNothing}),
                         [](const ::testing::TestParamInfo<SessionCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantoril::e2e
