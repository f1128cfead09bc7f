#pragma once
// The INI text rules: finding a value and writing an entry, in a text and in
// a whole file in its own encoding (see FileEncoding.h).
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
// the first one counts, for reading and for writing alike. A new file is
// written in code page 1252, without a mark.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ini/FileEncoding.h"

namespace vantoril::ini {

// Longest value handed back, in characters of the file.
inline constexpr std::size_t kMaxValueLength = 2047;

// The value of `key` in `section` of the text `content`: blanks around it
// and one pair of enclosing quotes of the same kind dropped, cut to
// kMaxValueLength characters. Nothing when the section or the key is
// missing. For kCp1252 the content and the names are code page 1252 bytes,
// for any other encoding UTF-8 (a value is never cut inside a character).
std::optional<std::string> FindValue(std::string_view content, std::string_view section, std::string_view key,
                                     Encoding encoding = Encoding::kCp1252);

// `content` with the entry `key`=`value` written into `section`: an existing
// key's line gets the new value in place of the old one (the key as it is
// spelt there, the blanks before and after "=" and the line end kept; the
// old value's trailing blanks go with it); a missing key goes right after
// the last entry of its section (comments and blank lines that follow that
// entry stay after the new line); a missing section goes at the end of the
// content. New lines end like the first line end of the content, CRLF when it
// has none. CR and LF inside the names or the value are written as blanks, so
// that a value can never spill into lines of its own. Texts as for FindValue.
std::string WithEntry(std::string_view content, std::string_view section, std::string_view key, std::string_view value,
                      Encoding encoding = Encoding::kCp1252);

// The value of `key` in `section` of a whole file `bytes`, in UTF-8 (names
// in UTF-8 too), read in the file's encoding. Nothing when the section or
// the key is missing or the encoding is unknown.
std::optional<std::string> ReadValue(std::string_view bytes, std::string_view section, std::string_view key);

// Whether a rewritten file may be shorter than the file it replaces.
enum class Length { kAsWritten, kNeverShorter };
// The whole file `bytes` with the entry written in the file's own encoding
// (names and value in UTF-8; in a code page 1252 file a character the code
// page lacks becomes "?"). Nothing when the file cannot be written without
// changing other lines (kUnknown, or `exact` false). With kNeverShorter, a
// value that makes its line shorter gets blanks after it up to the old
// length (the reading drops them), so that the file never gets shorter.
std::optional<std::string> WriteValue(std::string_view bytes, std::string_view section, std::string_view key,
                                      std::string_view value, Length length = Length::kAsWritten);

}  // namespace vantoril::ini
