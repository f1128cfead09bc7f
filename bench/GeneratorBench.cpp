// How fast the password builder makes characters, one core, for a long
// password in each mode. Goal: at least 300 million characters a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "generator/PasswordBuilder.h"
#include "generator/RandomSource.h"

namespace {

using vantoril::PasswordMode;
using vantoril::RandomSource;

void BM_BuildPassword(benchmark::State& state) {
  const PasswordMode mode = static_cast<PasswordMode>(state.range(0));
  const std::size_t length = static_cast<std::size_t>(state.range(1));
  std::string password(length, '\0');
  RandomSource source;
  source.SetState(3382070507u);
  for (auto _ : state) {
    vantoril::WritePasswordCharacters(source, mode, true, length, password.data());
    benchmark::DoNotOptimize(password.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(length));
}
BENCHMARK(BM_BuildPassword)
    ->ArgNames({"mode", "length"})
    ->Args({0, 10'000'000})
    ->Args({1, 10'000'000})
    ->Args({2, 10'000'000})
    ->Args({3, 10'000'000})
    ->Unit(benchmark::kMillisecond);

// The same through the string the Generate command builds in, in steps of
// 64 Ki characters (as a window that shows the text now and then would ask).
void BM_AppendInSteps(benchmark::State& state) {
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  const std::size_t step = 65536;
  RandomSource source;
  source.SetState(3382070507u);
  std::string password;
  for (auto _ : state) {
    password.clear();
    password.reserve(length);
    vantoril::AppendPasswordCharacters(source, vantoril::PasswordMode::pmLettersDigitsAndSymbols, true, 1, password);
    while (password.size() < length)
      vantoril::AppendPasswordCharacters(source, vantoril::PasswordMode::pmLettersDigitsAndSymbols, false,
                                         std::min(step, length - password.size()), password);
    benchmark::DoNotOptimize(password.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(length));
}
BENCHMARK(BM_AppendInSteps)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// One character at a time through PasswordCharacter, for comparison.
void BM_OneCharacterAtATime(benchmark::State& state) {
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  std::string password(length, '\0');
  RandomSource source;
  for (auto _ : state) {
    for (std::size_t i = 0; i < length; ++i)
      password[i] = vantoril::PasswordCharacter(source, vantoril::PasswordMode::pmLettersDigitsAndSymbols, i == 0);
    benchmark::DoNotOptimize(password.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(length));
}
BENCHMARK(BM_OneCharacterAtATime)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
