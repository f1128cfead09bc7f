#pragma once
// Where the running program lives.
#include <stdexcept>
#include <string>

namespace vantoril {

// Raised when the program cannot tell its own path. The message, in French,
// is the text shown to the user: it says why, and that the settings are
// neither read nor stored.
class EExecutablePath : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message for a failure of the system's answer with error `error`
// (ENAMETOOLONG: a path longer than the system's limit).
std::string ExecutablePathMessage(int error);

// The full real path of the running executable, however long the system
// lets it be. Throws EExecutablePath when the system does not tell it (the
// path is longer than its limit of 4096 bytes, or /proc is missing).
std::string ExecutablePath();

}  // namespace vantoril
