#include "platform/window/ErrorBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <exception>
#include <utility>

namespace vantoril {

namespace {

ErrorReporter& Reporter() {
  static ErrorReporter reporter;
  return reporter;
}

bool ending = false;
QPointer<QMessageBox> open_box;  // the error box waiting for OK, if any

void WriteErrorLine(const QString& message) {
  std::fprintf(stderr, "vantoril : %s\n", ErrorBoxText(message).toUtf8().constData());
  std::fflush(stderr);
}

}  // namespace

QString ApplicationTitle(const QString& executable_path) {
  QString name = QFileInfo(executable_path).fileName();
  const qsizetype dot = name.indexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString& message) {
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
  box.exec();
  open_box = outer;
  if (ending && open_box) open_box->done(QMessageBox::Ok);  // a box under this one
}

void BeginEnding() {
  ending = true;
  if (open_box) open_box->done(QMessageBox::Ok);
}

bool Ending() { return ending; }

ErrorReporter SetErrorReporter(ErrorReporter reporter) {
  return std::exchange(Reporter(), std::move(reporter));
}

void ReportError(const QString& message) {
  if (ending)
    WriteErrorLine(message);
  else if (Reporter())
    Reporter()(message);
  else
    ShowErrorBox(message);
}

void ReportCurrentException() noexcept {
  QString message;
  try {
    throw;
  } catch (const std::exception& error) {
    message = QString::fromUtf8(error.what());
  } catch (...) {
    message = QStringLiteral("Une erreur inattendue s'est produite");
  }
  try {
    ReportError(message);
  } catch (...) {
    // A reporter that fails itself has nowhere left to report to.
  }
}

}  // namespace vantoril
