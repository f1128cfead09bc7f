// The display gone: the settings are stored at once. The program is ending
// from then on for the rest of the process, so this test is a program of its
// own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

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

using DisplayGoneTest = testing::WindowFixture;

// The display gone, the settings are stored as at the window's destruction
// ("Visible" 1) with what the controls hold now, even after an earlier store
// (a log-off query, say); a failure is written, not shown.
TEST_F(DisplayGoneTest, StoresTheLastValuesEvenAfterAnEarlierStoreAndWritesAFailure) {
  {
    TForm1 form(clock_, ini_.string());
    form.ShowMainWindow();
    form.ComboBox1.setEditText(QStringLiteral("12"));
    form.FormStorage1.OnCloseQuery();
    ASSERT_NE(testing::ReadBytes(ini_).find("ComboBox1_Text=12\r\n"), std::string::npos) << testing::ReadBytes(ini_);
    form.ComboBox1.setEditText(QStringLiteral("15"));
    form.RadioGroup1.SetItemIndex(0);
    form.DisplayGone();
    const std::string file = testing::ReadBytes(ini_);
    EXPECT_NE(file.find("ComboBox1_Text=15\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("RadioGroup1_ItemIndex=0\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("Visible=1\r\n"), std::string::npos) << file;
    EXPECT_TRUE(Ending());
  }
  ASSERT_EQ(chmod(ini_.c_str(), 0444), 0);
  const std::string content = testing::ReadBytes(ini_);
  {
    TForm1 form(clock_, ini_.string());
    form.ShowMainWindow();
    form.ComboBox1.setEditText(QStringLiteral("16"));
    ::testing::internal::CaptureStderr();
    form.DisplayGone();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vantoril : Impossible d'écrire dans " + ini_.string() + " : le fichier est en lecture seule.\n");
    // The destruction finds nothing stored and writes its own failure too.
    ::testing::internal::CaptureStderr();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "vantoril : Impossible d'écrire dans " + ini_.string() + " : le fichier est en lecture seule.\n");
  EXPECT_EQ(testing::ReadBytes(ini_), content);
  EXPECT_TRUE(reported_.messages.empty()) << "no box once the program is ending";
}

}  // namespace
}  // namespace vantoril
