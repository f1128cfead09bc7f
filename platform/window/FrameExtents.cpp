/*
 * Finds the frame a window manager puts around a window by reading a property on the window
 * itself, even before the window is shown. RequestFrameExtents reads it first, and if it is
 * missing checks that the window manager lists the request as supported, sends that request to the
 * root window and polls until the property appears or time runs out. The result is then converted
 * from device to logical pixels. Each lookup is a blocking round trip to the X server.
 */
#include "platform/window/FrameExtents.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace vantoril {

namespace {

// xcb allocates replies with malloc, so they need free; the default deleter of unique_ptr would
// use delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool Supported(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom) {
  const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
  // A property that is not set comes back with format 0, so this also covers a window manager that
  // publishes no list.
  if (!reply || reply->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes and an atom takes 4, so 40 bytes are 10 atoms.
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  for (int i = 0; i < count; ++i) {
    if (atoms[i] == atom) return true;
  }
  return false;
}

// _NET_FRAME_EXTENTS of `window` in device pixels: left, right, top, bottom.
std::optional<QMargins> ReadExtents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t extents) {
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
  // Four 32-bit values make exactly 16 bytes; a shorter property would leave v reading past its
  // end.
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) return std::nullopt;
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  for (int i = 0; i < 4; ++i) {
    if (v[i] > 1000) return std::nullopt;  // not a frame any window manager draws
  }
  // The property's order differs from that of QMargins, so the middle two are swapped: 4, 4, 30, 5
  // becomes left 4, top 30, right 4, bottom 5.
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3]));
}

}  // namespace

std::optional<QMargins> RequestFrameExtents(QWidget& window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
  if (!tree) return std::nullopt;
  const xcb_window_t root = tree->root;
  const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
  const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
  if (extents == XCB_ATOM_NONE || request == XCB_ATOM_NONE) return std::nullopt;

  std::optional<QMargins> margins = ReadExtents(connection, id, extents);
  if (!margins && Supported(connection, root, request)) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    // Sent to the root with these two masks, the event reaches the window manager, which listens
    // there for substructure redirection.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    // The window manager answers by setting the property, within a
    // millisecond or two; the property is read, not waited for as an event,
    // so that Qt's own event handling sees every event.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    // The property is read before the clock is checked, so an answer that arrives during the last
    // sleep still counts. The calling thread is blocked meanwhile.
    while (!(margins = ReadExtents(connection, id, extents)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  if (!margins) return std::nullopt;
  const double ratio = window.devicePixelRatioF() > 0 ? window.devicePixelRatioF() : 1.0;
  // Rounds to the nearest pixel: a device width of 30 at ratio 1.5 gives 20, and 5 at ratio 2
  // gives 3.
  const auto logical = [ratio](int device) { return static_cast<int>(std::lround(device / ratio)); };
  return QMargins(logical(margins->left()), logical(margins->top()), logical(margins->right()),
                  logical(margins->bottom()));
}

}  // namespace vantoril
