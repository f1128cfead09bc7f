#include "app/Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QKeySequence>
#include <QPalette>
#include <QSessionManager>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "platform/ini/ExecutablePath.h"
#include "platform/window/ErrorBox.h"
#include "settings/SettingsFile.h"

// The icons are compiled into the window's library; a static library needs
// its resources registered by hand.
static void RegisterIcons() { Q_INIT_RESOURCE(vantoril); }

namespace vantoril {

namespace {

// The layout is drawn for 96 pixels per inch and an 11-pixel sans-serif face;
// Liberation Sans at that size keeps every caption whole.
constexpr int kDesignDpi = 96;
constexpr int kFontPixels = 11;
const char* const kFontFamily = "Liberation Sans";

const QColor kFormColour(255, 225, 240);
const QColor kBoxColour(223, 223, 255);

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void Fill(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, colour);
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

}  // namespace

// The window as the Generate command sees it. Showing a long text costs far
// more than building it (the box lays out every character), so the growing
// password is shown at most once a frame, and only while the rest of the
// build is expected to take longer than showing it; between two showings the
// waiting events are still processed every frame. The finished password is
// always shown.
class TForm1::GenerateAdapter final : public GenerateWindow {
 public:
  explicit GenerateAdapter(TForm1& form) : form_(form) {
    build_clock_.start();
    since_events_.start();
  }

  std::string LengthText() override { return form_.ComboBox1.currentText().toStdString(); }
  void SetLengthText(std::string_view text) override { form_.ComboBox1.setEditText(FromUtf8(text)); }
  int PreferenceIndex() override { return form_.RadioGroup1.ItemIndex(); }
  std::string ResultText() override { return form_.Edit1.text().toStdString(); }
  void SetResultText(std::string_view text) override { form_.Edit1.setText(FromUtf8(text)); }
  std::int64_t MaxPasswordLength() override { return kMaxPasswordLength; }

  std::size_t PasswordGrown(std::string_view built, std::size_t length) override {
    if (form_.close_requested_) return 0;
    const bool finished = built.size() >= length;
    if (finished || WorthShowing(built.size(), length)) {
      Show(built);
    } else if (since_events_.elapsed() >= kFrameMs) {
      ProcessEvents();
    }
    if (form_.close_requested_) return 0;
    return kStep;  // the command never builds past the length
  }

 private:
  static constexpr qint64 kFrameMs = 16;
  // About a tenth of a millisecond of building between two calls.
  static constexpr std::size_t kStep = 32768;
  // Cost of showing one character, until the first measurement: about what a
  // long text costs to lay out and paint.
  static constexpr double kInitialShowNsPerChar = 400.0;

  bool WorthShowing(std::size_t size, std::size_t length) const {
    if (!since_show_.isValid()) return true;  // the first character
    if (since_show_.elapsed() < kFrameMs) return false;
    const double built_ns = static_cast<double>(build_clock_.nsecsElapsed() - showing_ns_);
    const double build_ns_per_char = built_ns / static_cast<double>(std::max<std::size_t>(size, 1));
    const double rest_ns = build_ns_per_char * static_cast<double>(length - size);
    return 2.0 * show_ns_per_char_ * static_cast<double>(size) <= rest_ns;
  }

  void Show(std::string_view built) {
    QElapsedTimer cost;
    cost.start();
    form_.Edit1.setText(FromUtf8(built));
    ProcessEvents();  // paints it
    const qint64 ns = cost.nsecsElapsed();
    showing_ns_ += ns;
    if (built.size() >= 4096) show_ns_per_char_ = static_cast<double>(ns) / static_cast<double>(built.size());
    since_show_.restart();
  }

  void ProcessEvents() {
    QElapsedTimer cost;
    cost.start();
    QCoreApplication::processEvents();
    showing_ns_ += cost.nsecsElapsed();
    since_events_.restart();
  }

  TForm1& form_;
  QElapsedTimer build_clock_;
  QElapsedTimer since_show_;  // invalid until the first showing
  QElapsedTimer since_events_;
  qint64 showing_ns_ = 0;  // time spent showing and processing events
  double show_ns_per_char_ = kInitialShowNsPerChar;
};

TForm1::TForm1() : TForm1(system_clock_) {}

TForm1::TForm1(Clock& clock, std::string settings_path)
    : storage_window_(*this, StorageHooks()),
      FormStorage1(storage_window_, profile_, "TForm1"),
      GroupBox1(this),
      Label1(&GroupBox1),
      Button1(&GroupBox1),
      Edit1(&GroupBox1),
      ComboBox1(&GroupBox1),
      Panel1(this),
      Button3(&Panel1),
      RadioGroup1(&GroupBox1),
      clock_(clock),
      command_(random_source_, clock_),
      settings_path_(std::move(settings_path)) {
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

QtStorageWindow::Hooks TForm1::StorageHooks() {
  QtStorageWindow::Hooks hooks;
  hooks.length_text = [this] { return ComboBox1.currentText().toStdString(); };
  hooks.set_length_text = [this](const std::string& text) { ComboBox1.setEditText(FromUtf8(text)); };
  hooks.preference_index = [this] { return static_cast<std::int32_t>(RadioGroup1.ItemIndex()); };
  hooks.set_preference_index = [this](std::int32_t index) { RadioGroup1.SetItemIndex(index); };
  hooks.report_error = [](const std::string& message) { ReportError(FromUtf8(message)); };
  return hooks;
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
    storage_window_.SetBounds(0, 0);
    FormStorage1.OnShow();
  }
  show();
}

int TForm1::Scaled(int pixels) const { return static_cast<int>(std::lround(pixels * scale_)); }

void TForm1::BuildLayout() {
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    scale_ = screen->logicalDotsPerInchY() / kDesignDpi;
  const auto place = [this](QWidget& widget, int left, int top, int width, int height) {
    widget.setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
  };

  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Vantoril"));
  RegisterIcons();
  QIcon icon;
  for (const int size : {32, 64, 128})
    icon.addFile(QStringLiteral(":/icons/vantoril-%1.png").arg(size), QSize(size, size));
  setWindowIcon(icon);
  // A fixed dialog frame: title and close box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(DesignSize());
  QFont font(QString::fromLatin1(kFontFamily));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(Scaled(kFontPixels));
  setFont(font);
  Fill(*this, kFormColour);

  GroupBox1.setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1.setTitle(QStringLiteral("Mots de passe : "));
  place(GroupBox1, 0, 0, 334, 247);
  Fill(GroupBox1, kBoxColour);

  Label1.setObjectName(QStringLiteral("Label1"));
  Label1.setText(QStringLiteral("Résultat :"));
  // The label grows to its caption, like an auto-sized label, so that the
  // caption stays whole in any font.
  place(Label1, 249, 41, 45, 13);
  Label1.resize(Label1.size().expandedTo(Label1.sizeHint()));

  Button1.setObjectName(QStringLiteral("Button1"));
  Button1.setText(QStringLiteral("Générer : "));
  Button1.setAutoDefault(false);
  place(Button1, 36, 29, 66, 25);
  connect(&Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });

  ComboBox1.setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1.setEditable(true);
  ComboBox1.setInsertPolicy(QComboBox::NoInsert);
  ComboBox1.setMaxVisibleItems(8);
  for (int i = 1; i <= 20; ++i) ComboBox1.addItem(QString::number(i));
  ComboBox1.setCurrentIndex(7);  // "8"
  place(ComboBox1, 106, 33, 49, 21);

  Edit1.setObjectName(QStringLiteral("Edit1"));
  Edit1.setReadOnly(true);
  Edit1.setMaxLength(static_cast<int>(kMaxPasswordLength));
  QFont bold = font;
  bold.setBold(true);
  Edit1.setFont(bold);
  place(Edit1, 36, 63, 265, 21);

  RadioGroup1.setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1.setTitle(QStringLiteral("Préférences : "));
  place(RadioGroup1, 36, 101, 265, 124);
  RadioGroup1.SetItems({QStringLiteral("Caractères seuls"), QStringLiteral("Caractères + chiffres"),
                        QStringLiteral("Caractères, chiffres et caractères spéciaux"),
                        QStringLiteral("Chiffres seuls")});
  RadioGroup1.SetItemIndex(2);

  Panel1.setObjectName(QStringLiteral("Panel1"));
  Panel1.setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1.setLineWidth(1);
  place(Panel1, 0, 247, 334, 41);
  Fill(Panel1, kBoxColour);

  Button3.setObjectName(QStringLiteral("Button3"));
  Button3.setText(QStringLiteral("&Quitter"));
  Button3.setAutoDefault(false);
  place(Button3, 254, 8, 60, 25);
  connect(&Button3, &QPushButton::clicked, this, [this] { RunHandler([this] { Button3Click(); }); });

  // Alt+Q presses "&Quitter" wherever the focus is, in either case; the
  // button's own mnemonic is replaced so that the press comes at once.
  Button3.setShortcut(QKeySequence());
  for (const QKeyCombination keys : {Qt::ALT | Qt::Key_Q, Qt::ALT | Qt::SHIFT | Qt::Key_Q}) {
    auto* shortcut = new QShortcut(QKeySequence(keys), this);
    connect(shortcut, &QShortcut::activated, &Button3, &QPushButton::click);
  }

  // What a screen reader says of each control: the captions, and a name for
  // the two boxes that have none of their own.
  Button1.setAccessibleName(QStringLiteral("Générer"));
  Button1.setAccessibleDescription(QStringLiteral("Crée un nouveau mot de passe de la longueur choisie"));
  ComboBox1.setAccessibleName(QStringLiteral("Longueur du mot de passe"));
  ComboBox1.lineEdit()->setAccessibleName(ComboBox1.accessibleName());  // the part that takes the focus
  Label1.setBuddy(&Edit1);
  Edit1.setAccessibleName(QStringLiteral("Résultat"));
  Edit1.setAccessibleDescription(QStringLiteral("Le mot de passe, à sélectionner et copier"));
  RadioGroup1.setAccessibleName(QStringLiteral("Préférences"));
  Button3.setAccessibleName(QStringLiteral("Quitter"));

  setTabOrder(&Button1, &ComboBox1);
  setTabOrder(&ComboBox1, &Edit1);
  setTabOrder(&Edit1, RadioGroup1.Item(0));
  setTabOrder(RadioGroup1.Item(RadioGroup1.Count() - 1), &Button3);
  Button1.setFocus();
}

template <class Request>
void TForm1::RunBuild(Request request) {
  if (building_) return;  // a press during a build is ignored
  building_ = true;
  close_requested_ = false;
  struct Done {
    bool& building;
    ~Done() { building = false; }
  } done{building_};
  GenerateAdapter window(*this);
  request(window);
}

void TForm1::Button1Click() {
  RunBuild([this](GenerateWindow& window) { command_.Button1Click(window); });
}

void TForm1::GenerateDigitsOnly() {
  RunBuild([this](GenerateWindow& window) { command_.GenerateDigitsOnly(window); });
}

void TForm1::Button3Click() { close(); }

void TForm1::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!event->isAccepted()) return;
  RunHandler([this] { FormStorage1.OnCloseQuery(); });
  // A close during a long build ends the build at once.
  if (building_) close_requested_ = true;
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMaximized) {
      // The group box and the panel grow with the window; the controls in
      // them stay where they are.
      setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else if (!(state & (Qt::WindowMinimized | Qt::WindowFullScreen))) {
      setFixedSize(DesignSize());
    }
  }
  QWidget::changeEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int panel = Scaled(41);
  Panel1.setGeometry(0, height() - panel, width(), panel);
  GroupBox1.setGeometry(0, 0, width(), height() - panel);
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
