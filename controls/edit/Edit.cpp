#include "controls/edit/Edit.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "controls/clipboard/SelectionData.h"
#include "controls/text/WidthsWorker.h"
#include "platform/window/errors/DeferredReport.h"

namespace vantoril {

namespace {

// The room a line edit leaves between its text area and its text.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;
// Characters laid out beyond each side of the view, so that glyphs reaching
// past their own cell and the kerning at the slice's ends never show.
constexpr int kSliceMargin = 4;

// A line edit moves by words over these: every printable ASCII punctuation
// mark but "_". Spaces are skipped after a word.
bool IsSeparator(char c) {
  static constexpr std::string_view kSeparators = "!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~";
  return kSeparators.find(c) != std::string_view::npos;
}
bool IsSpace(char c) { return c == ' '; }

void SetActionIcon(QAction* action, const QString& name) {
  const QIcon icon = QIcon::fromTheme(name);
  if (!icon.isNull()) action->setIcon(icon);
}

// Left and Right with a selection: under the Windows key scheme a line edit
// moves one character from the cursor, under the others (X11, KDE, GNOME)
// to the selection's own end. The Windows scheme is the one in which
// Alt+Backspace undoes.
bool ArrowsStepFromTheCursor() {
  static const QKeySequence windows_undo(Qt::ALT | Qt::Key_Backspace);
  return QKeySequence::keyBindings(QKeySequence::Undo).contains(windows_undo);
}

// The accelerator shown beside a menu entry, as a line edit shows it.
QString AcceleratorText(QKeySequence::StandardKey key) {
  if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus)) return {};
  return u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
}

// Nobody listens until an announcer is set.
TEdit::Announcer announcer{[](const TEdit&, int) { return QString(); }, [](TEdit&, const QString&) {},
                           [](TEdit&, int) {}};

}  // namespace

void TEdit::SetAnnouncer(const Announcer& installed) { announcer = installed; }

TEdit::TEdit(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);  // nothing is typed in
  setCursor(Qt::IBeamCursor);
  setBackgroundRole(QPalette::Base);
  setAttribute(Qt::WA_MacShowFocusRect);
  setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
}

TEdit::~TEdit() = default;

const std::shared_ptr<const PairAdvances>& TEdit::Advances() {
  if (!advances_ || advances_->font_key != font().key()) {
    // The last table measured, for every box of the program: all of them
    // use one font.
    static std::shared_ptr<const PairAdvances> last;
    if (!last || last->font_key != font().key()) last = MeasurePairs(font());
    advances_ = last;
  }
  return advances_;
}

LineWidths TEdit::NewWidths() { return LineWidths(Advances()); }

void TEdit::SetText(std::string text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("TEdit: text too long");
  const std::size_t length = text.size();
  Replace(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text)), length);
}

void TEdit::ShowGrowing(std::shared_ptr<const std::string> text) {
  const std::size_t length = text ? text->size() : 0;
  if (length > static_cast<std::size_t>(INT_MAX)) throw std::length_error("TEdit: text too long");
  if (!text || text != text_ || length < static_cast<std::size_t>(length_) || widths_.Advances() != Advances().get()) {
    Replace(std::move(text), length);
    return;
  }
  // The same text, longer: the new end is measured and inserted (the
  // thread's part first; the rest, measured here, is the thread's no more).
  if (worker_) {
    worker_->Offer(length);
    worker_->TakeInto(widths_, true);
    worker_.reset();
  }
  Grow(length, true);
}

void TEdit::ShowAsMeasured(std::shared_ptr<const std::string> text) {
  if (!worker_ || !text || text != text_ || text->size() > static_cast<std::size_t>(INT_MAX) ||
      widths_.Advances() != Advances().get()) {
    ShowGrowing(std::move(text));
    return;
  }
  worker_->Offer(text->size());
  worker_->TakeInto(widths_, false);
  // Every character but the last shown is measured.
  Grow(std::max(static_cast<std::size_t>(length_), std::min(text->size(), widths_.Measured() + 1)), false);
}

void TEdit::Grow(std::size_t length, bool told) {
  const int old_length = length_;
  length_ = static_cast<int>(length);
  widths_.Extend(Text());
  if (!told) {
    // The cursor goes to the end without a word to a screen reader: all is
    // told at once, when the text is whole.
    if (untold_from_ < 0 && length_ > old_length) untold_from_ = old_length;
    SetCursorAndSelection(length_, 0, 0, false);
    return;
  }
  const int from = untold_from_ >= 0 ? untold_from_ : old_length;
  untold_from_ = -1;
  MoveToEndOfNewText();
  if (length_ > from) announcer.inserted(*this, from);
}

void TEdit::MeasureAhead(const std::shared_ptr<const std::string>& text) {
  // The widths of characters beyond the shown ones change nothing of what
  // is shown: each boundary's x depends only on the characters before it.
  if (!text || text != text_ || !widths_.Advances()) return;
  // Worth a thread: more than about a millisecond of measuring to come.
  constexpr std::size_t kWorthAThread = std::size_t{1} << 20;
  if (!worker_ && widths_.AtBlockStart() && widths_.Advances() == advances_.get() &&
      text->capacity() - widths_.Measured() >= kWorthAThread) {
    try {
      worker_ = std::make_unique<WidthsWorker>(text, advances_, widths_.Measured() / LineWidths::kBlock);
      widths_.Reserve(text->capacity());
    } catch (const std::system_error&) {
      // No thread to be had: measured here, as it comes.
    }
  }
  if (worker_) {
    if (worker_->OfferBatch(text->size())) worker_->TakeInto(widths_, false);
  } else {
    widths_.Extend(*text);
  }
}

void TEdit::Replace(std::shared_ptr<const std::string> text, std::size_t length) {
  // What a screen reader is told was removed, taken before it goes.
  const QString removed = announcer.text(*this, 0);
  worker_.reset();
  if (length == 0) text.reset();
  // Measured before it is shown: a measure that runs out of memory leaves
  // the box as it was.
  LineWidths widths;
  if (text) {
    widths = LineWidths(Advances());
    widths.Extend(std::string_view(*text).substr(0, length));
  }
  text_ = std::move(text);
  length_ = static_cast<int>(length);
  widths_ = std::move(widths);
  untold_from_ = -1;  // the whole text is told
  MoveToEndOfNewText();
  announcer.replaced(*this, removed);
}

void TEdit::MoveToEndOfNewText() {
  // A screen reader handles its events from a queue and looks at the box as
  // it is then: a cursor move of a box without the focus, handled after a
  // Tab has brought the focus here, makes it take the box for focused
  // already, and the box is never announced. So the cursor is told only in
  // a box with the focus; a screen reader reads it when the focus comes.
  const bool told = hasFocus();
  if (!told) untold_from_ = std::max(untold_from_, 0);
  SetCursorAndSelection(length_, 0, 0, false);
  if (!told) untold_from_ = -1;
}

void TEdit::Remeasure() {
  // The pairs of a font are measured when a text first needs them, not
  // when the font is set (as the window is built).
  worker_.reset();
  if (!text_) return;
  widths_ = LineWidths(Advances());
  widths_.Extend(Text());
}

QString TEdit::Slice(int from, int to) const {
  QString characters(to - from, Qt::Uninitialized);
  const std::string_view text = Text();
  QChar* out = characters.data();
  for (int i = from; i < to; ++i) *out++ = QChar(PairAdvances::Shown(text[static_cast<std::size_t>(i)]));
  return characters;
}

QString TEdit::displayText() const { return Slice(0, Length()); }

QString TEdit::selectedText() const { return hasSelectedText() ? Slice(selection_start_, selection_end_) : QString(); }

void TEdit::setCursorPosition(int position) {
  // As a line edit: a position past the end is ignored.
  if (position <= Length()) MoveCursor(std::max(position, 0), false);
}

void TEdit::setSelection(int start, int length) {
  if (start < 0 || start > Length()) return;
  int from = 0, to = 0, cursor = start;
  if (length > 0) {
    from = start;
    to = cursor = std::min(start + length, Length());
  } else if (length < 0) {
    from = cursor = std::max(start + length, 0);
    to = start;
  }
  // A line edit says nothing of a selection set again as it was, and
  // reports only the cursor when there was and is none.
  if (length != 0 && from == selection_start_ && to == selection_end_ && cursor == cursor_) return;
  SetCursorAndSelection(cursor, from, to, length != 0);
}

void TEdit::selectAll() { SetCursorAndSelection(Length(), 0, Length(), true); }

void TEdit::deselect() { SetCursorAndSelection(cursor_, 0, 0, false); }

void TEdit::MoveCursor(int position, bool mark) {
  if (!mark) {
    SetCursorAndSelection(position, 0, 0, false);
    return;
  }
  // The selection keeps its end away from the cursor.
  int anchor = cursor_;
  if (hasSelectedText() && cursor_ == selection_start_)
    anchor = selection_end_;
  else if (hasSelectedText() && cursor_ == selection_end_)
    anchor = selection_start_;
  SetCursorAndSelection(position, std::min(anchor, position), std::max(anchor, position), true);
}

void TEdit::SetCursorAndSelection(int cursor, int start, int end, bool selection_reported) {
  const int old_cursor = cursor_;
  selection_reported = selection_reported || hasSelectedText();
  cursor_ = cursor;
  selection_start_ = start;
  selection_end_ = end;
  if (old_cursor != cursor_ || selection_reported) RestartBlink();
  SetCursorShown(hasFocus());
  // The text, the selection and the cursor are drawn in the text area only:
  // the frame and what lies under the box are not painted again.
  update(TextArea());
  if (selection_reported) {
    QAccessibleTextSelectionEvent event(this, selectionStart(), selectionEnd());
    event.setCursorPosition(cursor_);
    QAccessible::updateAccessibility(&event);
  }
  // While appended text is untold, so is the cursor that went to its end:
  // both are told together (see Grow).
  if (old_cursor != cursor_ && !hasSelectedText() && untold_from_ < 0) {
    QAccessibleTextCursorEvent event(this, cursor_);
    QAccessible::updateAccessibility(&event);
  }
}

int TEdit::NextWord(int position) const {
  const std::string_view text = Text();
  const int length = Length();
  if (position < 0 || position >= length) return position;
  const auto at = [&](int i) { return PairAdvances::Shown(text[static_cast<std::size_t>(i)]); };
  if (IsSeparator(at(position))) {
    ++position;
    while (position < length && IsSeparator(at(position))) ++position;
  } else {
    while (position < length && !IsSpace(at(position)) && !IsSeparator(at(position))) ++position;
  }
  while (position < length && IsSpace(at(position))) ++position;
  return position;
}

int TEdit::PreviousWord(int position) const {
  const std::string_view text = Text();
  if (position <= 0 || position > Length()) return position;
  const auto at = [&](int i) { return PairAdvances::Shown(text[static_cast<std::size_t>(i)]); };
  while (position > 0 && IsSpace(at(position - 1))) --position;
  if (position > 0 && IsSeparator(at(position - 1))) {
    --position;
    while (position > 0 && IsSeparator(at(position - 1))) --position;
  } else {
    while (position > 0 && !IsSpace(at(position - 1)) && !IsSeparator(at(position - 1))) --position;
  }
  return position;
}

void TEdit::SelectWordAt(int position) {
  int next = position + 1;
  if (next > Length()) --next;
  const int start = PreviousWord(next);
  MoveCursor(start, false);
  int end = NextWord(start);
  while (end > position && IsSpace(PairAdvances::Shown(Text()[static_cast<std::size_t>(end - 1)]))) --end;
  MoveCursor(end, true);
}

void TEdit::CopyTo(QClipboard::Mode mode) const {
  if (!hasSelectedText()) return;
  QGuiApplication::clipboard()->setMimeData(
      new SelectionData(text_, static_cast<std::size_t>(selection_start_), static_cast<std::size_t>(selection_end_)),
      mode);
}

void TEdit::copy() const { CopyTo(QClipboard::Clipboard); }

void TEdit::CopyToPrimary() const {
  if (QGuiApplication::clipboard()->supportsSelection()) CopyTo(QClipboard::Selection);
}

QMenu* TEdit::createStandardContextMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("qt_edit_menu"));
  QAction* copy =
      menu->addAction(QCoreApplication::translate("QLineEdit", "&Copy") + AcceleratorText(QKeySequence::Copy));
  copy->setEnabled(hasSelectedText());
  SetActionIcon(copy, QStringLiteral("edit-copy"));
  connect(copy, &QAction::triggered, this, &TEdit::copy);
  menu->addSeparator();
  QAction* select_all = menu->addAction(QCoreApplication::translate("QLineEdit", "Select All") +
                                        AcceleratorText(QKeySequence::SelectAll));
  const bool all_selected = Length() > 0 && selection_start_ == 0 && selection_end_ == Length();
  select_all->setEnabled(Length() > 0 && !all_selected);
  SetActionIcon(select_all, QStringLiteral("edit-select-all"));
  connect(select_all, &QAction::triggered, this, &TEdit::selectAll);
  return menu;
}

QStyleOptionFrame TEdit::FrameOption() const {
  QStyleOptionFrame option;
  option.initFrom(this);
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  return option;
}

QStyleOptionFrame TEdit::PanelOption() const {
  QStyleOptionFrame option = FrameOption();
  option.rect = contentsRect();
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
  option.features = QStyleOptionFrame::None;
  return option;
}

QSize TEdit::FramedSize(int width, int height) const {
  const QStyleOptionFrame option = FrameOption();
  return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

QRect TEdit::TextArea() const {
  const QStyleOptionFrame option = PanelOption();
  return style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
}

std::int64_t TEdit::TextXAt(int x) const {
  return static_cast<std::int64_t>(x) - TextArea().x() - kHorizontalMargin + scroll_;
}

int TEdit::XToPosition(int x) const { return static_cast<int>(widths_.Hit(Text(), TextXAt(x) * 64)); }

int TEdit::cursorPositionAt(const QPoint& position) { return XToPosition(position.x()); }

int TEdit::CharacterAt(const QPoint& position) const {
  if (!rect().contains(position)) return -1;
  const std::int64_t text_x = TextXAt(position.x());
  if (text_x < 0) return -1;
  // Pixel x lies in the cell of the character whose rounded left edge is at
  // or before it: its exact left edge is at most x + 31/64.
  const std::size_t under = widths_.Under(Text(), text_x * 64 + 31);
  return under < Text().size() ? static_cast<int>(under) : -1;
}

QRect TEdit::CharacterCell(int offset) const {
  const QRect area = TextArea();
  const std::int64_t left = RoundedPixels(BoundaryX(offset)), right = RoundedPixels(BoundaryX(offset + 1));
  const int x = static_cast<int>(left - scroll_) + area.x() + kHorizontalMargin;
  const QFontMetrics metrics(font());
  const int y = area.y() + (area.height() - metrics.height() + 1) / 2;
  return QRect(x, y, static_cast<int>(right - left), metrics.height());
}

QRect TEdit::RangeCell(int from, int to) const {
  const QRect area = TextArea();
  const std::int64_t origin = area.x() + kHorizontalMargin - scroll_;
  const auto to_int = [](std::int64_t x) {
    return static_cast<int>(
        std::clamp<std::int64_t>(x, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
  };
  const int left = to_int(RoundedPixels(BoundaryX(from)) + origin);
  const int right = to_int(RoundedPixels(BoundaryX(to)) + origin);
  const QFontMetrics metrics(font());
  const int y = area.y() + (area.height() - metrics.height() + 1) / 2;
  return QRect(left, y, right - left, metrics.height());
}

// A paint that fails (for want of memory) draws what it has drawn so far;
// the error is reported once the event loop turns.
void TEdit::paintEvent(QPaintEvent* /*event*/) try {
  QPainter painter(this);
  const QStyleOptionFrame panel = PanelOption();
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
  const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
  painter.setClipRect(area);
  const QRect line = TextLine(area);
  ScrollToCursor(line.width());

  const int shown_cursor_width = style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this);
  const bool draw_cursor = cursor_shown_ && blink_on_;
  if (Text().empty()) {
    if (draw_cursor) {
      QTextLayout empty(QString(), font());
      LayOutLine(empty);
      painter.setPen(palette().color(QPalette::Text));
      empty.drawCursor(&painter, QPointF(line.x() - scroll_, line.y()), 0, shown_cursor_width);
    }
    return;
  }
  DrawText(painter, area, line, draw_cursor, shown_cursor_width);
} catch (...) {
  ReportCurrentExceptionLater();
}

QRect TEdit::TextLine(const QRect& area) const {
  // Centred in the text area as a line edit centres it. A line edit gives a
  // text line the height of the text's bounding box when that is taller
  // than the font's; for this font's ASCII glyphs it is the font's ascent
  // and descent whatever the characters.
  const QFontMetrics metrics = fontMetrics();
  const int line_height = Text().empty()
                              ? metrics.height()
                              : std::max(metrics.height(), metrics.boundingRect(QStringLiteral("X")).height());
  const int top = area.y() + (area.height() - line_height + 1) / 2;
  return QRect(area.x() + kHorizontalMargin, top, area.width() - 2 * kHorizontalMargin, line_height);
}

void TEdit::ScrollToCursor(int line_width) {
  // The scroll keeps the cursor in view, and the text's end at the right
  // edge once it has been scrolled past.
  const std::int64_t cursor_x = RoundedPixels(BoundaryX(cursor_));
  const std::int64_t used = RoundedPixels(BoundaryX(Length())) + 1;
  if (used <= line_width)
    scroll_ = 0;
  else if (cursor_x - scroll_ >= line_width)
    scroll_ = cursor_x - line_width + 1;
  else if (cursor_x - scroll_ < 0 && scroll_ < used)
    scroll_ = cursor_x;
  else if (used - scroll_ < line_width)
    scroll_ = used - line_width + 1;
  else
    scroll_ = std::max<std::int64_t>(0, scroll_);
}

void TEdit::DrawText(QPainter& painter, const QRect& area, const QRect& line, bool draw_cursor, int cursor_width) {
  // Only the characters in view (and a few on each side) are laid out.
  const QPalette palette = this->palette();
  const std::int64_t view_left = scroll_ - (line.x() - area.x());
  const std::int64_t view_right = view_left + area.width();
  const int from = std::max(0, static_cast<int>(widths_.Hit(Text(), view_left * 64)) - kSliceMargin);
  const int to = std::min(Length(), static_cast<int>(widths_.Hit(Text(), view_right * 64)) + kSliceMargin);
  QTextLayout layout(Slice(from, to), font());
  LayOutLine(layout);
  const int ascent_shift = qRound(QFontMetricsF(font()).ascent()) - fontMetrics().ascent();
  // Exact: the slice starts at a multiple of 1/64 pixel, as in a whole line.
  const QPointF origin(static_cast<qreal>(line.x()) + static_cast<qreal>(BoundaryX(from) - scroll_ * 64) / 64.0,
                       line.y() - ascent_shift);

  QList<QTextLayout::FormatRange> selections;
  if (hasSelectedText()) {
    const int start = std::clamp(selection_start_, from, to), end = std::clamp(selection_end_, from, to);
    if (end > start) {
      QTextLayout::FormatRange range;
      range.start = start - from;
      range.length = end - start;
      range.format.setBackground(palette.brush(QPalette::Highlight));
      range.format.setForeground(palette.brush(QPalette::HighlightedText));
      selections.append(range);
    }
  }
  painter.setPen(palette.color(QPalette::Text));
  layout.draw(&painter, origin, selections, area);
  if (draw_cursor && cursor_ >= from && cursor_ <= to)
    layout.drawCursor(&painter, origin, cursor_ - from, cursor_width);
}

bool TEdit::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // The keys the box acts on are not taken by the window's shortcuts.
    auto* key = static_cast<QKeyEvent*>(event);
    for (const QKeySequence::StandardKey sequence :
         {QKeySequence::Copy, QKeySequence::SelectAll, QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
          QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine, QKeySequence::MoveToStartOfBlock,
          QKeySequence::MoveToEndOfBlock, QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
          QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine, QKeySequence::SelectStartOfBlock,
          QKeySequence::SelectEndOfBlock}) {
      if (key->matches(sequence)) {
        key->accept();
        return true;
      }
    }
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) &&
        (key->key() == Qt::Key_Home || key->key() == Qt::Key_End || key->key() == Qt::Key_Left ||
         key->key() == Qt::Key_Right)) {
      key->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  const int length = Length();
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    copy();
  } else if (event->matches(QKeySequence::MoveToNextChar)) {
    MoveCursor(hasSelectedText() && !ArrowsStepFromTheCursor() ? selection_end_ : std::min(cursor_ + 1, length), false);
  } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
    MoveCursor(hasSelectedText() && !ArrowsStepFromTheCursor() ? selection_start_ : std::max(cursor_ - 1, 0), false);
  } else if (event->matches(QKeySequence::SelectNextChar)) {
    MoveCursor(std::min(cursor_ + 1, length), true);
  } else if (event->matches(QKeySequence::SelectPreviousChar)) {
    MoveCursor(std::max(cursor_ - 1, 0), true);
  } else if (event->matches(QKeySequence::MoveToNextWord)) {
    MoveCursor(NextWord(cursor_), false);
  } else if (event->matches(QKeySequence::MoveToPreviousWord)) {
    MoveCursor(PreviousWord(cursor_), false);
  } else if (event->matches(QKeySequence::SelectNextWord)) {
    MoveCursor(NextWord(cursor_), true);
  } else if (event->matches(QKeySequence::SelectPreviousWord)) {
    MoveCursor(PreviousWord(cursor_), true);
  } else if (event->matches(QKeySequence::MoveToStartOfLine) || event->matches(QKeySequence::MoveToStartOfBlock)) {
    MoveCursor(0, false);
  } else if (event->matches(QKeySequence::MoveToEndOfLine) || event->matches(QKeySequence::MoveToEndOfBlock)) {
    MoveCursor(length, false);
  } else if (event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectStartOfBlock)) {
    MoveCursor(0, true);
  } else if (event->matches(QKeySequence::SelectEndOfLine) || event->matches(QKeySequence::SelectEndOfBlock)) {
    MoveCursor(length, true);
  } else {
    // Typing, editing keys, Enter, Escape: nothing here; the window may
    // act on them.
    event->ignore();
    return;
  }
  CopyToPrimary();
  event->accept();
}

void TEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) return;
  const QPoint at = event->position().toPoint();
  if (triple_click_.isActive() && (at - triple_click_at_).manhattanLength() < QApplication::startDragDistance()) {
    selectAll();
    return;
  }
  MoveCursor(XToPosition(at.x()), event->modifiers() & Qt::ShiftModifier);
}

void TEdit::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) MoveCursor(XToPosition(event->position().toPoint().x()), true);
}

void TEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) CopyToPrimary();
}

void TEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  SelectWordAt(XToPosition(event->position().toPoint().x()));
  triple_click_.start(QApplication::doubleClickInterval(), this);
  triple_click_at_ = event->position().toPoint();
}

void TEdit::focusInEvent(QFocusEvent* event) {
  // Reached by the keyboard, the box selects its whole text.
  const Qt::FocusReason reason = event->reason();
  if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) &&
      !hasSelectedText())
    selectAll();
  RestartBlink();
  SetCursorShown(true);
  update();
}

void TEdit::focusOutEvent(QFocusEvent* event) {
  const Qt::FocusReason reason = event->reason();
  if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) deselect();
  SetCursorShown(false);
  blink_.stop();
  update();
  QWidget::focusOutEvent(event);
}

void TEdit::SetCursorShown(bool focused) {
  const QStyleOptionFrame option = FrameOption();
  cursor_shown_ =
      focused && (!hasSelectedText() || style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this));
}

void TEdit::RestartBlink() {
  blink_on_ = true;
  const int period = QGuiApplication::styleHints()->cursorFlashTime();
  if (period > 0 && hasFocus())
    blink_.start(period / 2, this);
  else
    blink_.stop();
}

void TEdit::timerEvent(QTimerEvent* event) {
  if (event->timerId() == blink_.timerId()) {
    blink_on_ = !blink_on_;
    update();
  } else if (event->timerId() == triple_click_.timerId()) {
    triple_click_.stop();
  } else {
    QWidget::timerEvent(event);
  }
}

void TEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void TEdit::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) Remeasure();
  QWidget::changeEvent(event);
}

QSize TEdit::sizeHint() const {
  ensurePolished();
  const QFontMetrics metrics(font());
  const int height = std::max(metrics.height(), 14) + 2 * kVerticalMargin;
  const int width = metrics.horizontalAdvance(u'x') * 17 + 2 * kHorizontalMargin;
  return FramedSize(width, height);
}

QSize TEdit::minimumSizeHint() const {
  ensurePolished();
  const QFontMetrics metrics(font());
  const int height = metrics.height() + std::max(2 * kVerticalMargin, metrics.leading());
  const int width = metrics.maxWidth();
  return FramedSize(width, height);
}

}  // namespace vantoril
