#include "platform/ini/ExecutablePath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>
#include <vector>

namespace vantoril {

std::string ExecutablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (got < 0) throw std::system_error(errno, std::generic_category(), "/proc/self/exe");
    if (static_cast<std::size_t>(got) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(got));
    }
    buffer.resize(buffer.size() * 2);  // may have been cut: read again with more room
  }
}

bool SettingsFileExists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::tm earliest{};
  earliest.tm_year = 80;
  earliest.tm_mon = 0;
  earliest.tm_mday = 1;
  earliest.tm_isdst = -1;
  const std::time_t limit = std::mktime(&earliest);
  return st.st_mtim.tv_sec >= limit;
}

}  // namespace vantoril
