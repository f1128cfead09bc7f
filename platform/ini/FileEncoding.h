#pragma once
// The encoding of a settings file, told by its byte-order mark:
//   * none: code page 1252 bytes;
//   * EF BB BF: UTF-8, read and written as UTF-8, the mark kept;
//   * FF FE or FE FF: UTF-16 (little- or big-endian), read and written as
//     UTF-16 in the same byte order, the mark kept. A UTF-16 file that does
//     not convert to UTF-8 and back unchanged (an odd number of bytes, a lone
//     surrogate) is read as far as it goes but never written;
//   * FF FE 00 00 or 00 00 FE FF: UTF-32, which this reader does not know:
//     read as an empty file, never written;
//   * no mark, but the NUL bytes of UTF-16 text (the first character and
//     three in four of the first 64 with a NUL high byte, in either byte
//     order): UTF-16 in that byte order, read as far as it goes but never
//     written (as a UTF-16 file that would not come back unchanged), so that
//     no 8-bit text is ever added to it.
#include <string>
#include <string_view>

namespace vantoril::ini {

// How the text of a file is kept while it is read and written.
enum class Encoding {
  kCp1252,   // no byte-order mark: code page 1252 bytes
  kUtf8,     // UTF-8 after its mark
  kUtf16Le,  // UTF-16, little-endian (after its mark when `exact`)
  kUtf16Be,  // UTF-16, big-endian (after its mark when `exact`)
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

}  // namespace vantoril::ini
