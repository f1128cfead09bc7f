#include "platform/window/QtStorageWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/window/FrameExtents.h"
#include "platform/window/PlaceKnown.h"

namespace vantoril {

namespace {

constexpr Qt::WindowStates kNotNormal = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// Logical pixels (Qt's) to device pixels (the screen's own), and back, at a
// device pixel ratio.
std::int32_t ToDevicePixels(int logical, double device_pixel_ratio) {
  return static_cast<std::int32_t>(std::lround(logical * device_pixel_ratio));
}

int ToLogicalPixels(std::int32_t device, double device_pixel_ratio) {
  return static_cast<int>(std::lround(device / device_pixel_ratio));
}

}  // namespace

QtStorageWindow::QtStorageWindow(QWidget& window) : window_(window) {
  // The density the layout is drawn at, read once for the whole run: the
  // screen's logical pixels per inch times the device pixels Qt draws for
  // each logical one (192 at a scale factor of 2), so that a position stored
  // at another density is not taken for one of this screen.
  const QScreen* screen = QGuiApplication::primaryScreen();
  pixels_per_inch_ =
      screen ? static_cast<std::int32_t>(std::lround(screen->logicalDotsPerInch() * screen->devicePixelRatio())) : 96;
}

double QtStorageWindow::DevicePixelRatio() const {
  const double ratio = window_.devicePixelRatioF();
  return ratio > 0 ? ratio : 1.0;
}

void QtStorageWindow::Detach() { detached_ = true; }

QMargins QtStorageWindow::FrameMargins() {
  if (detached_) return frame_margins_.value_or(QMargins());
  // Qt knows the frame once the window manager has framed the window; in the
  // maximised state the frame is another one, so only the normal state counts.
  if (window_.isVisible() && !(window_.windowState() & kNotNormal)) {
    const QRect frame = window_.frameGeometry();
    const QRect client = window_.geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    if (!margins.isNull()) frame_margins_ = margins;
  }
  if (!frame_margins_) frame_margins_ = RequestFrameExtents(window_).value_or(QMargins());
  return *frame_margins_;
}

QRect QtStorageWindow::FrameRect() { return window_.geometry().marginsAdded(FrameMargins()); }

void QtStorageWindow::MoveFrameTo(QPoint frame_top_left) {
  // The client area is placed, not the frame: before the window is mapped Qt
  // does not know the frame and would put the client area at a frame position.
  const QMargins margins = FrameMargins();
  window_.setGeometry(QRect(frame_top_left + QPoint(margins.left(), margins.top()), window_.size()));
}

Placement QtStorageWindow::GetPlacement() {
  Placement placement;
  placement.flags = flags_;
  placement.min_position = min_position_;
  placement.max_position = max_position_;
  const Qt::WindowStates state = window_.windowState();
  placement.show_cmd = (state & Qt::WindowMinimized) ? 2 : (state & Qt::WindowMaximized) ? 3 : 1;
  // The normal rectangle is the frame in the restored state.
  QRect client = window_.geometry();
  if ((state & kNotNormal) && window_.normalGeometry().isValid()) client = window_.normalGeometry();
  const QRect frame = client.marginsAdded(FrameMargins());
  const double ratio = DevicePixelRatio();
  placement.normal.left = ToDevicePixels(frame.left(), ratio);
  placement.normal.top = ToDevicePixels(frame.top(), ratio);
  placement.normal.right = ToDevicePixels(frame.left() + frame.width(), ratio);
  placement.normal.bottom = ToDevicePixels(frame.top() + frame.height(), ratio);
  return placement;
}

void QtStorageWindow::SetPlacement(const Placement& placement) {
  flags_ = placement.flags;
  min_position_ = placement.min_position;
  max_position_ = placement.max_position;
  // A maximised or minimised window keeps its place; its normal rectangle is
  // the one it already has.
  if (window_.windowState() & kNotNormal) return;

  const double ratio = DevicePixelRatio();
  QPoint target(ToLogicalPixels(placement.normal.left, ratio), ToLogicalPixels(placement.normal.top, ratio));
  const QSize size = FrameRect().size();
  const QRect wanted(target, size);
  // A window wholly off every screen is brought back into view; one partly
  // off a screen stays where it was put.
  bool seen = false;
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen->geometry().intersects(wanted)) seen = true;
  }
  if (!seen) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect area = primary ? primary->availableGeometry() : QRect(0, 0, 640, 480);
    target.setX(std::max(area.left(), std::min(wanted.left(), area.right() + 1 - size.width())));
    target.setY(std::max(area.top(), std::min(wanted.top(), area.bottom() + 1 - size.height())));
  }
  MoveFrameTo(target);
}

bool QtStorageWindow::IsVisible() { return window_.isVisible(); }

bool QtStorageWindow::IsApplicationMinimized() { return window_.isMinimized(); }

std::int32_t QtStorageWindow::Left() { return ToDevicePixels(FrameRect().left(), DevicePixelRatio()); }
std::int32_t QtStorageWindow::Top() { return ToDevicePixels(FrameRect().top(), DevicePixelRatio()); }
std::int32_t QtStorageWindow::Width() { return ToDevicePixels(FrameRect().width(), DevicePixelRatio()); }
std::int32_t QtStorageWindow::Height() { return ToDevicePixels(FrameRect().height(), DevicePixelRatio()); }

void QtStorageWindow::SetBounds(std::int32_t left, std::int32_t top) {
  const double ratio = DevicePixelRatio();
  MoveFrameTo(QPoint(ToLogicalPixels(left, ratio), ToLogicalPixels(top, ratio)));
}

TWindowState QtStorageWindow::WindowState() {
  const Qt::WindowStates state = window_.windowState();
  if (state & Qt::WindowMinimized) return TWindowState::wsMinimized;
  if (state & Qt::WindowMaximized) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void QtStorageWindow::SetWindowState(TWindowState state) {
  if (state == WindowState()) return;  // setting the state it has changes nothing
  Qt::WindowStates qt_state = window_.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state == TWindowState::wsMinimized) qt_state |= Qt::WindowMinimized;
  if (state == TWindowState::wsMaximized) qt_state |= Qt::WindowMaximized;
  // While hidden the state is kept for the show; once shown it applies at
  // once. The window itself lets its size go while it is maximised.
  window_.setWindowState(qt_state);
}

ScreenSize QtStorageWindow::PrimaryScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const double ratio = screen->devicePixelRatio();
  return {ToDevicePixels(screen->geometry().width(), ratio), ToDevicePixels(screen->geometry().height(), ratio)};
}

ScreenSize QtStorageWindow::DialogFrameSize() {
  const QMargins margins = FrameMargins();
  if (margins.left() <= 0 || margins.bottom() <= 0) return {kFallbackDialogFrame, kFallbackDialogFrame};
  return {ToDevicePixels(margins.left(), DevicePixelRatio()), ToDevicePixels(margins.bottom(), DevicePixelRatio())};
}

void QtStorageWindow::QueueApplicationMinimize() {
  QWidget* window = &window_;
  QTimer::singleShot(0, window, [window] { window->setWindowState(window->windowState() | Qt::WindowMinimized); });
}

void QtStorageWindow::RepaintNow() {
  if (window_.isVisible()) window_.repaint();
}

bool QtStorageWindow::PlacementKnown() { return WindowPlaceKnown(); }

}  // namespace vantoril
