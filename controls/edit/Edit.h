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
// A screen reader is told of every change as a line edit tells it, through
// the announcer that the box's screen-reader interface installs (see
// controls/accessible/EditAccessible.h for the bounds on what one message
// carries).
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

#include "controls/text/LineWidths.h"

class QMenu;
class QPainter;

namespace vantoril {

class WidthsWorker;  // measures a long text on a thread of its own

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
  // As ShowGrowing, but while the text is measured on a thread (see
  // MeasureAhead) it shows only as far as the thread has measured, without
  // waiting for it; the rest shows at a later call. A screen reader is not
  // told of what such a call shows: it is told once, at the next
  // ShowGrowing or SetText, of all that was appended since it was last told
  // (a build of the longest password would otherwise send it thousands of
  // events to work through after the build).
  void ShowAsMeasured(std::shared_ptr<const std::string> text);
  // Measures what `text`, the text last given to ShowGrowing, has grown by
  // since, without showing it yet. A long text is measured on a thread of
  // its own (WidthsWorker) while it is built; otherwise at once, while the
  // characters are fresh in the cache.
  void MeasureAhead(const std::shared_ptr<const std::string>& text);
  // An empty measure in the box's current font.
  LineWidths NewWidths();

  // The same operations as QLineEdit's. displayText() and selectedText()
  // convert the bytes to a QString, so they cost in proportion to the text.
  QString displayText() const;
  // Characters `from` to `to` of the text (0 <= from <= to <= its length),
  // as they are shown.
  QString Slice(int from, int to) const;
  void clear() { SetText(std::string()); }
  bool isReadOnly() const { return true; }
  int cursorPosition() const { return cursor_; }
  void setCursorPosition(int position);
  // The character boundary nearest to `position` (in the box's coordinates).
  int cursorPositionAt(const QPoint& position);
  bool hasSelectedText() const { return selection_end_ > selection_start_; }
  // The first selected character, or -1 when nothing is selected.
  int selectionStart() const { return hasSelectedText() ? selection_start_ : -1; }
  int selectionEnd() const { return hasSelectedText() ? selection_end_ : -1; }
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

  // What a screen reader asks of the box (EditAccessible) besides the above:
  // the number of characters, the character under a point (in the box's
  // coordinates; -1 where there is none) and where a character (0 ..
  // Length() - 1) stands in the box. The cells of neighbouring characters
  // meet without a gap or an overlap.
  int Length() const { return length_; }
  int CharacterAt(const QPoint& position) const;
  QRect CharacterCell(int offset) const;
  // The cells of characters `from` to `to` - 1 (0 <= from < to <= Length())
  // together, in one step at any length; a side beyond the range of an int
  // is cut to it.
  QRect RangeCell(int from, int to) const;

  // Who tells a screen reader that the text changed. Until the box's
  // screen-reader interface puts its own here (InstallEditAccessible),
  // nobody is told and nothing is converted for it.
  struct Announcer {
    // The characters from `from` on that an event would carry, taken before
    // the text is replaced.
    QString (*text)(const TEdit& edit, int from);
    // The whole text was replaced: `removed` (from text() before) went.
    void (*replaced)(TEdit& edit, const QString& removed);
    // The characters from `at` to the end were appended.
    void (*inserted)(TEdit& edit, int at);
  };
  // Sets the announcer of every box.
  static void SetAnnouncer(const Announcer& installed);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // The keyboard and the mouse move the cursor and the selection (event()
  // keeps the keys the box acts on from the window's shortcuts); the focus
  // shows the cursor.
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

  // Puts `text` (its first `length` characters) in the box, as SetText does.
  void Replace(std::shared_ptr<const std::string> text, std::size_t length);
  // Shows the first `length` characters of the text, which has grown to
  // them, measuring what is not measured yet; tells a screen reader of all
  // it was not told of yet when `told`.
  void Grow(std::size_t length, bool told);
  // Puts the cursor at the end of a text just set or grown, telling a
  // screen reader only when the box has the focus.
  void MoveToEndOfNewText();
  // The pair table of the current font, measured at its first use.
  const std::shared_ptr<const PairAdvances>& Advances();
  // Measures the whole text afresh (after a change of font).
  void Remeasure();
  // The x of the boundary before character `i`, in 1/64 pixel.
  std::int64_t BoundaryX(int i) const { return widths_.BoundaryX(Text(), static_cast<std::size_t>(i)); }
  // The frame as the style sizes it, and as a read-only line edit's panel.
  QStyleOptionFrame FrameOption() const;
  QStyleOptionFrame PanelOption() const;
  // The box's size for a text area of `width` by `height`.
  QSize FramedSize(int width, int height) const;
  // The text area inside the frame, as the style gives it.
  QRect TextArea() const;
  // The text line within the text area.
  QRect TextLine(const QRect& area) const;
  // Sets the scroll for a text line `line_width` pixels wide.
  void ScrollToCursor(int line_width);
  // The characters in view, the selection and the cursor.
  void DrawText(QPainter& painter, const QRect& area, const QRect& line, bool draw_cursor, int cursor_width);
  // The text's x, in pixels, at the box's x (with the scroll of the last
  // paint).
  std::int64_t TextXAt(int x) const;
  // The character boundary at the box's x.
  int XToPosition(int x) const;
  // Moves the cursor; with `mark`, the selection runs from the fixed end to
  // it, otherwise nothing stays selected.
  void MoveCursor(int position, bool mark);
  // Sets the cursor and the selection, repaints and tells a screen reader
  // as a line edit does: the selection when `selection_reported` or when
  // there was one, then the cursor when it moved and nothing is selected.
  void SetCursorAndSelection(int cursor, int start, int end, bool selection_reported);
  void SelectWordAt(int position);
  int NextWord(int position) const;
  int PreviousWord(int position) const;
  // Puts the selection on the X11 primary selection where there is one.
  void CopyToPrimary() const;
  void CopyTo(QClipboard::Mode mode) const;
  void SetCursorShown(bool focused);
  void RestartBlink();

  std::shared_ptr<const std::string> text_;  // shared with what the clipboard offers
  int length_ = 0;                           // the characters of text_ shown
  int untold_from_ = -1;                     // the first character a screen reader was not told of yet; -1: none
  LineWidths widths_;
  std::unique_ptr<WidthsWorker> worker_;  // measuring text_ ahead, while it grows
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
