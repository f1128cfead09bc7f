#pragma once
// The settings storage that sits on the main window: restores the window's
// position and state and the stored control values when the window is shown,
// and stores them when it is asked to close or is destroyed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Profile.h"
#include "settings/SettingsFile.h"
#include "settings/StorageWindow.h"
#include "settings/StoredControls.h"

namespace vantoril {

class TFormStorage {
 public:
  // Whether a settings file exists at a path (a regular file, not a folder).
  using FileTest = std::function<bool(const std::string& path)>;
  // Shows an error to the user; `message` is the error's own text (the error
  // box adds the final "." where it is due).
  using ErrorReport = std::function<void(const std::string& message)>;

  // `class_name` is the class of the window that carries the storage; it
  // names the section when `IniSection` is empty.
  TFormStorage(StorageWindow& window, StoredControls& controls, Profile& profile, FileTest file_exists,
               ErrorReport report_error, std::string class_name = "TForm1");

  // Configuration.
  bool Active = true;
  std::string IniFileName;
  std::string IniSection;  // empty: the window class name
  std::int32_t Version = 0;
  // Component and property, joined by "."; the entry key joins them by "_".
  // The storage knows the two properties of the window's interface; any
  // other item is skipped.
  std::vector<std::string> StoredProps{"ComboBox1.Text", "RadioGroup1.ItemIndex"};

  // Run-time state, set by the events below: a restore has completed, a
  // store has completed since the restore, a store runs for the window's
  // destruction.
  bool RestoreDone() const { return restore_done_; }
  bool StoreDone() const { return store_done_; }
  bool StoringOnDestroy() const { return storing_on_destroy_; }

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
  // The connection to the display broke and the program is ending: stores as
  // at the destruction, even after a completed store (a log-off query's, say),
  // since the values may have changed and nothing later will store them.
  void OnDisplayGone();

  // Reports its own errors; an error in the version read or the placement
  // half leaves RestoreDone false, so nothing is stored for the run.
  void RestoreSettings();
  // Throws the first error of the store (a failed write or flush); the file
  // is closed in every case. Does nothing before a restore has completed.
  // When the window's place is not known, the position entries (with the
  // pixels per inch they were stored at) are left as they are, so that a
  // later session that knows it opens the window where it last was placed.
  void StoreSettings();

 private:
  // A placement as the settings file holds it, with the window's own values
  // where an entry is missing or unreadable.
  struct StoredPlacement {
    Placement placement;          // with the stored flags, positions and frame
    bool position_found = false;  // a MinMaxPos or NormPos entry is there
    bool same_density = false;    // stored at the pixels per inch of this screen
    std::int32_t show_cmd = 0;
  };
  // Stores, reporting an error instead of throwing it.
  void StoreReportingErrors();
  StoredPlacement ReadPlacement(SettingsFile& file);
  // The stored frame's position (a fixed frame keeps its size); an empty
  // frame is not applied.
  void ApplyPosition(Placement placement);
  // The stored state; a missing or unknown one maximises a main window still
  // set to the default position, and leaves any other normal.
  void ApplyState(std::int32_t show_cmd);
  // The entry `key` for the screen size of the moment, else the one for any
  // screen.
  std::string ReadScreenEntry(SettingsFile& file, std::string_view key);
  void CapturePlacement(SettingsFile& file);
  void RestoreControlValues(SettingsFile& file);
  std::string Section() const;
  std::string ScreenSizeSuffix();
  StorageWindow& window_;
  StoredControls& controls_;
  Profile& profile_;
  FileTest file_exists_;
  ErrorReport report_error_;
  std::string class_name_;
  bool restore_done_ = false;
  bool store_done_ = false;
  bool storing_on_destroy_ = false;
};

}  // namespace vantoril
