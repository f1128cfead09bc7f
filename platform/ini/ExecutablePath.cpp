/*
 * Reads the running program's path from the /proc/self/exe link, and throws a failure as a French
 * message that names its consequence.
 */
#include "platform/ini/ExecutablePath.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vantoril {

std::string ExecutablePathMessage(int error) {
  const std::string consequence = " : les réglages ne seront ni lus ni enregistrés";
  // The system's own limit, which a larger buffer would not lift.
  if (error == ENAMETOOLONG) {
    return "Le chemin de ce programme dépasse la longueur que le système permet (" + std::to_string(PATH_MAX) +
           " octets)" + consequence;
  }
  return "Le système n'indique pas le chemin de ce programme" + consequence;
}

std::string ExecutablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (got < 0) throw EExecutablePath(ExecutablePathMessage(errno));
    // readlink cuts silently, so only a result shorter than the buffer is surely whole: 256 bytes
    // in 256 lead to a retry with 512.
    if (static_cast<std::size_t>(got) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(got));
    }
    buffer.resize(buffer.size() * 2);  // may have been cut: read again with more room
  }
}

}  // namespace vantoril
