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

// What the storage needs of the window and of the platform. Every call is
// made on the user-interface thread, inside the window's show, close-request
// and destruction events.
class StorageWindow {
 public:
  virtual ~StorageWindow() = default;
  // The placement record as it stands now; the normal rectangle is the
  // window's frame in screen coordinates, also while it is hidden.
  virtual Placement GetPlacement() = 0;
  // Moves the window to the record's normal rectangle and keeps its flags
  // and positions; a show command of 0 leaves the window hidden.
  virtual void SetPlacement(const Placement& p) = 0;
  virtual bool IsVisible() = 0;
  // Whether the whole application is minimised (its taskbar entry).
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
  // Takes effect at once when the window is being shown or is visible;
  // setting the state the window already has does nothing.
  virtual void SetWindowState(TWindowState s) = 0;
  // True for the program's main window, and when no main window is set yet.
  virtual bool IsMainWindow() = 0;
  virtual std::int32_t PixelsPerInch() = 0;  // read once at start
  virtual ScreenSize PrimaryScreenSize() = 0;  // read afresh at each use
  virtual ScreenSize DialogFrameSize() = 0;
  // Minimises the whole application once the event loop is back.
  virtual void QueueApplicationMinimize() = 0;
  // Repaints at once whatever needs repainting.
  virtual void RepaintNow() = 0;
  // Shows the error box; `message` is the error's own text (the box adds
  // the final "." where it is due).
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
  // `class_name` is the class of the window that carries the storage; it
  // names the section when `IniSection` is empty.
  TFormStorage(StorageWindow& window, Profile& profile, std::string class_name = "TForm1");

  // Configuration.
  bool Active = true;
  std::string IniFileName;
  std::string IniSection;  // empty: the window class name
  std::int32_t Version = 0;
  // Component and property, joined by "."; the entry key joins them by "_".
  // The storage knows the two properties of the window's interface; any
  // other item is skipped.
  std::vector<std::string> StoredProps{"ComboBox1.Text", "RadioGroup1.ItemIndex"};

  // Run-time flags.
  bool RestoreDone = false;
  bool StoreDone = false;
  bool StoringOnDestroy = false;

  // The window's creation handler: points the storage at `settings_path`
  // and centres the window when no settings file exists yet.
  void FormCreate(const std::string& settings_path);
  // The creation handler when the program has no settings file at all (its
  // own path is unknown): the window opens centred, and the storage becomes
  // inactive, so that nothing is read or written for the rest of the run.
  void FormCreateWithoutFile();
  // The window's show event, before the window becomes visible: restores
  // the settings, then centres a window still set to open centred, then
  // sets the position mode to poDesigned. Errors are reported, not thrown.
  void OnShow();
  // A close request the window agreed to (also the query before log-off):
  // stores, reporting an error instead of throwing it.
  void OnCloseQuery();
  // The window's destruction: stores once more when no store completed
  // since the restore, with "Visible" 1. Errors are reported, not thrown.
  void OnDestroy();

  // Reports its own errors; an error in the version read or the placement
  // half leaves RestoreDone false, so nothing is stored for the run.
  void RestoreSettings();
  // Throws the first error of the store (a failed write or flush); the file
  // is closed in every case. Does nothing before a restore has completed.
  void StoreSettings();

 private:
  void ApplyPlacement(SettingsFile& file);
  void CapturePlacement(SettingsFile& file);
  void RestoreControlValues(SettingsFile& file);
  std::string Section() const;
  std::string ScreenSizeSuffix();
  StorageWindow& window_;
  Profile& profile_;
  std::string class_name_;
};

}  // namespace vantoril
