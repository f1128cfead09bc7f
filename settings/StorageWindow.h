#pragma once
// What the settings storage needs of the window it sits on and of the
// screen: the placement record, the position mode and state, the frame and
// screen sizes. platform/window implements it on a Qt window; tests use a
// fake.
#include <cstdint>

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

// Every call is made on the user-interface thread, inside the window's show,
// close-request and destruction events.
class StorageWindow {
 public:
  virtual ~StorageWindow() = default;
  // The placement record as it stands now; the normal rectangle is the
  // window's frame in screen coordinates, also while it is hidden.
  virtual Placement GetPlacement() = 0;
  // Moves the window to the record's normal rectangle and keeps its flags
  // and positions; a show command of 0 leaves the window hidden.
  virtual void SetPlacement(const Placement& placement) = 0;
  virtual bool IsVisible() = 0;
  // Whether the whole application is minimised (its taskbar entry).
  virtual bool IsApplicationMinimized() = 0;
  virtual std::int32_t Left() = 0;
  virtual std::int32_t Top() = 0;
  virtual std::int32_t Width() = 0;                                 // frame width
  virtual std::int32_t Height() = 0;                                // frame height
  virtual void SetBounds(std::int32_t left, std::int32_t top) = 0;  // moves the window
  virtual TBorderStyle BorderStyle() = 0;
  virtual TPosition Position() = 0;
  virtual void SetPosition(TPosition position) = 0;  // no other effect on the window
  virtual TWindowState WindowState() = 0;
  // Takes effect at once when the window is being shown or is visible;
  // setting the state the window already has does nothing.
  virtual void SetWindowState(TWindowState state) = 0;
  // True for the program's main window, and when no main window is set yet.
  virtual bool IsMainWindow() = 0;
  virtual std::int32_t PixelsPerInch() = 0;    // read once at start
  virtual ScreenSize PrimaryScreenSize() = 0;  // read afresh at each use
  virtual ScreenSize DialogFrameSize() = 0;
  // Minimises the whole application once the event loop is back.
  virtual void QueueApplicationMinimize() = 0;
  // Repaints at once whatever needs repainting.
  virtual void RepaintNow() = 0;
  // Whether the program knows where its window is on the screen. Where it
  // does not (a Wayland compositor tells no program its window's place), a
  // store keeps the stored position as it stands.
  virtual bool PlacementKnown() { return true; }
};

}  // namespace vantoril
