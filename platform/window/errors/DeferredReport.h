#pragma once
// Errors of code that Qt calls in the middle of its own work: a paint, a
// screen reader's question, another program's paste. Such code must not
// throw into Qt, which is built without exceptions, and the error box cannot
// open there (a box in the middle of a paint, or while another program waits
// for its paste). Its entry point catches everything and reports it later:
//
//   QVariant Data::retrieveData(...) const try {
//     ...
//   } catch (...) {
//     ReportCurrentExceptionLater();
//     return {};  // nothing to paste
//   }
#include <QString>

namespace vantoril {

// Reports the exception being handled, as ReportCurrentException would, once
// the event loop is back in control; memory that ran out is reported as
// `memory_message` when one is given. While one such report waits or its
// box is open, later ones are dropped: a paint that fails fails again at
// every repaint, and a program that was refused its paste may ask again at
// once. Call it only inside a catch block.
void ReportCurrentExceptionLater(const char* memory_message = nullptr) noexcept;

}  // namespace vantoril
