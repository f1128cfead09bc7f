#pragma once
// The Generate command: reads the length and the preference from the window,
// seeds the random source from the clock and builds the password.
//
// The characters are made in a buffer, in order, one draw each. While it
// grows, the window is called back as often as it asks, with the buffer
// itself, so that it can show the password as far as it is built and
// process its waiting events: a long password costs time in proportion to
// its length and the window stays responsive.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "generator/Clock.h"
#include "generator/MemoryAdvice.h"
#include "generator/RandomSource.h"

namespace vantoril {

// What the command needs of the window.
class GenerateWindow {
 public:
  virtual ~GenerateWindow() = default;
  virtual std::string LengthText() = 0;  // UTF-8
  virtual void SetLengthText(std::string_view text) = 0;
  virtual int PreferenceIndex() = 0;  // -1..3
  // The result box's text, valid until the box changes.
  virtual std::string_view ResultText() = 0;
  // Replaces the result box's text.
  virtual void SetResultText(std::string text) = 0;
  // Called while the password grows, with the text built so far: after the
  // first character, then whenever the step
  // the window asked for has been built, never with the finished password.
  // The command only appends to `built` (room for the whole length is
  // reserved), so the window may show it and keep it. The window may
  // process its waiting events. Returns how many more characters to build
  // before the next call (at least 1), or 0 to stop the build at once.
  virtual std::size_t PasswordGrown(const std::shared_ptr<const std::string>& built) = 0;
  // Shows the finished password: the text PasswordGrown was given, now
  // whole (or a new one, when the length is 1).
  virtual void PasswordFinished(std::shared_ptr<const std::string> password) = 0;
  // The longest password the window can hold and show.
  virtual std::int64_t MaxPasswordLength() = 0;
};

// Raised when the length asked for is longer than the window can hold (before
// anything is built), and when the memory left cannot hold the password (the
// result box is then empty). Its message is the text shown to the user.
class LengthTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GenerateCommand {
 public:
  // `advice`, when given, is told of the room reserved for each password.
  GenerateCommand(RandomSource& source, Clock& clock, MemoryAdvice* advice = nullptr)
      : source_(source), clock_(clock), advice_(advice) {}
  // The press of "Générer : ".
  void Button1Click(GenerateWindow& window);
  // The "Chiffres seuls" request; Button1Click calls it for index 3.
  void GenerateDigitsOnly(GenerateWindow& window);

 private:
  RandomSource& source_;
  Clock& clock_;
  MemoryAdvice* advice_;
};

}  // namespace vantoril
