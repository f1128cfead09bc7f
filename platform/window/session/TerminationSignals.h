#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a call on the event loop, so that a
// log-off, a Ctrl+C in a terminal or a closed terminal close the window the
// ordinary way (and the settings are stored) instead of killing the program.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vantoril {

class TerminationSignals : public QObject {
  Q_OBJECT
 public:
  // `on_signal` runs on the event loop, once for each signal received.
  explicit TerminationSignals(std::function<void(int)> on_signal, QObject* parent = nullptr);
  ~TerminationSignals() override;

 private:
  void Drain();
  std::function<void(int)> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vantoril
