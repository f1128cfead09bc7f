#pragma once
// The look of a group box's caption: on the frame's top line, inset from its
// left edge, the line broken behind it. Everything else is drawn by the
// application's own style.
#include <QProxyStyle>

namespace vantoril {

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
};

}  // namespace vantoril
