#include "platform/window/PlaceKnown.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace vantoril {

namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The first value of a property of type `type`, read as bytes.
std::string Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
  if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return {};
  const ReplyPtr<xcb_get_property_reply_t> reply(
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
      Property(connection, screen->root, Atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
  if (check.size() < sizeof(xcb_window_t)) return {};
  xcb_window_t wm_window = 0;
  std::memcpy(&wm_window, check.data(), sizeof wm_window);
  return Property(connection, wm_window, Atom(connection, "_NET_WM_NAME"), Atom(connection, "UTF8_STRING"));
}

}  // namespace

bool WindowPlaceKnown() {
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || xcb_connection_has_error(connection)) return true;
  return WindowManagerName(connection) != "Weston WM";
}

}  // namespace vantoril
