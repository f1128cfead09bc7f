#include "platform/window/SelectionRequests.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include "platform/window/XConnection.h"

namespace vantoril {

namespace {

// Sees every event of the X connection before Qt handles it. Qt answers a
// selection request while it handles the event, so the request is the one
// being answered until the next event comes.
class RequestWatch final : public QObject, public QAbstractNativeEventFilter {
 public:
  RequestWatch(xcb_connection_t* connection, QObject* application)
      : QObject(application), text_(XAtom(connection, "TEXT")), multiple_(XAtom(connection, "MULTIPLE")) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* /*result*/) override {
    if (event_type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    converting_ = false;
    if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
      const xcb_atom_t target = static_cast<const xcb_selection_request_event_t*>(message)->target;
      converting_ = target == XCB_ATOM_STRING || (target != XCB_ATOM_NONE && (target == text_ || target == multiple_));
    }
    return false;
  }

  bool Converting() const { return converting_; }

 private:
  const xcb_atom_t text_, multiple_;
  bool converting_ = false;
};

QPointer<RequestWatch> watch;  // as long as the application object, once started

}  // namespace

void WatchSelectionRequests() {
  if (watch) return;
  xcb_connection_t* connection = XConnection();
  if (!connection) return;
  watch = new RequestWatch(connection, QCoreApplication::instance());
}

bool RequestConvertsText() { return watch && watch->Converting(); }

}  // namespace vantoril
