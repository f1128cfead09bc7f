#include "settings/FormStorage.h"

#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>

#include "numbers/ReadNumber.h"

namespace vantoril {

namespace {

// The entries of the form itself, in the order a store writes them; the
// positions are written twice, for this screen size ("NormPos(1280x1024)")
// and for any screen ("NormPos"). The stored properties follow.
constexpr std::string_view kFormVersionKey = "FormVersion";
constexpr std::string_view kFlagsKey = "Flags";
constexpr std::string_view kShowCmdKey = "ShowCmd";
constexpr std::string_view kPixelsPerInchKey = "PixelsPerInch";
constexpr std::string_view kMinMaxPosKey = "MinMaxPos";
constexpr std::string_view kNormPosKey = "NormPos";
constexpr std::string_view kVisibleKey = "Visible";

// Drops the characters of code 32 and below at both ends (bytes of UTF-8
// sequences are above 127 and stay).
std::string TrimControls(std::string_view text) {
  auto is_control = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_control(text[first])) ++first;
  while (last > first && is_control(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

// Window coordinates add without overflow trouble: a sum out of range wraps
// as the 32-bit platform values would.
std::int32_t WrappingSum(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(a) + b);
}

// The numbers of a stored quadruple: runs of characters other than the
// blank and ",", each read by the number rules. A missing or unreadable one
// gives its fallback.
struct StoredNumbers {
  std::vector<std::string_view> items;

  explicit StoredNumbers(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
      std::size_t start = i;
      while (i < text.size() && text[i] != ' ' && text[i] != ',') ++i;
      if (i > start) items.push_back(text.substr(start, i - start));
    }
  }

  std::int32_t Get(std::size_t index, std::int32_t fallback) const {
    if (index >= items.size()) return fallback;
    return ReadNumber(items[index]).value_or(fallback);
  }
};

std::string Quadruple(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
}

// The entry key of a stored property: "ComboBox1.Text" is kept as
// "ComboBox1_Text".
std::string PropKey(std::string_view prop) {
  std::string key(prop);
  for (char& c : key) {
    if (c == '.') c = '_';
  }
  return key;
}

// A property the storage knows: its value as the control holds it, and how
// a stored value goes back to the control. A store writes the value with
// the control characters at its ends dropped; a restore reads it the same
// way, with the control's own value where the entry is missing.
struct StoredProperty {
  std::string_view name;
  std::string (*value)(StoredControls& controls);
  void (*restore)(StoredControls& controls, const std::string& text);
};

constexpr StoredProperty kStoredProperties[] = {
    {"ComboBox1.Text", [](StoredControls& controls) { return controls.LengthText(); },
     [](StoredControls& controls, const std::string& text) { controls.SetLengthText(text); }},
    {"RadioGroup1.ItemIndex", [](StoredControls& controls) { return std::to_string(controls.PreferenceIndex()); },
     [](StoredControls& controls, const std::string& text) {
       controls.SetPreferenceIndex(ReadNumber(text).value_or(0));
     }},
};

// The property named `name`, or none for an item the storage does not know.
const StoredProperty* FindStoredProperty(std::string_view name) {
  for (const StoredProperty& property : kStoredProperties) {
    if (property.name == name) return &property;
  }
  return nullptr;
}

TWindowState StateForShowCmd(std::int32_t cmd, TWindowState fallback) {
  switch (cmd) {
    case 1:
    case 5:
    case 9:
      return TWindowState::wsNormal;
    case 2:
    case 6:
    case 7:
      return TWindowState::wsMinimized;
    case 3:
      return TWindowState::wsMaximized;
    default:
      return fallback;
  }
}

}  // namespace

TFormStorage::TFormStorage(StorageWindow& window, StoredControls& controls, Profile& profile, FileTest file_exists,
                           ErrorReport report_error, std::string class_name)
    : window_(window),
      controls_(controls),
      profile_(profile),
      file_exists_(std::move(file_exists)),
      report_error_(std::move(report_error)),
      class_name_(std::move(class_name)) {}

std::string TFormStorage::Section() const { return IniSection.empty() ? class_name_ : IniSection; }

std::string TFormStorage::ScreenSizeSuffix() {
  const ScreenSize screen = window_.PrimaryScreenSize();
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "(%dx%d)", static_cast<int>(screen.width), static_cast<int>(screen.height));
  return suffix;
}

void TFormStorage::FormCreate(const std::string& settings_path) {
  IniFileName = settings_path;
  if (!file_exists_(IniFileName)) window_.SetPosition(TPosition::poScreenCenter);
}

void TFormStorage::FormCreateWithoutFile() {
  Active = false;
  IniFileName.clear();
  window_.SetPosition(TPosition::poScreenCenter);
}

void TFormStorage::OnShow() {
  if (Active) RestoreSettings();
  if (window_.Position() == TPosition::poScreenCenter) {
    const ScreenSize screen = window_.PrimaryScreenSize();
    std::int64_t left = (static_cast<std::int64_t>(screen.width) - window_.Width()) / 2;
    std::int64_t top = (static_cast<std::int64_t>(screen.height) - window_.Height()) / 2;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    window_.SetBounds(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top));
  }
  window_.SetPosition(TPosition::poDesigned);
}

void TFormStorage::OnCloseQuery() {
  if (!Active) return;
  StoreReportingErrors();
}

void TFormStorage::OnDestroy() {
  if (!Active || store_done_) return;
  storing_on_destroy_ = true;
  StoreReportingErrors();
  storing_on_destroy_ = false;
}

void TFormStorage::OnDisplayGone() {
  store_done_ = false;
  OnDestroy();
}

void TFormStorage::StoreReportingErrors() {
  try {
    StoreSettings();
  } catch (const std::exception& e) {
    report_error_(e.what());
  }
}

void TFormStorage::RestoreSettings() {
  try {
    store_done_ = false;
    {
      // On an error the file is closed as it goes out of scope, and a failed
      // flush there gives way to the first error.
      SettingsFile file(profile_, IniFileName);
      if (file.GetEntryNumber(Section(), kFormVersionKey, 0) >= Version) {
        const StoredPlacement stored = ReadPlacement(file);
        if (stored.position_found && stored.same_density) ApplyPosition(stored.placement);
        ApplyState(stored.show_cmd);
        restore_done_ = true;
        RestoreControlValues(file);
      }
      restore_done_ = true;
      file.Close();
    }
    Placement placement = window_.GetPlacement();
    if (!window_.IsVisible()) placement.show_cmd = 0;
    const ScreenSize frame = window_.DialogFrameSize();
    placement.max_position = PlacementPoint{-frame.width, -frame.height};
    window_.SetPlacement(placement);
  } catch (const std::exception& e) {
    report_error_(e.what());
  }
}

std::string TFormStorage::ReadScreenEntry(SettingsFile& file, std::string_view key) {
  std::string text = file.GetEntryText(Section(), std::string(key) + ScreenSizeSuffix(), "");
  if (text.empty()) text = file.GetEntryText(Section(), key, "");
  return text;
}

TFormStorage::StoredPlacement TFormStorage::ReadPlacement(SettingsFile& file) {
  const std::string section = Section();
  StoredPlacement stored;
  Placement& placement = stored.placement;
  placement = window_.GetPlacement();
  if (!window_.IsVisible()) placement.show_cmd = 0;
  placement.flags = file.GetEntryNumber(section, kFlagsKey, placement.flags);
  if (const std::string text = ReadScreenEntry(file, kMinMaxPosKey); !text.empty()) {
    stored.position_found = true;
    const StoredNumbers numbers(text);
    placement.min_position = {numbers.Get(0, 0), numbers.Get(1, 0)};
    placement.max_position = {numbers.Get(2, 0), numbers.Get(3, 0)};
  }
  if (const std::string text = ReadScreenEntry(file, kNormPosKey); !text.empty()) {
    stored.position_found = true;
    const StoredNumbers numbers(text);
    const std::int32_t left = window_.Left();
    const std::int32_t top = window_.Top();
    // (A braced list is evaluated in order: the width is read before the
    // height.)
    placement.normal = {numbers.Get(0, left), numbers.Get(1, top), numbers.Get(2, WrappingSum(left, window_.Width())),
                        numbers.Get(3, WrappingSum(top, window_.Height()))};
  }
  const std::int32_t screen_ppi = window_.PixelsPerInch();
  stored.same_density = file.GetEntryNumber(section, kPixelsPerInchKey, screen_ppi) == screen_ppi;
  stored.show_cmd = file.GetEntryNumber(section, kShowCmdKey, 0);
  return stored;
}

void TFormStorage::ApplyPosition(Placement placement) {
  const TBorderStyle border = window_.BorderStyle();
  if (border != TBorderStyle::bsSizeable && border != TBorderStyle::bsSizeToolWin) {
    // A fixed frame keeps its size: only the stored left and top count.
    placement.normal.right = WrappingSum(placement.normal.left, window_.Width());
    placement.normal.bottom = WrappingSum(placement.normal.top, window_.Height());
  }
  if (placement.normal.right <= placement.normal.left) return;
  const TPosition position = window_.Position();
  if (position == TPosition::poScreenCenter || position == TPosition::poDesktopCenter) {
    window_.SetPosition(TPosition::poDesigned);
  }
  window_.SetPlacement(placement);
}

void TFormStorage::ApplyState(std::int32_t show_cmd) {
  // Read after the position: a stored position has set the mode to
  // poDesigned by then.
  const TWindowState fallback = window_.IsMainWindow() && window_.Position() == TPosition::poDefault
                                    ? TWindowState::wsMaximized
                                    : TWindowState::wsNormal;
  const TWindowState state = StateForShowCmd(show_cmd, fallback);
  if (state == TWindowState::wsMinimized && window_.IsMainWindow()) {
    // The window shows normally; the whole application then minimises.
    window_.SetWindowState(TWindowState::wsNormal);
    window_.QueueApplicationMinimize();
    return;
  }
  window_.SetWindowState(state);
  window_.RepaintNow();
}

void TFormStorage::RestoreControlValues(SettingsFile& file) {
  const std::string section = Section();
  for (const std::string& prop : StoredProps) {
    // A failure here is dropped: it must not keep the other values back.
    try {
      if (const StoredProperty* property = FindStoredProperty(prop)) {
        property->restore(controls_,
                          TrimControls(file.GetEntryText(section, PropKey(prop), property->value(controls_))));
      }
    } catch (...) {
    }
  }
}

void TFormStorage::StoreSettings() {
  if (!restore_done_) return;
  const std::string section = Section();
  // On an error the file is closed as it goes out of scope, and a failed
  // flush there gives way to the first error.
  SettingsFile file(profile_, IniFileName);
  file.PutEntryNumber(section, kFormVersionKey, Version);
  CapturePlacement(file);
  file.PutEntryFlag(section, kVisibleKey, storing_on_destroy_);
  for (const std::string& prop : StoredProps) {
    if (const StoredProperty* property = FindStoredProperty(prop)) {
      file.PutEntryText(section, PropKey(prop), TrimControls(property->value(controls_)));
    }
  }
  store_done_ = true;
  file.Close();
}

void TFormStorage::CapturePlacement(SettingsFile& file) {
  const std::string section = Section();
  Placement placement = window_.GetPlacement();
  if (window_.IsMainWindow() && window_.IsApplicationMinimized()) placement.show_cmd = 2;
  file.PutEntryNumber(section, kFlagsKey, placement.flags);
  file.PutEntryNumber(section, kShowCmdKey, placement.show_cmd);
  // A place the program does not know would put the window elsewhere at the
  // next start; the stored one stays, with the density it was stored at.
  if (!window_.PlacementKnown()) return;
  file.PutEntryNumber(section, kPixelsPerInchKey, window_.PixelsPerInch());
  const std::string min_max =
      Quadruple(placement.min_position.x, placement.min_position.y, placement.max_position.x, placement.max_position.y);
  file.PutEntryText(section, std::string(kMinMaxPosKey) + ScreenSizeSuffix(), min_max);
  file.PutEntryText(section, kMinMaxPosKey, min_max);
  const std::string normal =
      Quadruple(placement.normal.left, placement.normal.top, placement.normal.right, placement.normal.bottom);
  file.PutEntryText(section, std::string(kNormPosKey) + ScreenSizeSuffix(), normal);
  file.PutEntryText(section, kNormPosKey, normal);
}

}  // namespace vantoril
