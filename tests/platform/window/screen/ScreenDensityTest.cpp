// The density on Qt's offscreen platform at a scale factor of 2.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QWidget>

#include "platform/window/screen/ScreenDensity.h"
#include "tests/support/OffscreenApplication.h"

namespace vantoril {
namespace {

// Before the application object is made.
const bool kScaleFactorSet = qputenv("QT_SCALE_FACTOR", "2");

TEST(ScreenDensityTest, TheLayoutScaleAndTheDrawnDensityComeFromOneReading) {
  ASSERT_TRUE(kScaleFactorSet);
  // The layout is laid out in logical pixels, drawn with two device pixels
  // for each.
  EXPECT_EQ(LayoutScale(), 1.0);
  EXPECT_EQ(DrawnPixelsPerInch(), 192);
  const QWidget window;
  EXPECT_EQ(DevicePixelRatioOf(window), 2.0);
}

}  // namespace
}  // namespace vantoril
