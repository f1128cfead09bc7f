#include "platform/ini/ExecutablePath.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/ini/SettingsLink.h"

namespace vantoril {

std::string ExecutablePathMessage(int error) {
  const std::string consequence = " : les réglages ne seront ni lus ni enregistrés";
  if (error == ENAMETOOLONG) {
    return "Le chemin de ce programme dépasse la longueur que le système permet (" +
           std::to_string(PATH_MAX) + " octets)" + consequence;
  }
  return "Le système n'indique pas le chemin de ce programme" + consequence;
}

std::string ExecutablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (got < 0) throw EExecutablePath(ExecutablePathMessage(errno));
    if (static_cast<std::size_t>(got) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(got));
    }
    buffer.resize(buffer.size() * 2);  // may have been cut: read again with more room
  }
}

namespace {

// The start of 1 January of `year`, local time.
std::time_t StartOfYear(int year) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace

bool SettingsFileExists(const std::string& path) {
  std::optional<settings_link::Landing> landing;
  try {
    landing = settings_link::Land(path);
  } catch (...) {
    return false;  // (a lack of memory) no file that can be read
  }
  if (!landing || !landing->exists || !S_ISREG(landing->st.st_mode)) return false;
  const struct stat& st = landing->st;
  // A DOS date holds the years 1980 to 2107; a stamp outside them counts as
  // no file.
  const std::time_t end = StartOfYear(2108);  // -1: beyond what time_t holds here
  return st.st_mtim.tv_sec >= StartOfYear(1980) && (end == -1 || st.st_mtim.tv_sec < end);
}

}  // namespace vantoril
