#include "platform/window/session/DisplayWatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "platform/window/errors/ErrorBox.h"
#include "platform/window/session/MessageHandlerInFront.h"
#include "platform/window/x11/NativeEvents.h"

namespace vantoril {

namespace {

DisplayWatch* active_watch = nullptr;
// In front of Qt's message handler while a watch exists.
std::optional<MessageHandlerInFront> watch_handler;

// How Qt's X11 platform announces the broken connection before it ends the
// program.
const QLatin1String kConnectionBroke("The X11 connection broke");

// Every message Qt reports passes here; a warning on the user-interface
// thread while the connection is broken means the display is gone, whatever
// its text. The check asks nothing of the server.
void WatchMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const bool on_ui_thread =
      QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
  const bool announced = text.startsWith(kConnectionBroke);
  if (active_watch && on_ui_thread && type != QtDebugMsg && type != QtInfoMsg &&
      (announced || DisplayConnectionBroken())) {
    active_watch->DisplayLost();
    return;  // the program's own line has said it
  }
  watch_handler->PassOn(type, context, text);
}

}  // namespace

DisplayWatch::DisplayWatch(QWidget& window, std::function<void()> window_destroyed, std::function<void()> display_lost)
    : window_(window), window_destroyed_(std::move(window_destroyed)), display_lost_(std::move(display_lost)) {
  QCoreApplication::instance()->installNativeEventFilter(this);
  active_watch = this;
  watch_handler.emplace(WatchMessages);
}

DisplayWatch::~DisplayWatch() {
  watch_handler.reset();
  active_watch = nullptr;
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void DisplayWatch::DisplayLost() {
  if (lost_) return;
  lost_ = true;
  WriteErrorLine(QStringLiteral("la connexion à l'affichage graphique est rompue ; Vantoril s'arrête."));
  // Qt and the X library write lines of their own in English as they end the
  // program (the X library past any handler, Qt's messages during the store
  // past this one): the program's line has said it.
  KeepOnlyErrorLines();
  display_lost_();
}

bool DisplayWatch::nativeEventFilter(const QByteArray& event_type, void* message, qintptr* /*result*/) {
  if (NativeWindowDestroyed(event_type, message, window_)) QTimer::singleShot(0, this, [this] { window_destroyed_(); });
  return false;
}

}  // namespace vantoril
