#pragma once
// The look of a group box's caption: on the frame's top line, inset from its
// left edge, the line broken behind it. Everything else is drawn by the
// application's own style.
#include <QProxyStyle>
#include <vector>

class QFontMetrics;
class QStyleOptionFrame;

namespace vantoril {

// The inset of a group box's caption, and of the controls below it, from the
// frame's edge: about 8 pixels for an 11-pixel face. The insets of `edges`
// edges together (2: the left and the right) are rounded once.
int CaptionInset(const QFontMetrics& metrics, int edges = 1);

class TGroupBoxStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // Draws on top of a fresh copy of the application's style; set it on the
  // group boxes only (a widget's style does not pass to its children).
  explicit TGroupBoxStyle(QObject* parent = nullptr);

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub_control,
                       const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;

 private:
  // How far below the top of its rectangle the style draws `frame`'s line,
  // measured once for each look of the frame (font height, line widths).
  int FrameLineOffset(const QStyleOptionFrame& frame, const QWidget* widget) const;

  struct Measured {
    int font_height, line_width, mid_line_width, offset;
  };
  mutable std::vector<Measured> measured_;
};

}  // namespace vantoril
