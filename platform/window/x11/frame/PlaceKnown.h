#pragma once
// Whether the windowing system tells the program where its windows are on
// the screen, so that a place read from it may be stored.
namespace vantoril {

// False natively on Wayland, where no program learns its window's place, and
// under Weston's X window manager (XWayland in a Weston session), which
// reports places that are not where the windows show: it keeps every window
// at the X screen's top-left corner, and a move there moves nothing on the
// screen. True otherwise, also once the display connection is gone (the
// place last read stands).
bool WindowPlaceKnown();

}  // namespace vantoril
