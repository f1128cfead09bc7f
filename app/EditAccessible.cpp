#include "app/EditAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "app/Edit.h"

namespace vantoril {

namespace {

// Characters from..to of the box's text as they are shown.
QString Shown(const TEdit& edit, std::int64_t from, std::int64_t to) {
  const std::string_view text = edit.Text();
  QString shown(static_cast<qsizetype>(to - from), Qt::Uninitialized);
  QChar* out = shown.data();
  for (std::int64_t i = from; i < to; ++i) *out++ = QChar(PairAdvances::Shown(text[static_cast<std::size_t>(i)]));
  return shown;
}

// A piece of the box's text that Qt's own rules for words and sentences
// read as if it were the whole text.
class Piece final : public QAccessibleTextInterface {
 public:
  explicit Piece(QString text) : text_(std::move(text)) {}
  QString text(int start, int end) const override { return text_.mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(text_.size()); }
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 private:
  QString text_;
};

enum class Side { kBefore, kAt, kAfter };

// A found item closer than this to the edge of a piece that does not end
// the text may depend on characters outside the piece.
constexpr std::int64_t kSettledMargin = 32;

// The item of `boundary` before, at or after `offset`, as a line edit gives
// it, found in a piece of the text around the offset that grows until the
// item lies well inside it: the cost follows the item, not the text. A line
// (the whole text) and an item longer than kAnsweredCharacters are cut to
// that many characters around the offset.
QString Item(const TEdit& edit, Side side, int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) {
  const std::int64_t length = static_cast<std::int64_t>(edit.Text().size());
  if (offset == -1) offset = static_cast<int>(length);  // the end, by the interface's convention
  if (length == 0 || offset < 0 || offset > length) {
    *start = *end = -1;
    return {};
  }
  const auto around = [&](std::int64_t reach, std::int64_t& from, std::int64_t& to) {
    reach = std::min<std::int64_t>(reach, kAnsweredCharacters / 2);
    from = std::clamp<std::int64_t>(offset - reach, 0, std::max<std::int64_t>(0, length - 2 * reach));
    to = std::min(length, from + 2 * reach);
  };
  // A line is the whole text: one piece, as long as an answer may be.
  const bool line = boundary != QAccessible::CharBoundary && boundary != QAccessible::WordBoundary &&
                    boundary != QAccessible::SentenceBoundary;
  for (std::int64_t reach = line ? kAnsweredCharacters / 2 : 256;; reach *= 2) {
    std::int64_t from = 0, to = 0;
    around(reach, from, to);
    const Piece piece(Shown(edit, from, to));
    const int at = static_cast<int>(offset - from);
    int item_start = -1, item_end = -1;
    QString item;
    if (side == Side::kBefore)
      item = piece.textBeforeOffset(at, boundary, &item_start, &item_end);
    else if (side == Side::kAt)
      item = piece.textAtOffset(at, boundary, &item_start, &item_end);
    else
      item = piece.textAfterOffset(at, boundary, &item_start, &item_end);
    const bool whole = from == 0 && to == length;
    const bool settled = item_start < 0 || ((from == 0 || item_start >= kSettledMargin) &&
                                            (to == length || item_end <= to - from - kSettledMargin));
    if (whole || settled || to - from >= kAnsweredCharacters) {
      *start = item_start < 0 ? -1 : static_cast<int>(item_start + from);
      *end = item_end < 0 ? -1 : static_cast<int>(item_end + from);
      return item;
    }
  }
}

}  // namespace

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
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return text(0, Edit()->Length());
    return QAccessibleWidget::text(kind);
  }

  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !Edit()->hasSelectedText()) return;
    *start = Edit()->selectionStart();
    *end = Edit()->selectionEnd();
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
  // At most kAnsweredCharacters from `start` on.
  QString text(int start, int end) const override {
    start = std::clamp(start, 0, Edit()->Length());
    end = std::clamp(end, start, Edit()->Length());
    return Shown(*Edit(), start, std::min<std::int64_t>(end, std::int64_t{start} + kAnsweredCharacters));
  }
  int characterCount() const override { return Edit()->Length(); }
  QRect characterRect(int offset) const override {
    TEdit* edit = Edit();
    if (offset < 0 || offset >= edit->Length()) return {};
    QRect rect = edit->CharacterRect(offset);
    rect.moveTo(edit->mapToGlobal(rect.topLeft()));
    return rect;
  }
  int offsetAtPoint(const QPoint& point) const override { return Edit()->CharacterAt(Edit()->mapFromGlobal(point)); }
  void scrollToSubstring(int start, int end) override {
    Edit()->setCursorPosition(end);
    Edit()->setCursorPosition(start);
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
    if (offset == -2) offset = cursorPosition();
    return Item(*Edit(), Side::kAt, offset, boundary, start, end);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
    if (offset == -2) offset = cursorPosition();
    return Item(*Edit(), Side::kBefore, offset, boundary, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
    if (offset == -2) offset = cursorPosition();
    return Item(*Edit(), Side::kAfter, offset, boundary, start, end);
  }

 private:
  TEdit* Edit() const { return static_cast<TEdit*>(widget()); }
};

namespace {

QAccessibleInterface* AccessibleFactory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("vantoril::TEdit") && object && object->isWidgetType())
    return new TEditAccessible(static_cast<TEdit*>(object));
  return nullptr;
}

}  // namespace

void InstallEditAccessible() {
  static const bool factory_installed = [] {
    QAccessible::installFactory(AccessibleFactory);
    return true;
  }();
  (void)factory_installed;
}

QString AnnouncedText(const TEdit& edit, int from) {
  const std::int64_t length = static_cast<std::int64_t>(edit.Text().size());
  return Shown(edit, from, std::min<std::int64_t>(length, std::int64_t{from} + kAnnouncedCharacters));
}

void AnnounceReplaced(TEdit& edit, const QString& removed) {
  const QString inserted = AnnouncedText(edit, 0);
  if (removed.isEmpty() && inserted.isEmpty()) return;
  QAccessibleTextUpdateEvent event(&edit, 0, removed, inserted);
  event.setCursorPosition(edit.cursorPosition());
  QAccessible::updateAccessibility(&event);
}

void AnnounceInserted(TEdit& edit, int at) {
  QAccessibleTextInsertEvent event(&edit, at, AnnouncedText(edit, at));
  event.setCursorPosition(edit.cursorPosition());
  QAccessible::updateAccessibility(&event);
}

}  // namespace vantoril
