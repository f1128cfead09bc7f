#pragma once
// Where a group box's caption is drawn, read from the box's own rendering.
#include <QColor>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <ostream>

namespace vantoril::testing {

struct CaptionPlace {
  QRect text;                            // the caption's drawn text
  int line = -1;                         // the row of the frame's top line
  int frame_left = -1;                   // the column of the frame's left line
  bool line_broken_before_text = false;  // the line stops short of the text
  bool line_left_of_text = false;        // the line is drawn between the frame's edge and the text
  double ratio = 1.0;                    // device pixels per logical pixel of the rendering
};

inline std::ostream& operator<<(std::ostream& out, const CaptionPlace& p) {
  return out << "text " << p.text.left() << "," << p.text.top() << " " << p.text.width() << "x" << p.text.height()
             << ", line at row " << p.line << ", frame at column " << p.frame_left;
}

// Renders `box` (and what it holds) and finds its caption's text, its
// frame's top line at the right end of the box (where no caption is) and
// its frame's left line. All in device pixels of the rendering.
inline CaptionPlace FindCaption(QGroupBox& box) {
  const QPixmap pixmap = box.grab();
  const QImage image = pixmap.toImage();
  const QColor background = box.palette().color(QPalette::Window);
  const auto differs = [&](int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
               std::abs(c.blue() - background.blue()) >
           24;
  };
  const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 96; };
  CaptionPlace place;
  place.ratio = pixmap.devicePixelRatio();
  const int column = image.width() - image.width() / 16 - 1;
  for (int y = 0; y < image.height() / 2 && place.line < 0; ++y)
    if (differs(column, y)) place.line = y;
  if (place.line < 0) return place;
  for (int y = 0; y <= 2 * place.line + 2 && y < image.height(); ++y)
    for (int x = 0; x < image.width() / 2; ++x)
      if (dark(x, y)) place.text |= QRect(x, y, 1, 1);
  const int below = std::max(place.text.bottom(), place.line) + static_cast<int>(4 * place.ratio);
  for (int x = 0; x < image.width() / 2 && place.frame_left < 0; ++x)
    if (differs(x, below)) place.frame_left = x;
  if (!place.text.isEmpty() && place.text.left() > 0) {
    // Right before the text (its first pixels may be smoothed into the
    // background) the line leaves a gap.
    for (int x = std::max(0, place.text.left() - static_cast<int>(3 * place.ratio)); x < place.text.left(); ++x)
      if (!differs(x, place.line)) place.line_broken_before_text = true;
    if (place.frame_left >= 0 && place.text.left() > place.frame_left)
      place.line_left_of_text = differs(place.frame_left + (place.text.left() - place.frame_left) / 3, place.line);
  }
  return place;
}

}  // namespace vantoril::testing
