#include "platform/window/x11/frame/FrameExtents.h"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/window/screen/ScreenDensity.h"
#include "platform/window/x11/XConnection.h"
#include "platform/window/x11/frame/WindowFunctions.h"

namespace vantoril {

namespace {

// The atoms an ATOM-list property of `window` holds (none when it is unset).
std::vector<xcb_atom_t> ReadAtoms(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                  std::uint32_t most) {
  const std::string bytes = XProperty(connection, window, property, XCB_ATOM_ATOM, most);
  std::vector<xcb_atom_t> atoms(bytes.size() / sizeof(xcb_atom_t));
  std::memcpy(atoms.data(), bytes.data(), atoms.size() * sizeof(xcb_atom_t));
  return atoms;
}

// _NET_FRAME_EXTENTS of `window` (left, right, top, bottom in device pixels)
// as margins in logical pixels at `ratio` device pixels per logical pixel.
std::optional<QMargins> ReadExtents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t extents,
                                    double ratio) {
  const std::string bytes = XProperty(connection, window, extents, XCB_ATOM_CARDINAL, 4);
  std::uint32_t v[4];
  if (bytes.size() != sizeof v) return std::nullopt;
  std::memcpy(v, bytes.data(), sizeof v);
  for (int i = 0; i < 4; ++i) {
    if (v[i] > 1000) return std::nullopt;  // not a frame any window manager draws
  }
  if (ratio <= 0) ratio = 1.0;
  const auto logical = [ratio](std::uint32_t device) { return static_cast<int>(std::lround(device / ratio)); };
  return QMargins(logical(v[0]), logical(v[2]), logical(v[1]), logical(v[3]));
}

}  // namespace

FrameExtentsRequest::FrameExtentsRequest(const QWidget& window, bool maximisable) {
  xcb_connection_t* connection = XConnection();
  if (!connection) return;
  // The probe: a window of the same type, size limits and functions, at the
  // same spot, never mapped.
  probe_ = std::make_unique<QWindow>();
  probe_->setFlags(window.windowFlags());
  probe_->setGeometry(window.geometry());
  probe_->setMinimumSize(window.minimumSize());
  probe_->setMaximumSize(window.maximumSize());
  probe_->create();
  SetWindowFunctions(*probe_, maximisable);
  ratio_ = DevicePixelRatioOf(window);
  const auto id = static_cast<xcb_window_t>(probe_->winId());
  // The probe's root: the display's only one, or else asked for with the
  // atoms (asked for before, see AskAtoms) in one round trip.
  const xcb_setup_t* setup = xcb_get_setup(connection);
  xcb_window_t root = xcb_setup_roots_length(setup) == 1 ? xcb_setup_roots_iterator(setup).data->root : XCB_NONE;
  std::optional<xcb_query_tree_cookie_t> tree_cookie;
  if (root == XCB_NONE) tree_cookie = xcb_query_tree(connection, id);
  const xcb_atom_t extents = XAtom(connection, "_NET_FRAME_EXTENTS");
  const xcb_atom_t request = XAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
  if (tree_cookie) {
    const XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, *tree_cookie, nullptr));
    if (tree) root = tree->root;
  }
  if (extents == XCB_ATOM_NONE || request == XCB_ATOM_NONE || root == XCB_NONE) return;
  extents_atom_ = extents;
  // A window manager that does not support the request ignores it.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = request;
  xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}

FrameExtentsRequest::~FrameExtentsRequest() = default;

std::optional<QMargins> FrameExtentsRequest::Answer() {
  xcb_connection_t* connection = XConnection();
  std::optional<QMargins> margins;
  // The answer is the property, read rather than waited for as an event, so
  // that Qt's own event handling sees every event.
  if (connection && probe_ && extents_atom_ != XCB_ATOM_NONE)
    margins = ReadExtents(connection, static_cast<xcb_window_t>(probe_->winId()), extents_atom_, ratio_);
  probe_.reset();
  return margins;
}

FrameExtentsWatch::FrameExtentsWatch(QWidget& window, std::function<void(const FrameReport&)> reported)
    : window_(window), reported_(std::move(reported)) {
  xcb_connection_t* connection = XConnection();
  if (!connection) return;
  // Asked now and taken at the first event, without a wait of their own.
  AskAtoms(connection, {"_NET_FRAME_EXTENTS", "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT",
                        "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN"});
  active_ = true;
  QCoreApplication::instance()->installNativeEventFilter(this);
}

bool FrameExtentsWatch::Active() {
  if (active_ && extents_atom_ == XCB_ATOM_NONE) {
    xcb_connection_t* connection = XConnection();
    if (!connection) return active_ = false;
    extents_atom_ = XAtom(connection, "_NET_FRAME_EXTENTS");
    state_atom_ = XAtom(connection, "_NET_WM_STATE");
    maximized_vert_atom_ = XAtom(connection, "_NET_WM_STATE_MAXIMIZED_VERT");
    maximized_horz_atom_ = XAtom(connection, "_NET_WM_STATE_MAXIMIZED_HORZ");
    hidden_atom_ = XAtom(connection, "_NET_WM_STATE_HIDDEN");
    fullscreen_atom_ = XAtom(connection, "_NET_WM_STATE_FULLSCREEN");
    // Without the two atoms nothing can be read: no reports.
    if (extents_atom_ == XCB_ATOM_NONE || state_atom_ == XCB_ATOM_NONE) active_ = false;
  }
  return active_;
}

FrameExtentsWatch::~FrameExtentsWatch() {
  if (active_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool FrameExtentsWatch::nativeEventFilter(const QByteArray& event_type, void* message, qintptr* /*result*/) {
  if (event_type != "xcb_generic_event_t") return false;
  const WId id = window_.internalWinId();
  if (!id || !Active()) return false;
  std::optional<FrameReport> report = Notice(message, id);
  if (report && (report->released || ReadWindow(id, *report))) reported_(*report);
  return false;  // Qt handles every event as well
}

std::optional<FrameReport> FrameExtentsWatch::Notice(const void* message, WId id) {
  const auto& event = *static_cast<const xcb_generic_event_t*>(message);
  FrameReport report;
  switch (event.response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
      if (reinterpret_cast<const xcb_map_notify_event_t&>(event).window != id) return std::nullopt;
      mapped_ = true;
      report.frame_set = true;
      report.mapped = true;
      return report;
    case XCB_REPARENT_NOTIFY: {
      const auto& reparent = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
      if (reparent.window != id || !mapped_) return std::nullopt;
      const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(XConnection())).data;
      if (!screen || reparent.parent != screen->root) return std::nullopt;
      report.released = true;
      return report;
    }
    case XCB_UNMAP_NOTIFY:
      if (reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == id) mapped_ = false;
      return std::nullopt;
    case XCB_CONFIGURE_NOTIFY: {
      const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
      if (configure.window != id || !mapped_) return std::nullopt;
      // The window manager's own notice gives the place on the screen; the
      // server's gives it within the frame.
      if (event.response_type & 0x80) {
        report.position = QPoint(static_cast<int>(std::lround(configure.x / Ratio())),
                                 static_cast<int>(std::lround(configure.y / Ratio())));
        // The size the notice was about, to tell later whether it still holds.
        report.size = QSize(static_cast<int>(std::lround(configure.width / Ratio())),
                            static_cast<int>(std::lround(configure.height / Ratio())));
      }
      return report;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      if (property.window != id || !mapped_) return std::nullopt;
      if (property.atom != extents_atom_ && property.atom != state_atom_) return std::nullopt;
      report.frame_set = property.atom == extents_atom_;
      return report;
    }
    default:
      return std::nullopt;
  }
}

bool FrameExtentsWatch::ReadWindow(WId id, FrameReport& report) const {
  xcb_connection_t* connection = XConnection();
  const auto window = static_cast<xcb_window_t>(id);
  if (!connection) return false;
  const std::optional<QMargins> margins = ReadExtents(connection, window, extents_atom_, Ratio());
  if (!margins) return false;
  const XReply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
  if (!geometry) return false;
  report.margins = *margins;
  const QSize size(static_cast<int>(std::lround(geometry->width / Ratio())),
                   static_cast<int>(std::lround(geometry->height / Ratio())));
  // A notice read late, after the window manager has resized the window
  // again (leaving the maximised state, for one), tells a place that no
  // longer holds: the place is then not reported with the size of now.
  if (report.position && report.size != size) report.position.reset();
  report.size = size;
  const std::vector<xcb_atom_t> state = ReadAtoms(connection, window, state_atom_, 64);
  report.normal = std::none_of(state.begin(), state.end(), [this](xcb_atom_t atom) {
    return atom == maximized_vert_atom_ || atom == maximized_horz_atom_ || atom == hidden_atom_ ||
           atom == fullscreen_atom_;
  });
  return true;
}

double FrameExtentsWatch::Ratio() const { return DevicePixelRatioOf(window_); }

}  // namespace vantoril
