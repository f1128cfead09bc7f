#include "platform/window/session/Application.h"

#include <QClipboard>
#include <QLibraryInfo>
#include <QTranslator>

#include "platform/window/errors/ErrorReport.h"
#include "vantoril/Version.h"

namespace vantoril {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationVersion(QString::fromLatin1(kVersion));
  // The window is French whatever the user's language, and so are Qt's own
  // texts in it (the context menus of the text boxes, the buttons of the
  // error box).
  auto* translator = new QTranslator(this);
  if (translator->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(translator);
  else
    delete translator;
}

TApplication::~TApplication() {
  QClipboard* board = clipboard();
  if (board->ownsClipboard()) board->clear(QClipboard::Clipboard);
  if (board->ownsSelection()) board->clear(QClipboard::Selection);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportCurrentException();
    return false;
  }
}

}  // namespace vantoril
