#include "settings/SettingsFile.h"

#include <utility>

#include "numbers/ReadNumber.h"

namespace vantoril {

SettingsFile::SettingsFile(Profile& profile, std::string path) : profile_(profile), path_(std::move(path)) {}

SettingsFile::~SettingsFile() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; a failed flush at this point has nobody
    // left to tell.
  }
}

std::string SettingsFile::GetEntryText(std::string_view section, std::string_view key, std::string_view fallback) {
  return profile_.ReadEntry(path_, section, key, fallback);
}

std::int32_t SettingsFile::GetEntryNumber(std::string_view section, std::string_view key, std::int32_t fallback) {
  std::string text = GetEntryText(section, key, "");
  // "0x1F" is written the way the number reader knows it: "$1F".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.replace(0, 2, "$");
  }
  const std::optional<std::int32_t> value = ReadNumber(text);
  return value ? *value : fallback;
}

void SettingsFile::PutEntryText(std::string_view section, std::string_view key, std::string_view text) {
  // The reader drops one pair of enclosing quotes, so a value that is itself
  // enclosed in quotes gets one more pair to come back unchanged.
  const bool enclosed = !text.empty() && text.front() == text.back() && (text.front() == '"' || text.front() == '\'');
  if (!enclosed) {
    profile_.WriteEntry(path_, section, key, text);
    return;
  }
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  profile_.WriteEntry(path_, section, key, quoted);
}

void SettingsFile::PutEntryNumber(std::string_view section, std::string_view key, std::int32_t value) {
  profile_.WriteEntry(path_, section, key, std::to_string(value));
}

void SettingsFile::PutEntryFlag(std::string_view section, std::string_view key, bool value) {
  profile_.WriteEntry(path_, section, key, value ? "1" : "0");
}

void SettingsFile::Close() {
  if (!open_) return;
  open_ = false;
  profile_.Flush(path_);
}

std::string SettingsPathFor(std::string_view executable_path) {
  const std::size_t slash = executable_path.rfind('/');
  const std::size_t dot = executable_path.rfind('.');
  std::string path(executable_path);
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    path.resize(dot);
  }
  path += ".ini";
  return path;
}

}  // namespace vantoril
