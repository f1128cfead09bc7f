#include "generator/GenerateCommand.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "generator/PasswordBuilder.h"
#include "numbers/FrenchNumber.h"
#include "numbers/ReadNumber.h"

namespace vantoril {

namespace {

// The length box as a number; a text that does not read becomes "1".
std::int32_t ReadLength(GenerateWindow& window) {
  const std::optional<std::int32_t> length = ReadNumber(window.LengthText());
  if (length) return *length;
  window.SetLengthText("1");
  return 1;
}

void CheckLength(GenerateWindow& window, std::int32_t length) {
  const std::int64_t max = window.MaxPasswordLength();
  if (length > max)
    throw LengthTooLarge("Impossible de générer un mot de passe de " + FrenchQuantity(length, "caractères") +
                         " : la longueur maximale est " + FrenchNumber(max) + ".");
}

// Builds length characters in order, one draw each, and shows the finished
// password. The window is called back after the first character, then
// whenever the step it asked for has been built.
void BuildPassword(RandomSource& source, GenerateWindow& window, MemoryAdvice* advice, PasswordMode mode,
                   std::int32_t length) {
  if (length <= 0) return;
  const std::size_t total = static_cast<std::size_t>(length);
  auto built = std::make_shared<std::string>();
  built->reserve(total);
  if (advice) advice->WillFillInOrder(built->data(), built->capacity());
  AppendPasswordCharacters(source, mode, true, 1, *built);
  while (built->size() < total) {
    const std::size_t step = window.PasswordGrown(built);
    if (step == 0) return;  // stopped: the window shows what it chooses
    AppendPasswordCharacters(source, mode, false, std::min(step, total - built->size()), *built);
  }
  window.PasswordFinished(std::move(built));
}

// A password that the memory left cannot hold is refused as a length above
// the limit is, and nothing of it stays in the result box.
void BuildOrRefuse(RandomSource& source, GenerateWindow& window, MemoryAdvice* advice, PasswordMode mode,
                   std::int32_t length) {
  try {
    BuildPassword(source, window, advice, mode, length);
  } catch (const std::bad_alloc&) {
    window.SetResultText("");
    throw LengthTooLarge("Impossible de générer un mot de passe de " + FrenchQuantity(length, "caractères") +
                         " : la mémoire est insuffisante.");
  }
}

}  // namespace

void GenerateCommand::Button1Click(GenerateWindow& window) {
  const std::int32_t length = ReadLength(window);
  window.SetResultText("");
  const PasswordMode mode = ModeForIndex(window.PreferenceIndex());
  if (mode == PasswordMode::pmDigits) {
    GenerateDigitsOnly(window);
    return;
  }
  CheckLength(window, length);
  source_.DeriveSeed(clock_);
  BuildOrRefuse(source_, window, advice_, mode, length);
}

void GenerateCommand::GenerateDigitsOnly(GenerateWindow& window) {
  const std::int32_t length = ReadLength(window);
  if (!window.ResultText().empty()) window.SetResultText("");
  CheckLength(window, length);
  source_.DeriveSeed(clock_);
  BuildOrRefuse(source_, window, advice_, PasswordMode::pmDigits, length);
}

}  // namespace vantoril
