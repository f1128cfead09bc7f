#pragma once
// The pseudo-random source every password character is drawn from: one
// unsigned 32-bit state word, a linear congruential step (multiplier
// 134775813, increment 1) and the upper half of state * bound.
#include <cstdint>

#include "generator/Clock.h"

namespace vantoril {

class RandomSource {
 public:
  static constexpr std::uint32_t kMultiplier = 134775813u;

  std::uint32_t State() const noexcept { return state_; }
  void SetState(std::uint32_t state) noexcept { state_ = state; }

  // Advances the state once; returns 0 .. bound-1. bound > 0.
  std::uint32_t DrawBelow(std::int32_t bound) noexcept {
    state_ = state_ * kMultiplier + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_) * static_cast<std::uint32_t>(bound)) >> 32);
  }
  // 1 .. bound.
  std::uint32_t RandomPosition(std::int32_t bound) noexcept { return DrawBelow(bound) + 1; }

  // state := milliseconds since 00:00 UTC. May throw ClockError.
  void SeedFromTimeOfDay(Clock& clock);
  // Seeds the state for one Generate request. Never throws.
  void DeriveSeed(Clock& clock) noexcept;

 private:
  std::uint32_t state_ = 0;
};

// Milliseconds from Monday 00:00:00.000 of the same week: 0 .. 604799999.
// Throws ClockError for a date or time that does not exist.
std::int32_t WeekMilliseconds(const LocalDateTime& t);

}  // namespace vantoril
