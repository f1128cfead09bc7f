#include "platform/window/PlaceKnown.h"

#include <QGuiApplication>
#include <cstring>
#include <string>

#include "platform/window/XConnection.h"

namespace vantoril {

namespace {

// The first value of a property of type `type`, read as bytes.
std::string Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
  if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return {};
  const XReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 64), nullptr));
  if (!reply || reply->type != type) return {};
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const int length = xcb_get_property_value_length(reply.get());
  return std::string(bytes, static_cast<std::size_t>(length > 0 ? length : 0));
}

// The name the window manager gives itself (_NET_WM_NAME of the window that
// _NET_SUPPORTING_WM_CHECK names), empty when it gives none.
std::string WindowManagerName(xcb_connection_t* connection) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return {};
  const std::string check =
      Property(connection, screen->root, XAtom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
  if (check.size() < sizeof(xcb_window_t)) return {};
  xcb_window_t wm_window = 0;
  std::memcpy(&wm_window, check.data(), sizeof wm_window);
  return Property(connection, wm_window, XAtom(connection, "_NET_WM_NAME"), XAtom(connection, "UTF8_STRING"));
}

}  // namespace

bool WindowPlaceKnown() {
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
  xcb_connection_t* connection = XConnection();
  if (!connection || xcb_connection_has_error(connection)) return true;
  return WindowManagerName(connection) != "Weston WM";
}

}  // namespace vantoril
