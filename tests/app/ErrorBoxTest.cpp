// The application title, the error box and the catch at event dispatch.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>
#include <vector>

#include "platform/window/ErrorBox.h"
#include "tests/app/OffscreenApplication.h"

namespace vantoril {
namespace {

// Checks how an error reaches the user, from the exception to the text and caption of the box. The
// title and message rules are tested as plain string functions, and then a real modal box is
// opened and inspected while it is up. The last tests replace the error reporter, so messages land
// in a vector and no box needs answering. Each of them puts the previous reporter back before its
// assertions, because the reporter is shared state.
TEST(ApplicationTitle, ExecutableNameCutAtFirstDotLaterLettersLower) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/vantoril", "vantoril"},
      {"/opt/PASSGEN.EXE", "Passgen"},
      {"Vantoril.bin.old", "Vantoril"},
      {"/x/mY-tOOL", "my-tool"},
      {"/x/ÉLAN.app", "Élan"},
      {"/x/.hidden", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApplicationTitle(QString::fromUtf8(c.path)), QString::fromUtf8(c.title)) << c.path;
}

TEST(Application, Version) {
  EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("3.8.0.0"));
}

// The rule compares the last character's code with that of the full stop, 0x2E. "/" is 0x2F, so a
// stop is added; "-" is 0x2D and "." is equal, so neither gets one. An empty message has no last
// character and stays empty.
TEST(ErrorBoxText, FullStopAddedAfterCharactersThatSortAfterIt) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Impossible d'écrire dans /home/a/vantoril.ini", "Impossible d'écrire dans /home/a/vantoril.ini."},
      {"Fini.", "Fini."},
      {"Vraiment !", "Vraiment !"},   // "!" sorts before "."
      {"moins -", "moins -"},         // so does "-"
      {"dossier /", "dossier /."},    // "/" sorts after it
      {"taille 1", "taille 1."},
      {"déjà é", "déjà é."},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

TEST(ErrorBox, CriticalIconOkButtonTitleCaption) {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  // Queued before the box opens, since ShowErrorBox returns after the box is closed. The timer
  // fires inside the box's own event loop, copies what is shown and accepts it; without that the
  // test would hang.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
    box->accept();
  });
  ShowErrorBox(QStringLiteral("Impossible d'écrire dans /x/vantoril.ini"));
  EXPECT_EQ(title, QStringLiteral("Errorboxtest"));  // this program, ErrorBoxTest
  EXPECT_EQ(text, QStringLiteral("Impossible d'écrire dans /x/vantoril.ini."));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// Throws from its handler for one kind of event and records the others.
class Thrower : public QObject {
 public:
  // Custom types start at QEvent::User, so these two cannot clash with Qt's built-in events.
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

TEST(EventDispatch, ErrorEscapingAHandlerIsReportedAndTheLoopGoesOn) {
  std::vector<QString> reported;
  // The lambda holds a reference to the local vector, so it must be uninstalled before this test
  // ends.
  const ErrorReporter previous = SetErrorReporter([&](const QString& m) { reported.push_back(m); });
  Thrower thrower;
  QCoreApplication::postEvent(&thrower, new QEvent(Thrower::kThrow));
  // Recording events alternate with throwing ones: a count of 2 shows that delivery continued
  // after each exception.
  QCoreApplication::postEvent(&thrower, new QEvent(Thrower::kRecord));
  QCoreApplication::postEvent(&thrower, new QEvent(Thrower::kThrow));
  QCoreApplication::postEvent(&thrower, new QEvent(Thrower::kRecord));
  // Delivers the four queued events here and now, in posting order, without running an event loop.
  QCoreApplication::sendPostedEvents(&thrower);
  SetErrorReporter(previous);
  EXPECT_EQ(thrower.recorded, 2);
  EXPECT_EQ(reported, (std::vector<QString>(2, QStringLiteral("Le gestionnaire a échoué"))));
}

TEST(RunHandler, ReportsAnyExceptionAndReturns) {
  std::vector<QString> reported;
  const ErrorReporter previous = SetErrorReporter([&](const QString& m) { reported.push_back(m); });
  RunHandler([] { throw std::runtime_error("première"); });
  // An int carries no message text, so the check below asks just for a non-empty report.
  RunHandler([] { throw 42; });
  bool ran = false;
  // A handler that returns normally adds no report, which keeps the expected count at 2.
  RunHandler([&] { ran = true; });
  SetErrorReporter(previous);
  EXPECT_TRUE(ran);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0], QStringLiteral("première"));
  EXPECT_FALSE(reported[1].isEmpty());
}

}  // namespace
}  // namespace vantoril
