#pragma once
// The display the program runs on, chosen before the application object
// exists, and the messages of a start without one.
namespace vantoril {

// The line written on standard error when no display is named.
inline constexpr char kNoDisplayMessage[] =
    "vantoril : aucun affichage graphique (DISPLAY n'est pas défini) ; lancez Vantoril depuis une session de "
    "bureau.\n";

// Tells whether a graphical display is named at all (QT_QPA_PLATFORM,
// DISPLAY or WAYLAND_DISPLAY).
bool DisplayNamed();

// In a Wayland session that also offers an X server (XWAYLAND: DISPLAY set),
// and unless QT_QPA_PLATFORM is set already, selects Qt's X11 platform:
// Wayland lets no program place its own window.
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
