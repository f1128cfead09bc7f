#include "platform/window/QtStorageWindow.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cmath>

#include "platform/ini/ExecutablePath.h"

namespace vantoril {

namespace {

// The frame width drawn around a dialog when the window manager has not
// told us its own yet (the window is not mapped).
constexpr std::int32_t kFallbackDialogFrame = 3;

std::int32_t Scaled(int logical, double ratio) {
  return static_cast<std::int32_t>(std::lround(logical * ratio));
}

int Unscaled(std::int32_t device, double ratio) {
  return static_cast<int>(std::lround(device / ratio));
}

}  // namespace

QtStorageWindow::QtStorageWindow(QWidget& window, Hooks hooks)
    : window_(window), hooks_(std::move(hooks)) {
  // The logical pixels per inch of the screen, read once for the whole run.
  const QScreen* screen = QGuiApplication::primaryScreen();
  pixels_per_inch_ = screen ? static_cast<std::int32_t>(std::lround(screen->logicalDotsPerInch())) : 96;
}

double QtStorageWindow::Ratio() const {
  const double r = window_.devicePixelRatioF();
  return r > 0 ? r : 1.0;
}

Placement QtStorageWindow::GetPlacement() {
  Placement p;
  p.flags = flags_;
  p.min_position = min_position_;
  p.max_position = max_position_;
  const Qt::WindowStates state = window_.windowState();
  p.show_cmd = (state & Qt::WindowMinimized) ? 2 : (state & Qt::WindowMaximized) ? 3 : 1;
  // The normal rectangle is the frame in its restored state.
  QRect frame = window_.frameGeometry();
  if (state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
    const QRect client = window_.geometry();
    const QRect normal = window_.normalGeometry().isValid() ? window_.normalGeometry() : client;
    frame = normal.adjusted(frame.left() - client.left(), frame.top() - client.top(),
                            frame.right() - client.right(), frame.bottom() - client.bottom());
  }
  const double ratio = Ratio();
  p.normal.left = Scaled(frame.left(), ratio);
  p.normal.top = Scaled(frame.top(), ratio);
  p.normal.right = Scaled(frame.left() + frame.width(), ratio);
  p.normal.bottom = Scaled(frame.top() + frame.height(), ratio);
  return p;
}

void QtStorageWindow::SetPlacement(const Placement& p) {
  flags_ = p.flags;
  min_position_ = p.min_position;
  max_position_ = p.max_position;
  // A maximised or minimised window keeps its place; its normal rectangle is
  // the one it already has.
  if (window_.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;

  const double ratio = Ratio();
  QPoint target(Unscaled(p.normal.left, ratio), Unscaled(p.normal.top, ratio));
  const QSize size = window_.frameGeometry().size();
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
  window_.move(target);
}

bool QtStorageWindow::IsVisible() { return window_.isVisible(); }

bool QtStorageWindow::IsApplicationMinimized() { return window_.isMinimized(); }

std::int32_t QtStorageWindow::Left() { return Scaled(window_.frameGeometry().left(), Ratio()); }
std::int32_t QtStorageWindow::Top() { return Scaled(window_.frameGeometry().top(), Ratio()); }
std::int32_t QtStorageWindow::Width() { return Scaled(window_.frameGeometry().width(), Ratio()); }
std::int32_t QtStorageWindow::Height() { return Scaled(window_.frameGeometry().height(), Ratio()); }

void QtStorageWindow::SetBounds(std::int32_t left, std::int32_t top) {
  const double ratio = Ratio();
  window_.move(Unscaled(left, ratio), Unscaled(top, ratio));
}

TWindowState QtStorageWindow::WindowState() {
  const Qt::WindowStates state = window_.windowState();
  if (state & Qt::WindowMinimized) return TWindowState::wsMinimized;
  if (state & Qt::WindowMaximized) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void QtStorageWindow::SetWindowState(TWindowState s) {
  if (s == WindowState()) return;  // setting the state it has changes nothing
  Qt::WindowStates state = window_.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (s == TWindowState::wsMinimized) state |= Qt::WindowMinimized;
  if (s == TWindowState::wsMaximized) state |= Qt::WindowMaximized;
  // While hidden the state is kept for the show; once shown it applies at once.
  window_.setWindowState(state);
}

ScreenSize QtStorageWindow::PrimaryScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const double ratio = screen->devicePixelRatio();
  return {Scaled(screen->geometry().width(), ratio), Scaled(screen->geometry().height(), ratio)};
}

ScreenSize QtStorageWindow::DialogFrameSize() {
  const QRect frame = window_.frameGeometry();
  const QRect client = window_.geometry();
  const int side = client.left() - frame.left();
  const int bottom = frame.bottom() - client.bottom();
  if (!window_.isVisible() || side <= 0 || bottom <= 0) return {kFallbackDialogFrame, kFallbackDialogFrame};
  return {Scaled(side, Ratio()), Scaled(bottom, Ratio())};
}

void QtStorageWindow::QueueApplicationMinimize() {
  QWidget* window = &window_;
  QTimer::singleShot(0, window, [window] { window->showMinimized(); });
}

void QtStorageWindow::RepaintNow() {
  if (window_.isVisible()) window_.repaint();
}

void QtStorageWindow::ReportError(const std::string& message) { hooks_.report_error(message); }

bool QtStorageWindow::FileExists(const std::string& path) { return SettingsFileExists(path); }

}  // namespace vantoril
