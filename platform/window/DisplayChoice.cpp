/*
 * Picks the Qt platforms from the environment and, when none opens, explains why in one French
 * line. ChooseDisplay fills QT_QPA_PLATFORM and must run before the application object is created,
 * since Qt reads the variable then. A StartupMessageGuard put around that creation holds Qt's
 * messages back in file-wide state. A fatal message makes StartupMessages gather the facts in
 * CurrentFailure, have NoDisplayLine word them and end the process; otherwise the guard's
 * destructor hands the held messages on, without those about a platform that failed.
 */
#include "platform/window/DisplayChoice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/window/ErrorBox.h"
#include "platform/window/MessageHandlerInFront.h"

namespace vantoril {

namespace {

std::string Environment(const char* name) { return qEnvironmentVariable(name).toStdString(); }

// Qt's names of the two display platforms.
constexpr char kX11Platform[] = "xcb";
constexpr char kWaylandPlatform[] = "wayland";

// Whether QT_QPA_PLATFORM is the program's choice: every display named was
// then tried.
bool platforms_chosen = false;

// What was found at the X display, for the line of NoDisplayLine.
std::string X11Found(const DisplayFailure& failure) {
  if (!failure.x_tried) return "X11 : non demandé par QT_QPA_PLATFORM";
  if (failure.x_display.empty()) return "X11 : DISPLAY n'est pas défini";
  return "X11 « " + failure.x_display + " » : aucun serveur X n'accepte la connexion";
}

// What was found at the Wayland display, for the line of NoDisplayLine.
std::string WaylandFound(const DisplayFailure& failure) {
  if (!failure.wayland_tried) return "Wayland : non demandé par QT_QPA_PLATFORM";
  if (failure.wayland_display.empty()) return "Wayland : WAYLAND_DISPLAY n'est pas défini";
  // The cases run from the first thing a connection needs to the last, so the first gap found is
  // the one named. The final text is reached only when the socket answered and Qt reported no
  // missing plugin.
  if (failure.wayland_socket.empty())
    return "Wayland « " + failure.wayland_display + " » : XDG_RUNTIME_DIR n'est pas défini";
  const std::string found = "Wayland « " + failure.wayland_socket + " » : ";
  if (!failure.wayland_problem.empty()) return found + failure.wayland_problem;
  if (failure.wayland_plugin_missing) return found + "le module Wayland de Qt n'est pas installé";
  return found + "le compositeur répond, mais Qt n'a pas pu s'y connecter";
}

}  // namespace

bool DisplayNamed() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::string PlatformsToTry(const std::string& x_display, const std::string& wayland_display) {
  std::string platforms;
  if (!x_display.empty()) platforms = kX11Platform;
  // With both displays named the result is "xcb;wayland": Qt tries the list in order, so X11 comes
  // first and Wayland is the fallback.
  if (!wayland_display.empty()) platforms += (platforms.empty() ? "" : ";") + std::string(kWaylandPlatform);
  return platforms;
}

void ChooseDisplay() {
  // A value set by the user wins and leaves platforms_chosen false, so that CurrentFailure works
  // out from the list what was tried.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  const std::string platforms = PlatformsToTry(Environment("DISPLAY"), Environment("WAYLAND_DISPLAY"));
  if (platforms.empty()) return;
  qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platforms));
  platforms_chosen = true;
}

// Follows the Wayland rule for names: "wayland-0" with "/run/user/1000" gives
// "/run/user/1000/wayland-0", while an absolute name is used as it is. Empty means that no path
// can be formed.
std::string WaylandSocketPath(const std::string& wayland_display, const std::string& runtime_dir) {
  if (wayland_display.empty()) return {};
  if (wayland_display.front() == '/') return wayland_display;
  if (runtime_dir.empty()) return {};
  return runtime_dir + (runtime_dir.back() == '/' ? "" : "/") + wayland_display;
}

// Tests the socket by connecting and closing at once, without sending anything. An empty answer
// means that the connection was accepted; any other is the French reason for the failure.
std::string WaylandSocketProblem(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path exactly as long as sun_path is refused too, because the copy below includes the closing
  // NUL.
  if (path.size() >= sizeof address.sun_path) return "le nom du socket est trop long";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("la connexion a échoué : ") + std::strerror(errno);
  const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Kept before close, which may overwrite errno.
  const int error = errno;
  close(fd);
  if (result == 0) return {};
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "ce socket n'existe pas";
    case ECONNREFUSED:
      return "aucun compositeur n'y répond";
    case EACCES:
    case EPERM:
      return "accès refusé";
    default:
      return std::string("la connexion a échoué : ") + std::strerror(error);
  }
}

std::string NoDisplayLine(const DisplayFailure& failure) {
  // A display that was not tried counts as not named: with QT_QPA_PLATFORM=wayland and only
  // DISPLAY set, this is true.
  const bool none_named =
      (!failure.x_tried || failure.x_display.empty()) && (!failure.wayland_tried || failure.wayland_display.empty());
  // Installing the package is advised only when the compositor's socket was found and answered;
  // with an earlier obstacle, the plugin alone would not open the display.
  const bool only_plugin_missing = failure.wayland_tried && !failure.wayland_display.empty() &&
                                   failure.wayland_problem.empty() && failure.wayland_plugin_missing &&
                                   !failure.wayland_socket.empty();
  std::string text = none_named ? "aucun affichage graphique" : "impossible d'ouvrir un affichage graphique";
  text += " (" + X11Found(failure) + " ; " + WaylandFound(failure) + ") ; ";
  if (none_named) {
    text += "lancez Vantoril depuis une session de bureau.";
  } else if (only_plugin_missing) {
    text += "installez le paquet qt6-wayland.";
  } else {
    text += "vérifiez DISPLAY et WAYLAND_DISPLAY, ou lancez Vantoril depuis une session de bureau.";
  }
  return ErrorLine(text);
}

std::string NoDisplayNamedLine() { return NoDisplayLine({}); }

namespace {

// In front of Qt's message handler while the application object is being
// created.
std::optional<MessageHandlerInFront> startup_handler;
// Messages held back until the application object exists: when the display
// cannot be opened, they are replaced by one line.
struct HeldMessage {
  QtMsgType type;
  QString text;
};
std::vector<HeldMessage> held_messages;

// Qt's reports of a platform of the list that did not open.
bool PlatformFailed(const QString& text) {
  return text.startsWith(QLatin1String("could not connect to display")) ||
         text.startsWith(QLatin1String("Could not load the Qt platform plugin")) ||
         text.startsWith(QLatin1String("Could not find the Qt platform plugin")) ||
         text.startsWith(QLatin1String("Failed to create wl_display"));
}

// Whether every platform Qt was asked for is one of the two displays, so
// that their failure is told as the displays' failure.
bool OnlyDisplayPlatforms(const QString& platforms) {
  // "xcb;wayland-egl" passes and "xcb;offscreen" does not. An empty list passes as well, which is
  // why StartupMessages checks for one first.
  for (const QString& platform : platforms.split(u';', Qt::SkipEmptyParts)) {
    if (platform != QLatin1String(kX11Platform) && !platform.startsWith(QLatin1String(kWaylandPlatform))) return false;
  }
  return true;
}

DisplayFailure CurrentFailure() {
  DisplayFailure failure;
  const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
  const QStringList tried = platforms.split(u';', Qt::SkipEmptyParts);
  // When ChooseDisplay wrote the list, the two tried flags keep the values DisplayFailure starts
  // with.
  if (!platforms_chosen) {
    failure.x_tried = tried.contains(QLatin1String(kX11Platform));
    failure.wayland_tried = false;
    for (const QString& platform : tried) {
      if (platform.startsWith(QLatin1String(kWaylandPlatform))) failure.wayland_tried = true;
    }
  }
  failure.x_display = Environment("DISPLAY");
  failure.wayland_display = Environment("WAYLAND_DISPLAY");
  failure.wayland_socket = WaylandSocketPath(failure.wayland_display, Environment("XDG_RUNTIME_DIR"));
  // The socket is probed afresh here, after Qt has given up, because Qt's own messages do not tell
  // why the connection failed.
  if (failure.wayland_tried && !failure.wayland_socket.empty())
    failure.wayland_problem = WaylandSocketProblem(failure.wayland_socket);
  for (const HeldMessage& message : held_messages) {
    if (message.text.startsWith(QLatin1String("Could not find the Qt platform plugin \"wayland"))) {
      failure.wayland_plugin_missing = true;
    }
  }
  return failure;
}

// Qt calls this for each message while the guard lives. Anything short of fatal is only stored, so
// the user sees a single line if the start fails.
void StartupMessages(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text) {
  if (type != QtFatalMsg) {
    held_messages.push_back({type, text});
    return;
  }
  const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
  const std::string line = !platforms.isEmpty() && OnlyDisplayPlatforms(platforms)
                               ? NoDisplayLine(CurrentFailure())
                               : ErrorLine(text.section(u'\n', 0, 0).trimmed().toLocal8Bit().constData());
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // Ends here because Qt would abort the process if the handler returned from a fatal message.
  // _Exit runs no destructors or exit handlers and need not flush streams, hence the fflush before
  // it.
  std::_Exit(1);
}

}  // namespace

StartupMessageGuard::StartupMessageGuard() {
  // The handler and the list are shared by the whole file, so only one guard may exist at a time.
  held_messages.clear();
  startup_handler.emplace(StartupMessages);
}

StartupMessageGuard::~StartupMessageGuard() {
  startup_handler->Restore();
  // A display opened: that another one of the list did not is no news.
  for (const HeldMessage& message : held_messages) {
    // Only type and text were stored, so the messages go on with an empty context. The handler
    // object is still needed here and is reset only after the loop.
    if (!PlatformFailed(message.text)) startup_handler->PassOn(message.type, QMessageLogContext(), message.text);
  }
  startup_handler.reset();
  held_messages.clear();
}

}  // namespace vantoril
