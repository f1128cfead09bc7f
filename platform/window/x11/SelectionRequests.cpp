#include "platform/window/x11/SelectionRequests.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <cstdint>

#include "platform/window/x11/XConnection.h"

namespace vantoril {

namespace {

// Sees every event of the X connection before Qt handles it, and changes a
// selection request's 8-bit text forms to UTF-8 in place.
class RequestWatch final : public QObject, public QAbstractNativeEventFilter {
 public:
  RequestWatch(xcb_connection_t* connection, QObject* application)
      : QObject(application),
        connection_(connection),
        utf8_(XAtom(connection, "UTF8_STRING")),
        text_(XAtom(connection, "TEXT")),
        multiple_(XAtom(connection, "MULTIPLE")) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* /*result*/) override {
    if (event_type != "xcb_generic_event_t" || utf8_ == XCB_ATOM_NONE) return false;
    if ((static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
    auto* request = static_cast<xcb_selection_request_event_t*>(message);
    if (EightBit(request->target))
      request->target = utf8_;
    else if (request->target == multiple_ && multiple_ != XCB_ATOM_NONE)
      RewritePairs(request->requestor, request->property);
    return false;
  }

 private:
  bool EightBit(xcb_atom_t target) const {
    return target == XCB_ATOM_STRING || (target == text_ && text_ != XCB_ATOM_NONE);
  }

  // The pairs (target, property) of a MULTIPLE request are a property of the
  // requestor's window, which Qt reads after this: their 8-bit targets are
  // changed there.
  void RewritePairs(xcb_window_t requestor, xcb_atom_t property) const {
    if (property == XCB_ATOM_NONE) return;
    const XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4), nullptr));
    if (!reply || reply->format != 32) return;
    auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    bool changed = false;
    for (int i = 0; i + 1 < count; i += 2)
      if (EightBit(atoms[i])) {
        atoms[i] = utf8_;
        changed = true;
      }
    if (changed)
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, reply->type, 32,
                          static_cast<std::uint32_t>(count), atoms);
  }

  xcb_connection_t* const connection_;
  const xcb_atom_t utf8_, text_, multiple_;
};

QPointer<RequestWatch> watch;  // as long as the application object, once started

}  // namespace

void WatchSelectionRequests() {
  if (watch) return;
  xcb_connection_t* connection = XConnection();
  if (!connection) return;
  watch = new RequestWatch(connection, QCoreApplication::instance());
}

}  // namespace vantoril
