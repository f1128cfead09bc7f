// The placement of a Qt window, as the settings storage sees it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/window/storage/QtStorageWindow.h"
#include "tests/support/OffscreenApplication.h"

namespace vantoril {
namespace {

TEST(QtStorageWindowTest, PlacementRoundTripOnAQtWindowAndWhollyOffScreenComesBack) {
  QWidget window;
  window.setFixedSize(300, 200);
  QtStorageWindow storage(window);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Hidden, no frame is known and the dialog frame is the fallback of 3
  // pixels; shown, this platform draws a frame of 2 pixels as a window
  // manager would.
  const struct {
    bool visible;
    std::int32_t dialog_frame;
  } states[] = {{false, 3}, {true, 2}};
  for (const auto& [visible, dialog_frame_expected] : states) {
    window.setVisible(visible);
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const int width = 300 + frame.left() + frame.right();
    const int height = 200 + frame.top() + frame.bottom();
    EXPECT_EQ(storage.Width(), width);
    EXPECT_EQ(storage.Height(), height);
    const struct {
      int left, top;
      int expected_left, expected_top;
    } cases[] = {
        {100, 120, 100, 120},
        {-50, 10, -50, 10},  // partly off: left alone
        {screen.width() - 10, screen.height() - 10, screen.width() - 10, screen.height() - 10},
        {screen.width() + 500, 40, screen.width() - width, 40},  // wholly off: brought back
        {-1000, -900, 0, 0},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.left << "," << c.top << (visible ? " shown" : " hidden"));
      Placement p;
      p.flags = 5;
      p.min_position = {7, 8};
      p.max_position = {-3, -4};
      p.normal = {c.left, c.top, c.left + 999, c.top + 999};  // a fixed window keeps its size
      storage.SetPlacement(p);
      const Placement got = storage.GetPlacement();
      EXPECT_EQ(got.flags, 5);
      EXPECT_EQ(got.show_cmd, 1);
      EXPECT_EQ(got.min_position.x, 7);
      EXPECT_EQ(got.min_position.y, 8);
      EXPECT_EQ(got.max_position.x, -3);
      EXPECT_EQ(got.max_position.y, -4);
      EXPECT_EQ(got.normal.left, c.expected_left);
      EXPECT_EQ(got.normal.top, c.expected_top);
      EXPECT_EQ(got.normal.right, c.expected_left + width);
      EXPECT_EQ(got.normal.bottom, c.expected_top + height);
      EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(c.expected_left, c.expected_top));
    }
    const ScreenSize dialog_frame = storage.DialogFrameSize();
    EXPECT_EQ(dialog_frame.width, dialog_frame_expected);
    EXPECT_EQ(dialog_frame.height, dialog_frame_expected);
  }
}

}  // namespace
}  // namespace vantoril
