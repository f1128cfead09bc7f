// The display lost: one French line on standard error, then the settings'
// own lines, and nothing of what Qt and the X library write in English as
// the program ends. The end lasts for the rest of the process, so this test
// is a program of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QWidget>
#include <QtGlobal>
#include <cstdio>
#include <string>

#include "platform/window/errors/ErrorBox.h"
#include "platform/window/session/DisplayWatch.h"
#include "tests/support/Files.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/TempFolder.h"

namespace vantoril {
namespace {

// Qt's messages go to standard error here, not to the system's journal.
const bool kMessagesOnStandardError = qputenv("QT_FORCE_STDERR_LOGGING", "1");

TEST(DisplayLostTest, OneFrenchLineAndTheStoresLinesThenNothingInEnglish) {
  ASSERT_TRUE(kMessagesOnStandardError);
  const testing::TempFolder folder;
  const std::string written = folder / "stderr.txt";
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int file = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, STDERR_FILENO);
  close(file);

  QWidget window;
  int lost = 0;
  {
    DisplayWatch watch(
        window, [] {},
        [&] {
          ++lost;
          BeginEnding();
          // The store fails, and Qt complains of the broken connection.
          WriteErrorLine(QStringLiteral("Impossible d'écrire dans /x/vantoril.ini"));
          qWarning("Ignoring window icon: Size 16384 exceeds maximum xcb request length 0.");
        });
    qWarning("before the end");
    qWarning("The X11 connection broke: I/O error (code 1)");
    // What Qt and the X library write as they end the program.
    qWarning("Ignoring window icon: Size 16384 exceeds maximum xcb request length 0.");
    std::fprintf(stderr, "XIO:  fatal IO error 11 (Resource temporarily unavailable) on X server \":1\"\n");
    std::fflush(stderr);
    qWarning("The X11 connection broke (error 1). Did the X11 server die?");
  }

  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  EXPECT_EQ(lost, 1);
  std::string text = testing::ReadBytes(written);
  text.erase(0, text.find("vantoril : "));
  EXPECT_EQ(text,
            "vantoril : la connexion à l'affichage graphique est rompue ; Vantoril s'arrête.\n"
            "vantoril : Impossible d'écrire dans /x/vantoril.ini.\n");
  EXPECT_NE(testing::ReadBytes(written).find("before the end"), std::string::npos) << "Qt's messages go elsewhere";
}

}  // namespace
}  // namespace vantoril
