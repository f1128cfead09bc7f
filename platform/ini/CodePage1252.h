#pragma once
// Code page 1252 (the Windows Western code page) <-> UTF-8.
#include <string>
#include <string_view>

namespace vantoril::ini {

// Every one of the 256 bytes has a character (the five the code page leaves
// undefined stand for U+0081, U+008D, U+008F, U+0090 and U+009D). A
// character the code page lacks, and every byte that is not valid UTF-8,
// becomes "?".
std::string Cp1252ToUtf8(std::string_view bytes);
// The character of one byte.
char32_t Cp1252Character(unsigned char byte);
std::string Utf8ToCp1252(std::string_view text);

}  // namespace vantoril::ini
