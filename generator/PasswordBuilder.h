#pragma once
// The character tables, the part of them each preference draws from, and
// the rule that turns one draw into one character.
//
// Modes, by the index of the preference in the radio list:
//   0  pmLetters                  CharacterTable, bounds 52 / 52
//   1  pmLettersAndDigits         CharacterTable, bounds 52 / 72
//   2  pmLettersDigitsAndSymbols  CharacterTable, bounds 52 / 99
//   3  pmDigits                   DigitTable,     bounds  9 / 10
// The first bound is for the first character of a password, the second for
// every later one: a password of the first three modes always begins with a
// letter, and a digits-only password never begins with "0".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "generator/RandomSource.h"

namespace vantoril {

enum class PasswordMode { pmLetters, pmLettersAndDigits, pmLettersDigitsAndSymbols, pmDigits };

// The mode of a preference index, as stored or selected: 0 to 3 in the order
// above; any other index (-1: nothing selected) behaves as 2.
PasswordMode ModeForIndex(int index) noexcept;

// Positions 1-26 upper-case letters, 27-52 lower-case letters, 53-62 and
// 63-72 the ten digits twice, 73-99 the 27 symbols.
inline constexpr std::string_view CharacterTable =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
    "01234567890123456789~!@#$%^&*()-_=+[]{};:,.<>/?";
// Position 1 holds "1", position 10 holds "0".
inline constexpr std::string_view DigitTable = "1234567890";

static_assert(CharacterTable.size() == 99);
static_assert(DigitTable.size() == 10);

struct ModeBounds {
  std::string_view table;
  std::int32_t first;  // bound for the first character
  std::int32_t later;  // bound for every later character
};

// The table and bounds of a mode.
ModeBounds BoundsForMode(PasswordMode mode) noexcept;

// One character: draws once from the source with the mode's first or later
// bound and returns the character at that position of the mode's table.
char PasswordCharacter(RandomSource& source, PasswordMode mode, bool first) noexcept;

// Writes count characters to out, exactly as count calls of
// PasswordCharacter would make them (the first of them with first, the rest
// as later characters), and returns the end of what was written.
char* WritePasswordCharacters(RandomSource& source, PasswordMode mode, bool first, std::size_t count,
                              char* out) noexcept;

// The same, appended to a string.
void AppendPasswordCharacters(RandomSource& source, PasswordMode mode, bool first, std::size_t count, std::string& out);

}  // namespace vantoril
