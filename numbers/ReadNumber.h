#pragma once
// How the program reads a number out of a text: the length box and every
// number of the settings file follow these rules.
//
//   * leading blanks (code 32 only) are skipped;
//   * "+" or "-" then decimal digits only, up to the end of the text;
//   * otherwise "$", "x", "X", "0x" or "0X" then hexadecimal digits up to
//     the end; the value may use all 32 bits (2^31 and above read as the
//     negative number with the same bit pattern);
//   * decimal values must lie in -2^31 .. 2^31-1; leading zeros are fine;
//   * anything else fails: empty text, blanks only, a sign or prefix with
//     nothing after it, any character after the number, out of range.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantoril {

std::optional<std::int32_t> ReadNumber(std::string_view text) noexcept;

}  // namespace vantoril
