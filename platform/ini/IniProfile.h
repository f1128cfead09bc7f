#pragma once
// The INI profile functions on Linux: entries of a Windows-style INI file,
// read and written one at a time. The program's texts are UTF-8; the file
// holds code page 1252 text, unless it begins with a byte-order mark:
//   * EF BB BF: UTF-8, read and written as UTF-8, the mark kept;
//   * FF FE or FE FF: UTF-16 (little- or big-endian), read and written as
//     UTF-16 in the same byte order, the mark kept. A UTF-16 file that does
//     not convert to UTF-8 and back unchanged (an odd number of bytes, a lone
//     surrogate) is read as far as it goes but never written;
//   * FF FE 00 00 or 00 00 FE FF: UTF-32, which this reader does not know:
//     read as an empty file, never written.
// A new file is written in code page 1252, without a mark.
//
// File layout as this reader and writer see it (on the text, after the
// conversion from UTF-16 where it applies):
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
#include <chrono>
#include <cstddef>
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
// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

namespace ini {

// Longest value handed back, in characters of the file.
inline constexpr std::size_t kMaxValueLength = 2047;
// Largest settings file that is read or written: 16 MiB. A larger file reads
// as an empty one, and a write to it is refused (kTooLargeMessage).
inline constexpr std::size_t kMaxFileSize = std::size_t{16} << 20;
// Added, after " : ", to the write error of a file beyond kMaxFileSize.
inline constexpr std::string_view kTooLargeReason = "le fichier dépasse 16 Mo";

// How the text of a file is kept while it is read and written.
enum class Encoding {
  kCp1252,   // no byte-order mark: code page 1252 bytes
  kUtf8,     // UTF-8 after its mark
  kUtf16Le,  // UTF-16, little-endian, after its mark
  kUtf16Be,  // UTF-16, big-endian, after its mark
  kUnknown,  // a UTF-32 mark
};

// A file's bytes as text: code page 1252 bytes as they are (kCp1252), UTF-8
// without the mark otherwise (UTF-16 converted; an odd last byte dropped and
// a lone surrogate read as U+FFFD), nothing for kUnknown. `exact` is true
// when Encode(encoding, text) gives the bytes back unchanged.
struct Decoded {
  Encoding encoding = Encoding::kCp1252;
  std::string text;
  bool exact = true;
};
Decoded Decode(std::string_view bytes);
// The bytes of `text` in `encoding`, its mark first. `text` is code page
// 1252 for kCp1252 and UTF-8 otherwise (invalid bytes become U+FFFD in
// UTF-16). Nothing for kUnknown.
std::string Encode(Encoding encoding, std::string_view text);

// The value of `key` in `section` of the text `content`: blanks around it
// and one pair of enclosing quotes of the same kind dropped, cut to
// kMaxValueLength characters. Nothing when the section or the key is
// missing. For kCp1252 the content and the names are code page 1252 bytes,
// for any other encoding UTF-8 (a value is never cut inside a character).
std::optional<std::string> FindValue(std::string_view content, std::string_view section,
                                     std::string_view key, Encoding encoding = Encoding::kCp1252);

// `content` with the entry `key`=`value` written into `section`: an existing
// key's line is replaced (its line end kept); a missing key goes right after
// the last entry of its section (comments and blank lines that follow that
// entry stay after the new line); a missing section goes at the end of the
// content. New lines end like the first line end of the content, CRLF when it
// has none. CR and LF inside the names or the value are written as blanks, so
// that a value can never spill into lines of its own. Texts as for FindValue.
std::string WithEntry(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value, Encoding encoding = Encoding::kCp1252);

// The value of `key` in `section` of a whole file `bytes`, in UTF-8 (names
// in UTF-8 too), read in the file's encoding. Nothing when the section or
// the key is missing or the encoding is unknown.
std::optional<std::string> ReadValue(std::string_view bytes, std::string_view section,
                                     std::string_view key);

// Whether a rewritten file may be shorter than the file it replaces.
enum class Length { kAsWritten, kNeverShorter };
// The whole file `bytes` with the entry written in the file's own encoding
// (names and value in UTF-8; in a code page 1252 file a character the code
// page lacks becomes "?"). Nothing when the file cannot be written without
// changing other lines (kUnknown, or `exact` false). With kNeverShorter, a
// value that makes its line shorter gets blanks after it up to the old
// length (the reading drops them), so that the file never gets shorter.
std::optional<std::string> WriteValue(std::string_view bytes, std::string_view section,
                                      std::string_view key, std::string_view value,
                                      Length length = Length::kAsWritten);

}  // namespace ini

class IniProfile : public Profile {
 public:
  // Whether a write waits for the data to reach the disk. The program always
  // does; the benchmark turns it off to time the rest of a store apart from
  // the disk, and a many-writer test to stay quick.
  enum class DiskFlush { kOn, kOffForBenchmarkOnly };
  // How long a write waits for another program's lock on the file before it
  // gives up with the usual error.
  static constexpr std::chrono::milliseconds kLockWait{5000};

  explicit IniProfile(DiskFlush flush = DiskFlush::kOn, std::chrono::milliseconds lock_wait = kLockWait)
      : flush_(flush), lock_wait_(lock_wait) {}

  // Reads the file that `path` leads to (see WriteEntry for links): only a
  // regular file of at most ini::kMaxFileSize bytes is read, so a read never
  // blocks on a pipe or a device and never takes more memory than that.
  // Waits a moment for a writer that rewrites the file in place.
  std::string ReadEntry(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view fallback) override;

  // Writes one entry. Where it writes:
  //   * a symbolic link (at `path`, and at each further hop) is followed only
  //     when its owner is the running user or the owner of the folder that
  //     holds it, so that a link planted by someone else leads nowhere: the
  //     write is refused and nothing is written anywhere;
  //   * only a regular file is written, and only one that the user may
  //     write; a file without any write permission bit stays untouched even
  //     for root.
  // How it writes, under an exclusive lock on the file (other writers take
  // turns; a lock held longer than the lock wait makes the write fail):
  //   * normally the new content goes to a new temporary file beside the
  //     file (a name no file has, created for this write alone), is flushed,
  //     and is renamed over the file: a kill leaves the old or the new file;
  //   * the file is rewritten in place (written from the changed line to the
  //     end in one write, never shorter, then flushed) when the folder cannot
  //     take a new file but the file itself may be written, when the file
  //     cannot be replaced (a file mounted on its own), and whenever the
  //     renamed file would not keep the file's owner, group, mode, extended
  //     attributes (ACLs) or other hard links.
  // Throws EIniFileException ("Impossible d'écrire dans <path>") on failure,
  // and nothing else; a file beyond ini::kMaxFileSize adds the reason.
  void WriteEntry(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value) override;
  // Nothing is held back between calls: every write is already on disk.
  void Flush(const std::string& path) override;

  // The names of the temporary files of writes to the file `name`, without
  // folder: a temporary file is named this prefix followed by "." and twelve
  // random hexadecimal digits (earlier versions used the prefix alone). The
  // first write after the profile is made or flushed removes the ones that
  // killed writes left in the file's folder, but only the user's own regular
  // files, with no other link, that no running write holds locked.
  static std::string TemporaryPrefixFor(std::string_view name);

 private:
  DiskFlush flush_;
  std::chrono::milliseconds lock_wait_;
  bool swept_ = false;  // leftovers already looked for since the last flush
};

}  // namespace vantoril
