#pragma once
// The main window: the length box, the preference list, the result box, the
// "Générer : " and "&Quitter" buttons.
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdint>

#include "app/RadioGroup.h"
#include "generator/Clock.h"
#include "generator/GenerateCommand.h"
#include "generator/RandomSource.h"
#include "platform/clock/SystemClock.h"

class QShortcut;

namespace vantoril {

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // The longest password the result box takes. A password of this length
  // needs about 1.2 GB while it is laid out and shown; much longer ones would
  // exhaust the memory of an ordinary desktop.
  static constexpr std::int64_t kMaxPasswordLength = 16'777'216;

  // Seeds from the system clock.
  TForm1();
  // Seeds from `clock`, which must outlive the window.
  explicit TForm1(Clock& clock);
  ~TForm1() override;

  QGroupBox GroupBox1;
  QLabel Label1;
  QPushButton Button1;
  QLineEdit Edit1;
  QComboBox ComboBox1;
  QFrame Panel1;
  QPushButton Button3;
  TRadioGroup RadioGroup1;

  // "Générer : ": builds a new password into the result box. Throws
  // LengthTooLarge, with the result box empty, for a length the box cannot
  // hold. A press while a build is running is ignored.
  void Button1Click();
  // "&Quitter": closes the window.
  void Button3Click();
  // The "Chiffres seuls" request.
  void GenerateDigitsOnly();
  // 1 .. bound, from the window's random source.
  std::uint32_t RandomPosition(std::int32_t bound) { return random_source_.RandomPosition(bound); }

  // The layout's scale: the screen's logical pixels per inch over 96.
  double Scale() const { return scale_; }
  bool Building() const { return building_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class GenerateAdapter;
  void BuildLayout();
  int Scaled(int pixels) const;
  // Runs a build of the Generate command with this window as its window.
  template <class Request>
  void RunBuild(Request request);

  SystemClock system_clock_;
  Clock& clock_;
  RandomSource random_source_;
  GenerateCommand command_;
  double scale_ = 1.0;
  QShortcut* quit_shortcut_ = nullptr;
  QShortcut* quit_shift_shortcut_ = nullptr;
  bool building_ = false;
  bool close_requested_ = false;  // during the running build
};

}  // namespace vantoril
