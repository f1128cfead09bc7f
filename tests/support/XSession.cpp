/*
 * Combines a display with program copies and splits lists of names.
 */
#include "tests/support/XSession.h"

#include <cstdlib>
#include <sstream>
#include <utility>

namespace vantoril::e2e {

// The display is the first base, so its folder exists before ProgramCopies receives it.
XSession::XSession(std::string screen, std::string window_manager)
    : XDisplay(std::move(screen), std::move(window_manager)),
      ProgramCopies(
          Folder(), [this] { return Environment(); }, std::chrono::seconds(3)) {}

std::vector<std::string> ChosenNames(const char* variable, const char* defaults) {
  const char* chosen = std::getenv(variable);
  // A variable set but empty yields no names, not the defaults.
  std::istringstream in(chosen ? chosen : defaults);
  std::vector<std::string> names;
  for (std::string name; in >> name;) names.push_back(name);
  return names;
}

}  // namespace vantoril::e2e
