#pragma once
// The main window as the Generate command sees it. While a long password is
// built, the result box shows it as far as it is built, with its end in
// view, and the waiting events are processed, at least once a frame: the
// window repaints and moves during the build, and a close ends it at once.
#include <QElapsedTimer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/Edit.h"
#include "generator/GenerateCommand.h"
#include "settings/StoredControls.h"

namespace vantoril {

class GenerateAdapter final : public GenerateWindow {
 public:
  // The length box and the preference come from `controls`, the password
  // goes to `result_box`, at most `max_length` characters of it. The build
  // stops at the next pass once `stop_requested` is true, and the result box
  // is emptied.
  GenerateAdapter(StoredControls& controls, TEdit& result_box, std::int64_t max_length, const bool& stop_requested)
      : controls_(controls), result_box_(result_box), max_length_(max_length), stop_requested_(stop_requested) {}

  std::string LengthText() override { return controls_.LengthText(); }
  void SetLengthText(std::string_view text) override { controls_.SetLengthText(text); }
  int PreferenceIndex() override { return controls_.PreferenceIndex(); }
  std::string_view ResultText() override { return result_box_.Text(); }
  void SetResultText(std::string text) override { result_box_.SetText(std::move(text)); }
  std::int64_t MaxPasswordLength() override { return max_length_; }
  std::size_t PasswordGrown(const std::shared_ptr<const std::string>& built, std::size_t length) override;
  void PasswordFinished(std::shared_ptr<const std::string> password) override;

 private:
  // Half a frame, so that the passes stay less than a frame apart with a
  // step and the showing of the password between them.
  static constexpr qint64 kPassMs = 8;
  // About a tenth of a millisecond of building between two calls.
  static constexpr std::size_t kStep = 65536;

  StoredControls& controls_;
  TEdit& result_box_;
  const std::int64_t max_length_;
  const bool& stop_requested_;
  QElapsedTimer since_events_;  // invalid until the first pass
};

}  // namespace vantoril
