#include "app/GroupBoxStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QStyleOption>
#include <algorithm>

namespace vantoril {

namespace {

// The caption's inset from the frame's left edge, and the gap left in the
// line on either side of the text: about 8 and 2 pixels for an 11-pixel face.
int Inset(const QFontMetrics& metrics) { return metrics.height() * 8 / 13; }
int Gap(const QFontMetrics& metrics) { return std::max(1, metrics.height() * 2 / 13); }

QString ShownText(const QString& text) {
  QString shown = text;
  shown.remove(u'&');  // the accelerator's mark is not drawn
  return shown;
}

// How far below the top of its rectangle `style` draws a group box's frame:
// some styles leave room for a caption above the line themselves.
int FrameLineOffset(const QStyle& style, QStyleOptionFrame frame, const QWidget* widget) {
  const int height = 4 * frame.fontMetrics.height() + 32;
  QImage image(48, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  frame.rect = QRect(0, 0, image.width(), image.height());
  {
    QPainter painter(&image);
    style.drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, widget);
  }
  for (int y = 0; y < height; ++y) {
    if (qAlpha(image.pixel(image.width() / 2, y)) != 0) return y;
  }
  return 0;
}

}  // namespace

TGroupBoxStyle::TGroupBoxStyle(QObject* parent) : QProxyStyle(QApplication::style()->name()) { setParent(parent); }

QRect TGroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub_control,
                                     const QWidget* widget) const {
  const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  if (control != CC_GroupBox || !box || box->text.isEmpty() || (box->features & QStyleOptionFrame::Flat))
    return QProxyStyle::subControlRect(control, option, sub_control, widget);
  const QFontMetrics& metrics = box->fontMetrics;
  switch (sub_control) {
    case SC_GroupBoxLabel: {
      // The caption's room: the text and a gap on either side, its middle on
      // the frame's top line.
      const int width = metrics.horizontalAdvance(ShownText(box->text)) + 2 * Gap(metrics);
      const QRect label(box->rect.left() + Inset(metrics), box->rect.top(),
                        std::min(width, std::max(0, box->rect.width() - 2 * Inset(metrics))), metrics.height());
      return visualRect(box->direction, box->rect, label);
    }
    case SC_GroupBoxFrame:
      return box->rect.adjusted(0, metrics.height() / 2, 0, 0);
    default:
      return QProxyStyle::subControlRect(control, option, sub_control, widget);
  }
}

void TGroupBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const {
  const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  if (control != CC_GroupBox || !box || box->text.isEmpty() || (box->features & QStyleOptionFrame::Flat) ||
      (box->subControls & SC_GroupBoxCheckBox)) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  const QRect label = subControlRect(CC_GroupBox, option, SC_GroupBoxLabel, widget);
  if (box->subControls & SC_GroupBoxFrame) {
    QStyleOptionFrame frame;
    frame.QStyleOption::operator=(*box);
    frame.features = box->features;
    frame.lineWidth = box->lineWidth;
    frame.midLineWidth = box->midLineWidth;
    const QRect line = subControlRect(CC_GroupBox, option, SC_GroupBoxFrame, widget);
    const int offset = FrameLineOffset(*proxy(), frame, widget);
    frame.rect = line.adjusted(0, -offset, 0, 0);
    painter->save();
    // The line is broken where the caption stands on it.
    painter->setClipRegion(QRegion(box->rect).subtracted(QRegion(label)));
    proxy()->drawPrimitive(PE_FrameGroupBox, &frame, painter, widget);
    painter->restore();
  }
  if (box->subControls & SC_GroupBoxLabel) {
    int alignment = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextShowMnemonic;
    if (!proxy()->styleHint(SH_UnderlineShortcut, option, widget)) alignment |= Qt::TextHideMnemonic;
    proxy()->drawItemText(painter, label, alignment, box->palette, box->state & State_Enabled, box->text,
                          QPalette::WindowText);
  }
}

}  // namespace vantoril
