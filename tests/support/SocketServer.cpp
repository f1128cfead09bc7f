/*
 * Listens on a Unix socket and misbehaves, or answers, as the chosen behaviour says. The
 * constructor binds and listens before it starts the thread, so clients can connect as soon as it
 * returns. Serve handles one client at a time until the destructor writes to the stop pipe, joins
 * the thread and only then closes the descriptors.
 */
#include "tests/support/SocketServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace vantoril::testing {

SocketServer::SocketServer(std::string name, Behaviour behaviour) : behaviour_(behaviour) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.empty() || name.size() >= sizeof address.sun_path) throw std::runtime_error("bad socket name");
  std::memcpy(address.sun_path, name.data(), name.size());
  // A path counts its terminating zero, but an abstract name must not, as each counted byte
  // belongs to the name. For ":917" the name has 20 bytes, so the length is 2 + 20 = 22.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] ? 1 : 0));
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd_, 64) != 0 ||
      pipe2(stop_, O_CLOEXEC) != 0)
    throw std::runtime_error("socket " + name + ": " + std::strerror(errno));
  // Without a thread, the kernel still completes connections up to the backlog of 64.
  if (behaviour_ != kSilent) thread_ = std::thread([this] { Serve(); });
}

SocketServer::~SocketServer() {
  if (thread_.joinable()) {
    [[maybe_unused]] const ssize_t written = write(stop_[1], "x", 1);
    thread_.join();
  }
  for (int fd : {fd_, stop_[0], stop_[1]})
    if (fd >= 0) close(fd);
}

std::string SocketServer::AbstractName(const std::string& display) {
  return std::string(1, '\0') + "/tmp/.X11-unix/X" + display.substr(display.find(':') + 1);
}

void SocketServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (behaviour_ == kAnswering) {
      char request[64];
      pollfd in{client, POLLIN, 0};
      // A client that sends nothing is dropped after 5 seconds, which also bounds how long the
      // destructor may wait for the thread.
      if (poll(&in, 1, 5000) > 0 && read(client, request, sizeof request) > 0) {
        const char answer[8] = {};
        // MSG_NOSIGNAL keeps a client that has already gone from ending the test with SIGPIPE.
        [[maybe_unused]] const ssize_t sent = send(client, answer, sizeof answer, MSG_NOSIGNAL);
      }
    }
    close(client);
  }
}

}  // namespace vantoril::testing
