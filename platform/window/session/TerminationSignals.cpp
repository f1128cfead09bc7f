/*
 * Carries signals out of the handler through a pipe: the handler writes the number as one byte,
 * the notifier wakes the event loop, and Drain hands each byte to on_signal_.
 */
#include "platform/window/session/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace vantoril {

namespace {

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnTerminationSignal(int signal_number) {
  // write may change errno under the code the signal interrupted.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  // Nothing useful can be done when the pipe is full: a close is already on its way.
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
  // The pipe is kept for a later object. Non-blocking ends keep a full pipe from stalling the
  // handler and let Drain stop at an empty one.
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
  // The handlers go in last, once the pipe exists.
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

void TerminationSignals::Drain() {
  unsigned char byte = 0;
  while (::read(g_pipe[0], &byte, 1) == 1) on_signal_(byte);
}

}  // namespace vantoril
