#include "platform/window/screen/ScreenDensity.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace vantoril {

namespace {

// The primary screen's logical pixels per inch: what Qt's fonts and the
// layout are drawn at (the same on both axes under X11 and Wayland).
double LogicalDotsPerInch(const QScreen& screen) { return screen.logicalDotsPerInchY(); }

}  // namespace

double LayoutScale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? LogicalDotsPerInch(*screen) / kDesignDpi : 1.0;
}

std::int32_t DrawnPixelsPerInch() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? static_cast<std::int32_t>(std::lround(LogicalDotsPerInch(*screen) * screen->devicePixelRatio()))
                : kDesignDpi;
}

double DevicePixelRatioOf(const QWidget& window) {
  const double ratio = window.devicePixelRatioF();
  return ratio > 0 ? ratio : 1.0;
}

}  // namespace vantoril
