#pragma once
// A Unix socket server of the tests' own that plays a display server which
// takes connections and then misbehaves, or a compositor that answers:
//
//   SocketServer silent("/tmp/x/wayland-1", SocketServer::kSilent);
//   SocketServer x(SocketServer::AbstractName(":917"), SocketServer::kSilent);  // DISPLAY=:917
//
// A name starting with '\0' is in the abstract namespace (where the X
// library looks first for a local display).
#include <string>
#include <thread>

namespace vantoril::testing {

class SocketServer {
 public:
  enum Behaviour {
    kSilent,     // listens and never takes a connection: the connection is made, nothing ever answers
    kClosing,    // takes every connection and closes it at once
    kAnswering,  // takes every connection, reads what comes and answers with 8 bytes
  };

  SocketServer(std::string name, Behaviour behaviour);
  ~SocketServer();
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  // The abstract name of the local X display `display` (":917").
  static std::string AbstractName(const std::string& display);

 private:
  void Serve();

  int fd_ = -1;
  int stop_[2] = {-1, -1};
  Behaviour behaviour_;
  std::thread thread_;
};

}  // namespace vantoril::testing
