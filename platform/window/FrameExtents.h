#pragma once
// The window manager's frame around a top-level window, known before the
// window is first mapped.
#include <QMargins>
#include <optional>

class QWidget;

namespace vantoril {

// Asks the window manager which frame it will put around `window` (left,
// top, right, bottom, in the window's logical pixels) and waits briefly for
// the answer. Creates the window's native window if it has none yet. Nothing
// when the display is not X11, or the window manager does not answer such a
// request or takes longer than a tenth of a second.
std::optional<QMargins> RequestFrameExtents(QWidget& window);

}  // namespace vantoril
