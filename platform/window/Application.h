#pragma once
// The application object: names the program after its executable and keeps
// the event loop going when an error escapes an event handler.
#include <QApplication>

namespace vantoril {

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // Sets the application's version and loads Qt's French texts.
  TApplication(int& argc, char** argv);

  // Dispatches one event; an exception that escapes its handler is shown in
  // the error box and the loop goes on.
  bool notify(QObject* receiver, QEvent* event) override;
};

// Before the application object exists: tells whether a graphical display is
// named at all (QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY).
bool DisplayNamed();

// In a Wayland session that also offers an X server (XWAYLAND: DISPLAY set),
// and unless QT_QPA_PLATFORM is set already, selects Qt's X11 platform.
// Call it before the application object is created.
void PreferX11UnderWayland();

// Turns Qt's failure to open the display into one line on standard error and
// exit status 1, for the time the application object is being created.
class StartupMessageGuard {
 public:
  StartupMessageGuard();
  ~StartupMessageGuard();
  StartupMessageGuard(const StartupMessageGuard&) = delete;
  StartupMessageGuard& operator=(const StartupMessageGuard&) = delete;
};

}  // namespace vantoril
