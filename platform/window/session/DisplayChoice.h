#pragma once
// The display the program runs on, chosen before the application object
// exists, and the one line that says why the program cannot start when no
// display opens.
//
// The program runs on the X server when one answers at DISPLAY (in a Wayland
// session that is XWayland, where a program may place its own window), and
// otherwise natively on the Wayland compositor at WAYLAND_DISPLAY. A
// platform the user chose in QT_QPA_PLATFORM stands.
#include <chrono>
#include <string>

namespace vantoril {

// How long a display has to answer the first question of a connection
// before the program gives up on it.
inline constexpr std::chrono::milliseconds kDisplayPatience{3000};

// Tells whether a graphical display is named at all (QT_QPA_PLATFORM,
// DISPLAY or WAYLAND_DISPLAY).
bool DisplayNamed();

// The Qt platforms to try, in order, for the displays named: "xcb" when
// DISPLAY is set, then "wayland" when WAYLAND_DISPLAY is set, as Qt's list
// form ("xcb;wayland"); empty when neither is named.
std::string PlatformsToTry(const std::string& x_display, const std::string& wayland_display);

// Unless QT_QPA_PLATFORM is set already, sets it to the platforms to try for
// this environment, so that Qt takes the first display that opens.
void ChooseDisplay();

// The Wayland socket that WAYLAND_DISPLAY names: an absolute name as it is,
// any other in XDG_RUNTIME_DIR; empty when it cannot be told (WAYLAND_DISPLAY
// or, for a relative name, XDG_RUNTIME_DIR not set).
std::string WaylandSocketPath(const std::string& wayland_display, const std::string& runtime_dir);

// Why no compositor can be reached at the socket `path`, in French; empty
// when one answers there within `patience` (the socket is connected to, asked
// for one round trip and left).
std::string WaylandSocketProblem(const std::string& path, std::chrono::milliseconds patience = kDisplayPatience);

// Why the X server at `display` cannot be used, in French, when it accepts
// the connection but sends nothing back within `patience`; empty when it
// answers, and also when it cannot be connected to (Qt then says so).
std::string XServerProblem(const std::string& display, std::chrono::milliseconds patience = kDisplayPatience);

// What the program found at each display when none opened.
struct DisplayFailure {
  // Whether Qt was asked for each (QT_QPA_PLATFORM of the user's may leave
  // one out).
  bool x_tried = true;
  bool wayland_tried = true;
  std::string x_display;  // DISPLAY, empty when not set
  // Why the X server did not open, when known; empty for a server that
  // refuses the connection (or is not there).
  std::string x_problem;
  std::string wayland_display;  // WAYLAND_DISPLAY, empty when not set
  std::string wayland_socket;   // the socket it names, empty when unknown
  // Why the Wayland display did not open; empty when a compositor accepts
  // connections there.
  std::string wayland_problem;
  bool wayland_plugin_missing = false;  // Qt's Wayland platform is not installed
};

// The line written on standard error when no display opens: each display
// tried with its reason, then what to do ("vantoril : " first, a newline
// last).
std::string NoDisplayLine(const DisplayFailure& failure);

// The line for an environment that names no display at all.
std::string NoDisplayNamedLine();

// Asks the displays Qt is to try for one round trip each, all at once, and
// takes their answers in Qt's order until one answers: so that a server that
// accepts the connection and then never answers, or a compositor that closes
// it at once, does not leave the program waiting or ending without a word.
// One that keeps silent is left out for Qt when a later one answers. Returns
// the line to write before ending with status 1 when none answers and one of
// them kept silent or closed the connection (empty otherwise: Qt reports the
// displays it cannot reach). When the X server is the only display to try,
// nothing is asked here: StartupMessageGuard tells of a silent one, within
// the same patience.
std::string SilentDisplayLine();

// Turns Qt's failure to open the display into one line on standard error and
// exit status 1, for the time the application object is being created; when
// a later platform of the list opened, the failures of the earlier ones are
// not reported. When the X server is the only display to try, an X server
// that takes Qt's connection and keeps silent gets that line too, within
// half a second more than kDisplayPatience (written from another thread, and
// the program ends).
class StartupMessageGuard {
 public:
  StartupMessageGuard();
  ~StartupMessageGuard();
  StartupMessageGuard(const StartupMessageGuard&) = delete;
  StartupMessageGuard& operator=(const StartupMessageGuard&) = delete;
};

}  // namespace vantoril
