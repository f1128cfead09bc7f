#pragma once
// UTF-8 characters, one at a time: the reading and writing that the code
// page, the byte-order marks and the INI names share.
#include <cstddef>
#include <string>
#include <string_view>

namespace vantoril::ini {

// U+FFFD, which stands for a byte or a unit that is no character.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends the UTF-8 bytes of `c`.
void AppendUtf8(std::string& out, char32_t c);

// The character that starts at text[i] and its length in bytes; a length of
// 0 when the byte there does not start a valid UTF-8 sequence (overlong
// forms, surrogates and values past U+10FFFF included).
std::size_t NextUtf8(std::string_view text, std::size_t i, char32_t& c);

// Walks `text` in order: `on_character(c, bytes)` for every valid character
// (`bytes` its UTF-8 sequence), `on_invalid()` for every byte that starts
// none.
template <class OnCharacter, class OnInvalid>
void ForEachUtf8(std::string_view text, OnCharacter&& on_character, OnInvalid&& on_invalid) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t length = NextUtf8(text, i, c);
    if (length == 0) {
      on_invalid();
      ++i;
    } else {
      on_character(c, text.substr(i, length));
      i += length;
    }
  }
}

// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace vantoril::ini
