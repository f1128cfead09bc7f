#pragma once
// The application object: the program's version and Qt's French texts, and
// an event loop that goes on when an error escapes an event handler.
#include <QApplication>

namespace vantoril {

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // Sets the application's version and loads Qt's French texts.
  TApplication(int& argc, char** argv);

  // Dispatches one event; an exception that escapes its handler is shown in
  // the error box and the loop goes on.
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vantoril
