#pragma once
// The main window as the Generate command sees it. While a long password is
// built, the result box shows it as far as it is built and measured, with its
// end in view, and the waiting events are processed, at least once a frame: the
// window repaints and moves during the build, and a close ends it at once.
#include <QComboBox>
#include <QElapsedTimer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/LengthBox.h"
#include "controls/Edit.h"
#include "controls/RadioGroup.h"
#include "generator/GenerateCommand.h"

namespace vantoril {

class GenerateAdapter final : public GenerateWindow {
 public:
  // The length comes from `length_box`, the preference from `preferences`,
  // the password goes to `result_box`, at most `max_length` characters of
  // it. The build stops at the next pass once `stop_requested` is true, and
  // the result box is emptied.
  GenerateAdapter(QComboBox& length_box, TRadioGroup& preferences, TEdit& result_box, std::int64_t max_length,
                  const bool& stop_requested)
      : length_box_(length_box),
        preferences_(preferences),
        result_box_(result_box),
        max_length_(max_length),
        stop_requested_(stop_requested) {}

  std::string LengthText() override { return LengthBoxText(length_box_); }
  void SetLengthText(std::string_view text) override { SetLengthBoxText(length_box_, text); }
  int PreferenceIndex() override { return preferences_.ItemIndex(); }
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

  QComboBox& length_box_;
  TRadioGroup& preferences_;
  TEdit& result_box_;
  const std::int64_t max_length_;
  const bool& stop_requested_;
  QElapsedTimer since_events_;  // invalid until the first pass
};

}  // namespace vantoril
