// Long builds in the real window on the offscreen platform: the time to build
// and show a password of 100,000, 1,000,000 and 10,000,000 characters, as a
// ratio to one single replacement of the result text by the finished
// password plus its repaint, measured in the same run.
//
//   LongBuild [repetitions=3]
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/Unit1.h"

namespace {

// Counts the paints of one widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Settle(QWidget& form) {
  form.repaint();
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  vantoril::TForm1 form;
  PaintCounter counter;
  form.Edit1.installEventFilter(&counter);
  form.show();
  Settle(form);

  std::printf("%12s %12s %12s %8s\n", "length", "build ms", "setText ms", "ratio");
  bool all_met = true;
  for (const int length : {100'000, 1'000'000, 10'000'000}) {
    std::vector<double> builds, singles;
    for (int r = 0; r < repetitions; ++r) {
      form.ComboBox1.setEditText(QString::number(length));
      form.Edit1.clear();
      Settle(form);

      counter.paints = 0;
      QElapsedTimer timer;
      timer.start();
      form.Button1Click();  // ends after the finished password is shown
      builds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
      const QString password = form.Edit1.text();
      if (password.size() != length || counter.paints == 0) {
        std::fprintf(stderr, "LongBuild: the build did not show %d characters\n", length);
        return 2;
      }

      form.Edit1.clear();
      Settle(form);
      counter.paints = 0;
      timer.restart();
      form.Edit1.setText(password);
      QCoreApplication::processEvents();  // its repaint
      singles.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
      if (counter.paints == 0) {
        std::fprintf(stderr, "LongBuild: no repaint after setText\n");
        return 2;
      }
    }
    const double build = Median(builds), single = Median(singles), ratio = build / single;
    all_met = all_met && ratio <= 1.5;
    std::printf("%12d %12.1f %12.1f %8.2f\n", length, build, single, ratio);
  }
  std::printf("goal: ratio at most 1.5 at each length: %s\n", all_met ? "met" : "NOT met");
  return 0;
}
