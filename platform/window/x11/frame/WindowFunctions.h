#pragma once
// What the window manager may do with the main window and which boxes its
// title bar asks for (the Motif hints on X11): moved, minimised and closed,
// maximised only while the program holds it maximised; a close box only.
class QWindow;

namespace vantoril {

// Writes the hints on `window`'s native window; nothing when the display is
// not X11 or the window has no native window. `maximisable` lets the window
// manager maximise (and so resize) the window: it is set for a window that
// is, or is about to be, maximised, so that the window manager maximises it
// whole instead of setting the state on a window it may not resize.
//
// Minimising stays allowed although the title bar asks for no minimise box:
// the program can be minimised through its taskbar entry. A window manager
// that draws a box for every function it allows shows a minimise box then.
void SetWindowFunctions(QWindow& window, bool maximisable);

}  // namespace vantoril
