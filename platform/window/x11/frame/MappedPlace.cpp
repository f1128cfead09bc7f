/*
 * Reads where a window lies on the root window, and sends a window a configure notice that states
 * such a place. Both work in device pixels over Qt's connection.
 */
#include "platform/window/x11/frame/MappedPlace.h"

#include "platform/window/x11/XConnection.h"

namespace vantoril {

std::optional<MappedPlace> MappedPlaceOf(WId window) {
  xcb_connection_t* connection = XConnection();
  const auto id = static_cast<xcb_window_t>(window);
  const xcb_screen_t* screen = connection ? xcb_setup_roots_iterator(xcb_get_setup(connection)).data : nullptr;
  if (!screen || !id) return std::nullopt;
  // The geometry's own x and y count from the parent, which may be a frame, so the window's corner
  // is translated to the root: at (4, 28) inside a borderless frame at (100, 50) it gives (104,
  // 78).
  const XReply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, id, screen->root, 0, 0), nullptr));
  const XReply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
  if (!place || !geometry) return std::nullopt;
  return MappedPlace{place->dst_x, place->dst_y, geometry->width, geometry->height};
}

void SendMoveNotice(WId window, const MappedPlace& place) {
  xcb_connection_t* connection = XConnection();
  if (!connection) return;
  const auto id = static_cast<xcb_window_t>(window);
  xcb_configure_notify_event_t notice{};
  notice.response_type = XCB_CONFIGURE_NOTIFY;
  notice.event = id;
  notice.window = id;
  notice.above_sibling = XCB_NONE;
  notice.x = static_cast<std::int16_t>(place.x);
  notice.y = static_cast<std::int16_t>(place.y);
  notice.width = place.width;
  notice.height = place.height;
  // The server sets the top bit of response_type on sent events, by which
  // FrameExtentsWatch::Notice takes x and y as a place on the screen.
  xcb_send_event(connection, 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&notice));
  xcb_flush(connection);
}

}  // namespace vantoril
