#pragma once
// The INI profile functions on Linux: entries of a Windows-style INI file,
// read and written one at a time. The program's texts are UTF-8; the file
// keeps its own encoding (FileEncoding.h) and follows the INI text rules
// (IniText.h); it is read and replaced as FileReplacement.h describes.
#include <chrono>
#include <string>
#include <string_view>

#include "settings/Profile.h"

namespace vantoril {

class IniProfile : public Profile {
 public:
  // Whether a write waits for the data to reach the disk. The program always
  // does (kOn). With kOff the system writes the data out in its own time:
  // a killed program still leaves the old or the new file, but a crash of
  // the machine may lose or tear the last writes. The benchmark uses kOff to
  // time a store apart from the disk, and the tests that make many writes
  // use it to stay quick.
  enum class DiskFlush { kOn, kOff };
  // How long a write waits for another program's lock on the file before it
  // gives up with the usual error.
  static constexpr std::chrono::milliseconds kLockWait{5000};

  explicit IniProfile(DiskFlush flush = DiskFlush::kOn, std::chrono::milliseconds lock_wait = kLockWait)
      : flush_(flush), lock_wait_(lock_wait) {}

  // Reads the entry from the file that `path` leads to; see file::ReadFile
  // for which files are read.
  std::string ReadEntry(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view fallback) override;

  // Writes one entry through file::WriteFile. Throws EIniFileException
  // ("Impossible d'écrire dans <path> : <why>") on failure, and nothing
  // else; the reason says why in the user's words (a read-only file, another
  // user's file and what to do about it, a full disk, an encoding that
  // cannot be written back, ...).
  void WriteEntry(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value) override;
  // Nothing is held back between calls: every write has reached the file
  // when WriteEntry returns, and the disk too with DiskFlush::kOn. The first
  // write after the profile is made or flushed first removes the temporary
  // files that killed writes left beside the file.
  void Flush(const std::string& path) override;

 private:
  DiskFlush flush_;
  std::chrono::milliseconds lock_wait_;
  bool swept_ = false;  // leftovers already looked for since the last flush
};

}  // namespace vantoril
