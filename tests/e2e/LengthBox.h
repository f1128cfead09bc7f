#pragma once
// Typing into the real program's length box in end-to-end tests.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/XSession.h"

namespace vantoril::e2e {

// Types `text` into the length box of `window` and waits until the program
// has taken it (the box's text, copied, reaches the clipboard).
inline void TypeLength(const XSession& session, const std::string& window, const std::string& text) {
  session.Run({"xdotool", "mousemove", "--window", window, "120", "43", "click", "1"});
  session.Run({"xdotool", "key", "ctrl+a", "BackSpace"});
  session.Run({"xdotool", "type", text});
  session.Run({"xdotool", "key", "ctrl+a", "ctrl+c"});
  std::string copied;
  ASSERT_TRUE(XSession::WaitUntil(
      [&] {
        copied = session.Run({"xclip", "-o", "-selection", "clipboard"}).out;
        return copied == text;
      },
      std::chrono::seconds(10)))
      << copied;
}

}  // namespace vantoril::e2e
