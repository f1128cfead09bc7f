/*
 * Drives the program's window from outside by running xdotool and xclip on the test's display.
 * StartWindow and StartFocused give the process id and window id that the other helpers take. Key
 * presses are handled by the program in its own time, so results are polled from the clipboard or
 * the window list rather than read once. Where a wait can fail, the caller learns it from an empty
 * string or a failed assertion result.
 */
#include "tests/support/ProgramWindow.h"

#include <sstream>

namespace vantoril::e2e {

namespace process = testing::process;
using namespace std::chrono_literals;

Running StartWindow(XSession& session, const std::filesystem::path& program) {
  Running run;
  run.pid = session.Start(program);
  run.window = session.WaitForWindow(run.pid, "Vantoril");
  return run;
}

Running StartFocused(XSession& session, const std::filesystem::path& program) {
  const Running run = StartWindow(session, program);
  // Without a window there is nothing to wait for, and the caller sees the empty id.
  if (!run.window.empty()) session.WaitForFocus(run.window);
  return run;
}

void SetLength(const XDisplay& display, const std::string& length) {
  // Tab selects the old text, so the typed digits replace it instead of being appended.
  display.Run({"xdotool", "key", "Tab", "type", length});
  display.Run({"xdotool", "key", "shift+Tab"});
}

::testing::AssertionResult TypeLength(const XDisplay& display, const std::string& window, const std::string& text) {
  // With --window the coordinates count from the window's top left corner, so this click depends
  // on the layout: the length box must lie under (120, 43).
  display.Run({"xdotool", "mousemove", "--window", window, "120", "43", "click", "1"});
  display.Run({"xdotool", "key", "ctrl+a", "BackSpace"});
  display.Run({"xdotool", "type", text});
  // Selecting all and copying makes the box's content readable through the clipboard, which is
  // then compared with what was typed.
  display.Run({"xdotool", "key", "ctrl+a", "ctrl+c"});
  std::string copied;
  if (process::WaitUntil(
          [&] {
            copied = display.Run({"xclip", "-o", "-selection", "clipboard"}).out;
            return copied == text;
          },
          10s))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the length box holds \"" << copied << "\", not \"" << text << "\"";
}

std::string WaitForClipboard(const XDisplay& display, std::chrono::milliseconds timeout) {
  std::string copied;
  process::WaitUntil(
      [&] {
        copied = display.Run({"xclip", "-o", "-selection", "clipboard"}).out;
        return !copied.empty();
      },
      timeout);
  return copied;
}

// The box's caption is the executable's name, which the search matches in
// the window's "Vantoril" too.
std::string FindErrorBox(const XDisplay& display, pid_t pid, const std::string& main_window) {
  std::istringstream found(
      display.Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^vantoril$"}).out);
  std::string box;
  // Each output line is one window id; later matches overwrite earlier ones, so the last one that
  // is not the main window wins.
  for (std::string id; std::getline(found, id);)
    if (id != main_window) box = id;
  return box;
}

std::string WaitForErrorBox(const XDisplay& display, pid_t pid, const std::string& main_window,
                            std::chrono::milliseconds timeout) {
  std::string box;
  process::WaitUntil([&] { return !(box = FindErrorBox(display, pid, main_window)).empty(); }, timeout);
  return box;
}

::testing::AssertionResult AnswerErrorBox(const XDisplay& display, pid_t pid, const std::string& box) {
  display.Run({"xdotool", "windowactivate", "--sync", box});
  if (!display.WaitForFocus(box)) return ::testing::AssertionFailure() << "the error box did not take the focus";
  display.Run({"xdotool", "key", "Return"});
  // The caption is left out of this search, so the box counts as gone only when its id is in no
  // visible window of the process. A process that has ended lists none, which also counts.
  const bool gone = process::WaitUntil(
      [&] {
        return display.Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).out.find(box) ==
               std::string::npos;
      },
      5s);
  if (gone) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the error box is still shown";
}

}  // namespace vantoril::e2e
