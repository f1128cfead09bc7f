// The program ending: on a termination signal the error box that is open is
// dismissed, and later errors are written on standard error instead of
// shown. Ending lasts for the rest of the process, so this test is a program
// of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <string>
#include <vector>

#include "platform/window/errors/ErrorBox.h"
#include "platform/window/errors/ErrorReport.h"
#include "platform/window/session/TerminationSignals.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/ProgramErrors.h"

namespace vantoril {
namespace {

TEST(EndingTest, SignalDismissesTheOpenErrorBoxAndLaterErrorsGoToStandardError) {
  int received = 0;
  TerminationSignals termination([&](int signal_number) {
    received = signal_number;
    BeginEnding();
  });
  ASSERT_FALSE(Ending());
  // Should the box stay, it is closed after a while so that the test ends.
  bool still_open = false;
  QTimer::singleShot(10000, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      still_open = true;
      box->done(QMessageBox::Ok);
    }
  });
  bool box_shown = false;
  QTimer::singleShot(0, [&] {
    box_shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    ::raise(SIGHUP);
  });
  ShowErrorBox(QStringLiteral("Impossible d'écrire dans /x/vantoril.ini"));  // returns once dismissed
  EXPECT_TRUE(box_shown);
  EXPECT_FALSE(still_open) << "the signal did not dismiss the box";
  EXPECT_EQ(received, SIGHUP);
  EXPECT_TRUE(Ending());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // From now on no box: a box that opened all the same is recorded and closed.
  bool later_box = false;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      later_box = true;
      box->done(QMessageBox::Ok);
    }
  });
  guard.start(0);
  std::string written;
  {
    testing::ProgramErrors recorded;
    ::testing::internal::CaptureStderr();
    ReportError(QStringLiteral("Impossible d'écrire dans /x/vantoril.ini"));
    ShowErrorBox(QStringLiteral("Vraiment !"));
    written = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(recorded.messages.empty()) << "written, not reported";
  }
  EXPECT_FALSE(later_box);
  EXPECT_EQ(written, "vantoril : Impossible d'écrire dans /x/vantoril.ini.\nvantoril : Vraiment !\n");
}

}  // namespace
}  // namespace vantoril
