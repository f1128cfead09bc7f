// The main window: layout, focus order, keys, preference index and the
// Generate command as the window runs it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <string>
#include <utility>
#include <vector>

#include "app/Unit1.h"
#include "generator/PasswordBuilder.h"
#include "platform/window/errors/ErrorReport.h"
#include "tests/app/GroupBoxCaption.h"
#include "tests/support/FakeClock.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/WindowFixture.h"

namespace vantoril {
namespace {

// What a fresh window must show for `index` and `length` at the window
// tests' instant.
std::string ExpectedPassword(int index, int length) {
  // A separate clock, so that seeding here adds nothing to the count of clock_.Readings(), which
  // GeneratePressDuringABuildIsIgnored compares.
  testing::FakeClock clock = testing::WindowTestClock();
  RandomSource source;
  source.DeriveSeed(clock);
  const PasswordMode mode = ModeForIndex(index);
  std::string password;
  // The source carries its state from one character to the next, so the characters must be drawn
  // in order, with the first one flagged. A length of 0 skips the loop and gives the empty string
  // that the "0" row of GenerateShowsThePasswordTheGeneratorMakes relies on.
  for (int i = 0; i < length; ++i) password += PasswordCharacter(source, mode, i == 0);
  return password;
}

// Compares passwords without printing a long one in full.
::testing::AssertionResult Shows(const QString& shown, const std::string& expected) {
  const std::string text = shown.toStdString();
  if (text == expected) return ::testing::AssertionSuccess();
  // Both sizes are printed beside the 40-character extracts, because two long passwords can agree
  // in their beginnings and differ only further on or in length.
  return ::testing::AssertionFailure() << "shows " << text.size() << " characters \"" << text.substr(0, 40)
                                       << "\", expected " << expected.size() << " \"" << expected.substr(0, 40) << "\"";
}

// GoogleTest builds a new fixture object for each test, so form_ starts fresh every time. clock_
// belongs to the base class, which is constructed before form_ and destroyed after it, so the
// window can use the clock for its whole life.
class WindowTest : public testing::WindowFixture {
 protected:
  // Focus and key tests need the active window, since QApplication::focusWidget() is null while
  // the application has none. The ASSERT leaves only this helper, not the test that called it; the
  // failure is still recorded.
  void ShowAndActivate() {
    form_.show();
    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  }

  TForm1 form_{clock_};
};

TEST_F(WindowTest, LayoutAt96PixelsPerInch) {
  // The pixel figures below hold only at a scale of 1.0, so any other scale ends the test here
  // instead of failing row by row.
  ASSERT_EQ(form_.Scale(), 1.0);
  // Each geometry is relative to the parent named in the row: Button3 at y = 8 in Panel1, which
  // begins at y = 247, stands at y = 255 in the window.
  const struct {
    QWidget* widget;
    const char* name;
    const char* kind;
    const char* parent;
    QRect geometry;
    QString caption;
  } rows[] = {
      {&form_.GroupBox1, "GroupBox1", "QGroupBox", "Form1", {0, 0, 334, 247}, form_.GroupBox1.title()},
      {&form_.Label1, "Label1", "QLabel", "GroupBox1", {249, 41, 45, 13}, form_.Label1.text()},
      {&form_.Button1, "Button1", "QPushButton", "GroupBox1", {36, 29, 66, 25}, form_.Button1.text()},
      {&form_.Edit1, "Edit1", "vantoril::TEdit", "GroupBox1", {36, 63, 265, 21}, form_.Edit1.displayText()},
      {&form_.ComboBox1, "ComboBox1", "QComboBox", "GroupBox1", {106, 33, 49, 21}, form_.ComboBox1.currentText()},
      {&form_.Panel1, "Panel1", "QFrame", "Form1", {0, 247, 334, 41}, {}},
      {&form_.Button3, "Button3", "QPushButton", "Panel1", {254, 8, 60, 25}, form_.Button3.text()},
      {&form_.RadioGroup1,
       "RadioGroup1",
       "vantoril::TRadioGroup",
       "GroupBox1",
       {36, 101, 265, 124},
       form_.RadioGroup1.title()},
  };
  // Matched to the rows by position through i, so a row added, removed or moved above needs the
  // same change here.
  const QString captions[] = {"Mots de passe : ", "Résultat :",    "Générer : ", "", "8", "",
                              "&Quitter",         "Préférences : "};
  int i = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.widget->objectName(), row.name);
    // className() names the nearest class that has a meta-object of its own, so the vantoril::
    // kinds hold only while those classes declare Q_OBJECT.
    EXPECT_STREQ(row.widget->metaObject()->className(), row.kind);
    EXPECT_EQ(row.widget->parentWidget()->objectName(), row.parent);
    if (row.widget == &form_.Label1) {
      // The label sizes itself to its caption, from its designed size up.
      EXPECT_EQ(row.widget->pos(), row.geometry.topLeft());
      EXPECT_GE(row.widget->width(), row.geometry.width());
      EXPECT_GE(row.widget->height(), row.geometry.height());
      // The upper bound is loose on purpose of the font: the width may exceed the caption's size
      // hint by up to the designed 45 pixels.
      EXPECT_LE(row.widget->width(), form_.Label1.sizeHint().width() + row.geometry.width());
    } else {
      EXPECT_EQ(row.widget->geometry(), row.geometry);
    }
    EXPECT_EQ(row.caption, captions[i++]);
  }
  EXPECT_EQ(form_.windowTitle(), "Vantoril");
  // An equal minimum and maximum fix the window's size. The height of 288 is the group box's 247
  // plus the panel's 41.
  EXPECT_EQ(form_.minimumSize(), QSize(334, 288));
  EXPECT_EQ(form_.maximumSize(), QSize(334, 288));
  const Qt::WindowFlags flags = form_.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  // The masked value is zero only when both bits are clear, so either button on its own fails the
  // check.
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  EXPECT_EQ(form_.palette().color(QPalette::Window), QColor(255, 225, 240));
  EXPECT_EQ(form_.GroupBox1.palette().color(QPalette::Window), QColor(223, 223, 255));
  EXPECT_EQ(form_.Panel1.palette().color(QPalette::Window), QColor(223, 223, 255));
  EXPECT_TRUE(form_.GroupBox1.autoFillBackground());
  EXPECT_TRUE(form_.Panel1.autoFillBackground());
  EXPECT_FALSE(form_.Label1.autoFillBackground());  // takes the group box colour
  EXPECT_FALSE(form_.RadioGroup1.autoFillBackground());

  ASSERT_EQ(form_.ComboBox1.count(), 20);
  for (int n = 0; n < 20; ++n) EXPECT_EQ(form_.ComboBox1.itemText(n), QString::number(n + 1));
  EXPECT_TRUE(form_.ComboBox1.isEditable());
  EXPECT_TRUE(form_.Edit1.isReadOnly());
  EXPECT_TRUE(form_.Edit1.font().bold());
  EXPECT_FALSE(form_.Button1.font().bold());
  for (QPushButton* button : {&form_.Button1, &form_.Button3}) {
    // A default button would take Return pressed in another control, while the Keys test expects
    // Return in the boxes to do nothing.
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
  }
  // Item(n) is dereferenced in the loop below, so a wrong count has to end the test first.
  ASSERT_EQ(form_.RadioGroup1.Count(), 4);
  const QString items[] = {"Caractères seuls", "Caractères + chiffres", "Caractères, chiffres et caractères spéciaux",
                           "Chiffres seuls"};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(form_.RadioGroup1.Item(n)->text(), items[n]);
  // This starting index and the "8" in ComboBox1 are the defaults behind ExpectedPassword(2, 8) in
  // later tests.
  EXPECT_EQ(form_.RadioGroup1.ItemIndex(), 2);
}

// Each group box's caption stands on its frame's top line, inset from the
// frame's left edge, with the line broken behind it.
TEST_F(WindowTest, GroupBoxCaptionsStandOnTheFrameTopLineInsetFromItsLeftEdge) {
  ShowAndActivate();
  // The casts give both elements the same type, which the loop needs to deduce the type of the
  // braced list.
  for (QGroupBox* box : {static_cast<QGroupBox*>(&form_.GroupBox1), static_cast<QGroupBox*>(&form_.RadioGroup1)}) {
    SCOPED_TRACE(box->objectName().toStdString());
    const testing::CaptionPlace place = testing::FindCaption(*box);
    ASSERT_GE(place.line, 0) << "no frame line";
    ASSERT_FALSE(place.text.isEmpty()) << "no caption";
    // y grows downwards, so a top above the line and a bottom below it mean that the line's height
    // runs through the text. With the line at 6, a top of 5 passes and a top of 6 fails.
    EXPECT_LT(place.text.top(), place.line) << place;
    EXPECT_GT(place.text.bottom(), place.line) << place;
    EXPECT_GE(place.text.top(), 0) << place;
    EXPECT_GE(place.text.left() - place.frame_left, 5) << place;
    EXPECT_LE(place.text.left() - place.frame_left, 16) << place;
    EXPECT_TRUE(place.line_broken_before_text) << place;
    EXPECT_TRUE(place.line_left_of_text) << place;
  }
  // The captions keep the window's font; the controls inside keep theirs.
  EXPECT_EQ(form_.GroupBox1.font(), form_.font());
  EXPECT_EQ(form_.RadioGroup1.font(), form_.font());
  EXPECT_EQ(form_.Button1.style(), QApplication::style());
  EXPECT_EQ(form_.RadioGroup1.Item(0)->style(), QApplication::style());
}

// The texts of the context menu that `widget` itself opens, without the
// accelerator marks and the shortcut keys.
std::vector<std::string> ContextMenuTexts(QWidget& widget) {
  std::vector<std::string> texts;
  bool seen = false;
  // Read on the next turn of the event loop: inside the menu's own loop when
  // the widget waits for its menu, right after the event otherwise.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // With no menu open, seen stays false; the caller then gets an empty list and a recorded
    // failure.
    if (!menu) return;
    seen = true;
    for (const QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      // Qt puts the shortcut key after a tab, so "&Copier\tCtrl+C" is cut to "&Copier" and then
      // becomes "Copier".
      QString text = action->text().section(u'\t', 0, 0);
      texts.push_back(text.remove(u'&').toStdString());
    }
    menu->close();
  });
  const QPoint at(5, 5);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget.mapToGlobal(at));
  // The timer has to be queued before this call: if the widget runs the menu in a loop of its own,
  // sendEvent returns only once the timer has closed the menu. For a menu that merely pops up,
  // processEvents below runs the timer while texts and seen, captured by reference, still exist.
  QCoreApplication::sendEvent(&widget, &event);
  QCoreApplication::processEvents();
  EXPECT_TRUE(seen) << "no context menu";
  return texts;
}

TEST_F(WindowTest, ContextMenusOfTheTextBoxesAreInFrench) {
  ShowAndActivate();
  form_.Edit1.SetText("abc");
  using Texts = std::vector<std::string>;
  // Edit1 is read-only, so its menu lacks the entries that change text. Entries are listed whether
  // enabled or not, so the second list does not depend on the clipboard or the undo history.
  EXPECT_EQ(ContextMenuTexts(form_.Edit1), (Texts{"Copier", "Tout sélectionner"}));
  EXPECT_EQ(ContextMenuTexts(*form_.ComboBox1.lineEdit()),
            (Texts{"Annuler", "Rétablir", "Couper", "Copier", "Coller", "Supprimer", "Tout sélectionner"}));
}

// Maximised, the window grows: the group box fills it above the panel, the
// panel spans its bottom, and the controls inside keep their places.
TEST_F(WindowTest, GroupBoxFillsTheWindowAboveThePanelAtAnySize) {
  // Without this the fixed maximum would hold resize() at 334 by 288. The minimum stays, so the
  // second case is the smallest size the window can take.
  form_.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  ShowAndActivate();
  const struct {
    QSize window;
    QRect group_box, panel;
  } cases[] = {
      {{800, 600}, {0, 0, 800, 559}, {0, 559, 800, 41}},
      {{334, 288}, {0, 0, 334, 247}, {0, 247, 334, 41}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window.width());
    form_.resize(c.window);
    ASSERT_EQ(form_.size(), c.window);
    EXPECT_EQ(form_.GroupBox1.geometry(), c.group_box);
    EXPECT_EQ(form_.Panel1.geometry(), c.panel);
    // Both rectangles are relative to their parents, so they stay the same for either size even
    // though the panel moves from y = 559 to y = 247.
    EXPECT_EQ(form_.Button1.geometry(), QRect(36, 29, 66, 25));
    EXPECT_EQ(form_.Button3.geometry(), QRect(254, 8, 60, 25));
  }
}

TEST_F(WindowTest, EveryCaptionFitsItsControl) {
  // QFontInfo tells which font is really in use, not which was asked for. The widths measured
  // below depend on it, so a substituted font shows up here first.
  EXPECT_EQ(QFontInfo(form_.font()).family(), "Liberation Sans");
  const auto fits = [](const QWidget& widget, const QString& text, const QRect& room) {
    const QFontMetrics metrics(widget.font());
    QString shown = text;
    // The mark is not drawn as a character: "&Quitter" takes the room of "Quitter".
    shown.remove(u'&');
    EXPECT_LE(metrics.horizontalAdvance(shown), room.width()) << text.toStdString();
    EXPECT_LE(metrics.height(), room.height()) << text.toStdString();
  };
  for (QPushButton* button : {&form_.Button1, &form_.Button3}) {
    QStyleOptionButton option;
    option.initFrom(button);
    fits(*button, button->text(), button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button));
  }
  fits(form_.Label1, form_.Label1.text(), form_.Label1.contentsRect());
  for (int n = 0; n < form_.RadioGroup1.Count(); ++n) {
    QRadioButton* item = form_.RadioGroup1.Item(n);
    QStyleOptionButton option;
    option.initFrom(item);
    // The contents rectangle leaves out the round indicator, so the caption is held against the
    // room that remains for text.
    fits(*item, item->text(), item->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, item));
    EXPECT_TRUE(form_.RadioGroup1.rect().contains(item->geometry())) << n;
    EXPECT_GE(item->y(), QFontMetrics(form_.RadioGroup1.font()).height()) << n;  // below the caption
  }
  QStyleOptionComboBox option;
  option.initFrom(&form_.ComboBox1);
  // initFrom fills only the general fields of the option, so editable is set by hand before the
  // style is asked for the edit field.
  option.editable = true;
  fits(form_.ComboBox1, "20",
       form_.ComboBox1.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                               &form_.ComboBox1));
}

TEST_F(WindowTest, FocusOrderPassesThePreferenceListByItsSelectedItemOnly) {
  const struct {
    int index;
    int item_reached;  // -1: none
  } cases[] = {{2, 2}, {0, 0}, {3, 3}, {-1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    // A new window for each row, so that focus starts from the beginning and no earlier selection
    // remains.
    TForm1 form(clock_);
    form.RadioGroup1.SetItemIndex(c.index);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // One full round, ending on Button1 again to show that Tab wraps. Index 0 gives Button1,
    // ComboBox1, Edit1, Item(0), Button3, Button1; index -1 leaves out the list and gives five
    // stops.
    std::vector<QWidget*> expected = {&form.Button1, &form.ComboBox1, &form.Edit1};
    if (c.item_reached >= 0) expected.push_back(form.RadioGroup1.Item(c.item_reached));
    expected.push_back(&form.Button3);
    expected.push_back(&form.Button1);
    for (std::size_t step = 0; step < expected.size(); ++step) {
      QWidget* focus = QApplication::focusWidget();
      // Focus inside the combo box, such as in its line edit, counts as the combo box. The key
      // press below still goes to the widget that really holds the focus.
      if (focus && form.ComboBox1.isAncestorOf(focus)) focus = &form.ComboBox1;
      EXPECT_EQ(focus, expected[step]) << "step " << step;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
  }
}

TEST_F(WindowTest, ArrowKeysMoveTheSelectionAndTabFollowsIt) {
  ShowAndActivate();
  form_.RadioGroup1.Item(2)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(form_.RadioGroup1.ItemIndex(), 3);
  EXPECT_EQ(QApplication::focusWidget(), form_.RadioGroup1.Item(3));
  // Going back to the box before the list shows that Tab now enters at item 3, the new selection,
  // and not at item 2, where the test began.
  form_.Edit1.setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form_.RadioGroup1.Item(3));
}

// The values index the targets array in the Keys test, so the two must keep the same order.
enum class Target { kButton1, kLengthBox, kResultBox, kPreference, kButton3 };

TEST_F(WindowTest, Keys) {
  // Return or keypad Enter generates from Button1 without Shift, Ctrl or Alt, and Return closes
  // from Button3. Alt+Q closes from the text boxes too, while a plain Q closes from a button or a
  // preference but is typed in the length box, turning "8" into "8q".
  const struct {
    Target target;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool generates;
    bool closes;
    const char* length_text;
  } cases[] = {
      {Target::kButton1, Qt::Key_Return, Qt::NoModifier, true, false, "8"},
      {Target::kButton1, Qt::Key_Enter, Qt::KeypadModifier, true, false, "8"},
      {Target::kButton1, Qt::Key_Return, Qt::ShiftModifier, false, false, "8"},
      {Target::kButton1, Qt::Key_Return, Qt::ControlModifier, false, false, "8"},
      {Target::kButton1, Qt::Key_Return, Qt::AltModifier, false, false, "8"},
      {Target::kLengthBox, Qt::Key_Return, Qt::NoModifier, false, false, "8"},
      {Target::kResultBox, Qt::Key_Return, Qt::NoModifier, false, false, "8"},
      {Target::kPreference, Qt::Key_Return, Qt::NoModifier, false, false, "8"},
      {Target::kButton3, Qt::Key_Return, Qt::NoModifier, false, true, "8"},
      {Target::kButton1, Qt::Key_Escape, Qt::NoModifier, false, false, "8"},
      {Target::kLengthBox, Qt::Key_Escape, Qt::NoModifier, false, false, "8"},
      {Target::kResultBox, Qt::Key_Escape, Qt::NoModifier, false, false, "8"},
      {Target::kPreference, Qt::Key_Escape, Qt::NoModifier, false, false, "8"},
      {Target::kButton3, Qt::Key_Escape, Qt::NoModifier, false, false, "8"},
      {Target::kButton1, Qt::Key_Q, Qt::AltModifier, false, true, "8"},
      {Target::kLengthBox, Qt::Key_Q, Qt::AltModifier, false, true, "8"},
      {Target::kResultBox, Qt::Key_Q, Qt::AltModifier, false, true, "8"},
      {Target::kPreference, Qt::Key_Q, Qt::AltModifier | Qt::ShiftModifier, false, true, "8"},
      {Target::kButton1, Qt::Key_Q, Qt::NoModifier, false, true, "8"},
      {Target::kButton3, Qt::Key_Q, Qt::ShiftModifier, false, true, "8"},
      {Target::kPreference, Qt::Key_Q, Qt::NoModifier, false, true, "8"},
      {Target::kButton1, Qt::Key_Q, Qt::ControlModifier, false, false, "8"},
      {Target::kLengthBox, Qt::Key_Q, Qt::NoModifier, false, false, "8q"},
      {Target::kResultBox, Qt::Key_Q, Qt::NoModifier, false, false, "8"},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(row++);
    TForm1 form(clock_);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The preference target is item 2, the one already selected, so that giving it the focus
    // leaves ItemIndex() at the 2 checked below.
    QWidget* const targets[] = {&form.Button1, &form.ComboBox1, &form.Edit1, form.RadioGroup1.Item(2), &form.Button3};
    targets[static_cast<int>(c.target)]->setFocus();
    QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
    // The result box of a new window is empty, so any text in it shows that a build ran.
    EXPECT_EQ(!form.Edit1.displayText().isEmpty(), c.generates);
    EXPECT_EQ(!form.isVisible(), c.closes);
    EXPECT_EQ(form.ComboBox1.currentText(), c.length_text);
    EXPECT_EQ(form.ComboBox1.count(), 20);
    EXPECT_EQ(form.RadioGroup1.ItemIndex(), 2);
  }
}

TEST_F(WindowTest, FirstFocusIsGenerateSoEnterRightAfterStartGenerates) {
  ShowAndActivate();
  EXPECT_EQ(QApplication::focusWidget(), &form_.Button1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(Shows(form_.Edit1.displayText(), ExpectedPassword(2, 8)));
}

// A screen reader names every control the keyboard reaches, in French.
TEST_F(WindowTest, EveryControlHasAnAccessibleName) {
  // The expected names are not simply the captions: Button1 is captioned "Générer : " but is named
  // "Générer", and the length box has no caption at all.
  const struct {
    QWidget* widget;
    const char* name;
  } cases[] = {
      {&form_.Button1, "Générer"},
      {form_.ComboBox1.lineEdit(), "Longueur du mot de passe"},
      {&form_.Edit1, "Résultat"},
      {form_.RadioGroup1.Item(0), "Caractères seuls"},
      {form_.RadioGroup1.Item(1), "Caractères + chiffres"},
      {form_.RadioGroup1.Item(2), "Caractères, chiffres et caractères spéciaux"},
      {form_.RadioGroup1.Item(3), "Chiffres seuls"},
      {&form_.Button3, "Quitter"},
  };
  for (const auto& c : cases) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.widget);
    ASSERT_NE(accessible, nullptr) << c.name;
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), c.name);
    // The first action (what a screen reader offers and names the key of)
    // carries the control's shortcut: only "&Quitter" has one.
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr) << c.name;
    ASSERT_FALSE(actions->actionNames().isEmpty()) << c.name;
    const QStringList keys = actions->keyBindingsForAction(actions->actionNames().front());
    // All bindings are joined before the comparison, so a second key on Button3 or any key on
    // another control fails.
    EXPECT_EQ(keys.join(u' ').toStdString(), c.widget == &form_.Button3 ? "Alt+Q" : "") << c.name;
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&form_.Button3)->actionInterface()->actionNames().front(),
            QAccessibleActionInterface::pressAction());
  EXPECT_EQ(form_.Label1.buddy(), &form_.Edit1);
}

TEST_F(WindowTest, PreferenceIndexKeepsToMinusOneThroughThree) {
  // Values below -1 read back as -1 and values above 3 as 3. The first row comes after the default
  // of 2, so it also checks that a selected item can be cleared, and the last row that selection
  // works again after clamping.
  const struct { int set, read; } cases[] = {{-5, -1}, {-1, -1}, {0, 0}, {1, 1}, {3, 3}, {4, 3}, {7, 3}, {2, 2}};
  for (const auto& c : cases) {
    form_.RadioGroup1.SetItemIndex(c.set);
    EXPECT_EQ(form_.RadioGroup1.ItemIndex(), c.read) << c.set;
    int checked = 0;
    for (int n = 0; n < 4; ++n) checked += form_.RadioGroup1.Item(n)->isChecked() ? 1 : 0;
    EXPECT_EQ(checked, c.read < 0 ? 0 : 1) << c.set;
  }
}

TEST_F(WindowTest, GenerateShowsThePasswordTheGeneratorMakes) {
  // The lengths cover more than plain numbers: "$14" is hexadecimal, 16 + 4 = 20, "abc" yields one
  // character and "0" an empty result. Index -1, with nothing selected, must still give a
  // password.
  const struct {
    const char* length;
    int index;
    int characters;
  } cases[] = {{"8", 2, 8},     {"12", 0, 12}, {"25", 1, 25}, {"20", 3, 20},
               {"$14", -1, 20}, {"abc", 2, 1}, {"0", 2, 0},   {"70000", 2, 70000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // Old text in the box makes a click that changes nothing fail, above all in the "0" row, where
    // the right result is empty.
    form_.Edit1.SetText("ancien");
    form_.ComboBox1.setEditText(c.length);
    form_.RadioGroup1.SetItemIndex(c.index);
    form_.Button1.click();
    // ExpectedPassword seeds afresh for every row, so the rows match only if each click seeds
    // again and does not go on with the random sequence of the click before.
    EXPECT_TRUE(Shows(form_.Edit1.displayText(), ExpectedPassword(c.index, c.characters)));
  }
  EXPECT_TRUE(reported_.messages.empty());
}

TEST_F(WindowTest, LengthBeyondTheBoxIsRefusedWithAMessageAndNoPassword) {
  // The message groups the digits as French writes them (no-break spaces).
  for (const auto& [length, written] :
       {std::pair{"268435457", "268\u00A0435\u00A0457"}, std::pair{"2147483647", "2\u00A0147\u00A0483\u00A0647"}}) {
    SCOPED_TRACE(length);
    // The messages pile up in the fixture; without this the second length would find two and fail
    // the count below.
    reported_.messages.clear();
    form_.Edit1.SetText("ancien");
    form_.ComboBox1.setEditText(length);
    form_.Button1.click();
    EXPECT_TRUE(form_.Edit1.displayText().isEmpty());
    ASSERT_EQ(reported_.messages.size(), 1u);
    EXPECT_NE(reported_.messages[0].find(written), std::string::npos) << reported_.messages[0];
    EXPECT_NE(reported_.messages[0].find("la longueur maximale est 268\u00A0435\u00A0456"), std::string::npos)
        << reported_.messages[0];
    EXPECT_FALSE(form_.Building());
  }
  // The window goes on working.
  form_.ComboBox1.setEditText("8");
  form_.Button1.click();
  EXPECT_TRUE(Shows(form_.Edit1.displayText(), ExpectedPassword(2, 8)));
}

TEST_F(WindowTest, CloseDuringABuildEndsItAtOnce) {
  ShowAndActivate();
  form_.ComboBox1.setEditText("16000000");
  // Queued before the build starts, this click runs when the build processes its events. The
  // direct click below returns only when the build has ended, so a click on Button3 placed after
  // it would come too late.
  QMetaObject::invokeMethod(&form_.Button3, &QPushButton::click, Qt::QueuedConnection);
  form_.Button1.click();
  EXPECT_FALSE(form_.isVisible());
  EXPECT_FALSE(form_.Building());
  EXPECT_TRUE(form_.Edit1.Text().empty());  // a stopped build shows nothing
}

// Records what the result box holds each time it is painted.
class PaintedTexts : public QObject {
 public:
  explicit PaintedTexts(TEdit& box) : box_(box) { box.installEventFilter(this); }
  struct Painted {
    std::size_t length;
    int cursor;
  };
  std::vector<Painted> painted;
  bool eventFilter(QObject*, QEvent* event) override {
    // An event filter runs before the box handles the event, so this records the state about to be
    // painted. Returning false passes the event on, and the box still paints itself.
    if (event->type() == QEvent::Paint) painted.push_back({box_.Text().size(), box_.cursorPosition()});
    return false;
  }

 private:
  TEdit& box_;
};

TEST_F(WindowTest, ALongBuildShowsThePasswordAsFarAsItIsBuilt) {
  ShowAndActivate();
  form_.ComboBox1.setEditText("3000000");
  PaintedTexts texts(form_.Edit1);
  form_.Button1.click();
  // Lets a repaint still pending after the build take place, so that the last record can hold the
  // whole password.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Shows(form_.Edit1.displayText(), ExpectedPassword(2, 3'000'000)));
  // A part at the first pass at least, growing, always the end in view,
  // then the whole.
  ASSERT_GE(texts.painted.size(), 2u);
  EXPECT_GT(texts.painted.front().length, 0u);
  EXPECT_LT(texts.painted.front().length, 3'000'000u);
  for (std::size_t i = 0; i < texts.painted.size(); ++i) {
    EXPECT_EQ(texts.painted[i].cursor, static_cast<int>(texts.painted[i].length)) << i;
    if (i > 0) {
      // Equal lengths are allowed, because a box may be painted twice with no new text in between.
      EXPECT_GE(texts.painted[i].length, texts.painted[i - 1].length) << i;
    }
  }
  EXPECT_EQ(texts.painted.back().length, 3'000'000u);
}

TEST_F(WindowTest, GeneratePressDuringABuildIsIgnored) {
  ShowAndActivate();
  form_.ComboBox1.setEditText("100000");
  form_.Button1.click();
  // Takes the count since the fixture began as the cost of one build, which holds as long as
  // nothing else reads the clock. Both builds use the same length so that their counts can be
  // compared.
  const int readings_per_build = clock_.Readings();
  ASSERT_GT(readings_per_build, 0);
  // The queued press and length change arrive while the build processes its
  // events.
  QMetaObject::invokeMethod(
      &form_.ComboBox1, [this] { form_.ComboBox1.setEditText("3"); }, Qt::QueuedConnection);
  // Queued after the change to "3", so a press that was wrongly accepted would build with a length
  // of 3 and add to the clock readings.
  QMetaObject::invokeMethod(&form_.Button1, &QPushButton::click, Qt::QueuedConnection);
  form_.ComboBox1.setEditText("100000");
  form_.Button1.click();
  EXPECT_EQ(clock_.Readings(), 2 * readings_per_build);
  EXPECT_EQ(form_.Edit1.displayText().size(), 100000);
  // Shows that the queued change did arrive, while the 100,000 characters above show that the
  // running build kept the length it started with.
  EXPECT_EQ(form_.ComboBox1.currentText(), "3");
}

}  // namespace
}  // namespace vantoril
