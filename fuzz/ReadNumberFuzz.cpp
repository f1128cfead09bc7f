// The number reader on arbitrary bytes, checked against a plain reading of
// the same rules.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "numbers/ReadNumber.h"

namespace {

std::optional<std::int64_t> Digits(std::string_view s, int base) {
  if (s.empty()) return std::nullopt;
  for (const char c : s) {
    const bool ok = base == 10 ? (c >= '0' && c <= '9')
                               : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    if (!ok) return std::nullopt;
  }
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  // With the zeros gone, at most 10 decimal or 8 hexadecimal digits remain, so stoll cannot
  // overflow 64 bits and throw. The 32-bit range is left to the caller: "9999999999" passes here.
  if (s.size() > (base == 10 ? 10u : 8u)) return std::nullopt;
  return std::stoll(std::string(s), nullptr, base);
}

std::optional<std::int32_t> Reference(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  if (t.front() == '+' || t.front() == '-') {
    const auto v = Digits(t.substr(1), 10);
    if (!v) return std::nullopt;
    // The sign is applied in 64 bits, so "-2147483648" is accepted while "+2147483648" fails the
    // range check below.
    const std::int64_t signed_value = t.front() == '-' ? -*v : *v;
    if (signed_value < INT32_MIN || signed_value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(signed_value);
  }
  std::optional<std::int64_t> hex;
  if (t.front() == '$' || t.front() == 'x' || t.front() == 'X') {
    hex = Digits(t.substr(1), 16);
  } else if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    hex = Digits(t.substr(2), 16);
  } else {
    const auto v = Digits(t, 10);
    if (!v || *v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*v);
  }
  if (!hex) return std::nullopt;
  // Eight hexadecimal digits fill all 32 bits, so the value goes through the unsigned type:
  // "$FFFFFFFF" becomes -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*hex));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Two empty results compare equal, so both readers must reject the same texts as well as agree
  // on each value. The abort is what makes the fuzzer record the input.
  if (vantoril::ReadNumber(text) != Reference(text)) std::abort();
  return 0;
}
