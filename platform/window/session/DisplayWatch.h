#pragma once
// The two ends of a session that come from outside the program: another
// program destroys the window's native window (`xdotool windowclose`), or the
// connection to the X server breaks (the server ends, the program's
// connection is killed, an ssh -X session closes).
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>

class QWidget;

namespace vantoril {

class DisplayWatch : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  // `window_destroyed` runs on the event loop once `window`'s native window
  // has been destroyed by another program. `display_lost` runs once, at
  // once, when the connection to the display is found broken; Qt ends the
  // program with status 1 right after it returns. Qt's English report of it
  // is replaced by one French line on standard error, written first; from
  // then on only the program's own error lines (KeepOnlyErrorLines) reach
  // standard error, not Qt's and the X library's as the program ends. Only
  // one watch may exist at a time.
  DisplayWatch(QWidget& window, std::function<void()> window_destroyed, std::function<void()> display_lost);
  ~DisplayWatch() override;
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

  // Runs the display_lost work now, unless it has run already; the message
  // handler calls it.
  void DisplayLost();

 private:
  QWidget& window_;
  std::function<void()> window_destroyed_;
  std::function<void()> display_lost_;
  bool lost_ = false;
};

}  // namespace vantoril
