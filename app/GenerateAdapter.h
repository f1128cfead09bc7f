#pragma once
// The main window's controls as the Generate command and the settings
// storage see them: the length box, the preference list and the result box.
// It also holds the build that runs and the request to stop it. While a long
// password is built, the result box shows it as far as it is built and measured, with its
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
#include "controls/edit/Edit.h"
#include "controls/group/RadioGroup.h"
#include "generator/GenerateCommand.h"
#include "settings/StoredControls.h"

namespace vantoril {

// The two interfaces read the length and the preference alike: one
// function serves both.
class GenerateAdapter final : public GenerateWindow, public StoredControls {
 public:
  // The length comes from `length_box`, the preference from `preferences`,
  // the password goes to `result_box`, at most `max_length` characters of
  // it. The controls need not be built yet; they are used from the first
  // call on.
  GenerateAdapter(QComboBox& length_box, TRadioGroup& preferences, TEdit& result_box, std::int64_t max_length)
      : length_box_(length_box), preferences_(preferences), result_box_(result_box), max_length_(max_length) {}

  // Runs `request` (a Generate command's) with this adapter as its window,
  // unless a build is running: a press during a build is ignored.
  template <class Request>
  void RunBuild(Request request);
  bool Building() const { return building_; }
  // A close during a running build: the build stops at its next pass, and
  // the result box is emptied. Nothing when no build runs.
  void RequestStop() {
    if (building_) stop_requested_ = true;
  }

  std::string LengthText() override { return LengthBoxText(length_box_); }
  void SetLengthText(std::string_view text) override { SetLengthBoxText(length_box_, text); }
  std::int32_t PreferenceIndex() override { return preferences_.ItemIndex(); }
  // Below -1 selects nothing, past the last item selects the last.
  void SetPreferenceIndex(std::int32_t index) override { preferences_.SetItemIndex(index); }
  std::string_view ResultText() override { return result_box_.Text(); }
  void SetResultText(std::string text) override { result_box_.SetText(std::move(text)); }
  std::int64_t MaxPasswordLength() override { return max_length_; }
  std::size_t PasswordGrown(const std::shared_ptr<const std::string>& built) override;
  void PasswordFinished(std::shared_ptr<const std::string> password) override;

  // The characters built between two calls back: a few tens of
  // microseconds of building, in the processor's cache.
  static constexpr std::size_t kStep = 65536;

 private:
  // Half a frame, so that the passes stay less than a frame apart with a
  // step and the showing of the password between them.
  static constexpr qint64 kPassMs = 8;

  QComboBox& length_box_;
  TRadioGroup& preferences_;
  TEdit& result_box_;
  const std::int64_t max_length_;
  bool building_ = false;
  bool stop_requested_ = false;  // during the running build
  QElapsedTimer since_events_;   // invalid until the build's first pass
};

template <class Request>
void GenerateAdapter::RunBuild(Request request) {
  if (building_) return;
  building_ = true;
  stop_requested_ = false;
  since_events_.invalidate();
  struct Done {
    bool& building;
    ~Done() { building = false; }
  } done{building_};
  request(static_cast<GenerateWindow&>(*this));
}

}  // namespace vantoril
