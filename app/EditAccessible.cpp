#include "app/EditAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>

#include "app/Edit.h"
#include "platform/window/DeferredReport.h"

namespace vantoril {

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
    if (kind == QAccessible::Value) return Edit()->text();
    return QAccessibleWidget::text(kind);
  } catch (...) {
    return Unanswered();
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
  QString text(int start, int end) const override try {
    start = std::clamp(start, 0, Edit()->Length());
    end = std::clamp(end, start, Edit()->Length());
    return Edit()->Slice(start, end);
  } catch (...) {
    return Unanswered();
  }
  int characterCount() const override { return Edit()->Length(); }
  QRect characterRect(int offset) const override {
    TEdit* edit = Edit();
    if (offset < 0 || offset >= edit->Length()) return {};
    QRect rect = edit->CharacterRect(offset);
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
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override try {
    if (offset == -2) offset = cursorPosition();
    if (boundary == QAccessible::CharBoundary) return Character(offset, start, end);
    return QAccessibleTextInterface::textAtOffset(offset, boundary, start, end);
  } catch (...) {
    *start = *end = -1;
    return Unanswered();
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override
      try {
    if (offset == -2) offset = cursorPosition();
    if (boundary == QAccessible::CharBoundary) return Character(offset - 1, start, end);
    return QAccessibleTextInterface::textBeforeOffset(offset, boundary, start, end);
  } catch (...) {
    *start = *end = -1;
    return Unanswered();
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override try {
    if (offset == -2) offset = cursorPosition();
    if (boundary == QAccessible::CharBoundary) return Character(offset + 1, start, end);
    return QAccessibleTextInterface::textAfterOffset(offset, boundary, start, end);
  } catch (...) {
    *start = *end = -1;
    return Unanswered();
  }

 private:
  TEdit* Edit() const { return static_cast<TEdit*>(widget()); }
  // A question about the text that runs out of memory (the whole text of a
  // long password, looked up for a word) is answered with nothing; the error
  // is reported once the event loop turns.
  static QString Unanswered() {
    ReportCurrentExceptionLater();
    return {};
  }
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

}  // namespace vantoril
