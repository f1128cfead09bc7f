#include "generator/PasswordBuilder.h"

namespace vantoril {

namespace {

constexpr std::uint32_t kMultiplier = RandomSource::kMultiplier;

// The same step as RandomSource::DrawBelow, kept in a register: the state
// is advanced first, then scaled by the upper half of state * bound.
inline char Draw(std::uint32_t& state, const char* table, std::uint64_t bound) noexcept {
  state = state * kMultiplier + 1u;
  return table[(static_cast<std::uint64_t>(state) * bound) >> 32];
}

// The step applied k times at once: state_k = A^k * state + C_k (mod 2^32),
// with A^k and C_k = 1 + A + ... + A^(k-1).
struct Jump {
  std::uint32_t multiplier;
  std::uint32_t increment;
};

constexpr Jump JumpOf(int k) {
  Jump j{1u, 0u};
  for (int i = 0; i < k; ++i) j = {j.multiplier * kMultiplier, j.increment * kMultiplier + 1u};
  return j;
}

constexpr Jump kJump[8] = {JumpOf(1), JumpOf(2), JumpOf(3), JumpOf(4), JumpOf(5), JumpOf(6), JumpOf(7), JumpOf(8)};

// count characters with one bound. The states of a block of eight are all
// computed from the state before the block, so the multiplications of one
// block do not wait on one another; the characters and the final state are
// exactly those of count single steps.
void WriteRun(std::uint32_t& state, const char* table, std::uint64_t bound, std::size_t count, char* out) noexcept {
  std::size_t i = 0;
  std::uint32_t s = state;
  for (; i + 8 <= count; i += 8) {
    std::uint32_t x[8];
    for (int k = 0; k < 8; ++k) x[k] = kJump[k].multiplier * s + kJump[k].increment;
    for (int k = 0; k < 8; ++k) out[i + k] = table[(static_cast<std::uint64_t>(x[k]) * bound) >> 32];
    s = x[7];
  }
  for (; i < count; ++i) out[i] = Draw(s, table, bound);
  state = s;
}

}  // namespace

PasswordMode ModeForIndex(int index) noexcept {
  switch (index) {
    case 0:
      return PasswordMode::pmLetters;
    case 1:
      return PasswordMode::pmLettersAndDigits;
    case 3:
      return PasswordMode::pmDigits;
    default:
      return PasswordMode::pmLettersDigitsAndSymbols;
  }
}

ModeBounds BoundsForMode(PasswordMode mode) noexcept {
  switch (mode) {
    case PasswordMode::pmLetters:
      return {CharacterTable, 52, 52};
    case PasswordMode::pmLettersAndDigits:
      return {CharacterTable, 52, 72};
    case PasswordMode::pmDigits:
      return {DigitTable, 9, 10};
    case PasswordMode::pmLettersDigitsAndSymbols:
      break;
  }
  return {CharacterTable, 52, 99};
}

char PasswordCharacter(RandomSource& source, PasswordMode mode, bool first) noexcept {
  const ModeBounds m = BoundsForMode(mode);
  const std::uint32_t position = source.RandomPosition(first ? m.first : m.later);
  return m.table[position - 1];
}

char* WritePasswordCharacters(RandomSource& source, PasswordMode mode, bool first, std::size_t count,
                              char* out) noexcept {
  if (count == 0) return out;
  const ModeBounds m = BoundsForMode(mode);
  const char* const table = m.table.data();
  std::uint32_t state = source.State();
  if (first) {
    *out++ = Draw(state, table, static_cast<std::uint64_t>(m.first));
    --count;
  }
  WriteRun(state, table, static_cast<std::uint64_t>(m.later), count, out);
  source.SetState(state);
  return out + count;
}

void AppendPasswordCharacters(RandomSource& source, PasswordMode mode, bool first, std::size_t count,
                              std::string& out) {
  const std::size_t old_size = out.size();
  out.resize(old_size + count);
  WritePasswordCharacters(source, mode, first, count, out.data() + old_size);
}

}  // namespace vantoril
