#include "platform/window/errors/DeferredReport.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <new>

#include "platform/window/errors/ErrorReport.h"

namespace vantoril {

namespace {

bool report_waiting = false;  // from the failure until its report has been answered

}  // namespace

void ReportCurrentExceptionLater(const char* memory_message) noexcept {
  if (report_waiting) return;
  try {
    QString message;
    try {
      throw;
    } catch (const std::bad_alloc&) {
      message = memory_message ? QString::fromUtf8(memory_message) : CurrentExceptionMessage();
    } catch (...) {
      message = CurrentExceptionMessage();
    }
    QCoreApplication* const application = QCoreApplication::instance();
    if (!application) return;
    report_waiting = true;
    QMetaObject::invokeMethod(
        application,
        [message] {
          struct Answered {
            ~Answered() { report_waiting = false; }
          } answered;
          try {
            ReportError(message);
          } catch (...) {
            ReportCurrentException();  // the box itself could not be made
          }
        },
        Qt::QueuedConnection);
  } catch (...) {
    // No memory left even to remember the failure: it goes unreported, and
    // the caller goes on with its fallback.
    report_waiting = false;
  }
}

}  // namespace vantoril
