/*
 * Shows one line of read-only text in a box that can be selected, copied and read by a screen
 * reader, at a painting cost that follows the width of the view rather than the length of the
 * text. The text is a shared, unchanging string of bytes, and positions in it are int offsets. A
 * table of the advances of character pairs, measured once for a font, lets LineWidths turn an
 * offset into an x (X) and back (Hit) in 64ths of a pixel. Keys, mouse and accessibility calls end
 * in a few methods that set cursor and selection and then call Changed, which restarts the
 * blinking, asks for a repaint and tells the accessibility layer. paintEvent settles the scroll,
 * which mouse hits and character rectangles then use, so these answer for the last painted state.
 */
#include "app/Edit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <stdexcept>

namespace vantoril {

namespace {

constexpr int kCharacters = PairAdvances::kCharacters;

// The room a line edit leaves between its text area and its text.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;
// Characters laid out beyond each side of the view, so that glyphs reaching
// past their own cell and the kerning at the slice's ends never show.
constexpr int kSliceMargin = 4;

std::int64_t Fixed(qreal pixels) { return qRound64(pixels * 64); }
// A line edit rounds a position to the nearest whole pixel.
std::int64_t RoundedPixels(std::int64_t fixed) { return fixed >= 0 ? (fixed + 32) / 64 : -((-fixed + 31) / 64); }

// A sequence of the table's characters in which every ordered pair occurs
// exactly once (a de Bruijn sequence of order 2), closed by its own first
// character.
std::vector<int> EveryPairOnce() {
  std::vector<int> sequence;
  // a[1] and a[2] hold the word being built. a[0] stays 0 and is where the copy from t - p starts.
  std::vector<int> a(3, 0);
  // The Lyndon words of length 1 and 2 in order, concatenated.
  const auto generate = [&](auto& self, int t, int p) -> void {
    // The word is complete here, and p is the length of its shortest repeating part: "1 1" has p =
    // 1 and adds a single 1, "1 2" has p = 2 and adds both. With three characters the result is 0
    // 0 1 0 2 1 1 2 2, and the closing 0 supplies the last pair, 2 0.
    if (t > 2) {
      if (2 % p == 0)
        for (int j = 1; j <= p; ++j) sequence.push_back(a[static_cast<std::size_t>(j)]);
      return;
    }
    a[static_cast<std::size_t>(t)] = a[static_cast<std::size_t>(t - p)];
    self(self, t + 1, p);
    // A larger character than the one p places back ends the repetition, so the period becomes the
    // whole length t.
    for (int j = a[static_cast<std::size_t>(t - p)] + 1; j < kCharacters; ++j) {
      a[static_cast<std::size_t>(t)] = j;
      self(self, t + 1, t);
    }
  };
  generate(generate, 1, 1);
  // Without this the pair of the last and the first character would be missing. The sequence then
  // has kCharacters squared plus one entries.
  sequence.push_back(sequence.front());
  return sequence;
}

QTextOption LineOption() {
  QTextOption option;
  // The direction is fixed so that starts grow from left to right with the offset, which the
  // measuring and Hit depend on.
  option.setTextDirection(Qt::LeftToRight);
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  return option;
}

// Lays `text` out on one line in `font`, as a line edit lays out its text.
void LayOut(QTextLayout& layout) {
  layout.setTextOption(LineOption());
  layout.beginLayout();
  // The line gets no width, as a width would let the text wrap.
  layout.createLine();
  layout.endLayout();
}

// Shapes one line holding every pair once and reads where each character
// starts; the font's shaping decides the advances and the kerning. Falls
// back to measuring the pairs one by one should the line not give one glyph
// a character.
std::shared_ptr<const PairAdvances> MeasurePairs(const QFont& font) {
  auto table = std::make_shared<PairAdvances>();
  table->font_key = font.key();
  const QFontMetricsF metrics(font);
  // The advance of a character with nothing after it, for the last one of a text. Index c stands
  // for the character 0x20 + c.
  std::array<std::int32_t, kCharacters> end{};
  for (int c = 0; c < kCharacters; ++c)
    end[static_cast<std::size_t>(c)] =
        static_cast<std::int32_t>(Fixed(metrics.horizontalAdvance(QString(QChar(0x20 + c)))));

  std::vector<std::int32_t> step(kCharacters * kCharacters);
  const std::vector<int> sequence = EveryPairOnce();
  QString line;
  line.reserve(static_cast<qsizetype>(sequence.size()));
  for (const int c : sequence) line += QChar(0x20 + c);
  QTextLayout layout(line, font);
  LayOut(layout);
  std::vector<qreal> starts;
  starts.reserve(sequence.size());
  for (const QGlyphRun& run : layout.glyphRuns())
    for (const QPointF& position : run.positions()) starts.push_back(position.x());
  // Glyph runs need not come in the order of the text. On a single left-to-right line, sorting by
  // x restores that order, so starts[i] belongs to sequence[i].
  std::sort(starts.begin(), starts.end());
  // A ligature would give fewer glyphs than characters, and then the starts could not be matched
  // to the sequence.
  if (starts.size() == sequence.size()) {
    // The distance between two neighbouring starts is the first one's advance with the kerning of
    // the pair in it. The closing character has no neighbour and adds no step.
    for (std::size_t i = 0; i + 1 < sequence.size(); ++i)
      step[static_cast<std::size_t>(sequence[i] * kCharacters + sequence[i + 1])] =
          static_cast<std::int32_t>(Fixed(starts[i + 1] - starts[i]));
  } else {
    // The pair's width less the second character's own leaves the first one's advance, kerning
    // included: if a pair takes 17 pixels and its second character alone takes 9, the step is 8
    // pixels, or 512.
    for (int a = 0; a < kCharacters; ++a)
      for (int b = 0; b < kCharacters; ++b)
        step[static_cast<std::size_t>(a * kCharacters + b)] = static_cast<std::int32_t>(
            Fixed(metrics.horizontalAdvance(QString(QChar(0x20 + a)) + QChar(0x20 + b))) -
            end[static_cast<std::size_t>(b)]);
  }
  // Spread over every pair of bytes, so that a text is measured byte by
  // byte without looking at what each byte is.
  for (int a = 0; a < 256; ++a) {
    const int shown_a = PairAdvances::Index(static_cast<unsigned char>(a));
    table->end[static_cast<std::size_t>(a)] = end[static_cast<std::size_t>(shown_a)];
    // The first byte picks the row of 256 and the second the column, the same index that Extend
    // forms with a shift and an or.
    for (int b = 0; b < 256; ++b)
      table->step[static_cast<std::size_t>(a * 256 + b)] =
          step[static_cast<std::size_t>(shown_a * kCharacters + PairAdvances::Index(static_cast<unsigned char>(b)))];
  }
  return table;
}

// A line edit moves by words over these: every printable ASCII punctuation
// mark but "_". Spaces are skipped after a word.
bool IsSeparator(char c) {
  static constexpr std::string_view kSeparators = "!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~";
  return kSeparators.find(c) != std::string_view::npos;
}
// Callers pass characters already mapped by PairAdvances::Shown, here as for IsSeparator, so words
// are split by what the box shows and not by the raw bytes.
bool IsSpace(char c) { return c == ' '; }

// What a copy puts on the clipboard or the primary selection: the selected
// characters of a text that it shares with the box. They are converted only
// when a program asks for them.
class SelectionData final : public QMimeData {
 public:
  // The range must lie within the text, with from not above to; nothing here checks it. Copy
  // passes the bounds of an existing selection.
  SelectionData(std::shared_ptr<const std::string> text, std::size_t from, std::size_t to)
      : text_(std::move(text)), from_(from), to_(to) {}

  QStringList formats() const override { return {QStringLiteral("text/plain")}; }
  bool hasFormat(const QString& format) const override { return IsText(format); }

 protected:
  QVariant retrieveData(const QString& format, QMetaType type) const override {
    if (!IsText(format)) return {};
    // The bytes start uninitialized because the transform below writes every one of them. Shown is
    // applied here, so a paste gives the characters as displayed.
    QByteArray bytes(static_cast<qsizetype>(to_ - from_), Qt::Uninitialized);
    std::transform(text_->begin() + static_cast<std::ptrdiff_t>(from_),
                   text_->begin() + static_cast<std::ptrdiff_t>(to_), bytes.begin(), PairAdvances::Shown);
    if (type.id() == QMetaType::QString) return QString::fromLatin1(bytes);
    return bytes;  // ASCII: the same bytes in UTF-8 and Latin-1
  }

 private:
  static bool IsText(const QString& format) {
    return format == QLatin1String("text/plain") || format == QLatin1String("text/plain;charset=utf-8");
  }

  // Sharing ownership keeps the copied text alive after the box gets another text or is destroyed.
  std::shared_ptr<const std::string> text_;
  std::size_t from_, to_;
};

void SetActionIcon(QAction* action, const QString& name) {
  const QIcon icon = QIcon::fromTheme(name);
  if (!icon.isNull()) action->setIcon(icon);
}

// The accelerator shown beside a menu entry, as a line edit shows it.
QString AcceleratorText(QKeySequence::StandardKey key) {
  if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus)) return {};
  // A menu puts what follows the tab in its shortcut column. The action itself gets no shortcut,
  // since keyPressEvent handles the key.
  return u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
}

}  // namespace

// ---------------------------------------------------------------------------
// LineWidths

void LineWidths::Extend(std::string_view text) {
  // Measuring resumes at measured_, so a text passed again must start with the same characters as
  // before and may only have grown. The work is then for the new characters alone.
  if (text.empty() || !advances_) return;
  // The width of character j depends on character j + 1: the last character
  // of `text` waits for the next growth (or for a question about it).
  const std::size_t limit = text.size() - 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::int32_t* const step = advances_->step.data();
  // x is the left edge of character j throughout, and both are stored back together at the end.
  std::size_t j = measured_;
  std::int64_t x = x_;
  for (;;) {
    // kept_ holds the left edge of the first character of each block. With blocks of 4 and a text
    // of 10 characters, edges are kept for 0, 4 and 8, and measuring stops at 9.
    if (j == kept_.size() * kBlock) kept_.push_back(x);
    // This test follows the push so that a block holding just the last character has its edge kept
    // too, as X and Hit look it up.
    if (j >= limit) break;
    // Stops at the next block start or at the last character, whichever comes first, so the inner
    // loop needs no test for blocks.
    const std::size_t end = std::min(limit, kept_.size() * kBlock);
    std::int32_t sum = 0;  // at most kBlock widths: no overflow
    unsigned previous = bytes[j];
    for (; j < end; ++j) {
      const unsigned next = bytes[j + 1];
      sum += step[previous << 8 | next];
      previous = next;
    }
    x += sum;
  }
  measured_ = j;
  x_ = x;
}

// The width of character j, which must exist. The last one has no follower to be kerned against
// and takes its lone advance.
std::int64_t LineWidths::Width(std::string_view text, std::size_t j) const {
  const auto c = static_cast<unsigned char>(text[j]);
  if (j + 1 == text.size()) return advances_->End(c);
  return advances_->Step(c, static_cast<unsigned char>(text[j + 1]));
}

// The left edge of character i, or the right end of the text for i at or past its size. Extend
// must have run on this same text. The sum starts from the nearest kept edge before i and adds at
// most one block of widths.
std::int64_t LineWidths::X(std::string_view text, std::size_t i) const {
  if (text.empty() || i == 0 || !advances_) return 0;
  i = std::min(i, text.size());
  // The bound at the last character matters when the size is a multiple of the block: with blocks
  // of 4 and 8 characters, X of 8 starts from the edge of block 1, as no edge of block 2 has been
  // kept.
  const std::size_t k = std::min(i, text.size() - 1) / kBlock;
  std::int64_t x = kept_[k];
  for (std::size_t j = k * kBlock; j < i; ++j) x += Width(text, j);
  return x;
}

// The reverse of X: the offset whose boundary lies nearest to x. Anything left of the text gives 0
// and anything beyond its end gives the size. A binary search finds the block and a short scan
// finds the character.
std::size_t LineWidths::Hit(std::string_view text, std::int64_t x) const {
  if (text.empty() || x <= 0 || !advances_) return 0;
  // The block whose first boundary is the last one at or before x.
  const auto after = std::upper_bound(kept_.begin(), kept_.end(), x);
  // The first kept edge is 0 and x is above 0 here, so upper_bound is past the first entry and the
  // subtraction cannot go below zero.
  const std::size_t k = static_cast<std::size_t>(after - kept_.begin()) - 1;
  std::size_t i = k * kBlock;
  std::int64_t left = kept_[k];
  for (; i < text.size(); ++i) {
    // For a character from 640 to 1152, an x of 896 is the exact middle and gives i, while 897
    // gives i + 1.
    const std::int64_t right = left + Width(text, i);
    // The nearer boundary; a click just between the two goes before.
    if (right >= x) return 2 * x > left + right ? i + 1 : i;
    left = right;
  }
  return text.size();
}

// ---------------------------------------------------------------------------
// Accessibility: the text, the caret and the selection for a screen reader.

class TEditAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TEditAccessible(TEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: with two base classes the text interface lies at another address than this
    // object, and a void pointer cannot be adjusted later.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.selectableText = true;
    return state;
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return Edit()->text();
    return QAccessibleWidget::text(kind);
  }

  // A box has at most one selection, with index 0. Another index, or no selection, gives an empty
  // range at 0.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !Edit()->hasSelectedText()) return;
    *start = Edit()->selectionStart();
    *end = Edit()->selectionEnd();
  }
  int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
  // Replaces the selection there is, as there can be just one.
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) Edit()->deselect();
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    start = std::clamp(start, 0, Edit()->Length());
    end = std::clamp(end, 0, Edit()->Length());
    // An end before the start gives a negative length, which leaves the cursor at the left: from 8
    // to 3 selects 3 to 8 with the cursor at 3.
    Edit()->setSelection(start, end - start);
  }
  int cursorPosition() const override { return Edit()->cursorPosition(); }
  void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
  QString text(int start, int end) const override {
    start = std::clamp(start, 0, Edit()->Length());
    // With start as the lower bound, a reversed range becomes an empty one and Slice gets no
    // negative length.
    end = std::clamp(end, start, Edit()->Length());
    return Edit()->Slice(start, end);
  }
  int characterCount() const override { return Edit()->Length(); }
  QRect characterRect(int offset) const override {
    TEdit* edit = Edit();
    if (offset < 0 || offset >= edit->Length()) return {};
    const QRect contents = edit->ContentsRect();
    // The right edge is the next character's left edge, so the cell includes the kerning between
    // the two.
    const std::int64_t left = edit->X(offset), right = edit->X(offset + 1);
    // From text to widget coordinates: a left edge of 1000 rounds to 16 pixels, and with a scroll
    // of 10, contents at 3 and the margin of 2 the cell starts at 11.
    const int x = static_cast<int>(RoundedPixels(left) - edit->scroll_) + contents.x() + kHorizontalMargin;
    const QFontMetrics metrics(edit->font());
    const int y = contents.y() + (contents.height() - metrics.height() + 1) / 2;
    QRect rect(x, y, static_cast<int>(RoundedPixels(right - left)), metrics.height());
    rect.moveTo(edit->mapToGlobal(rect.topLeft()));
    return rect;
  }
  int offsetAtPoint(const QPoint& point) const override {
    return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
  }
  void scrollToSubstring(int start, int end) override {
    Edit()->setCursorPosition(end);
    Edit()->setCursorPosition(start);
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }
  // One character is answered from the bytes; the other boundaries are
  // looked up in the whole text, as for any text box.
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
    // An offset of -2 stands for the cursor's position, here and in the two methods below.
    if (offset == -2) offset = cursorPosition();
    if (boundary == QAccessible::CharBoundary) return Character(offset, start, end);
    return QAccessibleTextInterface::textAtOffset(offset, boundary, start, end);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                           int* end) const override {
    if (offset == -2) offset = cursorPosition();
    if (boundary == QAccessible::CharBoundary) return Character(offset - 1, start, end);
    return QAccessibleTextInterface::textBeforeOffset(offset, boundary, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                          int* end) const override {
    if (offset == -2) offset = cursorPosition();
    if (boundary == QAccessible::CharBoundary) return Character(offset + 1, start, end);
    return QAccessibleTextInterface::textAfterOffset(offset, boundary, start, end);
  }

 private:
  // The cast holds because the constructor takes nothing but a TEdit.
  TEdit* Edit() const { return static_cast<TEdit*>(widget()); }
  // Offsets outside the text give an empty string and -1 for both bounds. The callers above rely
  // on this when they step before the first character or past the last.
  QString Character(int offset, int* start, int* end) const {
    if (offset < 0 || offset >= Edit()->Length()) {
      *start = *end = -1;
      return {};
    }
    *start = offset;
    *end = offset + 1;
    return Edit()->Slice(offset, offset + 1);
  }
};

namespace {

QAccessibleInterface* AccessibleFactory(const QString& class_name, QObject* object) {
  // The name has to match the class's meta-object name, namespace included. If the class is
  // renamed without this string, the box loses its text interface. Null leaves other classes to
  // other factories.
  if (class_name == QLatin1String("vantoril::TEdit") && object && object->isWidgetType())
    return new TEditAccessible(static_cast<TEdit*>(object));
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// TEdit

TEdit::TEdit(QWidget* parent) : QWidget(parent) {
  // The static makes the first box install the factory for the whole program, and later boxes skip
  // it.
  static const bool factory_installed = [] {
    QAccessible::installFactory(AccessibleFactory);
    return true;
  }();
  (void)factory_installed;
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);  // nothing is typed in
  setCursor(Qt::IBeamCursor);
  setBackgroundRole(QPalette::Base);
  setAttribute(Qt::WA_MacShowFocusRect);
  setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
}

TEdit::~TEdit() = default;

// The box keeps its table until the font's key differs, so the usual call is one comparison. The
// reference is to the member and sees a later change of table.
const std::shared_ptr<const PairAdvances>& TEdit::Advances() {
  if (!advances_ || advances_->font_key != font().key()) {
    // The last table measured, for every box of the program: all of them
    // use one font.
    static std::shared_ptr<const PairAdvances> last;
    // One table is remembered. A font with another key replaces it, while boxes that hold the old
    // table keep it alive through their own pointer.
    if (!last || last->font_key != font().key()) last = MeasurePairs(font());
    advances_ = last;
  }
  return advances_;
}

// Empty widths on this box's table. A caller can extend them while its text grows and pass both to
// SetText, which then has just the remainder to measure.
LineWidths TEdit::NewWidths() { return LineWidths(Advances()); }

void TEdit::SetText(std::string text) { SetText(std::move(text), LineWidths()); }

// The widths must have been measured on this text or on a beginning of it, since Extend goes on
// from where they stop. Selection and scrolling start afresh from a cursor at the end.
void TEdit::SetText(std::string text, LineWidths widths) {
  // Offsets are ints throughout. The check comes before any change, so a refused text leaves the
  // box as it was.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("TEdit: text too long");
  const int old_cursor = cursor_, old_start = selection_start_, old_end = selection_end_;
  // Converting a whole text is costly, so it is done just when someone listens for it.
  const QString old_text = QAccessible::isActive() ? this->text() : QString();
  if (text.empty()) {
    // An empty text is held as a null pointer, which Remeasure tests for.
    text_.reset();
    widths_ = LineWidths();
  } else {
    // Widths from another table, such as one of an earlier font, would not fit what is painted, so
    // the text is measured again from its start.
    if (widths.Advances() != Advances().get()) widths = LineWidths(Advances());
    // A new string is made rather than the old one changed, because a clipboard may still share
    // the old one.
    text_ = std::make_shared<const std::string>(std::move(text));
    widths.Extend(*text_);
    widths_ = std::move(widths);
  }
  cursor_ = Length();
  selection_start_ = selection_end_ = 0;
  // Sent once text, widths and cursor agree, as a listener may query the box while it handles the
  // event.
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent event(this, 0, old_text, this->text());
    event.setCursorPosition(cursor_);
    QAccessible::updateAccessibility(&event);
  }
  Changed(old_cursor, old_start, old_end);
}

void TEdit::Remeasure() {
  // The pairs of a font are measured when a text first needs them, not
  // when the font is set (as the window is built).
  if (!text_) return;
  // Widths are tied to their table and cannot be converted, so measuring starts over. Cursor and
  // selection are offsets and stay valid.
  widths_ = LineWidths(Advances());
  widths_.Extend(*text_);
}

// Needs 0 <= from <= to <= Length(). One byte gives one QChar, so offsets in the result are those
// of the text less from.
QString TEdit::Slice(int from, int to) const {
  QString slice(to - from, Qt::Uninitialized);
  const std::string_view text = Text();
  QChar* out = slice.data();
  for (int i = from; i < to; ++i) *out++ = QChar(PairAdvances::Shown(text[static_cast<std::size_t>(i)]));
  return slice;
}

QString TEdit::text() const { return Slice(0, Length()); }

// Characters outside Latin-1 do not survive the conversion to one byte each.
void TEdit::setText(const QString& text) { SetText(text.toLatin1().toStdString()); }

QString TEdit::selectedText() const {
  return hasSelectedText() ? Slice(selection_start_, selection_end_) : QString();
}

void TEdit::setCursorPosition(int position) {
  // As a line edit: a position past the end is ignored.
  if (position <= Length()) MoveCursor(std::max(position, 0), false);
}

// The sign of the length says on which side of start the selection lies, and the cursor goes to
// its far end. In a text of 10, start 7 with length 5 selects 7 to 10 and puts the cursor at 10. A
// length of 0 drops the selection and moves the cursor; a start outside the text is ignored.
void TEdit::setSelection(int start, int length) {
  if (start < 0 || start > Length()) return;
  const int old_cursor = cursor_, old_start = selection_start_, old_end = selection_end_;
  if (length > 0) {
    selection_start_ = start;
    selection_end_ = std::min(start + length, Length());
    cursor_ = selection_end_;
  } else if (length < 0) {
    selection_start_ = std::max(start + length, 0);
    selection_end_ = start;
    cursor_ = selection_start_;
  } else {
    selection_start_ = selection_end_ = 0;
    cursor_ = start;
  }
  Changed(old_cursor, old_start, old_end);
}

void TEdit::selectAll() {
  const int old_cursor = cursor_, old_start = selection_start_, old_end = selection_end_;
  selection_start_ = 0;
  selection_end_ = cursor_ = Length();
  Changed(old_cursor, old_start, old_end);
}

void TEdit::deselect() {
  const int old_cursor = cursor_, old_start = selection_start_, old_end = selection_end_;
  selection_start_ = selection_end_ = 0;
  Changed(old_cursor, old_start, old_end);
}

// With mark the selection stretches from its fixed end to the new position; without it the
// selection is dropped. The position must already lie within the text, as it is stored unchecked.
void TEdit::MoveCursor(int position, bool mark) {
  const int old_cursor = cursor_, old_start = selection_start_, old_end = selection_end_;
  if (mark) {
    // The selection keeps its end away from the cursor.
    int anchor = cursor_;
    if (hasSelectedText() && cursor_ == selection_start_)
      anchor = selection_end_;
    else if (hasSelectedText() && cursor_ == selection_end_)
      anchor = selection_start_;
    // Taking the smaller and larger lets the cursor cross the fixed end: with 3 to 8 selected and
    // the cursor at 8, a move to 1 selects 1 to 3.
    selection_start_ = std::min(anchor, position);
    selection_end_ = std::max(anchor, position);
  } else {
    selection_start_ = selection_end_ = 0;
  }
  cursor_ = position;
  Changed(old_cursor, old_start, old_end);
}

// Called after the members are set, with the values from before, so that it can tell what changed.
// Code that moves the cursor or the selection has to save the old three and end here.
void TEdit::Changed(int old_cursor, int old_start, int old_end) {
  const bool selection_changed = old_start != selection_start_ || old_end != selection_end_;
  if (old_cursor != cursor_ || selection_changed) RestartBlink();
  // Whether the cursor shows also depends on there being a selection, so it is worked out again
  // after a change.
  SetCursorShown(hasFocus());
  update();
  // A selection event carries the cursor too, so a separate cursor event is sent just when the
  // cursor moved alone.
  if (selection_changed) {
    QAccessibleTextSelectionEvent event(this, selectionStart(), selectionEnd());
    event.setCursorPosition(cursor_);
    QAccessible::updateAccessibility(&event);
  } else if (old_cursor != cursor_) {
    QAccessibleTextCursorEvent event(this, cursor_);
    QAccessible::updateAccessibility(&event);
  }
}

// The start of the next word, where a run of separators counts as a word. In "foo, bar" the stops
// from 0 are 3 (the comma), 5 and 8.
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

// Skips spaces before the word, so it lands on word starts: in "foo, bar" the stops from 8 are 5,
// 3 and 0.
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
  // One character further, so that a position at the start of a word finds that word: in "foo
  // bar", PreviousWord of 4 is 0 but of 5 is 4.
  int next = position + 1;
  if (next > Length()) --next;
  const int start = PreviousWord(next);
  MoveCursor(start, false);
  // NextWord also passes the spaces behind the word, and the loop below takes them off again: for
  // position 1 in "foo bar" the end goes from 4 back to 3.
  int end = NextWord(start);
  while (end > position && IsSpace(PairAdvances::Shown(Text()[static_cast<std::size_t>(end - 1)]))) --end;
  MoveCursor(end, true);
}

void TEdit::Copy(QClipboard::Mode mode) const {
  if (!hasSelectedText()) return;
  // The clipboard takes ownership of the data object. No characters are copied here.
  QGuiApplication::clipboard()->setMimeData(
      new SelectionData(text_, static_cast<std::size_t>(selection_start_), static_cast<std::size_t>(selection_end_)),
      mode);
}

void TEdit::copy() const { Copy(QClipboard::Clipboard); }

void TEdit::CopyToPrimary() const {
  if (QGuiApplication::clipboard()->supportsSelection()) Copy(QClipboard::Selection);
}

QMenu* TEdit::createStandardContextMenu() {
  // The box is the parent, but a caller that shows many menus should delete each one when done, as
  // contextMenuEvent arranges.
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("qt_edit_menu"));
  // The texts are looked up under QLineEdit, so Qt's own translations serve them.
  QAction* copy = menu->addAction(QCoreApplication::translate("QLineEdit", "&Copy") +
                                  AcceleratorText(QKeySequence::Copy));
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

// The option has to match the one paintEvent builds, or clicks and character rectangles would be
// measured from another place than the text is drawn.
QRect TEdit::ContentsRect() const {
  QStyleOptionFrame option;
  option.initFrom(this);
  option.rect = contentsRect();
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
  option.features = QStyleOptionFrame::None;
  return style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
}

int TEdit::XToPosition(int x) const {
  // From widget to text coordinates: an x of 50 with contents at 3, a scroll of 100 and the margin
  // of 2 is pixel 145 of the text, or 9280 for Hit.
  const std::int64_t text_x = static_cast<std::int64_t>(x) - ContentsRect().x() + scroll_ - kHorizontalMargin;
  return static_cast<int>(widths_.Hit(Text(), text_x * 64));
}

int TEdit::cursorPositionAt(const QPoint& position) { return XToPosition(position.x()); }

// Settles scroll_ as well as drawing, so methods that move the cursor need just ask for a repaint.
void TEdit::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QPalette palette = this->palette();
  QStyleOptionFrame panel;
  panel.initFrom(this);
  panel.rect = contentsRect();
  panel.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, this);
  panel.midLineWidth = 0;
  panel.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
  panel.features = QStyleOptionFrame::None;
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
  // The slice laid out below reaches past the view on both sides, and the clip keeps it off the
  // frame.
  painter.setClipRect(contents);

  // The text line, centred in the text area as a line edit centres it.
  // A line edit gives a text line the height of the text's bounding box
  // when that is taller than the font's; for this font's ASCII glyphs it is
  // the font's ascent and descent whatever the characters.
  const QFontMetrics metrics = fontMetrics();
  const int line_height =
      Text().empty() ? metrics.height() : std::max(metrics.height(), metrics.boundingRect(QStringLiteral("X")).height());
  // An odd pixel goes above the line: 20 pixels of contents and a line of 15 leave 3 above and 2
  // below.
  const int top = contents.y() + (contents.height() - line_height + 1) / 2;
  const QRect line(contents.x() + kHorizontalMargin, top, contents.width() - 2 * kHorizontalMargin, line_height);

  // The scroll keeps the cursor in view, and the text's end at the right
  // edge once it has been scrolled past.
  const std::int64_t cursor_x = RoundedPixels(X(cursor_));
  const std::int64_t used = RoundedPixels(X(Length())) + 1;
  if (used <= line.width())
    scroll_ = 0;
  else if (cursor_x - scroll_ >= line.width())
    scroll_ = cursor_x - line.width() + 1;
  else if (cursor_x - scroll_ < 0 && scroll_ < used)
    scroll_ = cursor_x;
  else if (used - scroll_ < line.width())
    scroll_ = used - line.width() + 1;
  else
    scroll_ = std::max<std::int64_t>(0, scroll_);

  const int shown_cursor_width = style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this);
  const bool draw_cursor = cursor_shown_ && blink_on_;
  if (Text().empty()) {
    if (draw_cursor) {
      // An empty layout still has a line, from which the cursor takes its height.
      QTextLayout empty(QString(), font());
      LayOut(empty);
      painter.setPen(palette.text().color());
      empty.drawCursor(&painter, QPointF(line.x() - scroll_, line.y()), 0, shown_cursor_width);
    }
    return;
  }

  // Only the characters in view (and a few on each side) are laid out.
  const std::int64_t view_left = scroll_ - (line.x() - contents.x());
  const std::int64_t view_right = view_left + contents.width();
  const int from = std::max(0, static_cast<int>(widths_.Hit(Text(), view_left * 64)) - kSliceMargin);
  const int to = std::min(Length(), static_cast<int>(widths_.Hit(Text(), view_right * 64)) + kSliceMargin);
  QTextLayout layout(Slice(from, to), font());
  LayOut(layout);
  // The two kinds of metrics can round the ascent differently. The difference is taken off the top
  // below, which keeps the baseline where the whole-pixel metrics put it.
  const int ascent_shift = qRound(QFontMetricsF(font()).ascent()) - metrics.ascent();
  // Exact: the slice starts at a multiple of 1/64 pixel, as in a whole line.
  const QPointF origin(static_cast<qreal>(line.x()) + static_cast<qreal>(X(from) - scroll_ * 64) / 64.0,
                       line.y() - ascent_shift);

  QList<QTextLayout::FormatRange> selections;
  if (hasSelectedText()) {
    // Cut to the slice, then counted from its start: with a slice from 20 to 80, a selection of 10
    // to 30 becomes start 0 and length 10. One wholly out of view becomes empty and is not added.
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
  painter.setPen(palette.text().color());
  layout.draw(&painter, origin, selections, contents);
  if (draw_cursor && cursor_ >= from && cursor_ <= to)
    layout.drawCursor(&painter, origin, cursor_ - from, shown_cursor_width);
}

bool TEdit::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // The keys the box acts on are not taken by the window's shortcuts.
    auto* key = static_cast<QKeyEvent*>(event);
    // Accepting the override makes Qt deliver the key as a normal press. The list goes with the
    // branches of keyPressEvent: a key handled there but not accepted here can be taken by a
    // shortcut.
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
    // Keys of the numeric pad carry an extra modifier, which is removed so that its arrows count
    // like the others.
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
    MoveCursor(std::min(cursor_ + 1, length), false);
  } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
    MoveCursor(std::max(cursor_ - 1, 0), false);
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
    // With a single line, the start of the line and of the block are the same place, as are their
    // ends.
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
  // Reached after a handled key. Without a selection Copy returns early, so plain cursor moves
  // leave the primary selection's content alone.
  CopyToPrimary();
  event->accept();
}

void TEdit::mousePressEvent(QMouseEvent* event) {
  // A right press leaves the selection as it is, so that the context menu can copy it.
  if (event->button() == Qt::RightButton) return;
  const QPoint at = event->position().toPoint();
  // The timer runs from the last double click, so a press soon after it and near it is the third
  // of a triple click.
  if (triple_click_.isActive() && (at - triple_click_at_).manhattanLength() < QApplication::startDragDistance()) {
    selectAll();
    return;
  }
  MoveCursor(XToPosition(at.x()), event->modifiers() & Qt::ShiftModifier);
}

void TEdit::mouseMoveEvent(QMouseEvent* event) {
  // The press has put the cursor down, and marking from there keeps that point as the fixed end
  // during the drag.
  if (event->buttons() & Qt::LeftButton) MoveCursor(XToPosition(event->position().toPoint().x()), true);
}

void TEdit::mouseReleaseEvent(QMouseEvent* event) {
  // Done at the release, so a drag sets the primary selection once and not at each move.
  if (event->button() == Qt::LeftButton) CopyToPrimary();
}

void TEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Qt sends this in place of the second press. The release that follows puts the word in the
  // primary selection.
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
  // Needed even after selectAll, which restarts nothing when cursor and selection were already so.
  RestartBlink();
  SetCursorShown(true);
  update();
}

void TEdit::focusOutEvent(QFocusEvent* event) {
  const Qt::FocusReason reason = event->reason();
  // The selection outlives a change of window or the opening of a popup; otherwise the context
  // menu would have nothing to copy.
  if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) deselect();
  SetCursorShown(false);
  blink_.stop();
  update();
  QWidget::focusOutEvent(event);
}

// A focused box with a selection shows its cursor just when the style asks for it.
void TEdit::SetCursorShown(bool focused) {
  QStyleOptionFrame option;
  option.initFrom(this);
  cursor_shown_ = focused && (!hasSelectedText() ||
                              style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this));
}

void TEdit::RestartBlink() {
  // Starting in the visible phase keeps the cursor in sight while it moves. With no flash time the
  // timer stays off and the cursor is steady.
  blink_on_ = true;
  const int period = QGuiApplication::styleHints()->cursorFlashTime();
  // The flash time covers a full cycle of on and off, so 1000 ms toggles the cursor at every 500.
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
    // A basic timer repeats until stopped; stopping it at its first tick ends the wait for a third
    // click.
    triple_click_.stop();
  } else {
    QWidget::timerEvent(event);
  }
}

void TEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // popup returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void TEdit::changeEvent(QEvent* event) {
  // The widths belong to the old font until this runs, and the repaint relies on them.
  if (event->type() == QEvent::FontChange) Remeasure();
  QWidget::changeEvent(event);
}

QSize TEdit::sizeHint() const {
  // Polishing can change the font, so it comes before the metrics are read, here and in
  // minimumSizeHint.
  ensurePolished();
  const QFontMetrics metrics(font());
  // Room for 17 letters x and a line at least 14 pixels high, plus margins; the style then adds
  // its frame.
  const int height = std::max(metrics.height(), 14) + 2 * kVerticalMargin;
  const int width = metrics.horizontalAdvance(u'x') * 17 + 2 * kHorizontalMargin;
  QStyleOptionFrame option;
  option.initFrom(this);
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

QSize TEdit::minimumSizeHint() const {
  ensurePolished();
  const QFontMetrics metrics(font());
  // The leading replaces the two vertical margins when it is larger. The width is that of the
  // font's widest character.
  const int height = metrics.height() + std::max(2 * kVerticalMargin, metrics.leading());
  const int width = metrics.maxWidth();
  QStyleOptionFrame option;
  option.initFrom(this);
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

}  // namespace vantoril
