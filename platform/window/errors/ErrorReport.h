#pragma once
// Where every error that escapes an event handler ends up.
//
// Qt Widgets is built without exception support, so an exception must not
// unwind through its frames: handlers run their work through RunHandler(),
// which reports the error and lets the event loop go on. TApplication::notify
// catches whatever still gets out (see Application.h).
#include <QString>
#include <functional>

namespace vantoril {

// Where reported errors go; ShowErrorBox unless replaced (tests record them).
using ErrorReporter = std::function<void(const QString& message)>;
// Installs `reporter` (an empty one restores ShowErrorBox); returns the one
// it replaces.
ErrorReporter SetErrorReporter(ErrorReporter reporter);
// Once the program is ending, the error is written on standard error
// whatever the reporter.
void ReportError(const QString& message);
// Reports the exception being handled; call it only inside a catch block.
void ReportCurrentException() noexcept;
// The text that reports the exception being handled: its what(), and
// kNoMemoryMessage for memory that ran out (std::bad_alloc). Call it only
// inside a catch block; it may itself run out of memory.
QString CurrentExceptionMessage();

// What a failure for want of memory says, unless the code that failed says
// more precisely what could not be done.
inline constexpr char kNoMemoryMessage[] = "Impossible de terminer l'opération : la mémoire est insuffisante.";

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
