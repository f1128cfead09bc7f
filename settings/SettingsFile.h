#pragma once
// The accessor through which the settings are read and written, one entry at
// a time. Opening it touches no file; every read and write is one call of the
// profile functions; closing it flushes the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/Profile.h"

namespace vantoril {

class SettingsFile {
 public:
  SettingsFile(Profile& profile, std::string path);
  ~SettingsFile();  // closes, swallowing errors
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  const std::string& Path() const { return path_; }

  std::string GetEntryText(std::string_view section, std::string_view key, std::string_view fallback);
  std::int32_t GetEntryNumber(std::string_view section, std::string_view key, std::int32_t fallback);
  void PutEntryText(std::string_view section, std::string_view key, std::string_view text);
  void PutEntryNumber(std::string_view section, std::string_view key, std::int32_t value);
  void PutEntryFlag(std::string_view section, std::string_view key, bool value);
  // Flushes the file; throws EIniFileException. Closing twice does nothing.
  void Close();

 private:
  Profile& profile_;
  std::string path_;
  bool open_ = true;
};

// The settings path for an executable path: its extension (the text from the
// last "." after the last "/") replaced by ".ini", or ".ini" appended.
std::string SettingsPathFor(std::string_view executable_path);

}  // namespace vantoril
