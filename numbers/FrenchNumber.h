#pragma once
// Numbers as the program's French messages write them: digits grouped by
// three with a no-break space (U+00A0, "268 435 456"), and a unit held to
// its number by the same space ("16 Mo"), so that a line of a message never
// breaks inside a number or between a number and its unit.
//
// One space for both, U+00A0: every font and the code page 1252 have it,
// and text layout (Qt's included) never breaks a line there. The narrower
// U+202F that some typesetters prefer between digits is missing from many
// fonts, which would then draw it from another font or as a box.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantoril {

// The no-break space, in UTF-8.
inline constexpr std::string_view kNoBreakSpace = "\u00A0";

// `number` in decimal, its digits grouped by three from the right ("-1 000"),
// in UTF-8.
std::string FrenchNumber(std::int64_t number);

// `number` as FrenchNumber writes it, a no-break space and `unit`.
std::string FrenchQuantity(std::int64_t number, std::string_view unit);

}  // namespace vantoril
