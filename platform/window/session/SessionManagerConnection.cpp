#include "platform/window/session/SessionManagerConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

// Last: the X headers define Bool, True, False and Status as macros.
#include <X11/ICE/ICElib.h>

namespace vantoril {

namespace {

// The ICE library's handler for a connection that broke: it returns, so the
// library marks the connection dead and goes on. The socket's number is
// given a socket of the program's own that never reads as ready and takes
// what is written: the event loop, which watches that number for the
// manager's messages, is not woken again and again by the closed one, and
// the last message written as Qt closes the connection goes nowhere.
void ConnectionBroke(IceConn connection) {
  const int fd = IceConnectionNumber(connection);
  int pair[2];
  if (fd < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  ::dup2(pair[0], fd);
  ::close(pair[0]);
  // pair[1] stays open for the rest of the run, so that the socket never
  // reads as closed.
}

}  // namespace

void KeepSessionManagerLossQuiet() {
  std::signal(SIGPIPE, SIG_IGN);
  IceSetIOErrorHandler(ConnectionBroke);
}

}  // namespace vantoril
