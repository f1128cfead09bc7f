#pragma once
// The accessibility bus of a desktop with a screen reader running, for one
// X display: a session D-Bus of the display's own, on which at-spi2-core's
// bus launcher is started (by D-Bus activation) and told that assistive
// technologies are enabled, as a screen reader tells it. Programs started on
// the display afterwards find both buses and make their accessibility bridge
// active; this process finds them too (libatspi).
//
//   XSession session;
//   AccessibilityBus bus(session);   // before the programs are started
//
// Everything it started is ended with it.
#include <sys/types.h>

#include <string>

#include "tests/support/XDisplay.h"

namespace vantoril::e2e {

class AccessibilityBus {
 public:
  explicit AccessibilityBus(const XDisplay& display);
  ~AccessibilityBus() { Stop(); }
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  const std::string& SessionAddress() const { return address_; }

 private:
  void Stop();

  std::string address_;
  pid_t daemon_pid_ = -1;
  pid_t launcher_pid_ = -1;
};

}  // namespace vantoril::e2e
