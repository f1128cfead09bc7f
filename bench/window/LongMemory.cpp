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
// at the end, and the time and size of each paste.
// Goals: 16,777,216 characters at most 150 MB above the window at start;
// the longest length the window accepts at most 1 GiB in all.
//
//   LongMemory
// Each case runs this program again as
// "LongMemory --child '<length> <generates> <fds>'".
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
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
#include "platform/window/Application.h"
#include "tests/e2e/XSession.h"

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

std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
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
    QCoreApplication::processEvents();
    if (Form1.Edit1.Text().size() != static_cast<std::size_t>(length)) return 5;
    for (int again = 1; again < generates; ++again) {
      Form1.Button1.click();
      QCoreApplication::processEvents();
    }
  }
  WriteLine(report_fd, "ready");
  QSocketNotifier done(command_fd, QSocketNotifier::Read);
  QObject::connect(&done, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  WriteLine(report_fd, std::to_string(at_start) + " " + std::to_string(StatusKb("VmHWM")));
  return 0;
}

struct Paste {
  std::size_t bytes = 0;
  double seconds = 0;
};

Paste Read(vantoril::e2e::XSession& session, const std::vector<std::string>& command) {
  const auto start = std::chrono::steady_clock::now();
  const vantoril::e2e::XSession::Result result = session.Run(command, std::chrono::seconds(300));
  return {result.out.size(), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

void Case(vantoril::e2e::XSession& session, const char* self, int length, int generates, bool& all_met) {
  int report[2], command[2];
  if (pipe(report) != 0 || pipe(command) != 0) std::exit(2);
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    close(command[1]);
    setenv("DISPLAY", session.Display().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", session.Folder().c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("WAYLAND_DISPLAY");
    const std::string args = std::to_string(length) + " " + std::to_string(generates) + " " +
                             std::to_string(report[1]) + " " + std::to_string(command[0]);
    execl(self, self, "--child", args.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  close(report[1]);
  close(command[0]);
  if (ReadLine(report[0]) != "ready") {
    std::fprintf(stderr, "LongMemory: the window for %d characters did not get ready\n", length);
    std::exit(2);
  }
  Paste clipboard, primary;
  if (length > 0) {
    clipboard = Read(session, {"xclip", "-o", "-selection", "clipboard"});
    primary = Read(session, {"xclip", "-o"});
  }
  WriteLine(command[1], "done");
  std::istringstream peaks(ReadLine(report[0]));
  long start_kb = 0, peak_kb = 0;
  peaks >> start_kb >> peak_kb;
  int status = 0;
  waitpid(pid, &status, 0);
  close(report[0]);
  close(command[1]);
  if (peak_kb <= 0) {
    std::fprintf(stderr, "LongMemory: no figures for %d characters\n", length);
    std::exit(2);
  }
  const double above_mb = static_cast<double>(peak_kb - start_kb) / 1024.0;
  const double peak_mib = static_cast<double>(peak_kb) / 1024.0;
  if (length == 0) {
    std::printf("%-13s peak %7.1f MiB\n", "start", peak_mib);
    return;
  }
  std::printf(
      "%-10d%s peak %7.1f MiB, %7.1f MiB above the window at start; pastes: clipboard %zu bytes in "
      "%.2f s, primary %zu bytes in %.2f s\n",
      length, generates > 1 ? " x2" : "   ", peak_mib, above_mb, clipboard.bytes, clipboard.seconds, primary.bytes,
      primary.seconds);
  const bool pasted =
      clipboard.bytes == static_cast<std::size_t>(length) && primary.bytes == static_cast<std::size_t>(length);
  if (!pasted) std::printf("  the pastes did not return every character\n");
  all_met = all_met && pasted;
  if (length == 16'777'216) all_met = all_met && above_mb * 1024 * 1024 <= 150e6;
  if (length == vantoril::TForm1::kMaxPasswordLength) all_met = all_met && peak_kb * 1024.0 <= 1073741824.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
    int length = 0, generates = 1, report_fd = -1, command_fd = -1;
    std::istringstream(argv[2]) >> length >> generates >> report_fd >> command_fd;
    return Child(length, generates, report_fd, command_fd, argv);
  }
  vantoril::e2e::XSession session;
  bool all_met = true;
  const int longest = static_cast<int>(vantoril::TForm1::kMaxPasswordLength);
  Case(session, argv[0], 0, 1, all_met);
  Case(session, argv[0], 16'777'216, 1, all_met);
  Case(session, argv[0], longest, 1, all_met);
  Case(session, argv[0], longest, 2, all_met);
  std::printf("goals (16,777,216 characters at most 150 MB above start; %lld characters at most 1 GiB): %s\n",
              static_cast<long long>(vantoril::TForm1::kMaxPasswordLength), all_met ? "met" : "NOT met");
  return 0;
}
