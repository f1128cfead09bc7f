#include "platform/ini/SettingsFileExists.h"

#include <sys/stat.h>

#include <ctime>
#include <optional>

#include "platform/file/links/LinkRules.h"

namespace vantoril {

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
  std::optional<file::Landing> landing;
  try {
    landing = file::Land(path);
  } catch (...) {
    return false;  // (a lack of memory) no file that can be read
  }
  if (!landing || !landing->exists || !S_ISREG(landing->st.st_mode)) return false;
  const struct stat& st = landing->st;
  const std::time_t end = StartOfYear(2108);  // -1: beyond what time_t holds here
  return st.st_mtim.tv_sec >= StartOfYear(1980) && (end == -1 || st.st_mtim.tv_sec < end);
}

}  // namespace vantoril
