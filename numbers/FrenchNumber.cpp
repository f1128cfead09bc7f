// Numbers of the French messages: grouped digits, units held to them.
#include "numbers/FrenchNumber.h"

namespace vantoril {

std::string FrenchNumber(std::int64_t number) {
  // The digits of the magnitude, from an unsigned value so that the lowest
  // number has one too.
  std::uint64_t magnitude = number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
  const std::string digits = std::to_string(magnitude);
  std::string out = number < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.append(kNoBreakSpace);
    out.push_back(digits[i]);
  }
  return out;
}

std::string FrenchQuantity(std::int64_t number, std::string_view unit) {
  std::string out = FrenchNumber(number);
  out.append(kNoBreakSpace).append(unit);
  return out;
}

}  // namespace vantoril
