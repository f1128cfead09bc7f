#include "tests/support/XSession.h"

#include <utility>

namespace vantoril::e2e {

XSession::XSession(std::string screen, std::string window_manager)
    : XDisplay(std::move(screen), std::move(window_manager)),
      ProgramCopies(
          Folder(), [this] { return Environment(); }, std::chrono::seconds(3)) {}

}  // namespace vantoril::e2e
