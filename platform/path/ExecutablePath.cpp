/*
 * Finds the running program's path through the /proc/self/exe link and turns a failure into an
 * EExecutablePath with a French message.
 */
#include "platform/path/ExecutablePath.h"

#include <fcntl.h>
#include <limits.h>

#include <cerrno>
#include <optional>

#include "platform/file/FileIo.h"

namespace vantoril {

std::string ExecutablePathMessage(int error) {
  const std::string consequence = " : les réglages ne seront ni lus ni enregistrés";
  if (error == ENAMETOOLONG) {
    return "Le chemin de ce programme dépasse la longueur que le système permet (" + std::to_string(PATH_MAX) +
           " octets)" + consequence;
  }
  return "Le système n'indique pas le chemin de ce programme" + consequence;
}

std::string ExecutablePath() {
  std::optional<std::string> path = file::ReadLink(AT_FDCWD, "/proc/self/exe");
  // The message depends on the errno left by ReadLink, so nothing that may change errno can come
  // between.
  if (!path) throw EExecutablePath(ExecutablePathMessage(errno));
  return std::move(*path);
}

}  // namespace vantoril
