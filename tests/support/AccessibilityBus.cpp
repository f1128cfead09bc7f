#include "tests/support/AccessibilityBus.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace vantoril::e2e {

AccessibilityBus::AccessibilityBus(const XDisplay& display) {
  // The daemon forks once it listens; its first lines are its address and
  // its process id.
  const XDisplay::Result daemon =
      display.Run({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
  const std::size_t newline = daemon.out.find('\n');
  if (daemon.status != 0 || newline == std::string::npos)
    throw std::runtime_error("dbus-daemon did not start: " + daemon.err);
  address_ = daemon.out.substr(0, newline);
  daemon_pid_ = std::atoi(daemon.out.c_str() + newline + 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  setenv("DISPLAY", display.Display().c_str(), 1);
  unsetenv("AT_SPI_BUS_ADDRESS");
  // Setting the property starts the launcher, which starts the
  // accessibility bus.
  const XDisplay::Result enabled = display.Run(
      {"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
       "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true"},
      std::chrono::seconds(30));
  if (enabled.status != 0) {
    Stop();
    throw std::runtime_error("the accessibility bus launcher did not start: " + enabled.err);
  }
  const XDisplay::Result launcher =
      display.Run({"dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus", "/",
                   "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.a11y.Bus"});
  const std::size_t number = launcher.out.find_first_of("0123456789");
  if (number != std::string::npos) launcher_pid_ = std::atoi(launcher.out.c_str() + number);
}

void AccessibilityBus::Stop() {
  // The launcher ends the accessibility bus and its registry with it.
  for (const pid_t pid : {launcher_pid_, daemon_pid_}) {
    if (pid <= 0) continue;
    kill(pid, SIGTERM);
    testing::process::WaitUntil([pid] { return kill(pid, 0) != 0; }, std::chrono::seconds(5));
    kill(pid, SIGKILL);
  }
  launcher_pid_ = daemon_pid_ = -1;
}

}  // namespace vantoril::e2e
