#include "controls/group/GroupBoxStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QStyleOption>
#include <algorithm>

#include "platform/window/errors/DeferredReport.h"

namespace vantoril {

namespace {

// The gap left in the line on either side of the caption's text: about 2
// pixels for an 11-pixel face.
int Gap(const QFontMetrics& metrics) { return std::max(1, metrics.height() * 2 / 13); }

QString ShownText(const QString& text) {
  QString shown = text;
  shown.remove(u'&');  // the accelerator's mark is not drawn
  return shown;
}

}  // namespace

int CaptionInset(const QFontMetrics& metrics, int edges) { return metrics.height() * 8 * edges / 13; }

TGroupBoxStyle::TGroupBoxStyle(QObject* parent) : QProxyStyle(QApplication::style()->name()) { setParent(parent); }

int TGroupBoxStyle::FrameLineOffset(const QStyleOptionFrame& frame, const QWidget* widget) const {
  const int font_height = frame.fontMetrics.height();
  for (const Measured& m : measured_) {
    if (m.font_height == font_height && m.line_width == frame.lineWidth && m.mid_line_width == frame.midLineWidth)
      return m.offset;
  }
  // Some styles leave room for a caption above the line themselves: draw the
  // frame once into an image and find its line.
  QStyleOptionFrame probe = frame;
  const int height = 4 * font_height + 32;
  QImage image(48, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  probe.rect = QRect(0, 0, image.width(), image.height());
  {
    QPainter painter(&image);
    proxy()->drawPrimitive(QStyle::PE_FrameGroupBox, &probe, &painter, widget);
  }
  int offset = 0;
  while (offset < height && qAlpha(image.pixel(image.width() / 2, offset)) == 0) ++offset;
  if (offset == height) offset = 0;
  measured_.push_back({font_height, frame.lineWidth, frame.midLineWidth, offset});
  return offset;
}

// Both run in the middle of Qt's layout and paint: a failure (for want of
// memory) gives an empty rectangle or leaves the drawing as far as it got,
// and is reported once the event loop turns.
QRect TGroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub_control,
                                     const QWidget* widget) const try {
  const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  if (control != CC_GroupBox || !box || box->text.isEmpty() || (box->features & QStyleOptionFrame::Flat))
    return QProxyStyle::subControlRect(control, option, sub_control, widget);
  const QFontMetrics& metrics = box->fontMetrics;
  switch (sub_control) {
    case SC_GroupBoxLabel: {
      // The caption's room: the text and a gap on either side, its middle on
      // the frame's top line.
      const int width = metrics.horizontalAdvance(ShownText(box->text)) + 2 * Gap(metrics);
      const QRect label(box->rect.left() + CaptionInset(metrics), box->rect.top(),
                        std::min(width, std::max(0, box->rect.width() - 2 * CaptionInset(metrics))), metrics.height());
      return visualRect(box->direction, box->rect, label);
    }
    case SC_GroupBoxFrame:
      return box->rect.adjusted(0, metrics.height() / 2, 0, 0);
    default:
      return QProxyStyle::subControlRect(control, option, sub_control, widget);
  }
} catch (...) {
  ReportCurrentExceptionLater();
  return {};
}

void TGroupBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const try {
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
    const int offset = FrameLineOffset(frame, widget);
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
} catch (...) {
  ReportCurrentExceptionLater();
}

}  // namespace vantoril
