#include "platform/window/storage/QtStorageWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/window/screen/ScreenDensity.h"
#include "platform/window/x11/XConnection.h"
#include "platform/window/x11/frame/FrameExtents.h"
#include "platform/window/x11/frame/MappedPlace.h"
#include "platform/window/x11/frame/PlaceKnown.h"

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

QtStorageWindow::QtStorageWindow(QWidget& window)
    : window_(window), frame_watch_(window, [this](const FrameReport& report) { FrameReported(report); }) {
  // The density the layout is drawn at, read once for the whole run, so
  // that a position stored at another density is not taken for one of this
  // screen.
  pixels_per_inch_ = DrawnPixelsPerInch();
  // The other atoms the window needs before its map, asked for together
  // with the frame's.
  if (xcb_connection_t* connection = XConnection())
    AskAtoms(connection, {"_NET_REQUEST_FRAME_EXTENTS", "_MOTIF_WM_HINTS", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME",
                          "UTF8_STRING"});
}

void QtStorageWindow::AskPlacementKnown() {
  // Asked as the window is shown (not before its map: a store needs it, the
  // placement does not), and again when the window manager has framed the
  // window: a store asks nothing of the display, which may be held by
  // another client's grab or stopped as the session ends.
  if (place_known_asked_ || detached_) return;
  place_known_asked_ = true;
  place_known_ = WindowPlaceKnown();
}

double QtStorageWindow::DevicePixelRatio() const { return DevicePixelRatioOf(window_); }

void QtStorageWindow::Detach() { detached_ = true; }

QMargins QtStorageWindow::FrameMargins() {
  // Where the window manager sends no reports, Qt's own frame of the shown
  // window in the normal state (in the maximised state the frame is another
  // one), the last one it gave.
  if (!detached_ && !frame_watch_.Active() && window_.isVisible() && !(window_.windowState() & kNotNormal)) {
    const QRect frame = window_.frameGeometry();
    const QRect client = window_.geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    if (!margins.isNull()) frame_margins_ = margins;
  }
  if (frame_margins_) return *frame_margins_;
  // Asked before the window has its own native window, so that it gets one
  // only where it will be shown; a window manager that has not answered by
  // now announced nothing, and the frame it reports after the map corrects
  // the place.
  if (!announced_asked_ && !detached_ && !window_.internalWinId()) {
    AskFrame();
    announced_asked_ = true;
    if (frame_request_) announced_margins_ = frame_request_->Answer();
    frame_request_.reset();
  }
  return announced_margins_.value_or(QMargins());
}

void QtStorageWindow::AskFrame() {
  if (frame_request_ || announced_asked_ || detached_ || window_.internalWinId()) return;
  frame_request_ = std::make_unique<FrameExtentsRequest>(window_, window_.windowState() & Qt::WindowMaximized);
}

QPoint QtStorageWindow::IntendedFrameTopLeft(const Intended& intended, QMargins margins) {
  if (!intended.centred) return intended.frame_top_left;
  // Centred by the rule of the first start, with this frame.
  const double ratio = DevicePixelRatio();
  const ScreenSize screen = PrimaryScreenSize();
  const QSize frame = window_.size().grownBy(margins);
  return {ToLogicalPixels(std::max(0, (screen.width - ToDevicePixels(frame.width(), ratio)) / 2), ratio),
          ToLogicalPixels(std::max(0, (screen.height - ToDevicePixels(frame.height(), ratio)) / 2), ratio)};
}

void QtStorageWindow::FrameReported(const FrameReport& report) {
  // In another state, or on the way to or from it, the frame is another one
  // or not yet the normal one.
  if (detached_) return;
  if (report.released) {
    LetGo();
    return;
  }
  if (report.frame_set && !place_known_asked_after_map_) {
    place_known_asked_after_map_ = true;
    place_known_asked_ = true;
    place_known_ = WindowPlaceKnown();
  }
  if (!report.normal) {
    if (window_.windowState() & Qt::WindowMaximized) leaving_maximised_ = true;
    return;
  }
  if (report.size != window_.minimumSize()) {
    // Out of the maximised state at another size than its own: a window
    // manager that knew no normal size for a window shown maximised from
    // the start (IceWM) leaves it at the screen's size. The window goes back
    // to its normal place and size itself.
    if (leaving_maximised_ && window_.normalGeometry().isValid()) {
      leaving_maximised_ = false;
      // Once Qt has taken the state change too; a window manager that
      // restores the size itself has done so by then, or asks for the same.
      const QRect normal(window_.normalGeometry().topLeft(), window_.minimumSize());
      QTimer::singleShot(0, &window_, [this, normal] {
        if (window_.windowState() & kNotNormal || window_.size() == window_.minimumSize()) return;
        window_.setGeometry(normal);
      });
    }
    return;
  }
  leaving_maximised_ = false;
  if (report.mapped) TakeMappedPlace();
  if (report.position && !report.margins.isNull()) stated_client_top_left_ = *report.position;
  // Moved since by the user or the window manager: its place is its own.
  if (intended_ && report.position && intended_->MovedTo(*report.position)) intended_.reset();
  // Where the window manager announced the frame, the frame it sets after
  // the map is the one to take: a report for another change may still show
  // the frame of the state the window comes from. Where it announced none,
  // every report counts (a window manager that does not announce the frame
  // may keep it unchanged from the map on).
  if (!report.frame_set && announced_margins_) return;
  // No frame after a frame is a window manager letting go of the window (as
  // it ends, before the session's X server): the window had the frame known.
  if (report.margins.isNull() && frame_margins_ && !frame_margins_->isNull()) {
    LetGo();
    return;
  }
  if (!report.margins.isNull()) let_go_frame_top_left_.reset();  // framed again
  frame_margins_ = report.margins;
  SettleMaxPosition();
  if (!intended_) return;
  const QPoint target =
      IntendedFrameTopLeft(*intended_, report.margins) + QPoint(report.margins.left(), report.margins.top());
  // Where the window stands: where the window manager says, or else where it
  // was last put (a window manager may also put it back where it first was,
  // leaving the maximised state).
  if (report.position.value_or(intended_->client_top_left) == target) return;
  // A window manager that keeps refusing the place is not asked forever.
  if (++intended_->corrections > 3) return;
  intended_->client_top_left = target;
  // The size the window manager reports, which Qt may not have taken yet.
  window_.setGeometry(QRect(target, report.size));
}

void QtStorageWindow::SettleMaxPosition() {
  if (!unsettled_max_position_ || !frame_margins_ || frame_margins_->isNull()) return;
  const PlacementPoint unsettled = *unsettled_max_position_;
  unsettled_max_position_.reset();
  if (max_position_.x != unsettled.x || max_position_.y != unsettled.y) return;  // set since
  const ScreenSize frame = DialogFrameSize();
  max_position_ = PlacementPoint{-frame.width, -frame.height};
}

void QtStorageWindow::LetGo() {
  if (let_go_frame_top_left_ || !frame_margins_ || frame_margins_->isNull() || (window_.windowState() & kNotNormal))
    return;
  // Where the window manager last said the window stood (it says nothing of
  // the move it makes as it lets go), or else where Qt has it still.
  const QPoint client = stated_client_top_left_.value_or(window_.geometry().topLeft());
  let_go_frame_top_left_ = client - QPoint(frame_margins_->left(), frame_margins_->top());
}

void QtStorageWindow::TakeMappedPlace() {
  const WId id = window_.internalWinId();
  const std::optional<MappedPlace> place = MappedPlaceOf(id);
  if (!place) return;
  const double ratio = DevicePixelRatio();
  const QPoint known = window_.geometry().topLeft();
  stated_client_top_left_ = QPoint(ToLogicalPixels(place->x, ratio), ToLogicalPixels(place->y, ratio));
  if (place->x == ToDevicePixels(known.x(), ratio) && place->y == ToDevicePixels(known.y(), ratio)) return;
  SendMoveNotice(id, *place);
}

QRect QtStorageWindow::FrameRect() { return window_.geometry().marginsAdded(FrameMargins()); }

void QtStorageWindow::MoveFrameTo(QPoint frame_top_left) {
  // The client area is placed, not the frame: before the window is mapped Qt
  // does not know the frame and would put the client area at a frame position.
  const QMargins margins = FrameMargins();
  const QPoint client = frame_top_left + QPoint(margins.left(), margins.top());
  if (!frame_margins_ && !detached_) {
    intended_ = Intended{frame_top_left, position_ == TPosition::poScreenCenter, client, client};
  } else {
    intended_.reset();
  }
  window_.setGeometry(QRect(client, window_.size()));
}

Placement QtStorageWindow::GetPlacement() {
  Placement placement;
  placement.flags = flags_;
  placement.min_position = min_position_;
  placement.max_position = max_position_;
  const Qt::WindowStates state = window_.windowState();
  const TWindowState window_state = WindowState();
  placement.show_cmd = window_state == TWindowState::wsMinimized   ? 2
                       : window_state == TWindowState::wsMaximized ? 3
                                                                   : 1;
  // The normal rectangle is the frame in the restored state, at the window's
  // own size (a window manager may leave the maximised size on a window it
  // takes out of the maximised state).
  QRect client = window_.geometry();
  if ((state & kNotNormal) && window_.normalGeometry().isValid()) client = window_.normalGeometry();
  if (!window_.minimumSize().isEmpty()) client.setSize(window_.minimumSize());
  QRect frame = client.marginsAdded(FrameMargins());
  // A placement that waits for the frame is the place, unless the window
  // has been moved since (a window manager that never tells the frame still
  // tells Qt of a move).
  if (intended_ && window_.isVisible() && !(state & kNotNormal) && intended_->MovedTo(client.topLeft()))
    intended_.reset();
  if (intended_) frame.moveTopLeft(IntendedFrameTopLeft(*intended_, FrameMargins()));
  // Once the window manager has let go of the window, the place it showed.
  if (let_go_frame_top_left_ && !(state & kNotNormal)) frame.moveTopLeft(*let_go_frame_top_left_);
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
  if (pending_state_) return *pending_state_;
  const Qt::WindowStates state = window_.windowState();
  if (state & Qt::WindowMinimized) return TWindowState::wsMinimized;
  if (state & Qt::WindowMaximized) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void QtStorageWindow::SetWindowState(TWindowState state) {
  if (state == WindowState()) return;  // setting the state it has changes nothing
  // Qt makes the native window of a window whose state changes.
  if (!window_.internalWinId() && !window_.isVisible()) {
    pending_state_ = state;
    return;
  }
  Qt::WindowStates qt_state = window_.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state == TWindowState::wsMinimized) qt_state |= Qt::WindowMinimized;
  if (state == TWindowState::wsMaximized) qt_state |= Qt::WindowMaximized;
  window_.setWindowState(qt_state);
}

std::optional<TWindowState> QtStorageWindow::TakePendingState() {
  std::optional<TWindowState> state = pending_state_;
  pending_state_.reset();
  return state;
}

ScreenSize QtStorageWindow::PrimaryScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const double ratio = screen->devicePixelRatio();
  return {ToDevicePixels(screen->geometry().width(), ratio), ToDevicePixels(screen->geometry().height(), ratio)};
}

ScreenSize QtStorageWindow::DialogFrameSize() {
  const QMargins margins = FrameMargins();
  if (margins.left() <= 0 || margins.bottom() <= 0) {
    if (!frame_margins_ && !detached_)
      unsettled_max_position_ = PlacementPoint{-kFallbackDialogFrame, -kFallbackDialogFrame};
    return {kFallbackDialogFrame, kFallbackDialogFrame};
  }
  return {ToDevicePixels(margins.left(), DevicePixelRatio()), ToDevicePixels(margins.bottom(), DevicePixelRatio())};
}

void QtStorageWindow::QueueApplicationMinimize() {
  QWidget* window = &window_;
  QTimer::singleShot(0, window, [window] { window->setWindowState(window->windowState() | Qt::WindowMinimized); });
}

void QtStorageWindow::RepaintNow() {
  if (window_.isVisible()) window_.repaint();
}

bool QtStorageWindow::PlacementKnown() {
  // A window stored before it was shown (a window never shown) asks now.
  AskPlacementKnown();
  return place_known_;
}

}  // namespace vantoril
