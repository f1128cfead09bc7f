/*
 * Shows errors in a modal box while the program runs, and writes them as lines once BeginEnding
 * has been called. Boxes can nest: open_box points to the innermost, and each ShowErrorBox call
 * remembers the one beneath it. Ending closes the innermost box, and as each exec returns the next
 * one down is closed in turn. KeepOnlyErrorLines moves the error lines to a private copy of stderr
 * and silences whatever else is written there.
 */
#include "platform/window/errors/ErrorBox.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <cstdio>

#include "platform/window/x11/NativeEvents.h"

namespace vantoril {

namespace {

bool ending = false;
QPointer<QMessageBox> open_box;    // the error box waiting for OK, if any
std::FILE* error_lines = nullptr;  // where the error lines go when not to stderr

// A box whose window another program destroys (`xdotool windowclose`) can
// no longer be seen or answered: it counts as answered, as one closed by the
// window manager's close box does.
class AnsweredWhenDestroyed final : public QAbstractNativeEventFilter {
 public:
  explicit AnsweredWhenDestroyed(QMessageBox& box) : box_(box) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~AnsweredWhenDestroyed() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  AnsweredWhenDestroyed(const AnsweredWhenDestroyed&) = delete;
  AnsweredWhenDestroyed& operator=(const AnsweredWhenDestroyed&) = delete;

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* /*result*/) override {
    // Queued, so the box is closed after this event has been dealt with, and not at all if the box
    // is gone by then.
    if (NativeWindowDestroyed(event_type, message, box_))
      QMetaObject::invokeMethod(
          &box_, [box = &box_] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
    return false;
  }

 private:
  QMessageBox& box_;
};

}  // namespace

std::string ErrorLine(std::string_view text) {
  std::string line = "vantoril : ";
  line += text;
  line += '\n';
  return line;
}

void WriteErrorLine(const QString& message) {
  std::FILE* const out = error_lines ? error_lines : stderr;
  std::fputs(ErrorLine(ErrorBoxText(message).toUtf8().constData()).c_str(), out);
  std::fflush(out);
}

void KeepOnlyErrorLines() {
  if (error_lines) return;
  std::fflush(stderr);
  const int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::FILE* const lines = kept >= 0 && null >= 0 ? fdopen(kept, "w") : nullptr;
  // The private copy must exist before stderr is redirected, or the error lines would vanish with
  // the rest.
  if (lines && dup2(null, STDERR_FILENO) >= 0) {
    error_lines = lines;
  } else if (lines) {
    // The stream owns kept by now, so fclose closes both; only when fdopen gave no stream is kept
    // closed by itself.
    std::fclose(lines);
  } else if (kept >= 0) {
    close(kept);
  }
  if (null >= 0) close(null);
}

QString ApplicationTitle(const QString& executable_path) {
  QString name = QFileInfo(executable_path).fileName();
  // Cuts at the first dot, not the last: "myApp.x.bin" gives "myApp", then "myapp", as the first
  // letter keeps its case.
  const qsizetype dot = name.indexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString& message) {
  // Compares character codes: "Disk full" gains a full stop, while "Stop!" and "Done." stay as
  // they are, since neither ending sorts above '.'.
  if (!message.isEmpty() && message.back() > u'.') return message + u'.';
  return message;
}

void ShowErrorBox(const QString& message) {
  if (ending) {
    WriteErrorLine(message);
    return;
  }
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(QCoreApplication::applicationFilePath()),
                  ErrorBoxText(message), QMessageBox::Ok, QApplication::activeWindow());
  const QPointer<QMessageBox> outer = open_box;
  open_box = &box;
  const AnsweredWhenDestroyed watch(box);
  box.exec();
  open_box = outer;
  if (ending && open_box) open_box->done(QMessageBox::Ok);  // a box under this one
}

void BeginEnding() {
  ending = true;
  if (open_box) open_box->done(QMessageBox::Ok);
}

bool Ending() { return ending; }

}  // namespace vantoril
