#pragma once
// The program's error box, the title it carries, and the place every error
// that escapes an event handler ends up in.
//
// Qt Widgets is built without exception support, so an exception must not
// unwind through its frames: handlers run their work through RunHandler(),
// which reports the error and lets the event loop go on. TApplication::notify
// catches whatever still gets out (see Application.h).
#include <QString>
#include <functional>

namespace vantoril {

// The application title, the caption of the program's error boxes: the
// executable's file name without its folder, cut before its first ".", every
// letter after the first in lower case, the first as it is
// ("/opt/PASSGEN.EXE" gives "Passgen", "vantoril" stays "vantoril"). The
// main window has its own caption, "Vantoril".
QString ApplicationTitle(const QString& executable_path);

// The text the box shows: the message, with a "." added when its last
// character sorts after ".".
QString ErrorBoxText(const QString& message);

// Shows the error box at once and waits for OK: error icon, one OK button,
// the application title as caption.
void ShowErrorBox(const QString& message);

// Where reported errors go; ShowErrorBox unless replaced (tests record them).
using ErrorReporter = std::function<void(const QString& message)>;
// Installs `reporter` (an empty one restores ShowErrorBox); returns the one
// it replaces.
ErrorReporter SetErrorReporter(ErrorReporter reporter);
void ReportError(const QString& message);

// From the moment the program is ending (a termination signal came, or the
// display is gone), no box may hold up the end: the error box that is open
// is dismissed, and every later error is written as one line on standard
// error instead, "vantoril : " followed by the text the box would show.
void BeginEnding();
bool Ending();
// Reports the exception being handled; call it only inside a catch block.
void ReportCurrentException() noexcept;

// Runs an event handler's work; an exception that escapes it is reported and
// goes no further.
template <class Work>
void RunHandler(Work&& work) noexcept {
  try {
    work();
  } catch (...) {
    ReportCurrentException();
  }
}

}  // namespace vantoril
