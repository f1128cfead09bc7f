#include "platform/window/x11/NativeEvents.h"

#include <QWidget>

#include "platform/window/x11/XConnection.h"

namespace vantoril {

bool DisplayConnectionBroken() {
  xcb_connection_t* connection = XConnection();
  return connection && xcb_connection_has_error(connection) != 0;
}

bool NativeWindowDestroyed(const QByteArray& event_type, const void* message, const QWidget& window) {
  if (event_type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
  const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
  // Qt lets go of a native window it destroys itself before the server
  // reports it, so a report about the window's present native window means
  // someone else destroyed it.
  const WId current = window.internalWinId();
  return current != 0 && destroyed->window == static_cast<xcb_window_t>(current);
}

}  // namespace vantoril
