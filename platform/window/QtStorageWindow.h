#pragma once
// The window services the settings storage needs, on a Qt top-level window:
// the placement record, visibility, window state, the screen's size and
// pixels per inch, the queued minimise of the application.
//
// Positions and sizes are those of the window's frame (the window manager's
// decoration included), in device pixels (the screen's own pixels), so that a
// stored position means the same spot whatever scale factor Qt applies.
#include <QMargins>
#include <QRect>
#include <optional>

#include "settings/StorageWindow.h"

class QWidget;

namespace vantoril {

class QtStorageWindow : public StorageWindow {
 public:
  // The frame width a dialog is given when the window manager tells us
  // nothing of its own.
  static constexpr std::int32_t kFallbackDialogFrame = 3;

  explicit QtStorageWindow(QWidget& window);

  Placement GetPlacement() override;
  void SetPlacement(const Placement& placement) override;
  bool IsVisible() override;
  bool IsApplicationMinimized() override;
  std::int32_t Left() override;
  std::int32_t Top() override;
  std::int32_t Width() override;
  std::int32_t Height() override;
  void SetBounds(std::int32_t left, std::int32_t top) override;
  TBorderStyle BorderStyle() override { return TBorderStyle::bsDialog; }
  TPosition Position() override { return position_; }
  void SetPosition(TPosition position) override { position_ = position; }
  TWindowState WindowState() override;
  // A window of fixed size has its maximum size lifted before it is
  // maximised: window managers refuse to maximise a window that cannot grow.
  // The window fixes its size again when it returns to the normal state.
  void SetWindowState(TWindowState state) override;
  bool IsMainWindow() override { return true; }
  // The density the layout is drawn at: logical pixels per inch times the
  // device pixel ratio.
  std::int32_t PixelsPerInch() override { return pixels_per_inch_; }
  ScreenSize PrimaryScreenSize() override;
  // The window manager's frame at the left and at the bottom of the window,
  // or kFallbackDialogFrame when it draws none or does not say.
  ScreenSize DialogFrameSize() override;
  void QueueApplicationMinimize() override;
  void RepaintNow() override;
  // Whether the windowing system tells where the window is (not natively on
  // Wayland, nor under Weston's X window manager).
  bool PlacementKnown() override;

  // The window manager's frame around the window in its normal state, in
  // logical pixels: read from Qt once the window is mapped, asked of the
  // window manager before that; empty when neither tells. Once detached, the
  // last frame known.
  QMargins FrameMargins();

  // The native window or the whole display is gone: from now on nothing is
  // asked of the display, and the placement is the last one known (Qt keeps
  // the window's geometry and state; the frame is the last one read).
  void Detach();

 private:
  // Device pixels per logical pixel of the window (1 where Qt gives none).
  double DevicePixelRatio() const;
  // The frame rectangle of the window as it stands, in logical pixels.
  QRect FrameRect();
  // Moves the window so that its frame's top-left corner is at `frame_top_left`
  // (logical pixels).
  void MoveFrameTo(QPoint frame_top_left);

  QWidget& window_;
  TPosition position_ = TPosition::poDefault;
  std::int32_t pixels_per_inch_;
  std::optional<QMargins> frame_margins_;
  bool detached_ = false;
  // Kept as set, handed back as they were: Linux windows have no such fields.
  std::int32_t flags_ = 0;
  PlacementPoint min_position_{-1, -1};
  PlacementPoint max_position_{-1, -1};
};

}  // namespace vantoril
