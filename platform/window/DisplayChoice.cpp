#include "platform/window/DisplayChoice.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vantoril {

bool DisplayNamed() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void PreferX11UnderWayland() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  const bool wayland_session = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
                               !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (wayland_session && !qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
}

namespace {

// The handler this one passes messages on to: Qt hands back its own default
// handler when none was installed, so there always is one.
QtMessageHandler previous_handler = nullptr;
QByteArray failed_display;  // the display xcb could not connect to
// Messages held back until the application object exists: when the display
// cannot be opened, they are replaced by one line.
struct HeldMessage {
  QtMsgType type;
  QString text;
};
std::vector<HeldMessage> held_messages;

void StartupMessages(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text) {
  static const QString kNoConnection = QStringLiteral("could not connect to display");
  if (type != QtFatalMsg) {
    if (text.startsWith(kNoConnection)) failed_display = text.mid(kNoConnection.size()).trimmed().toLocal8Bit();
    held_messages.push_back({type, text});
    return;
  }
  if (!failed_display.isNull()) {
    std::fprintf(stderr,
                 "vantoril : impossible d'ouvrir l'affichage graphique « %s » ; lancez Vantoril depuis "
                 "une session de bureau.\n",
                 failed_display.constData());
  } else {
    std::fprintf(stderr, "vantoril : %s\n", text.section(u'\n', 0, 0).trimmed().toLocal8Bit().constData());
  }
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

StartupMessageGuard::StartupMessageGuard() {
  held_messages.clear();
  previous_handler = qInstallMessageHandler(StartupMessages);
}

StartupMessageGuard::~StartupMessageGuard() {
  qInstallMessageHandler(previous_handler);
  for (const HeldMessage& message : held_messages) previous_handler(message.type, QMessageLogContext(), message.text);
  held_messages.clear();
}

}  // namespace vantoril
