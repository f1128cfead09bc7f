#include "settings/FormStorage.h"

#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>

#include "numbers/ReadNumber.h"

namespace vantoril {

namespace {

constexpr std::string_view kLengthTextProp = "ComboBox1.Text";
constexpr std::string_view kPreferenceIndexProp = "RadioGroup1.ItemIndex";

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
std::int32_t Add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(a) + b);
}

// The words of a stored quadruple: runs of characters other than the blank
// and ",". A missing or unreadable word gives its fallback.
struct Words {
  std::vector<std::string_view> items;

  explicit Words(std::string_view text) {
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
  return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
         std::to_string(d);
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
  std::snprintf(suffix, sizeof suffix, "(%dx%d)", static_cast<int>(screen.width),
                static_cast<int>(screen.height));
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
  try {
    StoreSettings();
  } catch (const std::exception& e) {
    report_error_(e.what());
  }
}

void TFormStorage::OnDestroy() {
  if (!Active || StoreDone) return;
  StoringOnDestroy = true;
  try {
    StoreSettings();
  } catch (const std::exception& e) {
    report_error_(e.what());
  }
  StoringOnDestroy = false;
}

void TFormStorage::RestoreSettings() {
  try {
    StoreDone = false;
    {
      // On an error the file is closed as it goes out of scope, and a failed
      // flush there gives way to the first error.
      SettingsFile file(profile_, IniFileName);
      if (file.GetEntryNumber(Section(), "FormVersion", 0) >= Version) {
        ApplyPlacement(file);
        RestoreDone = true;
        RestoreControlValues(file);
      }
      RestoreDone = true;
      file.Close();
    }
    Placement p = window_.GetPlacement();
    if (!window_.IsVisible()) p.show_cmd = 0;
    const ScreenSize frame = window_.DialogFrameSize();
    p.max_position = PlacementPoint{-frame.width, -frame.height};
    window_.SetPlacement(p);
  } catch (const std::exception& e) {
    report_error_(e.what());
  }
}

void TFormStorage::ApplyPlacement(SettingsFile& file) {
  const std::string section = Section();
  Placement p = window_.GetPlacement();
  if (!window_.IsVisible()) p.show_cmd = 0;

  // Position.
  p.flags = file.GetEntryNumber(section, "Flags", p.flags);
  auto read_pair = [&](std::string_view key) {
    std::string s = file.GetEntryText(section, std::string(key) + ScreenSizeSuffix(), "");
    if (s.empty()) s = file.GetEntryText(section, key, "");
    return s;
  };
  bool found = false;
  if (const std::string s = read_pair("MinMaxPos"); !s.empty()) {
    found = true;
    const Words words(s);
    p.min_position.x = words.Get(0, 0);
    p.min_position.y = words.Get(1, 0);
    p.max_position.x = words.Get(2, 0);
    p.max_position.y = words.Get(3, 0);
  }
  if (const std::string s = read_pair("NormPos"); !s.empty()) {
    found = true;
    const Words words(s);
    const std::int32_t left = window_.Left();
    const std::int32_t top = window_.Top();
    p.normal.left = words.Get(0, left);
    p.normal.top = words.Get(1, top);
    p.normal.right = words.Get(2, Add(left, window_.Width()));
    p.normal.bottom = words.Get(3, Add(top, window_.Height()));
  }
  const std::int32_t screen_ppi = window_.PixelsPerInch();
  const std::int32_t ppi = file.GetEntryNumber(section, "PixelsPerInch", screen_ppi);
  if (found && ppi == screen_ppi) {
    const TBorderStyle border = window_.BorderStyle();
    if (border != TBorderStyle::bsSizeable && border != TBorderStyle::bsSizeToolWin) {
      // A fixed frame keeps its size: only the stored left and top count.
      p.normal.right = Add(p.normal.left, window_.Width());
      p.normal.bottom = Add(p.normal.top, window_.Height());
    }
    if (p.normal.right > p.normal.left) {
      const TPosition position = window_.Position();
      if (position == TPosition::poScreenCenter || position == TPosition::poDesktopCenter) {
        window_.SetPosition(TPosition::poDesigned);
      }
      window_.SetPlacement(p);
    }
  }

  // State.
  const TWindowState fallback =
      window_.IsMainWindow() && window_.Position() == TPosition::poDefault
          ? TWindowState::wsMaximized
          : TWindowState::wsNormal;
  const TWindowState state =
      StateForShowCmd(file.GetEntryNumber(section, "ShowCmd", 0), fallback);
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
      const std::string key = PropKey(prop);
      if (prop == kLengthTextProp) {
        controls_.SetLengthText(TrimControls(file.GetEntryText(section, key, controls_.LengthText())));
      } else if (prop == kPreferenceIndexProp) {
        const std::string text = TrimControls(
            file.GetEntryText(section, key, std::to_string(controls_.PreferenceIndex())));
        controls_.SetPreferenceIndex(ReadNumber(text).value_or(0));
      }
    } catch (...) {
    }
  }
}

void TFormStorage::StoreSettings() {
  if (!RestoreDone) return;
  const std::string section = Section();
  // On an error the file is closed as it goes out of scope, and a failed
  // flush there gives way to the first error.
  SettingsFile file(profile_, IniFileName);
  file.PutEntryNumber(section, "FormVersion", Version);
  CapturePlacement(file);
  file.PutEntryFlag(section, "Visible", StoringOnDestroy);
  for (const std::string& prop : StoredProps) {
    if (prop == kLengthTextProp) {
      file.PutEntryText(section, PropKey(prop), TrimControls(controls_.LengthText()));
    } else if (prop == kPreferenceIndexProp) {
      file.PutEntryText(section, PropKey(prop), std::to_string(controls_.PreferenceIndex()));
    }
  }
  StoreDone = true;
  file.Close();
}

void TFormStorage::CapturePlacement(SettingsFile& file) {
  const std::string section = Section();
  Placement p = window_.GetPlacement();
  if (window_.IsMainWindow() && window_.IsApplicationMinimized()) p.show_cmd = 2;
  file.PutEntryNumber(section, "Flags", p.flags);
  file.PutEntryNumber(section, "ShowCmd", p.show_cmd);
  file.PutEntryNumber(section, "PixelsPerInch", window_.PixelsPerInch());
  std::string s = Quadruple(p.min_position.x, p.min_position.y, p.max_position.x,
                            p.max_position.y);
  file.PutEntryText(section, "MinMaxPos" + ScreenSizeSuffix(), s);
  file.PutEntryText(section, "MinMaxPos", s);
  s = Quadruple(p.normal.left, p.normal.top, p.normal.right, p.normal.bottom);
  file.PutEntryText(section, "NormPos" + ScreenSizeSuffix(), s);
  file.PutEntryText(section, "NormPos", s);
}

}  // namespace vantoril
