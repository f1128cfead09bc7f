#pragma once
// The INI profile functions on Linux: entries of a Windows-style INI file,
// read and written one at a time. The file holds code page 1252 text; the
// program's texts are UTF-8.
//
// File layout as this reader and writer see it:
//   * a line ends at LF, CR or CRLF; the last line may have no end;
//   * a section header is a line whose first non-blank character is "[";
//     its name is the text up to the first "]" (or the end of the line),
//     without the blanks around it;
//   * inside a section, a line holding "=" whose first non-blank character is
//     not ";" is an entry: key before the first "=", value after it;
//   * everything else (comments, blank lines, text before the first section,
//     lines without "=") is kept as it is and otherwise ignored.
// Names match without regard to case. When a section or a key appears twice,
// the first one counts, for reading and for writing alike.
#include <optional>
#include <string>
#include <string_view>

#include "settings/Profile.h"

namespace vantoril {

// Code page 1252 <-> UTF-8. Every one of the 256 bytes has a character (the
// five the code page leaves undefined stand for U+0081, U+008D, U+008F,
// U+0090 and U+009D). A character the code page lacks, and every byte that
// is not valid UTF-8, becomes "?".
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view text);

namespace ini {

// Longest value handed back, in bytes of the file.
inline constexpr std::size_t kMaxValueLength = 2047;

// The value of `key` in `section` of the file content `content` (code page
// 1252 bytes, as are the names): blanks around it and one pair of enclosing
// quotes of the same kind dropped, cut to kMaxValueLength. Nothing when the
// section or the key is missing.
std::optional<std::string> FindValue(std::string_view content, std::string_view section,
                                     std::string_view key);

// `content` with the entry `key`=`value` written into `section`: an existing
// key's line is replaced (its line end kept); a missing key goes right after
// the last entry of its section (comments and blank lines that follow that
// entry stay after the new line); a missing section goes at the end of the
// content. New lines end like the first line end of the content, CRLF when it
// has none. CR and LF inside the names or the value are written as blanks, so
// that a value can never spill into lines of its own.
std::string WithEntry(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value);

}  // namespace ini

class IniProfile : public Profile {
 public:
  // Whether a write waits for the data to reach the disk. The program always
  // does; the benchmark turns it off to time the rest of a store apart from
  // the disk, and a many-writer test to stay quick.
  enum class DiskFlush { kOn, kOffForBenchmarkOnly };

  explicit IniProfile(DiskFlush flush = DiskFlush::kOn) : flush_(flush) {}

  std::string ReadEntry(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view fallback) override;
  // Replaces the file as a whole: the new content is written to a temporary
  // file beside it (TemporaryPathFor), flushed, and renamed over the file.
  // Writers take an exclusive lock on that temporary file, so two programs
  // writing at once take turns, each reading what the other wrote.
  void WriteEntry(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value) override;
  // Nothing is held back between calls: every write is already on disk.
  void Flush(const std::string& path) override;

  // The temporary file a write to `target` goes through: a hidden file of
  // the same folder, ".<name>.vantoril-tmp". One left behind by a killed
  // write is taken over by the next write.
  static std::string TemporaryPathFor(const std::string& target);

 private:
  DiskFlush flush_;
};

}  // namespace vantoril
