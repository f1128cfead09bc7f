#pragma once
// The INI profile functions the settings file is read and written through.
// The real ones (platform/ini) work on files on disk; tests may use fakes.
// Texts are UTF-8 here; the file itself holds Windows code page 1252.
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantoril {

// Raised when an entry cannot be written. The message is the text shown to
// the user: "Impossible d'écrire dans <path>", then " : " and why.
class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Profile {
 public:
  virtual ~Profile() = default;
  // The value of `key` in `section` of the file at `path`, with the blanks
  // around it and one pair of enclosing quotes of the same kind dropped, at
  // most 2047 characters of the file. `fallback` when the file, the section
  // or the key is missing or unreadable. Section and key names match
  // without regard to case. Never throws.
  virtual std::string ReadEntry(const std::string& path, std::string_view section, std::string_view key,
                                std::string_view fallback) = 0;
  // Writes one entry, as it is, keeping every other line of the file.
  // Throws EIniFileException when it cannot.
  virtual void WriteEntry(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view value) = 0;
  // Writes out whatever is still held for the file. Throws EIniFileException.
  virtual void Flush(const std::string& path) = 0;
};

}  // namespace vantoril
