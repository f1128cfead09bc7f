#pragma once
// The window manager's frame around the main window: asked for before the
// window is first mapped, and reported once the window manager has framed it.
#include <qwindowdefs.h>

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QPoint>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class QWindow;

namespace vantoril {

// Asks the window manager which frame it would put around `window` (left,
// top, right, bottom, in the window's logical pixels), without waiting for
// the answer: a window manager that is slow or never answers (some list the
// request as supported and ignore it for a window that is not mapped) delays
// nothing. The question is asked about a probe: an unmapped native window of
// the same kind, size and functions, made for the question and destroyed once
// the answer is read, so that `window` itself gets its native window only
// where it will be shown. Asked early, the answer is there by the time the
// window is placed.
class FrameExtentsRequest {
 public:
  FrameExtentsRequest(const QWidget& window, bool maximisable);
  ~FrameExtentsRequest();
  FrameExtentsRequest(const FrameExtentsRequest&) = delete;
  FrameExtentsRequest& operator=(const FrameExtentsRequest&) = delete;

  // The frame the window manager has announced by now, read once without
  // waiting; the probe goes. Nothing when the display is not X11 or the
  // window manager has not answered (yet).
  std::optional<QMargins> Answer();

 private:
  std::unique_ptr<QWindow> probe_;
  unsigned extents_atom_ = 0;
  double ratio_ = 1.0;
};

// Reports the frame that the window manager puts around `window` once it has
// mapped it: at the map, and whenever the window manager changes the frame,
// the window's state or its size. Each report is read from the display at
// that moment: the frame (in logical pixels), whether the window manager
// holds the window in the normal state (neither maximised, minimised nor full
// screen), the window's size and the place the window manager gave it
// (logical pixels). Nothing is reported on a display other than X11
// (Active() is false there).
struct FrameReport {
  QMargins margins;
  bool normal = false;
  QSize size;
  // The window's top-left corner on the screen (logical pixels), when the
  // report comes from the window manager's notice of it.
  std::optional<QPoint> position;
  // Reported because the window manager set the frame (or mapped the
  // window), not because of another change.
  bool frame_set = false;
  // Reported because the window manager mapped the window.
  bool mapped = false;
  // Reported because the window manager let go of the window (reparented it
  // to the root window, as it does when it ends); nothing else is filled in.
  bool released = false;
};

class FrameExtentsWatch : public QAbstractNativeEventFilter {
 public:
  FrameExtentsWatch(QWidget& window, std::function<void(const FrameReport&)> reported);
  ~FrameExtentsWatch() override;
  FrameExtentsWatch(const FrameExtentsWatch&) = delete;
  FrameExtentsWatch& operator=(const FrameExtentsWatch&) = delete;

  // The atoms are taken at the first call, without a round trip of their
  // own (asked for at the construction).
  bool Active();
  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

 private:
  // The report an X event (`message`) starts, when it is about the window
  // `id` and may change what is reported; it also follows whether the window
  // is mapped.
  std::optional<FrameReport> Notice(const void* message, WId id);
  // Fills in the frame, the state and the size as the display has them now;
  // false when the frame or the size cannot be read.
  bool ReadWindow(WId id, FrameReport& report) const;
  // Device pixels per logical pixel.
  double Ratio() const;

  QWidget& window_;
  std::function<void(const FrameReport&)> reported_;
  bool active_ = false;
  bool mapped_ = false;
  unsigned extents_atom_ = 0;
  unsigned state_atom_ = 0;
  unsigned maximized_vert_atom_ = 0;
  unsigned maximized_horz_atom_ = 0;
  unsigned hidden_atom_ = 0;
  unsigned fullscreen_atom_ = 0;
};

}  // namespace vantoril
