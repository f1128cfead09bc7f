// Vantoril: starts the application, shows the main window and runs the event
// loop until the window closes.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/Unit1.h"
#include "platform/window/errors/ErrorBox.h"
#include "platform/window/session/Application.h"
#include "platform/window/session/DisplayChoice.h"
#include "platform/window/session/DisplayWatch.h"
#include "platform/window/session/SessionManagerConnection.h"
#include "platform/window/session/TerminationSignals.h"

namespace {

// Makes the main window and runs the event loop until the window closes; the
// status is the event loop's.
int RunMainWindow() {
  // A log-off, a Ctrl+C in a terminal or a closed terminal end the program:
  // an error box that is open is dismissed (also one shown while the window
  // is being created and restored), and once the event loop runs, the window
  // closes the ordinary way, so the settings are stored.
  std::optional<vantoril::TForm1> Form1;
  bool running = false;
  vantoril::TerminationSignals termination([&](int) {
    vantoril::BeginEnding();
    if (running) Form1->close();
  });
  Form1.emplace();
  // The window destroyed by another program closes like any other close;
  // a broken display connection stores the settings before Qt ends the
  // program.
  vantoril::DisplayWatch watch(
      *Form1, [&] { Form1->WindowGone(); }, [&] { Form1->DisplayGone(); });
  if (!vantoril::Ending()) Form1->ShowMainWindow();
  int status = 0;
  if (vantoril::Ending()) {
    // A termination signal came during start-up: the program ends as it
    // would have at the first turn of the event loop.
    Form1->close();
  } else {
    running = true;
    status = vantoril::TApplication::exec();
    running = false;
  }
  if (vantoril::Ending() && (!Form1->FormStorage1.Active || Form1->FormStorage1.StoreDone())) {
    // A session's end (a signal, the display gone) with the settings stored:
    // the window's teardown would wait for the X server (its drawing memory
    // is given back with a reply awaited), which another client's grab or a
    // stopped server can hold for as long as it likes, so the program ends
    // here without it. The X server gives up the selections the program held
    // as its connection closes.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  // Torn down while the signals are still caught, so that a signal during
  // the destruction's error box dismisses it too.
  Form1.reset();
  return status;
}

}  // namespace

int main(int /*argc*/, char** argv) {
  if (!vantoril::DisplayNamed()) {
    std::fputs(vantoril::NoDisplayNamedLine().c_str(), stderr);
    return 1;
  }
  // Wayland lets no program know or set its window's place: the program runs
  // on an X server when one answers (in a Wayland session, XWayland), else on
  // the Wayland compositor, unless the user chose a platform himself.
  vantoril::ChooseDisplay();
  // A display that takes the connection and then keeps silent, or closes
  // it, is told of here, within a few seconds.
  const std::string silent = vantoril::SilentDisplayLine();
  if (!silent.empty()) {
    std::fputs(silent.c_str(), stderr);
    return 1;
  }
  vantoril::KeepSessionManagerLossQuiet();
  // The program takes no command-line options: Qt sees only the program name.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  std::optional<vantoril::StartupMessageGuard> startup(std::in_place);
  vantoril::TApplication application(qt_argc, qt_argv);
  startup.reset();
  return RunMainWindow();
}
