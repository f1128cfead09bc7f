#include "generator/PasswordBuilder.h"

namespace vantoril {

namespace {

constexpr std::uint32_t kMultiplier = 134775813u;

// The same step as RandomSource::DrawBelow, kept in a register: the state
// is advanced first, then scaled by the upper half of state * bound.
inline char Draw(std::uint32_t& state, const char* table, std::uint64_t bound) noexcept {
  state = state * kMultiplier + 1u;
  return table[(static_cast<std::uint64_t>(state) * bound) >> 32];
}

}  // namespace

ModeBounds BoundsForMode(PasswordMode mode) noexcept {
  switch (mode) {
    case 0:
      return {CharacterTable, 52, 52};
    case 1:
      return {CharacterTable, 52, 72};
    case 3:
      return {DigitTable, 9, 10};
    default:
      return {CharacterTable, 52, 99};
  }
}

char PasswordCharacter(RandomSource& source, PasswordMode mode, bool first) noexcept {
  const ModeBounds m = BoundsForMode(mode);
  const std::uint32_t position = source.RandomPosition(first ? m.first : m.later);
  return m.table[position - 1];
}

char* WritePasswordCharacters(RandomSource& source, PasswordMode mode, bool first,
                              std::size_t count, char* out) noexcept {
  if (count == 0) return out;
  const ModeBounds m = BoundsForMode(mode);
  const char* const table = m.table.data();
  std::uint32_t state = source.State();
  if (first) {
    *out++ = Draw(state, table, static_cast<std::uint64_t>(m.first));
    --count;
  }
  const std::uint64_t bound = static_cast<std::uint64_t>(m.later);
  for (std::size_t i = 0; i < count; ++i) out[i] = Draw(state, table, bound);
  source.SetState(state);
  return out + count;
}

void AppendPasswordCharacters(RandomSource& source, PasswordMode mode, bool first,
                              std::size_t count, std::string& out) {
  const std::size_t old_size = out.size();
  out.resize(old_size + count);
  WritePasswordCharacters(source, mode, first, count, out.data() + old_size);
}

}  // namespace vantoril
