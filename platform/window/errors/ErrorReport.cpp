#include "platform/window/errors/ErrorReport.h"

#include <exception>
#include <new>
#include <utility>

#include "platform/window/errors/ErrorBox.h"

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

QString CurrentExceptionMessage() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return QString::fromUtf8(kNoMemoryMessage);
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QStringLiteral("Une erreur inattendue s'est produite");
  }
}

void ReportCurrentException() noexcept {
  try {
    ReportError(CurrentExceptionMessage());
  } catch (...) {
    // A message that cannot be made for want of memory, or a reporter that
    // fails itself, has nowhere left to report to.
  }
}

}  // namespace vantoril
