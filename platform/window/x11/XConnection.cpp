#include "platform/window/x11/XConnection.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>
#include <cstdint>
#include <cstring>

namespace vantoril {

xcb_connection_t* XConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t XAtom(xcb_connection_t* connection, const char* name) {
  const XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string XProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                      std::uint32_t most) {
  if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return {};
  const XReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, most), nullptr));
  if (!reply || reply->type != type) return {};
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const int length = xcb_get_property_value_length(reply.get());
  return std::string(bytes, static_cast<std::size_t>(length > 0 ? length : 0));
}

bool XServerAccepts(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool connected = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return connected;
}

}  // namespace vantoril
