// Long passwords in the real window on the offscreen platform, each figure
// against its yardstick measured in the same run:
//   1. Generate, from the press to the finished password painted, against
//      the password builder alone making the same number of characters, at
//      100,000, 1,000,000, 10,000,000 and 16,777,216 characters and at the
//      longest length the window accepts; goals: at most the builder's time
//      plus two frames (33 ms) at every length, plus 8 ms at 16,777,216.
//   2. A repaint of the result box holding 16,777,216 characters against the
//      same box holding 8; goal: ratio at most 2.
//   3. The longest gap between two passes of the event loop during a
//      Generate of 16,777,216 characters (and of the longest length); goal:
//      at most a frame (16 ms). With it, the paints of the result box during the
//      build: each shows more of the password than the one before, its end
//      in view; goal: at least one a frame (16.7 ms) of the build.
//   4. Select-all + copy of 16,777,216 characters with the keys, to the
//      clipboard, and to the bytes a pasting program receives; goal: at
//      most 1 s.
// And, for information, the time of the first Generate after start, which
// measures the result box's font.
//
//   LongBuild [repetitions=5]
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/GenerateAdapter.h"
#include "app/Unit1.h"
#include "generator/PasswordBuilder.h"
#include "platform/memory/LargePages.h"

namespace {

using vantoril::TForm1;

// Counts the paints of the result box, and those that showed a part of the
// password growing (more than the paint before, less than the whole, the
// cursor at its end).
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(const vantoril::TEdit& box) : box_(box) {}
  int paints = 0;
  int growing = 0;
  std::size_t whole = 0;  // the length being built
  std::size_t last = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    ++paints;
    const std::size_t shown = box_.Text().size();
    if (shown > last && shown < whole && box_.cursorPosition() == static_cast<int>(shown)) ++growing;
    last = shown;
    return false;
  }

 private:
  const vantoril::TEdit& box_;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

void Settle(QWidget& form) {
  form.repaint();
  QCoreApplication::processEvents();
}

constexpr int kLongest = static_cast<int>(TForm1::kMaxPasswordLength);

// The length box set to `length`, the result box empty, everything painted.
void Prepare(TForm1& form, int length) {
  form.ComboBox1.setEditText(QString::number(length));
  form.Edit1.clear();
  Settle(form);
}

// The builder alone, as the Generate command runs it in the window: one
// buffer of the whole length, in large pages where the system gives them,
// the first character, then the rest in the window's steps.
double BuilderMs(int length) {
  vantoril::RandomSource source;
  source.SetState(12345);
  QElapsedTimer timer;
  timer.start();
  std::string built;
  built.reserve(static_cast<std::size_t>(length));
  vantoril::LargePages().WillFillInOrder(built.data(), built.capacity());
  vantoril::AppendPasswordCharacters(source, vantoril::PasswordMode::pmLettersDigitsAndSymbols, true, 1, built);
  while (built.size() < static_cast<std::size_t>(length))
    vantoril::AppendPasswordCharacters(
        source, vantoril::PasswordMode::pmLettersDigitsAndSymbols, false,
        std::min(vantoril::GenerateAdapter::kStep, static_cast<std::size_t>(length) - built.size()), built);
  const double ms = Ms(timer);
  if (built.size() != static_cast<std::size_t>(length)) std::exit(2);
  return ms;
}

// From the press to the finished password painted.
double GenerateMs(TForm1& form, PaintCounter& counter, int length) {
  Prepare(form, length);
  counter.paints = 0;
  QElapsedTimer timer;
  timer.start();
  form.Button1Click();
  QCoreApplication::processEvents();  // the paint of the finished password
  const double ms = Ms(timer);
  if (form.Edit1.Text().size() != static_cast<std::size_t>(length) || counter.paints == 0) {
    std::fprintf(stderr, "LongBuild: the build did not show %d characters\n", length);
    std::exit(2);
  }
  return ms;
}

struct Gaps {
  double longest_ms;
  double build_ms;
  int growing_paints;
};

// The longest time between two passes of the event loop, from the press
// (made from the event loop) to the pass that paints the finished password,
// and the paints of the growing password meanwhile.
Gaps LongestGap(TForm1& form, PaintCounter& counter, int length) {
  Prepare(form, length);
  counter.growing = 0;
  counter.last = 0;
  counter.whole = static_cast<std::size_t>(length);
  std::vector<qint64> passes;
  QElapsedTimer clock;
  clock.start();
  QTimer every_pass;  // a zero timer fires once a pass
  every_pass.setInterval(0);
  QObject::connect(&every_pass, &QTimer::timeout, [&] { passes.push_back(clock.nsecsElapsed()); });
  bool done = false;
  QTimer::singleShot(0, [&] {
    passes.push_back(clock.nsecsElapsed());
    form.Button1Click();
    done = true;
  });
  every_pass.start();
  while (!done) QCoreApplication::processEvents();
  QCoreApplication::processEvents();  // the paint of the finished password, and a pass after it
  QCoreApplication::processEvents();
  every_pass.stop();
  if (form.Edit1.Text().size() != static_cast<std::size_t>(length)) std::exit(2);
  qint64 longest = 0;
  for (std::size_t i = 1; i < passes.size(); ++i) longest = std::max(longest, passes[i] - passes[i - 1]);
  return {static_cast<double>(longest) / 1e6, static_cast<double>(passes.back() - passes.front()) / 1e6,
          counter.growing};
}

double RepaintMs(TForm1& form, int repetitions) {
  std::vector<double> times;
  for (int r = 0; r < repetitions; ++r) {
    QElapsedTimer timer;
    timer.start();
    form.Edit1.repaint();
    times.push_back(Ms(timer));
  }
  return Median(times);
}

// 0. The first Generate, which measures the result box's font (once a
// process).
void FirstGenerate(TForm1& form) {
  form.ComboBox1.setEditText("8");
  QElapsedTimer first;
  first.start();
  form.Button1Click();
  QCoreApplication::processEvents();
  std::printf("0. The first Generate after start, 8 characters, painted: %.1f ms\n", Ms(first));
  Settle(form);
}

// Makes the memory the long cases will use present before they are timed:
// in a virtual machine, the first touch of memory the guest has never used
// also waits for the host to back it, which on this machine took a 268 MB
// build from about 230 ms to 600 ms, in whichever of the two runs happened
// to get such memory. Four passwords' worth (the box's, the builder's, the
// next Generate's and a spare), in large pages, written once and given back.
void WarmMemory() {
  std::string warm;
  warm.reserve(4 * static_cast<std::size_t>(kLongest));
  vantoril::LargePages().WillFillInOrder(warm.data(), warm.capacity());
  warm.resize(warm.capacity(), 'x');
}

// 1. Generate to the finished password painted, against the builder alone;
// whether the goal is met.
bool GenerateAgainstBuilder(TForm1& form, PaintCounter& counter, int repetitions) {
  bool all_met = true;
  std::printf("1. Generate to the finished password painted, against the builder alone (medians of %d)\n", repetitions);
  std::printf("%12s %12s %12s %12s\n", "length", "Generate ms", "builder ms", "extra ms");
  for (const int length : {100'000, 1'000'000, 10'000'000, 16'777'216, kLongest}) {
    std::vector<double> generates, builders;
    for (int r = 0; r < repetitions; ++r) {
      builders.push_back(BuilderMs(length));
      generates.push_back(GenerateMs(form, counter, length));
    }
    const double generate = Median(generates), builder = Median(builders), extra = generate - builder;
    all_met = all_met && extra <= (length == 16'777'216 ? 8.0 : 33.0);
    std::printf("%12d %12.1f %12.1f %12.1f\n", length, generate, builder, extra);
  }
  return all_met;
}

// 2. Repaints of the result box holding a long and a short password.
bool Repaints(TForm1& form) {
  bool all_met = true;
  std::printf("2. Repaint of the result box (median of 200)\n");
  form.ComboBox1.setEditText("16777216");
  form.Button1Click();
  Settle(form);
  const double long_end = RepaintMs(form, 200);
  form.Edit1.setCursorPosition(8'000'000);
  Settle(form);
  const double long_middle = RepaintMs(form, 200);
  form.ComboBox1.setEditText("8");
  form.Button1Click();
  Settle(form);
  const double short_box = RepaintMs(form, 200);
  const double ratio = std::max(long_end, long_middle) / short_box;
  all_met = all_met && ratio <= 2.0;
  std::printf(
      "  16,777,216 characters: %.3f ms at the end, %.3f ms in the middle; 8 characters: %.3f ms; "
      "ratio %.2f\n",
      long_end, long_middle, short_box, ratio);
  return all_met;
}

// 3. The longest gaps between two passes of the event loop during a
// Generate, and the paints of the growing password.
bool EventLoopGaps(TForm1& form, PaintCounter& counter, int repetitions) {
  bool all_met = true;
  const int runs = std::min(repetitions, 3);
  std::printf("3. Longest gap between two event-loop passes during a Generate (largest of %d)\n", runs);
  for (const int length : {16'777'216, kLongest}) {
    double gap = 0, fewest_per_frame = 1e9;
    int growing = 0;
    double build = 0;
    for (int r = 0; r < runs; ++r) {
      const Gaps run = LongestGap(form, counter, length);
      gap = std::max(gap, run.longest_ms);
      const double per_frame = run.growing_paints / (run.build_ms / (1000.0 / 60));
      if (per_frame < fewest_per_frame) {
        fewest_per_frame = per_frame;
        growing = run.growing_paints;
        build = run.build_ms;
      }
    }
    all_met = all_met && gap <= 16.0;
    if (length == kLongest) all_met = all_met && fewest_per_frame >= 1.0;
    std::printf("  %d characters: %.1f ms; %d paints of the growing password in %.0f ms (%.2f a frame)\n", length, gap,
                growing, build, fewest_per_frame);
  }
  return all_met;
}

// 4. Select-all and copy of 16,777,216 characters.
bool SelectAllAndCopy(TForm1& form, int repetitions) {
  bool all_met = true;
  std::printf("4. Select-all + copy of 16,777,216 characters (medians of %d)\n", repetitions);
  std::vector<double> copies, pastes;
  QClipboard* clipboard = QGuiApplication::clipboard();
  form.ComboBox1.setEditText("16777216");
  form.Button1Click();
  Settle(form);
  form.Edit1.setFocus();
  for (int r = 0; r < repetitions; ++r) {
    clipboard->clear();
    form.Edit1.setCursorPosition(0);
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(&form.Edit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&form.Edit1, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::processEvents();
    copies.push_back(Ms(timer));
    const QByteArray pasted = clipboard->mimeData()->data(QStringLiteral("text/plain;charset=utf-8"));
    pastes.push_back(Ms(timer));
    if (pasted.size() != 16'777'216) std::exit(2);
  }
  const double copy = Median(copies), paste = Median(pastes);
  all_met = all_met && paste <= 1000.0;
  std::printf("  to the clipboard %.2f ms; to the pasted bytes %.1f ms\n", copy, paste);
  return all_met;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  TForm1 form;
  PaintCounter counter(form.Edit1);
  form.Edit1.installEventFilter(&counter);
  form.show();
  Settle(form);
  FirstGenerate(form);
  WarmMemory();
  bool all_met = GenerateAgainstBuilder(form, counter, repetitions);
  all_met = Repaints(form) && all_met;
  all_met = EventLoopGaps(form, counter, repetitions) && all_met;
  all_met = SelectAllAndCopy(form, repetitions) && all_met;
  std::printf(
      "goals (33 ms over the builder, 8 ms at 16,777,216 characters, repaint ratio 2, gaps 16 ms, "
      "copy 1 s): %s\n",
      all_met ? "met" : "NOT met");
  return 0;
}
