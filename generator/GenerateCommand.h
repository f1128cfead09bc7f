#pragma once
// The Generate command: reads the length and the preference from the window,
// seeds the random source from the clock and builds the password.
//
// The characters are made in a buffer, in order, one draw each; the window
// decides how often it shows the growing text and processes its waiting
// events, so that a long password costs time in proportion to its length.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "generator/Clock.h"
#include "generator/RandomSource.h"

namespace vantoril {

// What the command needs of the window.
class GenerateWindow {
 public:
  virtual ~GenerateWindow() = default;
  virtual std::string LengthText() = 0;  // UTF-8
  virtual void SetLengthText(std::string_view text) = 0;
  virtual int PreferenceIndex() = 0;  // -1..3
  virtual std::string ResultText() = 0;
  virtual void SetResultText(std::string_view text) = 0;
  // Called as the password grows, with the whole text built so far (the
  // finished password on the last call) and the length being built. The
  // window may show it and process its waiting events. Returns how many
  // more characters to build before the next call (at least 1), or 0 to
  // stop the build at once.
  virtual std::size_t PasswordGrown(std::string_view built, std::size_t length) = 0;
  // The longest password the window can hold and show.
  virtual std::int64_t MaxPasswordLength() = 0;
};

// Raised, before anything is built, when the length asked for is longer than
// the window can hold. Its message is the text shown to the user.
class LengthTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GenerateCommand {
 public:
  GenerateCommand(RandomSource& source, Clock& clock) : source_(source), clock_(clock) {}
  // The press of "Générer : ".
  void Button1Click(GenerateWindow& window);
  // The "Chiffres seuls" request; Button1Click calls it for index 3.
  void GenerateDigitsOnly(GenerateWindow& window);

 private:
  RandomSource& source_;
  Clock& clock_;
};

}  // namespace vantoril
