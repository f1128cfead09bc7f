/*
 * Sends an error message one of three ways: to the error line once the program is ending, else to
 * the installed reporter, else to a box. An exception becomes text first, then takes the same
 * path.
 */
#include "platform/window/ErrorReport.h"

#include <exception>
#include <utility>

#include "platform/window/ErrorBox.h"

namespace vantoril {

namespace {

ErrorReporter& Reporter() {
  static ErrorReporter reporter;
  return reporter;
}

}  // namespace

ErrorReporter SetErrorReporter(ErrorReporter reporter) { return std::exchange(Reporter(), std::move(reporter)); }

void ReportError(const QString& message) {
  if (Ending())
    WriteErrorLine(message);
  else if (Reporter())
    Reporter()(message);
  else
    ShowErrorBox(message);
}

void ReportCurrentException() noexcept {
  QString message;
  try {
    // Rethrows the exception being handled, so call it inside a catch block; elsewhere this ends
    // the program.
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
