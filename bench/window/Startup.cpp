// Start-up of the real window against a bare Qt window with the same
// controls and no logic, both on the offscreen platform: the time from launch
// to the window's first paint and the peak memory (ru_maxrss), as ratios,
// measured in the same run with the launches of the two alternating.
//
//   Startup [launches=15]
// Each launch runs this program again as "Startup --child real" or
// "Startup --child bare", which shows its window and exits at its first
// paint, reporting the paint through a pipe.
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "bench/window/BareWindow.h"
#include "platform/window/session/Application.h"
#include "tests/support/Process.h"

namespace {

int report_fd = -1;

// Reports the first paint of any widget of the window and ends the process.
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const char done = '1';
      if (write(report_fd, &done, 1) != 1) std::_Exit(3);
      std::_Exit(0);
    }
    return false;
  }
};

int Child(bool real, char** argv) {
  int argc = 1;
  FirstPaint watcher;
  if (real) {
    // As the program starts.
    vantoril::TApplication application(argc, argv);
    application.installEventFilter(&watcher);
    vantoril::TForm1 Form1;
    Form1.ShowMainWindow();  // restores the settings, then shows
    return vantoril::TApplication::exec();
  }
  QApplication application(argc, argv);
  application.installEventFilter(&watcher);
  const std::unique_ptr<QWidget> window = vantoril::bench::BareWindow();
  window->show();
  return QApplication::exec();
}

struct Launch {
  double ms = 0;
  long maxrss_kb = 0;
};

Launch Run(const char* self, bool real) {
  namespace process = vantoril::testing::process;
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = process::Spawn({.argv = {self, "--child", real ? "real" : "bare", std::to_string(fds[1])},
                                    .keep = {fds[1]},
                                    .out = STDOUT_FILENO,
                                    .err = STDERR_FILENO});
  close(fds[1]);
  char done = 0;
  const bool painted = read(fds[0], &done, 1) == 1;
  const auto painted_at = std::chrono::steady_clock::now();
  close(fds[0]);
  const std::optional<process::Ended> end = process::WaitForEnd(pid, std::chrono::seconds(60));
  if (!painted || !end || end->status != 0) {
    std::fprintf(stderr, "Startup: the %s window did not paint\n", real ? "real" : "bare");
    std::exit(2);
  }
  return {std::chrono::duration<double, std::milli>(painted_at - start).count(), end->peak_kb};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    report_fd = std::atoi(argv[3]);
    return Child(std::strcmp(argv[2], "real") == 0, argv);
  }
  const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::vector<double> real_ms, bare_ms, real_kb, bare_kb;
  Run(argv[0], true);  // warm the file cache
  Run(argv[0], false);
  for (int i = 0; i < launches; ++i) {
    const Launch real = Run(argv[0], true);
    const Launch bare = Run(argv[0], false);
    real_ms.push_back(real.ms);
    bare_ms.push_back(bare.ms);
    real_kb.push_back(static_cast<double>(real.maxrss_kb));
    bare_kb.push_back(static_cast<double>(bare.maxrss_kb));
  }
  const double time_ratio = Median(real_ms) / Median(bare_ms);
  const double memory_ratio = Median(real_kb) / Median(bare_kb);
  std::printf("median of %d launches each\n", launches);
  std::printf("%-6s %12s %14s\n", "window", "first paint", "peak memory");
  std::printf("%-6s %9.1f ms %11.0f KB\n", "real", Median(real_ms), Median(real_kb));
  std::printf("%-6s %9.1f ms %11.0f KB\n", "bare", Median(bare_ms), Median(bare_kb));
  std::printf("ratios: time %.2f, memory %.2f (goal at most 1.3 each: %s)\n", time_ratio, memory_ratio,
              time_ratio <= 1.3 && memory_ratio <= 1.3 ? "met" : "NOT met");
  return 0;
}
