// Vantoril: starts the application, shows the main window and runs the event
// loop until the window closes.
#include <cstdio>
#include <optional>

#include "app/Unit1.h"
#include "platform/window/Application.h"
#include "platform/window/TerminationSignals.h"

int main(int /*argc*/, char** argv) {
  if (!vantoril::DisplayNamed()) {
    std::fputs("vantoril: no graphical display found (DISPLAY is not set); start Vantoril from a "
               "desktop session.\n",
               stderr);
    return 1;
  }
  // Wayland lets no program place its own window, so the window would lose
  // its stored position: in a Wayland session the program runs on the
  // session's X server (XWayland) unless the user chose a platform himself.
  vantoril::PreferX11UnderWayland();
  // The program takes no command-line options: Qt sees only the program name.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  std::optional<vantoril::StartupMessageGuard> startup(std::in_place);
  vantoril::TApplication application(qt_argc, qt_argv);
  startup.reset();

  vantoril::TForm1 Form1;
  // A log-off, a Ctrl+C in a terminal or a closed terminal close the window
  // the ordinary way, so the settings are stored and the program ends
  // normally.
  vantoril::TerminationSignals termination([&Form1](int) { Form1.close(); });
  Form1.ShowMainWindow();
  return vantoril::TApplication::exec();
}
