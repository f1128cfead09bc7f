/*
 * Turns a text into a 32-bit integer in one pass, with an empty optional for every text it
 * rejects. ReadNumber skips the blanks, chooses base and sign from the first one or two
 * characters, and passes the rest to ReadDecimal or ReadHex, which must use it up to the last
 * character.
 */
#include "numbers/ReadNumber.h"

#include <cstddef>
#include <cstdint>

namespace vantoril {

namespace {

int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One or more hexadecimal digits up to the end; up to 32 significant bits.
std::optional<std::int32_t> ReadHex(std::string_view digits) noexcept {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const int d = HexDigitValue(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(d);
    // Checking after every digit keeps value below 2^32 before the next multiplication, so a text
    // of any length cannot overflow the 64 bits.
    if (value > 0xFFFFFFFFu) return std::nullopt;  // leading zeros never get here
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// One or more decimal digits up to the end, in -2^31 .. 2^31-1.
std::optional<std::int32_t> ReadDecimal(std::string_view digits, bool negative) noexcept {
  if (digits.empty()) return std::nullopt;
  // The negative side reaches one further: 2147483648 is allowed only after "-".
  const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) return std::nullopt;
  }
  const std::int64_t signed_value = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  return static_cast<std::int32_t>(signed_value);
}

}  // namespace

std::optional<std::int32_t> ReadNumber(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::string_view rest = text.substr(i);
  if (rest.empty()) return std::nullopt;

  if (rest[0] == '-' || rest[0] == '+') return ReadDecimal(rest.substr(1), rest[0] == '-');
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') return ReadHex(rest.substr(1));
  // This must come before the decimal case, which would stop at the "x" of "0x1F". A lone "0" is
  // too short and reads as decimal.
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) return ReadHex(rest.substr(2));
  return ReadDecimal(rest, false);
}

}  // namespace vantoril
