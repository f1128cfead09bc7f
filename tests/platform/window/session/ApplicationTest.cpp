// The application object: its version, and the catch at event dispatch.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/window/session/Application.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/ProgramErrors.h"

namespace vantoril {
namespace {

// The program file's version, as project(VERSION) in CMakeLists.txt gives it.
TEST(ApplicationTest, VersionIsTheProgramFilesVersion) {
  EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("3.8.0.0"));
}

// Throws from its handler for one kind of event and records the others.
class Thrower : public QObject {
 public:
  static inline const QEvent::Type kThrow = static_cast<QEvent::Type>(QEvent::User + 1);
  static inline const QEvent::Type kRecord = static_cast<QEvent::Type>(QEvent::User + 2);
  int recorded = 0;
  bool event(QEvent* e) override {
    if (e->type() == kThrow) throw std::runtime_error("Le gestionnaire a échoué");
    if (e->type() == kRecord) {
      ++recorded;
      return true;
    }
    return QObject::event(e);
  }
};

TEST(ApplicationTest, ErrorEscapingAHandlerIsReportedAndTheLoopGoesOn) {
  testing::ProgramErrors reported;
  Thrower thrower;
  QCoreApplication::postEvent(&thrower, new QEvent(Thrower::kThrow));
  QCoreApplication::postEvent(&thrower, new QEvent(Thrower::kRecord));
  QCoreApplication::postEvent(&thrower, new QEvent(Thrower::kThrow));
  QCoreApplication::postEvent(&thrower, new QEvent(Thrower::kRecord));
  QCoreApplication::sendPostedEvents(&thrower);
  EXPECT_EQ(thrower.recorded, 2);
  EXPECT_EQ(reported.messages, (std::vector<std::string>(2, "Le gestionnaire a échoué")));
}

}  // namespace
}  // namespace vantoril
