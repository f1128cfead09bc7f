/*
 * Hands out the X connection Qt already holds and looks up atoms over it. Nothing is cached, so
 * each lookup waits for a server round trip.
 */
#include "platform/window/XConnection.h"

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
  // Passing nullptr for the error leaves a null reply as the only sign of failure.
  const XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace vantoril
