/*
 * Shows errors in modal boxes and, once BeginEnding has run, writes them to standard error
 * instead. open_box points to the innermost waiting box, which lets nested boxes be closed from
 * the inside out.
 */
#include "platform/window/ErrorBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>

namespace vantoril {

namespace {

bool ending = false;
QPointer<QMessageBox> open_box;  // the error box waiting for OK, if any

}  // namespace

void WriteErrorLine(const QString& message) {
  std::fprintf(stderr, "vantoril : %s\n", ErrorBoxText(message).toUtf8().constData());
  std::fflush(stderr);
}

QString ApplicationTitle(const QString& executable_path) {
  QString name = QFileInfo(executable_path).fileName();
  const qsizetype dot = name.indexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString& message) {
  // Compares character codes: "Erreur" and "Quoi ?" get a full stop, "Non !" does not, as "!"
  // sorts before ".".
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
  // exec runs an event loop in which another error may open a second box, so the outer one is
  // remembered and put back.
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

}  // namespace vantoril
