#include "platform/ini/IniProfile.h"

#include <optional>

#include "platform/ini/FileReplacement.h"
#include "platform/ini/IniText.h"

namespace vantoril {

std::string IniProfile::ReadEntry(const std::string& path, std::string_view section, std::string_view key,
                                  std::string_view fallback) {
  try {
    const std::optional<std::string> content = file_replacement::ReadFile(path);
    if (!content) return std::string(fallback);
    const std::optional<std::string> value = ini::ReadValue(*content, section, key);
    return value ? *value : std::string(fallback);
  } catch (...) {
    // Reads never report anything (not even a lack of memory).
    return std::string(fallback);
  }
}

void IniProfile::WriteEntry(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view value) {
  // One reference captured: the function holds it without allocating, so
  // nothing but a failed write can escape.
  const struct { std::string_view section, key, value; } entry{section, key, value};
  const file_replacement::Rewrite rewrite = [&entry](std::string_view old_bytes, bool in_place) {
    return ini::WriteValue(old_bytes, entry.section, entry.key, entry.value,
                           in_place ? ini::Length::kNeverShorter : ini::Length::kAsWritten);
  };
  file_replacement::WriteOptions options;
  options.flush_to_disk = flush_ == DiskFlush::kOn;
  options.lock_wait = lock_wait_;
  file_replacement::WriteFile(path, rewrite, options, swept_);
}

void IniProfile::Flush(const std::string&) { swept_ = false; }

}  // namespace vantoril
