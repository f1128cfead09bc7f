#pragma once
// Records the errors that the code under test reports, in order, as UTF-8
// text, where the program would show them in its error box.
#include <functional>
#include <string>
#include <vector>

namespace vantoril::testing {

class ErrorRecorder {
 public:
  std::vector<std::string> messages;

  // A reporter for code that is handed one (the settings storage); it must
  // not outlive the recorder.
  std::function<void(const std::string&)> Reporter() {
    return [this](const std::string& message) { messages.push_back(message); };
  }
};

}  // namespace vantoril::testing
