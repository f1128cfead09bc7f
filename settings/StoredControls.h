#pragma once
// The control values the settings storage keeps: the length box's text
// ("ComboBox1.Text") and the preference index ("RadioGroup1.ItemIndex").
// The main window implements it; tests use a fake.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantoril {

class StoredControls {
 public:
  virtual ~StoredControls() = default;
  virtual std::string LengthText() = 0;  // UTF-8
  virtual void SetLengthText(std::string_view text) = 0;
  virtual std::int32_t PreferenceIndex() = 0;  // -1 (nothing selected) .. 3
  // Below -1 selects nothing, past the last item selects the last.
  virtual void SetPreferenceIndex(std::int32_t index) = 0;
};

}  // namespace vantoril
