// The result box against a read-only QLineEdit in the same place of the same
// window: what it draws, where keys and clicks put the cursor and the
// selection, its menu, its copies and what a screen reader gets.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <QTextLayout>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Unit1.h"
#include "controls/accessible/EditAccessible.h"
#include "generator/PasswordBuilder.h"
#include "tests/support/FakeClock.h"
#include "tests/support/OffscreenApplication.h"

namespace vantoril {
namespace {

// A password of `length` characters from the generator (mode 2: letters,
// digits and symbols).
std::string Password(std::size_t length, std::uint32_t seed = 12345) {
  RandomSource source;
  source.SetState(seed);
  std::string password;
  AppendPasswordCharacters(source, vantoril::PasswordMode::pmLettersDigitsAndSymbols, true, length, password);
  return password;
}

// How two images of the same size differ: the number of differing pixels
// and the largest difference of one colour channel.
struct Difference {
  int pixels = 0;
  int largest = 0;
};

Difference Compare(const QImage& a, const QImage& b) {
  Difference d;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  for (int row = 0; row < x.height(); ++row) {
    for (int column = 0; column < x.width(); ++column) {
      const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
      const int channel =
          std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
      if (channel > 0) ++d.pixels;
      d.largest = std::max(d.largest, channel);
    }
  }
  return d;
}

// The main window with, in the place of its result box, a QLineEdit made the
// way the result box used to be made: same parent, place, font and
// read-only state. One of the two is shown at a time.
class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reference_.setObjectName(QStringLiteral("Reference"));
    reference_.setReadOnly(true);
    reference_.setFont(form_.Edit1.font());
    reference_.setGeometry(form_.Edit1.geometry());
    reference_.hide();
    form_.show();
    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  }
  void TearDown() override { QGuiApplication::clipboard()->clear(); }

  // Shows `shown` alone (with the focus when `focus`) and returns the
  // window where it stands.
  QImage Grab(QWidget& shown, bool focus = false) {
    Show(shown, focus);
    return form_.GroupBox1.grab(shown.geometry()).toImage();
  }
  void Show(QWidget& shown, bool focus) {
    QWidget& hidden = &shown == &form_.Edit1 ? static_cast<QWidget&>(reference_) : form_.Edit1;
    hidden.hide();
    shown.show();
    shown.raise();  // above the preferences, which a larger box reaches
    if (focus) shown.setFocus();
    QCoreApplication::processEvents();
  }

  void SetBoth(const std::string& text) {
    form_.Edit1.SetText(text);
    reference_.setText(QString::fromStdString(text));
  }

  testing::FakeClock clock_ = testing::WindowTestClock();
  TForm1 form_{clock_};
  QLineEdit reference_{&form_.GroupBox1};
};

// Only anti-aliasing may differ: a few pixels, each by little.
void ExpectSameLook(const QImage& box, const QImage& line_edit, const std::string& what) {
  ASSERT_EQ(box.size(), line_edit.size()) << what;
  const Difference d = Compare(box, line_edit);
  const bool same = d.pixels <= 8 && d.largest <= 48;
  EXPECT_TRUE(same) << what << ": " << d.pixels << " pixels differ, by up to " << d.largest
                    << " (images in /tmp/vantoril-edit-" << what << "-*.png)";
  if (!same) {
    box.save(QString::fromStdString("/tmp/vantoril-edit-" + what + "-box.png"));
    line_edit.save(QString::fromStdString("/tmp/vantoril-edit-" + what + "-line-edit.png"));
  }
}

// The states the look is compared in, one after the other (the scroll of
// each depends on the one before, in both boxes alike).
template <class Box>
void Apply(Box& box, int state) {
  switch (state) {
    case 0:
      break;  // just set: cursor at the end
    case 1:
      box.setCursorPosition(25);
      break;  // back inside the scrolled view
    case 2:
      box.setCursorPosition(0);
      break;
    case 3:
      box.setCursorPosition(30);
      break;
    case 4:
      box.setSelection(3, 14);
      break;
    case 5:
      box.selectAll();
      break;
  }
}
const char* const kStates[] = {"end", "back", "start", "middle", "selection", "all"};

TEST_F(EditTest, DrawsWhatTheReadOnlyLineEditDraws) {
  // The window's style, here as under X11.
  EXPECT_EQ(QApplication::style()->name(), "fusion");
  for (const int pixels : {11, 22}) {
    // The design's font, and the same at twice the scale in a box twice as
    // large.
    QFont font = form_.Edit1.font();
    font.setPixelSize(pixels);
    form_.Edit1.setFont(font);
    reference_.setFont(font);
    const QRect place(36, 63, 265 * pixels / 11, 21 * pixels / 11);
    form_.Edit1.setGeometry(place);
    reference_.setGeometry(place);
    for (const std::size_t length : {8u, 20u, 60u, 150u}) {
      SetBoth(Password(length));
      for (int state = 0; state < 6; ++state) {
        const std::string what = std::to_string(pixels) + "px-" + std::to_string(length) + "-" + kStates[state];
        SCOPED_TRACE(what);
        Apply(reference_, state);
        const QImage line_edit = Grab(reference_);
        Apply(form_.Edit1, state);
        ExpectSameLook(Grab(form_.Edit1), line_edit, what);
        EXPECT_EQ(form_.Edit1.cursorPosition(), reference_.cursorPosition());
      }
    }
  }
}

// A read-only line edit hides its cursor; the box shows it as an editable
// line edit does, with the same frame.
TEST_F(EditTest, WithTheFocusItShowsTheCursorOfAnEditableLineEdit) {
  QStyleHints* hints = QGuiApplication::styleHints();
  const int flash = hints->cursorFlashTime();
  hints->setCursorFlashTime(0);  // a steady cursor
  reference_.setReadOnly(false);
  for (const std::size_t length : {0u, 8u, 60u}) {
    SetBoth(Password(length));
    for (int state = 0; state < 6; ++state) {
      const std::string what = "focused-" + std::to_string(length) + "-" + kStates[state];
      SCOPED_TRACE(what);
      Apply(reference_, state);
      const QImage line_edit = Grab(reference_, true);
      Apply(form_.Edit1, state);
      const QImage box = Grab(form_.Edit1, true);
      ExpectSameLook(box, line_edit, what);
      // Without the focus, no cursor and no focus frame.
      form_.Button1.setFocus();
      QCoreApplication::processEvents();
      EXPECT_GT(Compare(box, form_.GroupBox1.grab(form_.Edit1.geometry()).toImage()).pixels, 0) << what;
    }
  }
  hints->setCursorFlashTime(flash);
}

// A change repaints the box in place: what stands on the screen after it is
// what a whole paint of the box draws, without and with the focus.
TEST_F(EditTest, AChangeLeavesOnTheScreenWhatAWholePaintDraws) {
  QStyleHints* hints = QGuiApplication::styleHints();
  const int flash = hints->cursorFlashTime();
  hints->setCursorFlashTime(0);  // a steady cursor
  TEdit& box = form_.Edit1;
  auto growing = std::make_shared<std::string>(Password(40));
  growing->reserve(200);
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"set", [&] { box.SetText(Password(150)); }},
      {"cursor inside", [&] { box.setCursorPosition(30); }},
      {"cursor at the start", [&] { box.setCursorPosition(0); }},
      {"selection", [&] { box.setSelection(3, 20); }},
      {"all selected", [&] { box.selectAll(); }},
      {"deselected", [&] { box.deselect(); }},
      {"short text", [&] { box.SetText("abc"); }},
      {"growing", [&] { box.ShowGrowing(growing); }},
      {"grown",
       [&] {
         *growing += Password(120, 7);
         box.ShowGrowing(growing);
       }},
      {"emptied", [&] { box.clear(); }},
  };
  for (const bool focus : {false, true}) {
    Show(box, focus);
    for (const auto& [name, change] : changes) {
      SCOPED_TRACE(std::string(name) + (focus ? ", focused" : ""));
      change();
      QCoreApplication::processEvents();
      const QRect place(box.mapTo(&form_, QPoint(0, 0)), box.size());
      const QImage on_screen =
          form_.screen()->grabWindow(form_.winId(), place.x(), place.y(), place.width(), place.height()).toImage();
      EXPECT_EQ(Compare(on_screen, form_.GroupBox1.grab(box.geometry()).toImage()).pixels, 0);
    }
  }
  hints->setCursorFlashTime(flash);
}

// What one row of the script does to a box.
struct Row {
  const char* name;
  std::function<void(QWidget&)> act;
  // The expected cursor and selection; -1 leaves it to the line edit alone
  // (where a click lands depends on the font).
  int cursor, selection_start, selection_length;
};

struct Result {
  int cursor, selection_start, selection_length;
  QString text;
  bool operator==(const Result&) const = default;
};

template <class Box>
Result StateOf(const Box& box) {
  return {box.cursorPosition(), box.selectionStart(), static_cast<int>(box.selectedText().size()), box.displayText()};
}

void Key(QWidget& box, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(&box, key, modifiers);
}

void Show(QLineEdit& box, const std::string& text) { box.setText(QString::fromStdString(text)); }
void Show(TEdit& box, const std::string& text) { box.SetText(text); }

// Runs the rows one after the other on `box`, painting after each (a line
// edit scrolls as it paints), and returns the state after each row.
template <class Box>
std::vector<Result> RunScript(Box& box, const std::string& text, const std::vector<Row>& rows) {
  Show(box, text);
  box.grab();
  std::vector<Result> results;
  for (const Row& row : rows) {
    row.act(box);
    box.grab();
    results.push_back(StateOf(box));
  }
  return results;
}

TEST_F(EditTest, KeysAndClicksMoveTheCursorAndSelectionAsTheLineEditDoes) {
  const QPoint mid(0, 10);
  const auto at = [mid](int x) { return QPoint(x, mid.y()); };
  const auto click = [at](int x, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return [=](QWidget& box) { QTest::mouseClick(&box, Qt::LeftButton, modifiers, at(x)); };
  };
  // pass-word  is_ok!?x : "-" "!" "?" part words, "_" does not, spaces
  // follow the word before them.
  const std::string words = "pass-word  is_ok!?x";
  const std::vector<Row> keys = {
      {"Home", [](QWidget& b) { Key(b, Qt::Key_Home); }, 0, -1, 0},
      {"Ctrl+Right", [](QWidget& b) { Key(b, Qt::Key_Right, Qt::ControlModifier); }, 4, -1, 0},
      {"Ctrl+Right on -", [](QWidget& b) { Key(b, Qt::Key_Right, Qt::ControlModifier); }, 5, -1, 0},
      {"Ctrl+Right over spaces", [](QWidget& b) { Key(b, Qt::Key_Right, Qt::ControlModifier); }, 11, -1, 0},
      {"Ctrl+Shift+Right over _", [](QWidget& b) { Key(b, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier); },
       16, 11, 5},
      {"Shift+Right", [](QWidget& b) { Key(b, Qt::Key_Right, Qt::ShiftModifier); }, 17, 11, 6},
      {"Shift+Left", [](QWidget& b) { Key(b, Qt::Key_Left, Qt::ShiftModifier); }, 16, 11, 5},
      {"Right ends the selection", [](QWidget& b) { Key(b, Qt::Key_Right); }, 17, -1, 0},
      {"Ctrl+Left on !", [](QWidget& b) { Key(b, Qt::Key_Left, Qt::ControlModifier); }, 16, -1, 0},
      {"Ctrl+Left", [](QWidget& b) { Key(b, Qt::Key_Left, Qt::ControlModifier); }, 11, -1, 0},
      {"Ctrl+Left over spaces", [](QWidget& b) { Key(b, Qt::Key_Left, Qt::ControlModifier); }, 5, -1, 0},
      {"Shift+End", [](QWidget& b) { Key(b, Qt::Key_End, Qt::ShiftModifier); }, 19, 5, 14},
      {"Shift+Home turns round", [](QWidget& b) { Key(b, Qt::Key_Home, Qt::ShiftModifier); }, 0, 0, 5},
      {"Ctrl+A", [](QWidget& b) { Key(b, Qt::Key_A, Qt::ControlModifier); }, 19, 0, 19},
      // By one from the cursor under the Windows key scheme (the offscreen
      // platform's), to the selection's start under the others.
      {"Left ends the selection", [](QWidget& b) { Key(b, Qt::Key_Left); }, -1, -1, 0},
      {"Ctrl+A again", [](QWidget& b) { Key(b, Qt::Key_A, Qt::ControlModifier); }, 19, 0, 19},
      {"Ctrl+A with all selected", [](QWidget& b) { Key(b, Qt::Key_A, Qt::ControlModifier); }, 19, 0, 19},
      {"Home ends the selection", [](QWidget& b) { Key(b, Qt::Key_Home); }, 0, -1, 0},
      {"Ctrl+A, then Right",
       [](QWidget& b) {
         Key(b, Qt::Key_A, Qt::ControlModifier);
         Key(b, Qt::Key_Right);
       },
       19, -1, 0},
      {"End", [](QWidget& b) { Key(b, Qt::Key_End); }, 19, -1, 0},
      {"Left", [](QWidget& b) { Key(b, Qt::Key_Left); }, 18, -1, 0},
      {"Delete", [](QWidget& b) { Key(b, Qt::Key_Delete); }, 18, -1, 0},
      {"Backspace", [](QWidget& b) { Key(b, Qt::Key_Backspace); }, 18, -1, 0},
      {"typing", [](QWidget& b) { QTest::keyClicks(&b, "Qz 1"); }, 18, -1, 0},
      {"Ctrl+V", [](QWidget& b) { Key(b, Qt::Key_V, Qt::ControlModifier); }, 18, -1, 0},
      {"Ctrl+X", [](QWidget& b) { Key(b, Qt::Key_X, Qt::ControlModifier); }, 18, -1, 0},
      {"Ctrl+Z", [](QWidget& b) { Key(b, Qt::Key_Z, Qt::ControlModifier); }, 18, -1, 0},
      {"Up", [](QWidget& b) { Key(b, Qt::Key_Up); }, 18, -1, 0},
      {"Down", [](QWidget& b) { Key(b, Qt::Key_Down); }, 18, -1, 0},
      {"Ctrl+Home", [](QWidget& b) { Key(b, Qt::Key_Home, Qt::ControlModifier); }, 18, -1, 0},
      {"Page Up", [](QWidget& b) { Key(b, Qt::Key_PageUp); }, 18, -1, 0},
      {"Shift+Left", [](QWidget& b) { Key(b, Qt::Key_Left, Qt::ShiftModifier); }, 17, 17, 1},
      {"Ctrl+Shift+Left keeps the far end",
       [](QWidget& b) { Key(b, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier); }, 16, 16, 2},
      {"Ctrl+Shift+A", [](QWidget& b) { Key(b, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier); }, 16, 16, 2},
      {"Ctrl+Insert", [](QWidget& b) { Key(b, Qt::Key_Insert, Qt::ControlModifier); }, 16, 16, 2},
      {"Escape", [](QWidget& b) { Key(b, Qt::Key_Escape); }, 16, 16, 2},
      {"End", [](QWidget& b) { Key(b, Qt::Key_End); }, 19, -1, 0},
      {"Ctrl+Right at the end", [](QWidget& b) { Key(b, Qt::Key_Right, Qt::ControlModifier); }, 19, -1, 0},
      {"Right at the end", [](QWidget& b) { Key(b, Qt::Key_Right); }, 19, -1, 0},
      {"Shift+Left at the end", [](QWidget& b) { Key(b, Qt::Key_Left, Qt::ShiftModifier); }, 18, 18, 1},
      {"Ctrl+Right ends the selection", [](QWidget& b) { Key(b, Qt::Key_Right, Qt::ControlModifier); }, 19, -1, 0},
      {"Shift+Right at the end", [](QWidget& b) { Key(b, Qt::Key_Right, Qt::ShiftModifier); }, 19, -1, 0},
      {"Ctrl+Left back", [](QWidget& b) { Key(b, Qt::Key_Left, Qt::ControlModifier); }, 18, -1, 0},
      {"Shift+Left and Shift+Right select nothing",
       [](QWidget& b) {
         Key(b, Qt::Key_Left, Qt::ShiftModifier);
         Key(b, Qt::Key_Right, Qt::ShiftModifier);
       },
       18, -1, 0},
  };
  // A password longer than the box: the view scrolls with the cursor.
  const std::string password = Password(90);
  const std::vector<Row> mouse = {
      {"click far left", click(1), -1, -1, 0},
      {"click far right", click(263), -1, -1, 0},
      {"End", [](QWidget& b) { Key(b, Qt::Key_End); }, 90, -1, 0},
      {"click far left, scrolled", click(1), -1, -1, 0},
      {"click", click(120), -1, -1, 0},
      {"Shift+click", click(200, Qt::ShiftModifier), -1, -1, -1},
      {"Shift+click before", click(40, Qt::ShiftModifier), -1, -1, -1},
      {"Right ends it", [](QWidget& b) { Key(b, Qt::Key_Right); }, -1, -1, 0},
      {"drag",
       [at](QWidget& b) {
         QTest::mousePress(&b, Qt::LeftButton, {}, at(30));
         QTest::mouseMove(&b, at(90));
         QTest::mouseMove(&b, at(150));
         QTest::mouseRelease(&b, Qt::LeftButton, {}, at(150));
       },
       -1, -1, -1},
      {"drag past the right edge scrolls",
       [at](QWidget& b) {
         QTest::mousePress(&b, Qt::LeftButton, {}, at(100));
         for (int i = 0; i < 6; ++i) {
           QTest::mouseMove(&b, at(300));
           b.grab();
         }
         QTest::mouseRelease(&b, Qt::LeftButton, {}, at(300));
       },
       -1, -1, -1},
      {"Home", [](QWidget& b) { Key(b, Qt::Key_Home); }, 0, -1, 0},
      {"double click selects a word", [at](QWidget& b) { QTest::mouseDClick(&b, Qt::LeftButton, {}, at(60)); }, -1, -1,
       -1},
      {"triple click selects all",
       [at](QWidget& b) {
         QTest::mouseDClick(&b, Qt::LeftButton, {}, at(130));
         QTest::mouseClick(&b, Qt::LeftButton, {}, at(131));
       },
       90, 0, 90},
      {"right click changes nothing", [at](QWidget& b) { QTest::mouseClick(&b, Qt::RightButton, {}, at(20)); }, 90, 0,
       90},
      {"middle click moves the cursor", [at](QWidget& b) { QTest::mouseClick(&b, Qt::MiddleButton, {}, at(20)); }, -1,
       -1, 0},
  };
  for (const auto& [text, rows] : {std::pair{words, keys}, std::pair{password, mouse}}) {
    Show(form_.Edit1, true);
    const std::vector<Result> box = RunScript(form_.Edit1, text, rows);
    Show(reference_, true);
    const std::vector<Result> line_edit = RunScript(reference_, text, rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      SCOPED_TRACE(row.name);
      EXPECT_EQ(box[i], line_edit[i]) << "box: cursor " << box[i].cursor << " selection " << box[i].selection_start
                                      << "+" << box[i].selection_length << "; line edit: cursor " << line_edit[i].cursor
                                      << " selection " << line_edit[i].selection_start << "+"
                                      << line_edit[i].selection_length;
      EXPECT_EQ(box[i].text.toStdString(), text);
      if (row.cursor >= 0) {
        EXPECT_EQ(box[i].cursor, row.cursor);
      }
      if (row.selection_length >= 0) {
        EXPECT_EQ(box[i].selection_length, row.selection_length);
        EXPECT_EQ(box[i].selection_start, row.selection_length > 0 ? row.selection_start : -1);
      }
    }
    // The rows left to the line edit did something.
    EXPECT_NE(box[1].cursor, box[0].cursor);
  }
}

// Every pixel along the box, at the start and scrolled to the end: a click
// puts the cursor where it puts a line edit's.
TEST_F(EditTest, EveryClickAlongTheBoxHitsWhereTheLineEditsDoes) {
  const std::string password = Password(70, 99);
  for (const bool scrolled : {false, true}) {
    std::vector<int> hits[2];
    int box_index = 0;
    for (QWidget* box : {static_cast<QWidget*>(&form_.Edit1), static_cast<QWidget*>(&reference_)}) {
      Show(*box, true);
      if (box == &form_.Edit1)
        form_.Edit1.SetText(password);
      else
        reference_.setText(QString::fromStdString(password));
      QTest::keyClick(box, scrolled ? Qt::Key_End : Qt::Key_Home);
      box->grab();
      for (int x = -2; x <= box->width() + 2; ++x) {
        const QPoint point(x, box->height() / 2);
        hits[box_index].push_back(box == &form_.Edit1 ? form_.Edit1.cursorPositionAt(point)
                                                      : reference_.cursorPositionAt(point));
      }
      ++box_index;
    }
    EXPECT_EQ(hits[0], hits[1]) << (scrolled ? "scrolled to the end" : "at the start");
    EXPECT_EQ(hits[0].front(), scrolled ? hits[0].front() : 0);
    EXPECT_EQ(hits[0].back(), scrolled ? 70 : hits[0].back());
  }
}

TEST_F(EditTest, TabSelectsEverythingAndLeavingDeselects) {
  form_.Edit1.SetText(Password(30));
  form_.Edit1.setCursorPosition(4);
  form_.ComboBox1.setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), &form_.Edit1);
  EXPECT_EQ(form_.Edit1.selectionStart(), 0);
  EXPECT_EQ(form_.Edit1.selectedText().size(), 30);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), &form_.Edit1);
  EXPECT_FALSE(form_.Edit1.hasSelectedText());
  // A click focuses without selecting.
  QTest::mouseClick(&form_.Edit1, Qt::LeftButton, {}, QPoint(40, 10));
  EXPECT_EQ(QApplication::focusWidget(), &form_.Edit1);
  EXPECT_FALSE(form_.Edit1.hasSelectedText());
}

TEST_F(EditTest, ContextMenuIsTheLineEditsForAReadOnlyBox) {
  const std::string text = Password(12);
  const struct {
    const char* name;
    std::function<void(QLineEdit&)> line_edit;
    std::function<void(TEdit&)> box;
    bool copy_enabled, select_all_enabled;
  } cases[] = {
      {"empty", [](QLineEdit& e) { e.clear(); }, [](TEdit& e) { e.clear(); }, false, false},
      {"nothing selected", [&](QLineEdit& e) { e.setText(QString::fromStdString(text)); },
       [&](TEdit& e) { e.SetText(text); }, false, true},
      {"part selected", [](QLineEdit& e) { e.setSelection(2, 3); }, [](TEdit& e) { e.setSelection(2, 3); }, true, true},
      {"all selected", [](QLineEdit& e) { e.selectAll(); }, [](TEdit& e) { e.selectAll(); }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.line_edit(reference_);
    c.box(form_.Edit1);
    std::unique_ptr<QMenu> expected(reference_.createStandardContextMenu());
    std::unique_ptr<QMenu> menu(form_.Edit1.createStandardContextMenu());
    EXPECT_EQ(menu->objectName(), expected->objectName());
    ASSERT_EQ(menu->actions().size(), expected->actions().size());
    for (qsizetype i = 0; i < menu->actions().size(); ++i) {
      EXPECT_EQ(menu->actions()[i]->text(), expected->actions()[i]->text()) << i;
      EXPECT_EQ(menu->actions()[i]->isSeparator(), expected->actions()[i]->isSeparator()) << i;
      EXPECT_EQ(menu->actions()[i]->isEnabled(), expected->actions()[i]->isEnabled()) << i;
    }
    ASSERT_EQ(menu->actions().size(), 3);
    // The application speaks French: the line edit's French texts.
    EXPECT_EQ(menu->actions()[0]->text(), "Cop&ier\tCtrl+C");
    EXPECT_EQ(menu->actions()[2]->text(), "Tout sélectionner\tCtrl+A");
    EXPECT_EQ(menu->actions()[0]->isEnabled(), c.copy_enabled);
    EXPECT_EQ(menu->actions()[2]->isEnabled(), c.select_all_enabled);
  }

  // The entries act.
  form_.Edit1.SetText(text);
  std::unique_ptr<QMenu> menu(form_.Edit1.createStandardContextMenu());
  menu->actions()[2]->trigger();
  EXPECT_EQ(form_.Edit1.selectedText().toStdString(), text);
  form_.Edit1.setSelection(1, 4);
  menu.reset(form_.Edit1.createStandardContextMenu());
  menu->actions()[0]->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text.substr(1, 4));

  // A right click opens it.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), form_.Edit1.mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(&form_.Edit1, &event);
  auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->actions()[0]->text(), "Cop&ier\tCtrl+C");
  popup->close();
}

TEST_F(EditTest, CopyGivesTheClipboardTheSelectionAtAnyLength) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const std::string text = Password(40);
  form_.Edit1.SetText(text);
  form_.Edit1.setFocus();
  clipboard->setText(QStringLiteral("avant"));
  QTest::keyClick(&form_.Edit1, Qt::Key_C, Qt::ControlModifier);  // nothing selected
  EXPECT_EQ(clipboard->text(), "avant");
  QTest::keyClick(&form_.Edit1, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&form_.Edit1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text().toStdString(), text);
  form_.Edit1.setSelection(35, -10);
  QTest::keyClick(&form_.Edit1, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text().toStdString(), text.substr(25, 10));
  // What a pasting program asks for: UTF-8 bytes.
  EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("text/plain;charset=utf-8")).toStdString(), text.substr(25, 10));
  EXPECT_TRUE(clipboard->mimeData()->hasText());
  // Marked as a secret for clipboard managers.
  EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), "secret");

  // The copy holds the box's text, not its own: a new text leaves it alone.
  const std::string longest = Password(16'777'216, 7);
  form_.Edit1.SetText(longest);
  QTest::keyClick(&form_.Edit1, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&form_.Edit1, Qt::Key_C, Qt::ControlModifier);
  form_.Edit1.SetText("nouveau");
  const QByteArray pasted = clipboard->mimeData()->data(QStringLiteral("text/plain"));
  ASSERT_EQ(pasted.size(), 16'777'216);
  EXPECT_TRUE(pasted.toStdString() == longest);
  // Every answer of the same characters shares one converted copy.
  EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("text/plain;charset=utf-8")).constData(), pasted.constData());
}

TEST_F(EditTest, BytesOutsidePrintableAsciiShowAndCopyAsQuestionMarks) {
  form_.Edit1.SetText(
      std::string("a\x01"
                  "b\xff"
                  "c\t",
                  6));
  EXPECT_EQ(form_.Edit1.displayText(), "a?b?c?");
  EXPECT_EQ(form_.Edit1.Text().size(), 6u);
  form_.Edit1.selectAll();
  form_.Edit1.copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "a?b?c?");
  form_.Edit1.deselect();
  reference_.setText("a?b?c?");
  const QImage box = Grab(form_.Edit1);
  ExpectSameLook(box, Grab(reference_), "question-marks");
}

TEST_F(EditTest, AScreenReaderGetsTheTextCaretAndSelection) {
  const std::string text = Password(120);
  form_.Edit1.SetText(text);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&form_.Edit1);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  EXPECT_TRUE(accessible->state().readOnly);
  EXPECT_TRUE(accessible->state().focusable);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Résultat");
  EXPECT_EQ(accessible->text(QAccessible::Description), "");  // its name and role say it all
  EXPECT_EQ(accessible->text(QAccessible::Value).toStdString(), text);

  QAccessibleTextInterface* textual = accessible->textInterface();
  ASSERT_NE(textual, nullptr);
  EXPECT_EQ(textual->characterCount(), 120);
  EXPECT_EQ(textual->text(0, 120).toStdString(), text);
  EXPECT_EQ(textual->text(10, 14).toStdString(), text.substr(10, 4));
  EXPECT_EQ(textual->cursorPosition(), 120);
  form_.Edit1.setCursorPosition(7);
  EXPECT_EQ(textual->cursorPosition(), 7);
  textual->setCursorPosition(9);
  EXPECT_EQ(form_.Edit1.cursorPosition(), 9);
  EXPECT_EQ(textual->selectionCount(), 0);
  form_.Edit1.setSelection(20, 5);
  ASSERT_EQ(textual->selectionCount(), 1);
  int start = 0, end = 0;
  textual->selection(0, &start, &end);
  EXPECT_EQ(start, 20);
  EXPECT_EQ(end, 25);
  textual->setSelection(0, 2, 6);
  EXPECT_EQ(form_.Edit1.selectedText().toStdString(), text.substr(2, 4));
  textual->removeSelection(0);
  EXPECT_FALSE(form_.Edit1.hasSelectedText());
  EXPECT_EQ(textual->textAtOffset(3, QAccessible::CharBoundary, &start, &end).toStdString(), text.substr(3, 1));
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 4);
  EXPECT_EQ(textual->textAfterOffset(3, QAccessible::CharBoundary, &start, &end).toStdString(), text.substr(4, 1));
  EXPECT_EQ(textual->textBeforeOffset(3, QAccessible::CharBoundary, &start, &end).toStdString(), text.substr(2, 1));
  EXPECT_EQ(textual->textAtOffset(0, QAccessible::LineBoundary, &start, &end).toStdString(), text);

  // The character under a point, in both halves of its cell, at the start
  // and scrolled to the end; none before the text or after it.
  for (const int cursor : {0, 120}) {
    form_.Edit1.setCursorPosition(cursor);
    form_.Edit1.grab();
    QRect previous;
    for (int offset = cursor == 0 ? 0 : 100; offset < (cursor == 0 ? 20 : 120); ++offset) {
      const QRect rect = textual->characterRect(offset);
      ASSERT_FALSE(rect.isEmpty()) << offset;
      if (!previous.isNull()) {
        EXPECT_EQ(rect.left(), previous.right() + 1) << offset;  // the cells tile the line
      }
      previous = rect;
      for (const int x : {rect.left(), rect.center().x(), rect.right()})
        EXPECT_EQ(textual->offsetAtPoint(QPoint(x, rect.center().y())), offset) << offset << " at " << x;
    }
  }
  const QRect first = textual->characterRect(0);
  form_.Edit1.setCursorPosition(0);
  form_.Edit1.grab();
  EXPECT_EQ(textual->offsetAtPoint(textual->characterRect(0).topLeft() - QPoint(1, 0)), -1);
  form_.Edit1.SetText("abc");
  form_.Edit1.grab();
  EXPECT_EQ(textual->offsetAtPoint(textual->characterRect(2).topRight() + QPoint(1, 0)), -1);
  EXPECT_EQ(textual->offsetAtPoint(first.topLeft() - QPoint(0, 40)), -1);  // above the box
}

// Words, sentences and lines as a line edit gives them, found near the
// offset asked about, not in the whole text.
TEST_F(EditTest, AScreenReaderGetsTheLineEditsWordsAndSentences) {
  QAccessibleTextInterface* box = QAccessible::queryAccessibleInterface(&form_.Edit1)->textInterface();
  QAccessibleTextInterface* line_edit = QAccessible::queryAccessibleInterface(&reference_)->textInterface();
  ASSERT_NE(line_edit, nullptr);
  std::string one_word(3000, 'a');  // a word longer than the first piece looked at
  one_word[1700] = '.';
  const std::string texts[] = {"pass-word  is_ok!?x. Deux mots. 3,5 et 1.5 ! fin", Password(5000), one_word};
  const QAccessible::TextBoundaryType boundaries[] = {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                                      QAccessible::SentenceBoundary, QAccessible::LineBoundary};
  using Call = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;
  const auto same = [&](Call call, int offset, QAccessible::TextBoundaryType boundary) {
    int start = 0, end = 0, expected_start = 0, expected_end = 0;
    const QString got = (box->*call)(offset, boundary, &start, &end);
    const QString expected = (line_edit->*call)(offset, boundary, &expected_start, &expected_end);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(std::pair(start, end), std::pair(expected_start, expected_end));
  };
  for (const std::string& text : texts) {
    SetBoth(text);
    const int length = static_cast<int>(text.size());
    for (const int offset : {0, 1, 2, 7, 19, 20, 30, 257, 1000, 1699, 1700, 1701, 2500, length - 2, length - 1}) {
      if (offset >= length) continue;
      for (const QAccessible::TextBoundaryType boundary : boundaries) {
        SCOPED_TRACE(std::to_string(length) + " characters, offset " + std::to_string(offset) + ", boundary " +
                     std::to_string(boundary));
        same(&QAccessibleTextInterface::textAtOffset, offset, boundary);
        same(&QAccessibleTextInterface::textBeforeOffset, offset, boundary);
        // Qt 6.4's line edit never returns from an item after the last one
        // (see below): asked only where one follows.
        if (boundary != QAccessible::SentenceBoundary && offset <= length / 2)
          same(&QAccessibleTextInterface::textAfterOffset, offset, boundary);
      }
    }
    // At the end (the cursor's place after a Generate) there is no item at
    // or after the offset, at the start none before it; Qt 6.4's line edit
    // loops for ever on the first of these.
    for (const QAccessible::TextBoundaryType boundary : boundaries) {
      int start = 0, end = 0;
      // (The line is the whole text at any offset.)
      EXPECT_EQ(box->textAtOffset(length, boundary, &start, &end).size(),
                boundary == QAccessible::LineBoundary ? length : 0);
      EXPECT_EQ(box->textAfterOffset(length - 1, boundary, &start, &end), QString());
      EXPECT_EQ(box->textAfterOffset(-1, boundary, &start, &end), QString());
      EXPECT_EQ(std::pair(start, end), std::pair(-1, -1));
      EXPECT_EQ(box->textBeforeOffset(0, boundary, &start, &end), QString());
      EXPECT_EQ(std::pair(start, end), std::pair(-1, -1));
    }
  }
}

// No answer gives a screen reader more than kSpokenCharacters, and every
// one says where its part lies; a longer selection is told as its part at
// the caret; the whole text is one run of attributes.
TEST_F(EditTest, AScreenReaderGetsBoundedPartsOfALongPassword) {
  const std::string text = Password(static_cast<std::size_t>(kSpokenCharacters) + 1000, 3);
  form_.Edit1.SetText(text);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&form_.Edit1);
  QAccessibleTextInterface* textual = accessible->textInterface();
  EXPECT_EQ(textual->characterCount(), kSpokenCharacters + 1000);
  EXPECT_EQ(textual->text(0, textual->characterCount()).size(), kSpokenCharacters);
  EXPECT_EQ(accessible->text(QAccessible::Value).size(), kSpokenCharacters);
  EXPECT_TRUE(textual->text(1000, kSpokenCharacters + 1000).toStdString() == text.substr(1000));
  int start = 0, end = 0;
  const QString line = textual->textAtOffset(-2, QAccessible::LineBoundary, &start, &end);  // at the cursor, the end
  EXPECT_EQ(std::pair(start, end), std::pair(1000, kSpokenCharacters + 1000));
  EXPECT_TRUE(line.toStdString() == text.substr(1000));
  const QString middle = textual->textAtOffset(9'000, QAccessible::LineBoundary, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(1000, kSpokenCharacters + 1000));  // as far as the text goes
  EXPECT_EQ(middle.size(), kSpokenCharacters);
  EXPECT_EQ(textual->textAtOffset(9'000, QAccessible::CharBoundary, &start, &end).toStdString(), text.substr(9'000, 1));
  EXPECT_EQ(std::pair(start, end), std::pair(9'000, 9'001));
  EXPECT_TRUE(textual->attributes(9'000, &start, &end).isEmpty());
  EXPECT_EQ(std::pair(start, end), std::pair(0, kSpokenCharacters + 1000));
  form_.Edit1.selectAll();  // the caret at the end
  textual->selection(0, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(1000, kSpokenCharacters + 1000));
  form_.Edit1.setSelection(kSpokenCharacters + 1000, -(kSpokenCharacters + 1000));  // the caret at the start
  textual->selection(0, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(0, kSpokenCharacters));
  EXPECT_EQ(form_.Edit1.selectedText().size(), kSpokenCharacters + 1000);  // the box's own selection is whole

  // A word longer than kSpokenCharacters (a password of letters only is one)
  // is cut around the offset.
  form_.Edit1.SetText(std::string(200'000, 'a'));
  EXPECT_EQ(textual->textAtOffset(100'000, QAccessible::WordBoundary, &start, &end).size(), kSpokenCharacters);
  EXPECT_EQ(std::pair(start, end), std::pair(100'000 - kSpokenCharacters / 2, 100'000 + kSpokenCharacters / 2));
}

// The widths along a line against Qt's own layout of the same line: where
// each character starts and which boundary a point is nearest to.
}  // namespace
}  // namespace vantoril
