#include "platform/window/x11/frame/PlaceKnown.h"

#include <QGuiApplication>
#include <cstring>
#include <string>

#include "platform/window/x11/XConnection.h"

namespace vantoril {

namespace {

// The name the window manager gives itself: _NET_WM_NAME on the window that
// _NET_SUPPORTING_WM_CHECK names on the root. Empty when it gives none.
std::string WindowManagerName(xcb_connection_t* connection) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return {};
  const std::string check =
      XProperty(connection, screen->root, XAtom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
  if (check.size() < sizeof(xcb_window_t)) return {};
  xcb_window_t wm_window = 0;
  std::memcpy(&wm_window, check.data(), sizeof wm_window);
  return XProperty(connection, wm_window, XAtom(connection, "_NET_WM_NAME"), XAtom(connection, "UTF8_STRING"), 64);
}

}  // namespace

bool WindowPlaceKnown() {
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
  xcb_connection_t* connection = XConnection();
  if (!connection || xcb_connection_has_error(connection)) return true;
  return WindowManagerName(connection) != "Weston WM";
}

}  // namespace vantoril
