#include "app/Unit1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "app/FormServices.h"
#include "app/GenerateAdapter.h"
#include "app/LengthBox.h"
#include "controls/accessible/EditAccessible.h"
#include "controls/group/GroupBoxStyle.h"
#include "platform/ini/SettingsFileExists.h"
#include "platform/path/ExecutablePath.h"
#include "platform/window/errors/ErrorBox.h"
#include "platform/window/errors/ErrorReport.h"
#include "platform/window/screen/ScreenDensity.h"
#include "platform/window/x11/frame/WindowFunctions.h"
#include "settings/SettingsFile.h"

// The icons are compiled into the window's library; a static library needs
// its resources registered by hand.
static void RegisterIcons() { Q_INIT_RESOURCE(vantoril); }

namespace vantoril {

namespace {

// The layout is drawn for 96 pixels per inch and an 11-pixel sans-serif face;
// Liberation Sans at that size keeps every caption whole.
constexpr int kFontPixels = 11;
const char* const kFontFamily = "Liberation Sans";

const QColor kFormColour(255, 225, 240);
const QColor kBoxColour(223, 223, 255);

QString Utf8Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

void SetBackground(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, colour);
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

// A plain frame holding controls, as a screen reader sees it: a panel.
QAccessibleInterface* PanelFactory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("QFrame") && object && object->metaObject() == &QFrame::staticMetaObject)
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
  return nullptr;
}

void InstallPanelAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(PanelFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace

TForm1::TForm1() : TForm1(nullptr, {}) {}

TForm1::TForm1(Clock& clock, std::string settings_path) : TForm1(&clock, std::move(settings_path)) {}

TForm1::TForm1(Clock* clock, std::string settings_path)
    : services_(std::make_unique<FormServices>(*this)),
      FormStorage1(
          services_->storage_window, controls_, services_->profile, SettingsFileExists,
          [](const std::string& message) { ReportError(Utf8Text(message)); }, "TForm1"),
      GroupBox1(this),
      Label1(&GroupBox1),
      Label2(&GroupBox1),
      Button1(&GroupBox1),
      Edit1(&GroupBox1),
      ComboBox1(&GroupBox1),
      Panel1(this),
      Button3(&Panel1),
      RadioGroup1(&GroupBox1),
      clock_(clock ? *clock : services_->system_clock),
      command_(random_source_, clock_, &services_->large_pages),
      settings_path_(std::move(settings_path)) {
  // The result box speaks to a screen reader from its first text on.
  InstallEditAccessible();
  BuildLayout();
  // The desktop session's query before a log-off stores without closing.
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(application, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { RunHandler([this] { FormStorage1.OnCloseQuery(); }); });
  }
  RunHandler([this] { FormCreate(); });
}

TForm1::~TForm1() {
  // The window is hidden by now; its placement is still read from it.
  RunHandler([this] { FormStorage1.OnDestroy(); });
}

QSize TForm1::DesignSize() const { return {Scaled(334), Scaled(288)}; }

void TForm1::FormCreate() {
  if (!settings_path_.empty()) {
    FormStorage1.FormCreate(settings_path_);
    return;
  }
  std::string executable;
  try {
    executable = ExecutablePath();
  } catch (...) {
    // Without its own path the program has no settings file: the window
    // opens centred, nothing is read or written, and the reason is shown
    // once.
    FormStorage1.FormCreateWithoutFile();
    throw;
  }
  FormStorage1.FormCreate(SettingsPathFor(executable));
}

void TForm1::ShowMainWindow() {
  if (!shown_) {
    shown_ = true;
    // The window stands at the screen's top-left corner until the settings
    // (or the centring of a first start) move it.
    services_->storage_window.SetBounds(0, 0);
    FormStorage1.OnShow();
  }
  // What a store needs of the display, asked after the map (or at once for
  // a window that will not show).
  QtStorageWindow& window = services_->storage_window;
  if (Ending()) {
    window.AskPlacementKnown();
    return;
  }
  if (internalWinId()) {
    show();
    return;
  }
  const std::optional<TWindowState> state = services_->storage_window.TakePendingState();
  const bool maximise = state == TWindowState::wsMaximized;
  // The native window is made where the window will show (a window manager
  // may place a window where it was made, whatever moves come before it is
  // shown), with what the window manager may do with it.
  winId();
  SetWindowFunctions(*windowHandle(), maximise);
  // Maximised from the map on, never half: the window manager learns with
  // the map that it may maximise the window (changeEvent lifts the size).
  if (maximise) setWindowState(windowState() | Qt::WindowMaximized);
  // The icon's images are read, and handed to the window manager, once the
  // window is on the screen and painted: they delay neither its map, nor the
  // window manager's framing of it, nor its first paint. A window that starts
  // minimised shows its icon at once.
  if (state == TWindowState::wsMinimized) {
    setWindowState(windowState() | Qt::WindowMinimized);
    SetIcon();
  } else {
    windowHandle()->installEventFilter(this);
  }
  show();
  window.AskPlacementKnown();
}

void TForm1::SetIcon() {
  if (icon_set_) return;
  icon_set_ = true;
  QIcon icon;
  for (const int size : {32, 64, 128})
    icon.addFile(QStringLiteral(":/icons/vantoril-%1.png").arg(size), QSize(size, size));
  setWindowIcon(icon);
}

void TForm1::WindowGone() {
  services_->storage_window.Detach();
  close();
}

void TForm1::DisplayGone() {
  services_->storage_window.Detach();
  BeginEnding();
  RunHandler([this] { FormStorage1.OnDisplayGone(); });
}

int TForm1::Scaled(int pixels) const { return static_cast<int>(std::lround(pixels * scale_)); }

QFont TForm1::DesignFont() const {
  QFont font(QString::fromLatin1(kFontFamily));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(Scaled(kFontPixels));
  return font;
}

void TForm1::Place(QWidget& widget, int left, int top, int width, int height) {
  widget.setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
}

void TForm1::BuildLayout() {
  scale_ = LayoutScale();
  BuildForm();
  // The window manager is asked now which frame it will draw (the window's
  // kind and size are set), so that its answer is in when the window is
  // placed.
  services_->storage_window.AskFrame();
  BuildGenerateRow();
  BuildPreferences();
  BuildQuitPanel();
  AddShortcuts();
  SetAccessibleNames();
  OrderTabStops();
}

void TForm1::BuildForm() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Vantoril"));
  RegisterIcons();
  // A fixed dialog frame: title and close box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(DesignSize());
  setFont(DesignFont());
  SetBackground(*this, kFormColour);

  // The two group boxes carry their captions on their frames' top lines.
  auto* caption_style = new TGroupBoxStyle(this);
  GroupBox1.setStyle(caption_style);
  RadioGroup1.setStyle(caption_style);
}

void TForm1::BuildGenerateRow() {
  GroupBox1.setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1.setTitle(QStringLiteral("Mots de passe : "));
  Place(GroupBox1, 0, 0, 334, 247);
  SetBackground(GroupBox1, kBoxColour);

  Label1.setObjectName(QStringLiteral("Label1"));
  Label1.setText(QStringLiteral("Résultat :"));
  // The label grows to its caption, like an auto-sized label, so that the
  // caption stays whole in any font.
  Place(Label1, 249, 41, 45, 13);
  Label1.resize(Label1.size().expandedTo(Label1.sizeHint()));

  Button1.setObjectName(QStringLiteral("Button1"));
  Button1.setText(QStringLiteral("Générer : "));
  Button1.setAutoDefault(false);
  Place(Button1, 36, 29, 66, 25);
  connect(&Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });

  ComboBox1.setObjectName(QStringLiteral("ComboBox1"));
  // A new line edit lays its text out in the application's font before it
  // takes the box's own: for that moment the application's font is the
  // window's, so that no other face is loaded only for that.
  const QFont application_font = QGuiApplication::font();
  QGuiApplication::setFont(font());
  ComboBox1.setEditable(true);
  QGuiApplication::setFont(application_font);
  ComboBox1.setInsertPolicy(QComboBox::NoInsert);
  ComboBox1.setMaxVisibleItems(8);
  for (int i = 1; i <= 20; ++i) ComboBox1.addItem(QString::number(i));
  ComboBox1.setCurrentIndex(7);  // "8"
  Place(ComboBox1, 106, 33, 49, 21);

  Edit1.setObjectName(QStringLiteral("Edit1"));
  QFont bold = DesignFont();
  bold.setBold(true);
  Edit1.setFont(bold);
  Place(Edit1, 36, 63, 265, 21);
}

void TForm1::BuildPreferences() {
  RadioGroup1.setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1.setTitle(QStringLiteral("Préférences : "));
  Place(RadioGroup1, 36, 101, 265, 124);
  RadioGroup1.SetItems({QStringLiteral("Caractères seuls"), QStringLiteral("Caractères + chiffres"),
                        QStringLiteral("Caractères, chiffres et caractères spéciaux"),
                        QStringLiteral("Chiffres seuls")});
  RadioGroup1.SetItemIndex(2);
}

void TForm1::BuildQuitPanel() {
  Panel1.setObjectName(QStringLiteral("Panel1"));
  Panel1.setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1.setLineWidth(1);
  Place(Panel1, 0, 247, 334, 41);
  SetBackground(Panel1, kBoxColour);

  Button3.setObjectName(QStringLiteral("Button3"));
  Button3.setText(QStringLiteral("&Quitter"));
  Button3.setAutoDefault(false);
  Place(Button3, 254, 8, 60, 25);
  connect(&Button3, &QPushButton::clicked, this, [this] { RunHandler([this] { Button3Click(); }); });
}

void TForm1::AddShortcuts() {
  // Alt+Q presses "&Quitter" wherever the focus is, in either case. The
  // button keeps its own mnemonic, so that a screen reader gives Alt+Q as
  // the key of its press, but the press comes at once (see eventFilter).
  Button3.installEventFilter(this);
  auto* shifted = new QShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Q), this);
  connect(shifted, &QShortcut::activated, &Button3, &QPushButton::click);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &Button1 && event->type() == QEvent::FocusOut) {
    Button1.setAccessibleDescription(QString());
    Button1.removeEventFilter(this);
  }
  // A button's mnemonic would show the button pressed for a moment and
  // click it afterwards.
  if (watched == &Button3 && event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
    Button3.click();
    return true;
  }
  // After the first paint, which the exposure makes at once.
  if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
    windowHandle()->removeEventFilter(this);
    QTimer::singleShot(0, this, [this] { SetIcon(); });
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::SetAccessibleNames() {
  // What a screen reader says of each control: its role and its name, the
  // captions or, for the two boxes that have none of their own, the name a
  // label gives them. Only "Générer : " says what it does, once: at the
  // start, where it has the focus, and not at every later visit.
  Button1.setAccessibleName(QStringLiteral("Générer"));
  Button1.setAccessibleDescription(QStringLiteral("Crée un nouveau mot de passe de la longueur choisie"));
  Button1.installEventFilter(this);
  Label2.setObjectName(QStringLiteral("Label2"));
  Label2.setText(QStringLiteral("Longueur du mot de passe"));
  Label2.setBuddy(&ComboBox1);
  Label2.hide();
  ComboBox1.setAccessibleName(Label2.text());
  ComboBox1.lineEdit()->setAccessibleName(ComboBox1.accessibleName());  // the part that takes the focus
  Label1.setBuddy(&Edit1);
  Edit1.setAccessibleName(QStringLiteral("Résultat"));
  RadioGroup1.setAccessibleName(QStringLiteral("Préférences"));
  Button3.setAccessibleName(QStringLiteral("Quitter"));
  // The quit panel only holds "Quitter": a panel to a screen reader, which
  // takes a bare frame for a window of its own and stays silent about what
  // has the focus in a window that is not the active one.
  InstallPanelAccessible();
}

void TForm1::OrderTabStops() {
  setTabOrder(&Button1, &ComboBox1);
  setTabOrder(&ComboBox1, &Edit1);
  setTabOrder(&Edit1, RadioGroup1.Item(0));
  setTabOrder(RadioGroup1.Item(RadioGroup1.Count() - 1), &Button3);
  Button1.setFocus();
}

void TForm1::Button1Click() {
  controls_.RunBuild([this](GenerateWindow& window) { command_.Button1Click(window); });
}

void TForm1::GenerateDigitsOnly() {
  controls_.RunBuild([this](GenerateWindow& window) { command_.GenerateDigitsOnly(window); });
}

void TForm1::Button3Click() { close(); }

void TForm1::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!event->isAccepted()) return;
  RunHandler([this] { FormStorage1.OnCloseQuery(); });
  // A close during a long build ends the build at once.
  controls_.RequestStop();
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMaximized) {
      // The group box and the panel grow with the window; the controls in
      // them stay where they are. The window manager may resize the window
      // only while it is maximised.
      size_fixed_ = false;
      setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      if (windowHandle()) SetWindowFunctions(*windowHandle(), true);
    } else if (!(state & (Qt::WindowMinimized | Qt::WindowFullScreen))) {
      if (windowHandle()) SetWindowFunctions(*windowHandle(), false);
      FixSize();
    }
  }
  QWidget::changeEvent(event);
}

void TForm1::FixSize() {
  if (size_fixed_) return;
  // Fixed once the window manager has given the window its normal size back:
  // fixing a larger size would resize the window from here, and with the
  // size goes the position Qt knew last (the maximised one), which may reach
  // the window manager after its own restore.
  if (size() != DesignSize()) return;
  size_fixed_ = true;
  setFixedSize(DesignSize());
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int panel = Scaled(41);
  Panel1.setGeometry(0, height() - panel, width(), panel);
  GroupBox1.setGeometry(0, 0, width(), height() - panel);
  if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) FixSize();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  auto* const button = qobject_cast<QPushButton*>(focusWidget());
  // Enter presses the focused button and does nothing anywhere else.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
    if (button) button->click();
    return;
  }
  // On a control that takes no typed characters, a plain Q is the
  // accelerator of "&Quitter".
  if (event->key() == Qt::Key_Q && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) &&
      qobject_cast<QAbstractButton*>(focusWidget())) {
    Button3.click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace vantoril
