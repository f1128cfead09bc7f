// The real program under Xvfb and openbox: Generate, copy the password out
// of the result box, quit with Alt+Q; and the start without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "generator/PasswordBuilder.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/XSession.h"

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;

TEST(GenerateE2ETest, EnterGeneratesCopyableEightCharacterPasswordAndAltQQuits) {
  XSession session;
  const pid_t app = session.StartProgram(VANTORIL_EXECUTABLE);
  const std::string window = session.WaitForWindow(app, "Vantoril");
  ASSERT_FALSE(window.empty()) << "no window";
  // Without --window, xdotool sends its keys to whichever window has the focus, so the Return
  // below would be lost if it were sent before the program has it.
  ASSERT_TRUE(session.WaitForFocus(window));

  // Right after start the focus is on "Générer : ".
  session.Run({"xdotool", "key", "Return"});
  // Into the result box, select all, copy.
  session.Run({"xdotool", "mousemove", "--window", window, "150", "73", "click", "1"});
  session.Run({"xdotool", "key", "ctrl+a", "ctrl+c"});
  // Read while the program still runs: under X11 the owner of a selection serves its content, so
  // the quit has to come after this.
  const std::string password = WaitForClipboard(session);

  // A wrong length ends the test here, so the character checks below see exactly eight characters.
  ASSERT_EQ(password.size(), 8u) << password;
  // The first character must come from the table's first 52 entries, the others from anywhere in
  // it.
  EXPECT_NE(CharacterTable.substr(0, 52).find(password[0]), std::string_view::npos) << password;
  for (char c : password) EXPECT_NE(CharacterTable.find(c), std::string_view::npos) << password;

  session.Run({"xdotool", "key", "alt+q"});
  EXPECT_EQ(XSession::WaitForExit(app, 10s), 0);
}

TEST(GenerateE2ETest, WithoutADisplayOneClearLineAndStatusOne) {
  XSession session;
  const struct {
    const char* display;
    const char* message;
  } cases[] = {
      {"DISPLAY=",
       "vantoril : aucun affichage graphique (X11 : DISPLAY n'est pas défini ; Wayland : WAYLAND_DISPLAY n'est pas "
       "défini) ; lancez Vantoril depuis une session de bureau.\n"},
      {"DISPLAY=:4099",
       "vantoril : impossible d'ouvrir un affichage graphique (X11 « :4099 » : aucun serveur X n'accepte la "
       "connexion ; Wayland : WAYLAND_DISPLAY n'est pas défini) ; vérifiez DISPLAY et WAYLAND_DISPLAY, ou lancez "
       "Vantoril depuis une session de bureau.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    // env applies each -u before the assignment, so the inherited DISPLAY goes and the case's own
    // takes its place. "DISPLAY=" leaves the variable set but empty, which the expected message
    // reports as not defined.
    const XSession::Result r = session.Run(
        {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", c.display, VANTORIL_EXECUTABLE},
        20s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace vantoril::e2e
