#pragma once
// The settings storage that sits on the main window: restores the window's
// position and state and the stored control values when the window is shown,
// and stores them when it is asked to close or is destroyed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/Profile.h"
#include "settings/SettingsFile.h"

namespace vantoril {

struct PlacementPoint {
  std::int32_t x = 0, y = 0;
};
struct PlacementRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// The window placement record.
struct Placement {
  std::int32_t flags = 0;
  std::int32_t show_cmd = 1;  // 0 hide, 1 normal, 2 minimised, 3 maximised
  PlacementPoint min_position;
  PlacementPoint max_position;
  PlacementRect normal;  // the normal (restored) frame rectangle, screen coordinates
};

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

struct ScreenSize {
  std::int32_t width = 0, height = 0;
};

// What the storage needs of the window and of the platform.
class StorageWindow {
 public:
  virtual ~StorageWindow() = default;
  virtual Placement GetPlacement() = 0;
  virtual void SetPlacement(const Placement& p) = 0;
  virtual bool IsVisible() = 0;
  virtual bool IsApplicationMinimized() = 0;
  virtual std::int32_t Left() = 0;
  virtual std::int32_t Top() = 0;
  virtual std::int32_t Width() = 0;   // frame width
  virtual std::int32_t Height() = 0;  // frame height
  virtual void SetBounds(std::int32_t left, std::int32_t top) = 0;  // moves the window
  virtual TBorderStyle BorderStyle() = 0;
  virtual TPosition Position() = 0;
  virtual void SetPosition(TPosition p) = 0;  // no other effect on the window
  virtual TWindowState WindowState() = 0;
  // Takes effect at once when the window is being shown or is visible.
  virtual void SetWindowState(TWindowState s) = 0;
  virtual bool IsMainWindow() = 0;
  virtual std::int32_t PixelsPerInch() = 0;  // read once at start
  virtual ScreenSize PrimaryScreenSize() = 0;  // read afresh at each use
  virtual ScreenSize DialogFrameSize() = 0;
  virtual void QueueApplicationMinimize() = 0;
  virtual void RepaintNow() = 0;
  virtual void ReportError(const std::string& message) = 0;
  // The stored control values: "ComboBox1.Text" and "RadioGroup1.ItemIndex".
  virtual std::string LengthText() = 0;
  virtual void SetLengthText(const std::string& text) = 0;
  virtual std::int32_t PreferenceIndex() = 0;
  virtual void SetPreferenceIndex(std::int32_t index) = 0;  // clamps to -1..3
  // Whether a regular file (not a folder) dated 1980 or later exists at path.
  virtual bool FileExists(const std::string& path) = 0;
};

class TFormStorage {
 public:
  TFormStorage(StorageWindow& window, Profile& profile);

  // Configuration.
  bool Active = true;
  std::string IniFileName;
  std::string IniSection;  // empty: the window class name
  std::int32_t Version = 0;
  std::vector<std::string> StoredProps{"ComboBox1.Text", "RadioGroup1.ItemIndex"};

  // Run-time flags.
  bool RestoreDone = false;
  bool StoreDone = false;
  bool StoringOnDestroy = false;

  // The window's creation handler: points the storage at `settings_path`
  // and centres the window when no settings file exists yet.
  void FormCreate(const std::string& settings_path);
  // The window's show event, close request (after the window agreed to
  // close) and destruction.
  void OnShow();
  void OnCloseQuery();
  void OnDestroy();

  void RestoreSettings();
  void StoreSettings();

 private:
  void ApplyPlacement(SettingsFile& file);
  void CapturePlacement(SettingsFile& file);
  std::string Section() const;
  StorageWindow& window_;
  Profile& profile_;
};

}  // namespace vantoril
