#pragma once
// The application object: the program's version and Qt's French texts, an
// event loop that goes on when an error escapes an event handler, and an end
// that leaves no copied password behind on the clipboard.
#include <QApplication>

namespace vantoril {

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // Sets the application's version and loads Qt's French texts.
  TApplication(int& argc, char** argv);
  // Gives up the clipboard and the primary selection where the program holds
  // them: what was copied from it ends with it, and Qt hands nothing to a
  // clipboard manager (it would wait for the manager's answer, up to five
  // seconds, before the program ends).
  ~TApplication() override;

  // Dispatches one event; an exception that escapes its handler is shown in
  // the error box and the loop goes on.
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vantoril
