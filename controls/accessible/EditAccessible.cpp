#include "controls/accessible/EditAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdint>

#include "controls/accessible/AccessibleBus.h"
#include "controls/edit/Edit.h"
#include "platform/window/errors/DeferredReport.h"

namespace vantoril {

namespace {

// Characters from..to of the box's text as they are shown (both within the
// text, so they fit in an int).
QString Shown(const TEdit& edit, std::int64_t from, std::int64_t to) {
  return edit.Slice(static_cast<int>(from), static_cast<int>(to));
}

enum class Side { kBefore, kAt, kAfter };

// No item: its start and end are -1.
QString NoItem(int* start, int* end) {
  *start = *end = -1;
  return {};
}

// A found item closer than this to the edge of a piece that does not end
// the text may depend on characters outside the piece.
constexpr std::int64_t kSettledMargin = 32;

// Whether a boundary begins or ends an item (a word, a sentence); the
// others, between two marks of punctuation say, are passed over.
bool EndsAnItem(const QTextBoundaryFinder& finder) {
  return finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
}

// The next boundary that begins or ends an item, or the end of the text.
int NextItemBoundary(QTextBoundaryFinder& finder, int length) {
  for (;;) {
    const int next = finder.toNextBoundary();
    if (next < 0 || next >= length) return length;
    if (EndsAnItem(finder)) return next;
  }
}

// The item of `type` before, at or after `offset` in `text`, by the rules
// of a line edit: items are the runs between boundaries that begin or end
// a word or a sentence. The search for an item before the offset may run
// off the text's start: the item then starts at -1, as a line edit says.
QString ItemIn(const QString& text, Side side, int offset, QTextBoundaryFinder::BoundaryType type, int* start,
               int* end) {
  const int length = static_cast<int>(text.size());
  QTextBoundaryFinder finder(type, text);
  finder.setPosition(offset);
  if (side == Side::kAfter) {
    *start = NextItemBoundary(finder, length);
    if (*start == length) return NoItem(start, end);
    *end = NextItemBoundary(finder, length);
  } else {
    // Back to a boundary that begins or ends an item.
    while (!EndsAnItem(finder) && finder.toPreviousBoundary() > 0) {
    }
    const int at = std::max(0, static_cast<int>(finder.position()));
    if (side == Side::kAt) {
      *start = at;
      *end = NextItemBoundary(finder, length);
    } else {
      *end = at;
      while (finder.toPreviousBoundary() > 0 && !EndsAnItem(finder)) {
      }
      *start = static_cast<int>(finder.position());
    }
  }
  return text.mid(*start, *end - *start);
}

// The piece of a text of `length` characters that reaches `reach`
// characters on either side of `offset`, moved inside the text where it
// would stick out; the whole text when that is shorter.
struct Piece {
  std::int64_t from, to;
};
Piece Around(std::int64_t offset, std::int64_t length, std::int64_t reach) {
  const std::int64_t from = std::clamp<std::int64_t>(offset - reach, 0, std::max<std::int64_t>(0, length - 2 * reach));
  return {from, std::min(length, from + 2 * reach)};
}

// The item of `type` before, at or after `offset`, found in a piece of the
// text around the offset that grows until the item lies well inside it:
// the cost follows the item, not the text. An item longer than
// kSpokenCharacters is cut to that many characters around the offset.
QString ItemAround(const TEdit& edit, Side side, int offset, QTextBoundaryFinder::BoundaryType type, int* start,
                   int* end) {
  const std::int64_t length = edit.Length();
  for (std::int64_t reach = 256;; reach = std::min<std::int64_t>(2 * reach, kSpokenCharacters / 2)) {
    const auto [from, to] = Around(offset, length, reach);
    int item_start = 0, item_end = 0;
    QString item = ItemIn(Shown(edit, from, to), side, static_cast<int>(offset - from), type, &item_start, &item_end);
    const bool settled = (from == 0 || item_start >= kSettledMargin) &&
                         (to == length || (item_end >= 0 && item_end <= to - from - kSettledMargin));
    if (settled || to - from >= kSpokenCharacters || (from == 0 && to == length)) {
      *start = item_start < 0 ? -1 : static_cast<int>(item_start + from);
      *end = item_end < 0 ? -1 : static_cast<int>(item_end + from);
      return item;
    }
  }
}

// The item of `boundary` before, at or after `offset`. A line is the whole
// text, cut to kSpokenCharacters around the offset when it is longer.
QString Item(const TEdit& edit, Side side, int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) {
  const std::int64_t length = edit.Length();
  if (offset == -1) offset = static_cast<int>(length);  // the end, by the interface's convention
  if (length == 0 || offset < 0 || offset > length) return NoItem(start, end);
  if (boundary != QAccessible::CharBoundary && boundary != QAccessible::WordBoundary &&
      boundary != QAccessible::SentenceBoundary) {
    // There is no line before or after the line.
    if (side != Side::kAt) return NoItem(start, end);
    const auto [from, to] = Around(offset, length, std::int64_t{kSpokenCharacters} / 2);
    *start = static_cast<int>(from);
    *end = static_cast<int>(to);
    return Shown(edit, from, to);
  }
  // No item at or after the end, none before the start.
  if ((side != Side::kBefore && offset == length) || (side == Side::kBefore && offset == 0)) return NoItem(start, end);
  QTextBoundaryFinder::BoundaryType type = QTextBoundaryFinder::Grapheme;
  if (boundary == QAccessible::WordBoundary) type = QTextBoundaryFinder::Word;
  if (boundary == QAccessible::SentenceBoundary) type = QTextBoundaryFinder::Sentence;
  return ItemAround(edit, side, offset, type, start, end);
}

// The text, the caret and the selection for a screen reader.
class TEditAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TEditAccessible(TEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.selectableText = true;
    return state;
  }
  QString text(QAccessible::Text kind) const override try {
    if (kind == QAccessible::Value) return text(0, Edit()->Length());
    return QAccessibleWidget::text(kind);
  } catch (...) {
    return Unanswered();
  }

  // A selection longer than kSpokenCharacters is told as its part at the
  // caret's end: a screen reader works on every offset of the selection it
  // is told of.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !Edit()->hasSelectedText()) return;
    *start = Edit()->selectionStart();
    *end = Edit()->selectionEnd();
    if (*end - *start <= kSpokenCharacters) return;
    if (Edit()->cursorPosition() == *start)
      *end = *start + kSpokenCharacters;
    else
      *start = *end - kSpokenCharacters;
  }
  int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) Edit()->deselect();
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    start = std::clamp(start, 0, Edit()->Length());
    end = std::clamp(end, 0, Edit()->Length());
    Edit()->setSelection(start, end - start);
  }
  int cursorPosition() const override { return Edit()->cursorPosition(); }
  void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
  // At most kSpokenCharacters from `start` on.
  QString text(int start, int end) const override try {
    start = std::clamp(start, 0, Edit()->Length());
    end = std::clamp(end, start, Edit()->Length());
    return Shown(*Edit(), start, std::min<std::int64_t>(end, std::int64_t{start} + kSpokenCharacters));
  } catch (...) {
    return Unanswered();
  }
  int characterCount() const override { return Edit()->Length(); }
  QRect characterRect(int offset) const override {
    TEdit* edit = Edit();
    if (offset < 0 || offset >= edit->Length()) return {};
    QRect rect = edit->CharacterCell(offset);
    rect.moveTo(edit->mapToGlobal(rect.topLeft()));
    return rect;
  }
  int offsetAtPoint(const QPoint& point) const override { return Edit()->CharacterAt(Edit()->mapFromGlobal(point)); }
  void scrollToSubstring(int start, int end) override {
    Edit()->setCursorPosition(end);
    Edit()->setCursorPosition(start);
  }
  // The whole text is one run without attributes: a screen reader that
  // walks the runs is done in one question.
  QString attributes(int offset, int* start, int* end) const override {
    if (offset < 0 || offset > Edit()->Length()) {
      *start = *end = offset;
    } else {
      *start = 0;
      *end = Edit()->Length();
    }
    return {};
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
    return ItemNear(Side::kAt, offset, boundary, start, end);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
    return ItemNear(Side::kBefore, offset, boundary, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
    return ItemNear(Side::kAfter, offset, boundary, start, end);
  }

 private:
  TEdit* Edit() const { return static_cast<TEdit*>(widget()); }
  // The item before, at or after `offset` (-2: the caret).
  QString ItemNear(Side side, int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const try {
    if (offset == -2) offset = cursorPosition();
    return Item(*Edit(), side, offset, boundary, start, end);
  } catch (...) {
    NoItem(start, end);
    return Unanswered();
  }
  // A question about the text that runs out of memory is answered with
  // nothing; the error is reported once the event loop turns.
  static QString Unanswered() {
    ReportCurrentExceptionLater();
    return {};
  }
};

QAccessibleInterface* AccessibleFactory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("vantoril::TEdit") && object && object->isWidgetType())
    return new TEditAccessible(static_cast<TEdit*>(object));
  return nullptr;
}

}  // namespace

void InstallEditAccessible() {
  static const bool factory_installed = [] {
    QAccessible::installFactory(AccessibleFactory);
    TEdit::SetAnnouncer({AnnouncedText, AnnounceReplaced, AnnounceInserted});
    InstallAccessibleBus();
    return true;
  }();
  (void)factory_installed;
}

QString AnnouncedText(const TEdit& edit, int from) {
  if (!QAccessible::isActive()) return {};  // nobody listens: nothing to convert
  const std::int64_t length = edit.Length();
  return Shown(edit, from, std::min<std::int64_t>(length, std::int64_t{from} + kSpokenCharacters));
}

void AnnounceReplaced(TEdit& edit, const QString& removed) {
  if (!QAccessible::isActive()) return;
  const QString inserted = AnnouncedText(edit, 0);
  if (removed.isEmpty() && inserted.isEmpty()) return;
  QAccessibleTextUpdateEvent event(&edit, 0, removed, inserted);
  event.setCursorPosition(edit.cursorPosition());
  QAccessible::updateAccessibility(&event);
}

void AnnounceInserted(TEdit& edit, int at) {
  if (!QAccessible::isActive()) return;
  QAccessibleTextInsertEvent event(&edit, at, AnnouncedText(edit, at));
  event.setCursorPosition(edit.cursorPosition());
  QAccessible::updateAccessibility(&event);
}

}  // namespace vantoril
