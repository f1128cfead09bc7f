// Peak memory of the real program's window with a long password, on a
// private X display (Xvfb + openbox, as the end-to-end tests run it), so
// that the clipboard is the X11 one and a paste is a real transfer to
// another program. Each case runs in a process of its own:
//   start          the window shown, nothing done;
//   N characters   Generate of N characters, Ctrl+A and Ctrl+C in the result
//                  box, then `xclip -o -selection clipboard` and `xclip -o`
//                  (the primary selection) read the password out;
//   N, twice       the same, with a second Generate of N characters after the
//                  copy, so that the box holds the second password while the
//                  selections still offer the first.
// Reported: the peak resident memory (VmHWM) with the window shown, the peak
// at the end (and, at the longest length, before the pastes), and the time
// and size of each paste.
// Goals: 16,777,216 characters at most 150 MB above the window at start;
// the longest length the window accepts at most 1 GiB in all, and, made once,
// at most 1.25 times its own bytes plus the window at start.
//
// The cases run twice: first without an accessibility bus, then with one
// (AccessibilityBus.h) and a screen reader's listeners registered
// (ScreenReader.h), so that the program's accessibility bridge is active and
// announces every change. With the bridge, the screen reader also asks, once
// the password is shown, for the character count, the first 100 characters
// and the caret (goal: each answered within 100 ms), and at 16,777,216
// characters for the whole text, which the box answers with its first 8,192
// characters, what a screen reader is handed at once (goal: within 100 ms).
// Goal: the peak at the
// longest length with the bridge within 10 % of the peak without it.
//
//   LongMemory
// Each case runs this program again as
// "LongMemory --child '<length> <generates> <fds>'".
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QSocketNotifier>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Unit1.h"
#include "platform/window/session/Application.h"
#include "tests/support/AccessibilityBus.h"
#include "tests/support/Process.h"
#include "tests/support/ScreenReader.h"
#include "tests/support/XDisplay.h"

namespace {

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0 && line[length] == ':') return std::atol(line.c_str() + length + 1);
  return -1;
}

void WriteLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
}

// Reads a line; a screen reader, when there is one, handles its events
// meanwhile.
std::string ReadLine(int fd, vantoril::e2e::ScreenReader* reader = nullptr) {
  std::string line;
  char c = 0;
  for (;;) {
    if (reader) {
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, 10) == 0) vantoril::e2e::ScreenReader::Pump();
    }
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

// The window as the program runs it; after the steps, tells the parent it
// is ready and serves the selections until the parent says it is done.
int Child(int length, int generates, int report_fd, int command_fd, char** argv) {
  int argc = 1;
  vantoril::TApplication application(argc, argv);
  vantoril::TForm1 Form1;
  Form1.ShowMainWindow();
  if (!QTest::qWaitForWindowExposed(&Form1)) return 4;
  QCoreApplication::processEvents();
  const long at_start = StatusKb("VmHWM");
  if (length > 0) {
    Form1.ComboBox1.setEditText(QString::number(length));
    Form1.Button1.click();
    QCoreApplication::processEvents();
    Form1.Edit1.setFocus();
    QTest::keyClick(&Form1.Edit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&Form1.Edit1, Qt::Key_C, Qt::ControlModifier);
    // With the accessibility bridge active, keys go by way of the screen
    // reader's registry first and come back later: wait for the copy.
    const auto copied = [&] {
      return Form1.Edit1.selectionEnd() - Form1.Edit1.selectionStart() == length &&
             QGuiApplication::clipboard()->ownsClipboard();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!copied() && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!copied()) return 6;
    if (Form1.Edit1.Text().size() != static_cast<std::size_t>(length)) return 5;
    for (int again = 1; again < generates; ++again) {
      Form1.Button1.click();
      QCoreApplication::processEvents();
    }
  }
  const long before_pastes = StatusKb("VmHWM");
  WriteLine(report_fd, "ready");
  QSocketNotifier done(command_fd, QSocketNotifier::Read);
  QObject::connect(&done, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  WriteLine(report_fd,
            std::to_string(at_start) + " " + std::to_string(StatusKb("VmHWM")) + " " + std::to_string(before_pastes));
  return 0;
}

struct Paste {
  std::size_t bytes = 0;
  double seconds = 0;
};

Paste Read(const vantoril::e2e::XDisplay& display, const std::vector<std::string>& command) {
  const auto start = std::chrono::steady_clock::now();
  const vantoril::e2e::XDisplay::Result result = display.Run(command, std::chrono::seconds(300));
  return {result.out.size(), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The questions a screen reader asks of the result box holding `length`
// characters, each timed; false when a goal is missed.
bool Ask(vantoril::e2e::ScreenReader& reader, pid_t pid, int length) {
  using vantoril::e2e::Find;
  AtspiAccessible* application = reader.Application(pid);
  AtspiAccessible* box = application ? Find(application, "Résultat") : nullptr;
  if (!box) {
    std::printf("  the screen reader did not find the result box\n");
    return false;
  }
  auto start = std::chrono::steady_clock::now();
  const int count = vantoril::e2e::CharacterCount(box);
  const double count_ms = Ms(start);
  start = std::chrono::steady_clock::now();
  const std::size_t hundred = vantoril::e2e::Text(box, 0, 100).size();
  const double hundred_ms = Ms(start);
  start = std::chrono::steady_clock::now();
  const int caret = vantoril::e2e::Caret(box);
  const double caret_ms = Ms(start);
  bool met =
      count == length && hundred == 100 && caret == length && count_ms <= 100 && hundred_ms <= 100 && caret_ms <= 100;
  std::printf("  screen reader: character count %d in %.1f ms, 100 characters in %.1f ms, caret %d in %.1f ms\n", count,
              count_ms, hundred_ms, caret, caret_ms);
  if (length == 16'777'216) {
    start = std::chrono::steady_clock::now();
    const std::size_t whole = vantoril::e2e::Text(box, 0, -1).size();
    const double whole_ms = Ms(start);
    std::printf("  screen reader: the whole text, %zu characters, in %.1f ms\n", whole, whole_ms);
    met = met && whole == 8'192u && whole_ms <= 100;
  }
  g_object_unref(box);
  g_object_unref(application);
  return met;
}

// Prints the figures of one case; whether its goals are met.
bool Report(int length, int generates, long start_kb, long peak_kb, long before_pastes_kb, const Paste& clipboard,
            const Paste& primary) {
  const double above_mb = static_cast<double>(peak_kb - start_kb) / 1024.0;
  const double peak_mib = static_cast<double>(peak_kb) / 1024.0;
  if (length == 0) {
    std::printf("%-13s peak %7.1f MiB\n", "start", peak_mib);
    return true;
  }
  std::printf(
      "%-10d%s peak %7.1f MiB, %7.1f MiB above the window at start; pastes: clipboard %zu bytes in "
      "%.2f s, primary %zu bytes in %.2f s\n",
      length, generates > 1 ? " x2" : "   ", peak_mib, above_mb, clipboard.bytes, clipboard.seconds, primary.bytes,
      primary.seconds);
  const bool pasted =
      clipboard.bytes == static_cast<std::size_t>(length) && primary.bytes == static_cast<std::size_t>(length);
  if (!pasted) std::printf("  the pastes did not return every character\n");
  bool met = pasted;
  if (length == 16'777'216) met = met && above_mb * 1024 * 1024 <= 150e6;
  if (length == vantoril::TForm1::kMaxPasswordLength) {
    met = met && peak_kb * 1024.0 <= 1073741824.0;
    if (generates == 1) {
      // Against the password's own bytes and the window at start.
      const double ratio = peak_kb * 1024.0 / (static_cast<double>(length) + start_kb * 1024.0);
      std::printf(
          "  peak / (the password's bytes + the window at start): %.2f (goal at most 1.25); built and copied, "
          "before the pastes: %.2f\n",
          ratio, before_pastes_kb * 1024.0 / (static_cast<double>(length) + start_kb * 1024.0));
      met = met && ratio <= 1.25;
    }
  }
  return met;
}

// Runs one case; returns the peak in KiB.
long Case(const vantoril::e2e::XDisplay& display, const char* self, int length, int generates, bool& all_met,
          vantoril::e2e::ScreenReader* reader = nullptr) {
  int report[2], command[2];
  if (pipe(report) != 0 || pipe(command) != 0) std::exit(2);
  const std::string args = std::to_string(length) + " " + std::to_string(generates) + " " + std::to_string(report[1]) +
                           " " + std::to_string(command[0]);
  const pid_t pid = vantoril::testing::process::Spawn({.argv = {self, "--child", args},
                                                       .env = display.Environment(),
                                                       .keep = {report[1], command[0]},
                                                       .out = STDOUT_FILENO,
                                                       .err = STDERR_FILENO});
  close(report[1]);
  close(command[0]);
  if (ReadLine(report[0], reader) != "ready") {
    std::fprintf(stderr, "LongMemory: the window for %d characters did not get ready\n", length);
    std::exit(2);
  }
  if (reader && length > 0) all_met = Ask(*reader, pid, length) && all_met;
  Paste clipboard, primary;
  if (length > 0) {
    clipboard = Read(display, {"xclip", "-o", "-selection", "clipboard"});
    primary = Read(display, {"xclip", "-o"});
  }
  WriteLine(command[1], "done");
  std::istringstream peaks(ReadLine(report[0], reader));
  long start_kb = 0, peak_kb = 0, before_pastes_kb = 0;
  peaks >> start_kb >> peak_kb >> before_pastes_kb;
  vantoril::testing::process::WaitForEnd(pid, std::chrono::minutes(5));
  close(report[0]);
  close(command[1]);
  if (peak_kb <= 0) {
    std::fprintf(stderr, "LongMemory: no figures for %d characters\n", length);
    std::exit(2);
  }
  all_met = Report(length, generates, start_kb, peak_kb, before_pastes_kb, clipboard, primary) && all_met;
  return peak_kb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
    int length = 0, generates = 1, report_fd = -1, command_fd = -1;
    std::istringstream(argv[2]) >> length >> generates >> report_fd >> command_fd;
    return Child(length, generates, report_fd, command_fd, argv);
  }
  const vantoril::e2e::XDisplay display;
  bool all_met = true;
  const int longest = static_cast<int>(vantoril::TForm1::kMaxPasswordLength);
  long without[2] = {0, 0}, with[2] = {0, 0};  // the longest length, once and twice
  {
    std::printf("Without an accessibility bus\n");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("AT_SPI_BUS_ADDRESS");
    Case(display, argv[0], 0, 1, all_met);
    Case(display, argv[0], 16'777'216, 1, all_met);
    without[0] = Case(display, argv[0], longest, 1, all_met);
    without[1] = Case(display, argv[0], longest, 2, all_met);
  }
  {
    std::printf("With the accessibility bridge active and a screen reader's listeners\n");
    vantoril::e2e::AccessibilityBus bus(display);
    vantoril::e2e::ScreenReader reader;
    Case(display, argv[0], 0, 1, all_met, &reader);
    Case(display, argv[0], 16'777'216, 1, all_met, &reader);
    with[0] = Case(display, argv[0], longest, 1, all_met, &reader);
    with[1] = Case(display, argv[0], longest, 2, all_met, &reader);
  }
  for (int i = 0; i < 2; ++i) {
    const double ratio = static_cast<double>(with[i]) / static_cast<double>(without[i]);
    std::printf("%d characters%s: peak with the bridge / without: %.3f\n", longest, i ? " x2" : "", ratio);
    if (i == 0) all_met = all_met && ratio <= 1.10;
  }
  std::printf(
      "goals (16,777,216 characters at most 150 MB above start; %lld characters at most 1 GiB and 1.25 times "
      "its bytes plus the start, with the bridge within 10 %%; screen reader answers within 100 ms, the whole text "
      "asked for, its first 8,192 characters, within 100 ms): %s\n",
      static_cast<long long>(vantoril::TForm1::kMaxPasswordLength), all_met ? "met" : "NOT met");
  return 0;
}
