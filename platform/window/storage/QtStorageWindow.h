#pragma once
// The window services the settings storage needs, on a Qt top-level window:
// the placement record, visibility, window state, the screen's size and
// pixels per inch, the queued minimise of the application.
//
// Positions and sizes are those of the window's frame (the window manager's
// decoration included), in device pixels (the screen's own pixels), so that a
// stored position means the same spot whatever scale factor Qt applies.
//
// The frame is known once the window manager has framed the mapped window,
// and is taken then, once for the run. Before that the window is placed by
// the frame the window manager announces for such a window, or as if it had
// none; when the real frame then differs, the window is moved once by the
// difference, so that the frame stands where it was meant to, and until then
// the place it was meant to have is the place reported.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <memory>
#include <optional>

#include "platform/window/x11/frame/FrameExtents.h"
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
  // Before the window has its native window, the state is kept for the
  // show (TakePendingState), so that the native window is made only where
  // the window will show; afterwards it applies at once.
  void SetWindowState(TWindowState state) override;
  // The state set before the window had its native window, once.
  std::optional<TWindowState> TakePendingState();
  bool IsMainWindow() override { return true; }
  // The density the layout is drawn at: logical pixels per inch times the
  // device pixel ratio.
  std::int32_t PixelsPerInch() override { return pixels_per_inch_; }
  ScreenSize PrimaryScreenSize() override;
  // The window manager's frame at the left and at the bottom of the window,
  // or kFallbackDialogFrame when it draws none or does not say. Asked before
  // the window manager has said, the answer is the fallback, and a maximised
  // position set from it takes the frame reported after the map instead.
  ScreenSize DialogFrameSize() override;
  void QueueApplicationMinimize() override;
  void RepaintNow() override;
  // Whether the windowing system tells where the window is (not natively on
  // Wayland, nor under Weston's X window manager): asked as the window is
  // shown (AskPlacementKnown) and once it is framed, never during a store of
  // a shown window.
  bool PlacementKnown() override;
  // Asks the windowing system whether it tells where the window is, once:
  // right after the window is first shown, or when it is not to be shown.
  void AskPlacementKnown();

  // Asks the window manager, without waiting, which frame it will put
  // around the window (once, before the window has its native window): the
  // answer is read when the window is first placed.
  void AskFrame();
  // The window manager's frame around the window in its normal state, in
  // logical pixels: the one it reported for the mapped window; before that,
  // the one it announced by the first placement (asked by AskFrame, or then),
  // or none. Once detached, the last frame known.
  QMargins FrameMargins();

  // The native window or the whole display is gone: from now on nothing is
  // asked of the display, and the placement is the last one known (Qt keeps
  // the window's geometry and state; the frame is the last one read).
  void Detach();

 private:
  // The last placement made before the frame was known: the frame's
  // top-left corner, whether it centres the window, and where it put the
  // window's client area (the corner of the window itself), at first and
  // once corrected, and how often it was corrected.
  struct Intended {
    QPoint frame_top_left;
    bool centred = false;
    QPoint client_top_left;
    QPoint first_client_top_left;
    int corrections = 0;
    // Whether a window whose client stands at `client` has been moved since
    // (by the user or the window manager): neither place the window was put.
    bool MovedTo(QPoint client) const { return client != client_top_left && client != first_client_top_left; }
  };

  // Device pixels per logical pixel of the window (1 where Qt gives none).
  double DevicePixelRatio() const;
  // The frame rectangle of the window as it stands, in logical pixels.
  QRect FrameRect();
  // Moves the window so that its frame's top-left corner is at `frame_top_left`
  // (logical pixels).
  void MoveFrameTo(QPoint frame_top_left);
  // The window manager's report of the frame around the mapped window. A
  // frame reported while the window manager holds the window in the normal
  // state at its own size is the window's frame from then on; it completes a
  // placement made while the frame was not known, as long as the window
  // stands where that placement put it.
  void FrameReported(const FrameReport& report);
  // A window manager may move the window before it maps it (out from under
  // a panel, back from off the screen) without the notice of the move that
  // it owes the window: where the mapped window stands differs from where
  // Qt thinks it is. The window then sends itself that notice, so that the
  // place shown is the place known, and stored.
  void TakeMappedPlace();
  // The window manager lets go of the window (it ends, as a session's
  // log-off may end it before the X server): it takes its frame away and
  // may move the bare window to where the frame stood. The frame's place
  // as it was shown is kept, and stored, from then on until a window manager
  // frames the window again.
  // A maximised position set from the fallback dialog frame takes the frame
  // the window manager has now reported.
  void SettleMaxPosition();
  void LetGo();
  // The frame's top-left corner that the placement `intended` asks for with
  // the frame `margins`.
  QPoint IntendedFrameTopLeft(const Intended& intended, QMargins margins);

  QWidget& window_;
  TPosition position_ = TPosition::poDefault;
  std::int32_t pixels_per_inch_;
  // The frame reported for the mapped window, and the one announced before.
  std::optional<QMargins> frame_margins_;
  // The maximised position that a dialog frame asked for before the window
  // manager said gives (see DialogFrameSize).
  std::optional<PlacementPoint> unsettled_max_position_;
  std::optional<QMargins> announced_margins_;
  bool announced_asked_ = false;
  std::unique_ptr<FrameExtentsRequest> frame_request_;
  std::optional<Intended> intended_;
  std::optional<TWindowState> pending_state_;
  bool detached_ = false;
  // The window's place as the window manager last stated it, and the
  // frame's place when it let go of the window.
  std::optional<QPoint> stated_client_top_left_;
  std::optional<QPoint> let_go_frame_top_left_;
  // Reported maximised, and not yet back in the normal state at its own size.
  bool leaving_maximised_ = false;
  bool place_known_ = true;
  bool place_known_asked_ = false;
  bool place_known_asked_after_map_ = false;
  FrameExtentsWatch frame_watch_;
  // Kept as set, handed back as they were: Linux windows have no such fields.
  std::int32_t flags_ = 0;
  PlacementPoint min_position_{-1, -1};
  PlacementPoint max_position_{-1, -1};
};

}  // namespace vantoril
