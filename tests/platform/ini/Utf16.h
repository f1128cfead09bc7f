#pragma once
// Settings file texts for the tests: UTF-16 files and repeated characters.
#include <string>
#include <string_view>

namespace vantoril::testing {

// `units` in UTF-16 after its mark, little- or big-endian (lone surrogates
// stay as they are).
inline std::string Utf16(std::u16string_view units, bool little_endian = true) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t u : units) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += little_endian ? lo : hi;
    out += little_endian ? hi : lo;
  }
  return out;
}

// The same without the mark, as some editors save it.
inline std::string Utf16WithoutMark(std::u16string_view units, bool little_endian = true) {
  return Utf16(units, little_endian).substr(2);
}

}  // namespace vantoril::testing
