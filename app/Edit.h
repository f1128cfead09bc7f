#pragma once
// The result box: a read-only, single-line text box whose every operation
// costs what it shows, not what it holds.
//
// The text is kept as plain bytes. It is printable ASCII (the password
// alphabet); any other byte is shown, measured and copied as "?". Only the
// characters in view are laid out and painted: the x of a character comes
// from a table of the advances of every pair of characters in the box's font
// (kerning included, measured once from the font's own shaping), summed
// along the text, with the sum kept at every 256th character. What is drawn,
// where the cursor goes and what a click hits are those of a read-only
// QLineEdit with the same text, font and style; unlike that line edit, it
// shows a blinking cursor while it has the focus, as an editable one does.
//
// A copy hands the clipboard a reference to the bytes, not a converted
// copy: the characters are converted only when a program pastes them.
#include <QBasicTimer>
#include <QClipboard>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QMenu;

namespace vantoril {

// The advances of one font, in 1/64 pixel, for every pair of bytes (a
// byte that is not printable ASCII counts as "?"): Step(a, b) is how far
// the character after `a` starts from `a` when `b` follows it (the advance
// of `a` with the kerning of the pair), End(a) how far `a` reaches when it
// ends the line.
struct PairAdvances {
  static constexpr int kCharacters = 95;  // " " .. "~"
  QString font_key;
  std::vector<std::int32_t> step = std::vector<std::int32_t>(256 * 256);  // [a * 256 + b]
  std::array<std::int32_t, 256> end{};

  std::int32_t Step(unsigned char a, unsigned char b) const { return step[a * 256u + b]; }
  std::int32_t End(unsigned char a) const { return end[a]; }

  // The table position of a byte: printable ASCII in order, anything else
  // as "?".
  static int Index(unsigned char c) { return c >= 0x20 && c <= 0x7E ? c - 0x20 : '?' - 0x20; }
  // The character shown for a byte.
  static char Shown(char c) { return static_cast<char>(Index(static_cast<unsigned char>(c)) + 0x20); }
};

// The x of the character boundaries of one text in one font, in 1/64 pixel.
// Only every 256th is kept; the others are summed from there when asked for.
// It can be built while the text grows (Extend after each growth) and then
// handed to the box with the finished text.
class LineWidths {
 public:
  static constexpr std::size_t kBlock = 256;

  LineWidths() = default;
  explicit LineWidths(std::shared_ptr<const PairAdvances> advances) : advances_(std::move(advances)) {}

  // Measures what `text` holds beyond what was measured before; `text`
  // must begin with everything measured before.
  void Extend(std::string_view text);
  // Makes room for the boundaries of a text of `length` characters.
  void Reserve(std::size_t length) { kept_.reserve(length / kBlock + 1); }

  // The x where character `i` of `text` begins (i = text.size(): where the
  // text ends). `text` must have been measured by Extend.
  std::int64_t X(std::string_view text, std::size_t i) const;
  // The boundary a click at `x` goes to, as a line edit rounds it: the
  // nearer of the two around x, the earlier one when x lies just between.
  std::size_t Hit(std::string_view text, std::int64_t x) const;

  const PairAdvances* Advances() const { return advances_.get(); }

 private:
  std::int64_t Width(std::string_view text, std::size_t j) const;  // of character j

  std::shared_ptr<const PairAdvances> advances_;
  std::vector<std::int64_t> kept_;  // x of character k * kBlock
  std::size_t measured_ = 0;        // the widths of characters before this one are summed in x_
  std::int64_t x_ = 0;
};

class TEdit : public QWidget {
  Q_OBJECT

 public:
  explicit TEdit(QWidget* parent = nullptr);
  ~TEdit() override;

  // The text as stored: no copy. Valid until the text changes.
  std::string_view Text() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  // Replaces the text (moved in, not copied); the cursor goes to its end
  // and nothing is selected. Lengths from 2^31 on are refused
  // (std::length_error).
  void SetText(std::string text);
  // The same with the widths already measured (while the text was built);
  // they are measured again when the font has changed since.
  void SetText(std::string text, LineWidths widths);
  // An empty measure in the box's current font, for a text being built.
  LineWidths NewWidths();

  // The same operations as QLineEdit's. text(), selectedText() and
  // setText() convert between the bytes and a QString, so they cost in
  // proportion to the text.
  QString text() const;
  void setText(const QString& text);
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

  int Length() const { return static_cast<int>(Text().size()); }
  // The pair table of the current font, measured at its first use.
  const std::shared_ptr<const PairAdvances>& Advances();
  // Measures the whole text afresh (after a change of font).
  void Remeasure();
  std::int64_t X(int i) const { return widths_.X(Text(), static_cast<std::size_t>(i)); }
  // The text area inside the frame, as the style gives it.
  QRect ContentsRect() const;
  // The box's x of a character boundary, and back (with the scroll of the
  // last paint).
  int XToPosition(int x) const;
  // Moves the cursor; with `mark`, the selection runs from the fixed end to
  // it, otherwise nothing stays selected.
  void MoveCursor(int position, bool mark);
  void SelectWordAt(int position);
  int NextWord(int position) const;
  int PreviousWord(int position) const;
  // Puts the selection on the X11 primary selection where there is one.
  void CopyToPrimary() const;
  void Copy(QClipboard::Mode mode) const;
  QString Slice(int from, int to) const;
  void SetCursorShown(bool shown);
  void RestartBlink();
  void Changed(int old_cursor, int old_start, int old_end);

  std::shared_ptr<const std::string> text_;  // shared with what the clipboard offers
  LineWidths widths_;
  std::shared_ptr<const PairAdvances> advances_;
  int cursor_ = 0;
  int selection_start_ = 0;
  int selection_end_ = 0;
  std::int64_t scroll_ = 0;  // the text x at the left of the text line, as the last paint set it
  bool cursor_shown_ = false;  // while focused and nothing selected
  bool blink_on_ = true;
  QBasicTimer blink_;
  QBasicTimer triple_click_;
  QPoint triple_click_at_;
};

}  // namespace vantoril
