#pragma once
// The density the window is drawn at, read in one place: the primary
// screen's logical pixels per inch, the device pixels Qt draws for each
// logical one, and what the layout and the settings file make of them.
#include <cstdint>

class QWidget;

namespace vantoril {

// The pixels per inch the layout's sizes are given for.
inline constexpr int kDesignDpi = 96;

// The layout's scale: the primary screen's logical pixels per inch over
// kDesignDpi; 1 without a screen.
double LayoutScale();

// The density the layout is drawn at: the primary screen's logical pixels
// per inch times the device pixels Qt draws for each logical one (192 at a
// scale factor of 2); kDesignDpi without a screen.
std::int32_t DrawnPixelsPerInch();

// The device pixels Qt draws for each logical pixel of `window`; 1 where
// Qt gives none.
double DevicePixelRatioOf(const QWidget& window);

}  // namespace vantoril
