// Vantoril: starts the application, shows the main window and runs the event
// loop until the window closes.
#include <cstdio>
#include <optional>

#include "app/Unit1.h"
#include "platform/window/Application.h"

int main(int /*argc*/, char** argv) {
  if (!vantoril::DisplayNamed()) {
    std::fputs("vantoril: no graphical display found (DISPLAY is not set); start Vantoril from a "
               "desktop session.\n",
               stderr);
    return 1;
  }
  // The program takes no command-line options: Qt sees only the program name.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  std::optional<vantoril::StartupMessageGuard> startup(std::in_place);
  vantoril::TApplication application(qt_argc, qt_argv);
  startup.reset();

  vantoril::TForm1 Form1;
  Form1.show();
  return vantoril::TApplication::exec();
}
