#pragma once
// The main window: the length box, the preference list, the result box, the
// "Générer : " and "&Quitter" buttons.
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/GenerateAdapter.h"
#include "controls/edit/Edit.h"
#include "controls/group/RadioGroup.h"
#include "generator/Clock.h"
#include "generator/GenerateCommand.h"
#include "generator/RandomSource.h"
#include "settings/FormStorage.h"

namespace vantoril {

struct FormServices;

class TForm1 : public QWidget {
  Q_OBJECT

  // The clock, the settings file and the window's placement (FormServices.h),
  // built before the storage that works through them.
  std::unique_ptr<FormServices> services_;

 public:
  // The longest password the result box takes. A password of this length
  // needs some hundreds of megabytes while it is built and shown
  // (bench/window/LongMemory measures it); much longer ones would exhaust the
  // memory of an ordinary desktop.
  static constexpr std::int64_t kMaxPasswordLength = 268'435'456;

  // Seeds from the system clock; the settings file lies beside the executable.
  TForm1();
  // Seeds from `clock`, which must outlive the window. The settings file is
  // `settings_path`, or the one beside the executable when it is empty.
  explicit TForm1(Clock& clock, std::string settings_path = {});
  // Stores the settings once more when no store has completed since they
  // were restored (a failed write is reported again).
  ~TForm1() override;

  TFormStorage FormStorage1;
  QGroupBox GroupBox1;
  QLabel Label1;
  // The length box's name for a screen reader, never shown: a screen reader
  // names an editable combo box after the label that labels it, not after
  // an accessible name (which it takes for the box's value).
  QLabel Label2;
  QPushButton Button1;
  TEdit Edit1;
  QComboBox ComboBox1;
  QFrame Panel1;
  QPushButton Button3;
  TRadioGroup RadioGroup1;

  // The creation handler, run once the layout is built: points the storage
  // at the settings file and centres the window when there is none yet.
  void FormCreate();
  // The first showing of the window: restores the settings, centres a window
  // still set to open centred, then shows the window in its state. Later
  // calls only show it. Once the program is ending (a termination signal
  // during the restore's error box) the window is not shown.
  void ShowMainWindow();

  // Another program destroyed the native window: the window closes as on a
  // close request (the settings are stored), from what it last knew of its
  // place.
  void WindowGone();
  // The connection to the display broke and the program is ending: the
  // settings are stored as at the window's destruction, from the last known
  // placement and control values, even after an earlier store; errors go to
  // standard error.
  void DisplayGone();

  // "Générer : ": builds a new password into the result box. Throws
  // LengthTooLarge, with the result box empty, for a length the box cannot
  // hold. A press while a build is running is ignored.
  void Button1Click();
  // "&Quitter": closes the window.
  void Button3Click();
  // The "Chiffres seuls" request. The design gives the window this method;
  // Button1Click reaches the command's own for index 3.
  void GenerateDigitsOnly();

  // 1 .. bound, from the window's random source. The design gives the window
  // this method; the Generate command draws through RandomSource directly.
  std::uint32_t RandomPosition(std::int32_t bound) { return random_source_.RandomPosition(bound); }

  // The layout's scale: the screen's logical pixels per inch over 96.
  double Scale() const { return scale_; }
  bool Building() const { return controls_.Building(); }

 protected:
  // Every close request the window agrees to stores the settings.
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The window can grow only while it is maximised.
  void changeEvent(QEvent* event) override;
  // The group box fills the window above the panel, which spans its bottom.
  // Back at its own size in the normal state, the window's size is fixed
  // again.
  void resizeEvent(QResizeEvent* event) override;
  // Alt+Q, the mnemonic of "&Quitter", clicks it at once. "Générer : "
  // keeps its description for a screen reader until it first loses the
  // focus. The window's icon is set once its first exposure is painted.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The layout, in steps: the form itself, the generate row (the group box
  // with the button, the length box, the label and the result box), the
  // preferences, the quit panel, the shortcuts, the names a screen reader
  // gives, the tab order.
  void BuildLayout();
  void BuildForm();
  void BuildGenerateRow();
  void BuildPreferences();
  void BuildQuitPanel();
  // The window's icon, set once.
  void SetIcon();
  void AddShortcuts();
  void SetAccessibleNames();
  void OrderTabStops();
  // The design's font, Liberation Sans of 11 pixels, scaled.
  QFont DesignFont() const;
  // Sets a control's geometry from the design's pixels, scaled.
  void Place(QWidget& widget, int left, int top, int width, int height);
  // The window's fixed size.
  QSize DesignSize() const;
  // Fixes the window's size again after the maximised state, once it is
  // back at its own size.
  void FixSize();
  int Scaled(int pixels) const;
  // `clock` null: the system clock.
  TForm1(Clock* clock, std::string settings_path);

  Clock& clock_;
  RandomSource random_source_;
  GenerateCommand command_;
  double scale_ = 1.0;
  // The controls as the Generate command and the settings storage see
  // them, with the running build.
  GenerateAdapter controls_{ComboBox1, RadioGroup1, Edit1, kMaxPasswordLength};
  std::string settings_path_;
  bool shown_ = false;
  bool icon_set_ = false;
  bool size_fixed_ = true;
};

}  // namespace vantoril
