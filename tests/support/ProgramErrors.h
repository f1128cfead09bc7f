#pragma once
// Records every error the program reports, instead of showing it in the
// error box, for as long as it lives.
#include <QString>

#include "platform/window/errors/ErrorReport.h"
#include "tests/support/ErrorRecorder.h"

namespace vantoril::testing {

class ProgramErrors : public ErrorRecorder {
 public:
  ProgramErrors()
      : previous_(SetErrorReporter([this](const QString& message) { messages.push_back(message.toStdString()); })) {}
  ~ProgramErrors() { SetErrorReporter(previous_); }
  ProgramErrors(const ProgramErrors&) = delete;
  ProgramErrors& operator=(const ProgramErrors&) = delete;

 private:
  ErrorReporter previous_;
};

}  // namespace vantoril::testing
