#pragma once
// The result box: a read-only, single-line text box whose every operation
// costs what it shows, not what it holds.
//
// The text is kept as plain bytes. It is printable ASCII (the password
// alphabet); any other byte is shown, measured and copied as "?". Only the
// characters in view are laid out and painted, at the x that LineWidths
// gives them. What is drawn,
// where the cursor goes and what a click hits are those of a read-only
// QLineEdit with the same text, font and style; unlike that line edit, it
// shows a blinking cursor while it has the focus, as an editable one does.
//
// A copy hands the clipboard a reference to the bytes, not a converted
// copy: the characters are converted only when a program pastes them.
//
// A screen reader is told of every change as a line edit tells it (see
// EditAccessible.h for the bounds on what one message carries).
#include <QBasicTimer>
#include <QClipboard>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStyleOptionFrame>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/LineWidths.h"

class QMenu;
class QPainter;

namespace vantoril {

class TEdit : public QWidget {
  Q_OBJECT

 public:
  explicit TEdit(QWidget* parent = nullptr);
  ~TEdit() override;

  // The text as shown: no copy. Valid until the text changes.
  std::string_view Text() const {
    return text_ ? std::string_view(text_->data(), static_cast<std::size_t>(length_)) : std::string_view();
  }
  // Replaces the text (moved in, not copied); the cursor goes to its end
  // and nothing is selected. Lengths from 2^31 on are refused
  // (std::length_error).
  void SetText(std::string text);
  // Shows `text` as it stands now, shared, not copied, as SetText does. A
  // text that only grows (its owner appends to it and calls again) is
  // measured only where it is new, and the change is an insertion at the
  // end.
  void ShowGrowing(std::shared_ptr<const std::string> text);
  // Measures what `text`, the text last given to ShowGrowing, has grown by
  // since, without showing it yet: the characters are measured while they
  // are fresh in the cache.
  void MeasureAhead(const std::shared_ptr<const std::string>& text);
  // An empty measure in the box's current font.
  LineWidths NewWidths();

  // The same operations as QLineEdit's. text(), selectedText() and
  // setText() convert between the bytes and a QString, so they cost in
  // proportion to the text.
  QString text() const;
  // Characters `from` to `to` of the text (0 <= from <= to <= its length),
  // as they are shown.
  QString Slice(int from, int to) const;
  void setText(const QString& text);
  void clear() { SetText(std::string()); }
  bool isReadOnly() const { return true; }
  int cursorPosition() const { return cursor_; }
  void setCursorPosition(int position);
  // The character boundary nearest to `position` (in the box's coordinates).
  int cursorPositionAt(const QPoint& position);
  // The character drawn under `position` (in the box's coordinates), or -1
  // where there is none.
  int CharacterAt(const QPoint& position) const;
  bool hasSelectedText() const { return selection_end_ > selection_start_; }
  // The first selected character, or -1 when nothing is selected.
  int selectionStart() const { return hasSelectedText() ? selection_start_ : -1; }
  int selectionEnd() const { return hasSelectedText() ? selection_end_ : -1; }
  int selectionLength() const { return selection_end_ - selection_start_; }
  QString selectedText() const;
  void setSelection(int start, int length);
  void selectAll();
  void deselect();
  // Puts the selection on the clipboard; nothing when nothing is selected.
  void copy() const;
  // The menu a right click opens: Copy and Select All, with a line edit's
  // own texts (so in the language of Qt's translation) and enabled as a
  // read-only line edit enables them. The caller owns it.
  QMenu* createStandardContextMenu();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  friend class TEditAccessible;

  int Length() const { return length_; }
  // Puts `text` (its first `length` characters) in the box, as SetText does.
  void Replace(std::shared_ptr<const std::string> text, std::size_t length);
  // The pair table of the current font, measured at its first use.
  const std::shared_ptr<const PairAdvances>& Advances();
  // Measures the whole text afresh (after a change of font).
  void Remeasure();
  std::int64_t X(int i) const { return widths_.BoundaryX(Text(), static_cast<std::size_t>(i)); }
  // The frame as a read-only line edit's.
  QStyleOptionFrame PanelOption() const;
  // The text area inside the frame, as the style gives it.
  QRect ContentsRect() const;
  // The text line within the text area.
  QRect TextLine(const QRect& contents) const;
  // Sets the scroll for a text line `line_width` pixels wide.
  void ScrollToCursor(int line_width);
  // The characters in view, the selection and the cursor.
  void DrawText(QPainter& painter, const QRect& contents, const QRect& line, bool draw_cursor, int cursor_width);
  // The character boundary at the box's x (with the scroll of the last
  // paint).
  int XToPosition(int x) const;
  // Where character `offset` (0 .. Length() - 1) stands in the box.
  QRect CharacterRect(int offset) const;
  // Moves the cursor; with `mark`, the selection runs from the fixed end to
  // it, otherwise nothing stays selected.
  void MoveCursor(int position, bool mark);
  void SelectWordAt(int position);
  int NextWord(int position) const;
  int PreviousWord(int position) const;
  // Puts the selection on the X11 primary selection where there is one.
  void CopyToPrimary() const;
  void Copy(QClipboard::Mode mode) const;
  void SetCursorShown(bool focused);
  void RestartBlink();
  // Repaints after a move of the cursor or the selection and tells a screen
  // reader as a line edit does: the selection when `selection_reported`,
  // then the cursor when it moved and nothing is selected.
  void Changed(int old_cursor, bool selection_reported);

  std::shared_ptr<const std::string> text_;  // shared with what the clipboard offers
  int length_ = 0;                           // the characters of text_ shown
  LineWidths widths_;
  std::shared_ptr<const PairAdvances> advances_;
  int cursor_ = 0;
  int selection_start_ = 0;
  int selection_end_ = 0;
  std::int64_t scroll_ = 0;    // the text x at the left of the text line, as the last paint set it
  bool cursor_shown_ = false;  // while focused and nothing selected
  bool blink_on_ = true;
  QBasicTimer blink_;
  QBasicTimer triple_click_;
  QPoint triple_click_at_;
};

}  // namespace vantoril
