#pragma once
// The real program's window as the end-to-end tests drive it on an X
// display: started and waited for, its length box typed into, its
// clipboard read, its error boxes found and answered.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/XSession.h"

namespace vantoril::e2e {

// A started program and its window ("" when none showed up).
struct Running {
  pid_t pid = -1;
  std::string window;
};

// Starts `program` (a copy, see ProgramCopies) and waits for its window
// "Vantoril".
Running StartWindow(XSession& session, const std::filesystem::path& program);
// The same, then waits until the window has the focus.
Running StartFocused(XSession& session, const std::filesystem::path& program);

// Types `length` into the length box, reached from "Générer : " by Tab
// (which selects its text), and goes back to "Générer : ".
void SetLength(const XDisplay& display, const std::string& length);

// Types `text` into the length box of `window` (reached by a click) and
// waits until the program has taken it (the box's text, copied, reaches the
// clipboard).
::testing::AssertionResult TypeLength(const XDisplay& display, const std::string& window, const std::string& text);

// The clipboard's text once it holds any, "" when it stays empty for
// `timeout`.
std::string WaitForClipboard(const XDisplay& display, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A visible error box of `pid`, a window other than `main_window` captioned
// with the executable's name: the last one found, "" when there is none.
std::string FindErrorBox(const XDisplay& display, pid_t pid, const std::string& main_window);
// The same, waiting for one at most `timeout`.
std::string WaitForErrorBox(const XDisplay& display, pid_t pid, const std::string& main_window,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Brings `box` of `pid` to the front, answers it with Enter and waits until
// it has gone.
::testing::AssertionResult AnswerErrorBox(const XDisplay& display, pid_t pid, const std::string& box);

}  // namespace vantoril::e2e
