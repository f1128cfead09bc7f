// The application title and the error box.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>

#include "platform/window/errors/ErrorBox.h"
#include "tests/support/OffscreenApplication.h"

namespace vantoril {
namespace {

// The folder goes first, then everything from the first dot on, so "/x/.hidden" leaves an empty
// title. The first letter keeps its case and the later ones become lower case, beyond ASCII too:
// "ÉLAN.app" gives "Élan".
TEST(ErrorBoxTest, ExecutableNameCutAtFirstDotLaterLettersLower) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/vantoril", "vantoril"}, {"/opt/PASSGEN.EXE", "Passgen"}, {"Vantoril.bin.old", "Vantoril"},
      {"/x/mY-tOOL", "my-tool"},         {"/x/ÉLAN.app", "Élan"},         {"/x/.hidden", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApplicationTitle(QString::fromUtf8(c.path)), QString::fromUtf8(c.title)) << c.path;
}

// The last character alone decides, by its code: "/" (0x2F) lies above "." (0x2E) and gets a full
// stop, while "-" (0x2D) and "." itself do not. An empty message has no last character and stays
// empty.
TEST(ErrorBoxTest, FullStopAddedAfterCharactersThatSortAfterIt) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Impossible d'écrire dans /home/a/vantoril.ini", "Impossible d'écrire dans /home/a/vantoril.ini."},
      {"Fini.", "Fini."},
      {"Vraiment !", "Vraiment !"},  // "!" sorts before "."
      {"moins -", "moins -"},        // so does "-"
      {"dossier /", "dossier /."},   // "/" sorts after it
      {"taille 1", "taille 1."},
      {"déjà é", "déjà é."},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

TEST(ErrorBoxTest, CriticalIconOkButtonTitleCaption) {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  // ShowErrorBox blocks until the box is closed, so the inspection has to be queued first; it then
  // runs from the box's own event loop. Without accept() the call below would not return.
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

}  // namespace
}  // namespace vantoril
