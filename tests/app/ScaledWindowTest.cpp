// The window at a scale factor of 2, as on a high-density screen. Qt reads
// the factor once, as the application starts, so these tests are a program
// of their own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Unit1.h"
#include "platform/window/errors/ErrorReport.h"
#include "tests/app/GroupBoxCaption.h"
#include "tests/support/Files.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/WindowFixture.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

// Set before the application object is created (in the test environment's
// set-up, after every static initialisation).
const bool kScaleFactorSet = qputenv("QT_SCALE_FACTOR", "2");

std::string EntryValue(const std::string& file, const std::string& key) {
  const std::size_t at = file.find("\r\n" + key + "=");
  if (at == std::string::npos) return "<missing>";
  const std::size_t start = at + key.size() + 3;
  return file.substr(start, file.find("\r\n", start) - start);
}

class ScaledWindowTest : public testing::WindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kScaleFactorSet);
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
  }
};

// The layout is drawn at 96 logical pixels per inch, two device pixels each:
// 192 pixels per inch. A position stored at another density is ignored.
TEST_F(ScaledWindowTest, PixelsPerInchIsTheDensityTheLayoutIsDrawnAt) {
  const struct {
    const char* stored_density;
    bool position_used;
  } cases[] = {{"192", true}, {"96", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_density);
    Write(std::string("[TForm1]\r\nFormVersion=0\r\nShowCmd=1\r\nPixelsPerInch=") + c.stored_density +
          "\r\nNormPos=200,120,868,696\r\n");
    {
      TForm1 form(clock_, ini_.string());
      form.ShowMainWindow();
      EXPECT_EQ(form.size(), QSize(334, 288)) << "logical pixels";
      EXPECT_TRUE(form.close());
    }
    const std::string file = testing::ReadBytes(ini_);
    EXPECT_EQ(EntryValue(file, "PixelsPerInch"), "192") << file;
    // Where the window stood at the close (this platform adds its frame
    // only once the window is shown, a device pixel or two).
    int left = 0, top = 0;
    ASSERT_EQ(std::sscanf(EntryValue(file, "NormPos").c_str(), "%d,%d", &left, &top), 2) << file;
    EXPECT_EQ(std::abs(left - 200) <= 4 && std::abs(top - 120) <= 4, c.position_used) << file;
  }
  EXPECT_TRUE(reported_.messages.empty());
}

TEST_F(ScaledWindowTest, GroupBoxCaptionsStandOnTheFrameTopLine) {
  TForm1 form(clock_);
  form.show();
  for (QGroupBox* box : {static_cast<QGroupBox*>(&form.GroupBox1), static_cast<QGroupBox*>(&form.RadioGroup1)}) {
    SCOPED_TRACE(box->objectName().toStdString());
    const testing::CaptionPlace place = testing::FindCaption(*box);
    ASSERT_EQ(place.ratio, 2.0);
    ASSERT_GE(place.line, 0) << "no frame line";
    ASSERT_FALSE(place.text.isEmpty()) << "no caption";
    EXPECT_LT(place.text.top(), place.line) << place;
    EXPECT_GT(place.text.bottom(), place.line) << place;
    EXPECT_GE(place.text.left() - place.frame_left, 2 * 5) << place;
    EXPECT_LE(place.text.left() - place.frame_left, 2 * 16) << place;
    EXPECT_TRUE(place.line_broken_before_text) << place;
    EXPECT_TRUE(place.line_left_of_text) << place;
  }
  form.close();
}

}  // namespace
}  // namespace vantoril
