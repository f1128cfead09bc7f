// The settings storage on the real main window (offscreen): the placement of
// a Qt window, the maximised state of a fixed-size window, the control values
// through the window's own controls, and what is stored and reported when.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSessionManager>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "platform/window/errors/ErrorBox.h"
#include "platform/window/errors/ErrorReport.h"
#include "tests/support/Files.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/WindowFixture.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

using SettingsWindowTest = testing::WindowFixture;

TEST_F(SettingsWindowTest, StoredControlValuesReachTheControlsAndComeBackAtClose) {
  const struct {
    const char* text;
    const char* index;
    QString shown_text;
    int shown_index;
    const char* stored_text;
    const char* stored_index;
  } cases[] = {
      {" 12 ", "7", "12", 3, " 12", "3"},  // the blank after "=" stays where it was
      {"abc", "-5", "abc", -1, "abc", "-1"},
      {"\xe9"
       "a",
       "x", QStringLiteral("éa"), 0,
       "\xe9"
       "a",
       "0"},  // the file holds code page 1252
      {"", " 1 ", "", 1, "", " 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Write(std::string("[TForm1]\r\nFormVersion=0\r\nShowCmd=1\r\nComboBox1_Text=") + c.text +
          "\r\nRadioGroup1_ItemIndex=" + c.index + "\r\n");
    {
      TForm1 form(clock_, ini_.string());
      form.ShowMainWindow();
      EXPECT_EQ(form.ComboBox1.currentText(), c.shown_text);
      EXPECT_EQ(form.RadioGroup1.ItemIndex(), c.shown_index);
      // Shown again (brought back from minimised): nothing is restored again.
      form.ComboBox1.setEditText(QStringLiteral("9"));
      form.hide();
      form.ShowMainWindow();
      EXPECT_EQ(form.ComboBox1.currentText(), QStringLiteral("9"));
      form.ComboBox1.setEditText(c.shown_text);
      EXPECT_TRUE(form.close());
    }
    const std::string file = testing::ReadBytes(ini_);
    EXPECT_NE(file.find(std::string("ComboBox1_Text=") + c.stored_text + "\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find(std::string("RadioGroup1_ItemIndex=") + c.stored_index + "\r\n"), std::string::npos) << file;
    // Stored by the close; the destruction found nothing left to do.
    EXPECT_NE(file.find("Visible=0\r\n"), std::string::npos) << file;
  }
  EXPECT_TRUE(reported_.messages.empty());
}

TEST_F(SettingsWindowTest, WindowNeverShownStoresNothingAndShownStoresAtDestruction) {
  {
    TForm1 form(clock_, ini_.string());
    form.close();
  }
  EXPECT_FALSE(fs::exists(ini_));
  {
    TForm1 form(clock_, ini_.string());
    form.ShowMainWindow();
    form.hide();
  }
  EXPECT_NE(testing::ReadBytes(ini_).find("Visible=1\r\n"), std::string::npos) << testing::ReadBytes(ini_);
}

TEST_F(SettingsWindowTest, UnwritableFileReportedAtCloseAndAgainAtDestructionFileUnchanged) {
  const std::string content = "[TForm1]\r\nFormVersion=0\r\nShowCmd=1\r\nComboBox1_Text=5\r\n";
  Write(content);
  ASSERT_EQ(chmod(ini_.c_str(), 0444), 0);
  const std::string message = "Impossible d'écrire dans " + ini_.string() + " : le fichier est en lecture seule";
  {
    TForm1 form(clock_, ini_.string());
    form.ShowMainWindow();
    EXPECT_TRUE(form.close()) << "the close goes on";
    EXPECT_EQ(reported_.messages, std::vector<std::string>{message});
  }
  EXPECT_EQ(reported_.messages, (std::vector<std::string>{message, message}));
  EXPECT_EQ(testing::ReadBytes(ini_), content);
  EXPECT_EQ(ErrorBoxText(QString::fromStdString(message)).toStdString(), message + ".");
}

TEST_F(SettingsWindowTest, MaximisedWindowCanGrowAndIsFixedAgainWhenNormal) {
  Write("[TForm1]\r\nShowCmd=3\r\n");
  TForm1 form(clock_, ini_.string());
  const QSize fixed = form.size();
  form.ShowMainWindow();
  EXPECT_TRUE(form.isMaximized());
  EXPECT_EQ(form.minimumSize(), fixed);
  EXPECT_EQ(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  form.setWindowState(Qt::WindowNoState);
  EXPECT_EQ(form.minimumSize(), fixed);
  EXPECT_EQ(form.maximumSize(), fixed);
  EXPECT_EQ(form.size(), fixed);
  form.close();
}

// The desktop's query before a log-off reaches the window through
// QGuiApplication::commitDataRequest: it stores without closing, and when the
// log-off does not happen a later close stores again.
TEST_F(SettingsWindowTest, LogOffQueryStoresWithoutClosingAndALaterCloseStoresAgain) {
  auto* manager = qGuiApp->findChild<QSessionManager*>();
  ASSERT_NE(manager, nullptr) << "the application has no session manager";
  TForm1 form(clock_, ini_.string());
  form.ShowMainWindow();
  form.ComboBox1.setEditText(QStringLiteral("13"));
  form.RadioGroup1.SetItemIndex(1);
  emit qGuiApp->commitDataRequest(*manager);
  std::string file = testing::ReadBytes(ini_);
  EXPECT_NE(file.find("ComboBox1_Text=13\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("RadioGroup1_ItemIndex=1\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("Visible=0\r\n"), std::string::npos) << file;
  EXPECT_TRUE(form.isVisible()) << "the query does not close the window";
  EXPECT_TRUE(form.FormStorage1.StoreDone());

  // The log-off was cancelled; the user goes on and closes later.
  form.ComboBox1.setEditText(QStringLiteral("6"));
  EXPECT_TRUE(form.close());
  file = testing::ReadBytes(ini_);
  EXPECT_NE(file.find("ComboBox1_Text=6\r\n"), std::string::npos) << file;
  EXPECT_TRUE(reported_.messages.empty());
}

}  // namespace
}  // namespace vantoril
