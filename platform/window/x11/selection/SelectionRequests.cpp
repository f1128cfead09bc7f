#include "platform/window/x11/selection/SelectionRequests.h"

#include <QAbstractNativeEventFilter>
#include <QBasicTimer>
#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QTimerEvent>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window/x11/XConnection.h"

namespace vantoril {

namespace {

// A transfer in parts: the text, how far it has gone, and when it last moved.
struct Transfer {
  xcb_window_t window = XCB_WINDOW_NONE;
  xcb_atom_t property = XCB_ATOM_NONE;
  xcb_atom_t type = XCB_ATOM_NONE;
  SharedText text;
  std::size_t sent = 0;
  QElapsedTimer moved;
};

// Sees every event of the X connection before Qt handles it: answers the
// requests for the shared text, sends the parts of its transfers as their
// requestors take the last ones, and changes the 8-bit text forms left to Qt
// to UTF-8 in place.
class RequestWatch final : public QObject, public QAbstractNativeEventFilter {
 public:
  RequestWatch(xcb_connection_t* connection, QObject* application)
      : QObject(application),
        connection_(connection),
        utf8_(XAtom(connection, "UTF8_STRING")),
        text_(XAtom(connection, "TEXT")),
        plain_(XAtom(connection, "text/plain")),
        plain_utf8_(XAtom(connection, "text/plain;charset=utf-8")),
        multiple_(XAtom(connection, "MULTIPLE")),
        incr_(XAtom(connection, "INCR")),
        clipboard_(XAtom(connection, "CLIPBOARD")),
        // Each part is one request to the server, at most 256 KiB.
        part_(std::min<std::size_t>(std::size_t{1} << 18, std::size_t{xcb_get_maximum_request_length(connection)} * 4 -
                                                              sizeof(xcb_change_property_request_t))) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* /*result*/) override {
    if (event_type != "xcb_generic_event_t" || utf8_ == XCB_ATOM_NONE) return false;
    const std::uint8_t kind = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
    if (kind == XCB_PROPERTY_NOTIFY) {
      const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
      if (change->state == XCB_PROPERTY_DELETE) SendNextPart(change->window, change->atom);
      return false;
    }
    if (kind != XCB_SELECTION_REQUEST) return false;
    auto* request = static_cast<xcb_selection_request_event_t*>(message);
    if (Answer(*request)) return true;
    if (EightBit(request->target))
      request->target = utf8_;
    else if (request->target == multiple_ && multiple_ != XCB_ATOM_NONE)
      RewritePairs(request->requestor, request->property);
    return false;
  }

 protected:
  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() != look_.timerId()) return;
    // A transfer that has not moved for 5 s is dropped.
    for (std::size_t i = transfers_.size(); i-- > 0;)
      if (transfers_[i].moved.hasExpired(5000)) End(i);
    xcb_flush(connection_);
  }

 private:
  bool EightBit(xcb_atom_t target) const {
    return target == XCB_ATOM_STRING || (target == text_ && text_ != XCB_ATOM_NONE);
  }
  bool IsText(xcb_atom_t target) const {
    return target != XCB_ATOM_NONE &&
           (target == utf8_ || EightBit(target) || target == plain_ || target == plain_utf8_);
  }
  // The type an answer for `target` carries: TEXT is sent as STRING (the
  // characters are ASCII, so Latin-1), the others as asked.
  xcb_atom_t AnswerType(xcb_atom_t target) const {
    return target == text_ ? static_cast<xcb_atom_t>(XCB_ATOM_STRING) : target;
  }

  // The shared text on the selection a request is for, when the program owns
  // that selection and its data offers one.
  std::optional<SharedText> SharedOn(xcb_atom_t selection) const {
    QClipboard::Mode mode;
    if (selection == XCB_ATOM_PRIMARY)
      mode = QClipboard::Selection;
    else if (selection == clipboard_ && clipboard_ != XCB_ATOM_NONE)
      mode = QClipboard::Clipboard;
    else
      return std::nullopt;
    const auto* offers = dynamic_cast<const OffersSharedText*>(QGuiApplication::clipboard()->mimeData(mode));
    if (!offers) return std::nullopt;
    SharedText text = offers->Shared();
    if (!text.text || !text.shown || text.from > text.to || text.to > text.text->size() ||
        text.to - text.from > UINT32_MAX)
      return std::nullopt;
    // A text that fits in one answer is Qt's to send, as it always was: its
    // copy is small, and clipboard managers have always been served that way.
    if (text.to - text.from <= part_) return std::nullopt;
    return text;
  }

  // Answers a request for the shared text, alone or as all the pairs of a
  // MULTIPLE request; false, with nothing done, when it is not one.
  bool Answer(const xcb_selection_request_event_t& request) {
    const bool multiple = request.target == multiple_ && multiple_ != XCB_ATOM_NONE;
    if (!multiple && !IsText(request.target)) return false;
    std::optional<SharedText> text;
    std::vector<xcb_atom_t> pairs;
    if (multiple) {
      if (request.property == XCB_ATOM_NONE) return false;
      const XReply<xcb_get_property_reply_t> reply(
          xcb_get_property_reply(connection_,
                                 xcb_get_property(connection_, 0, request.requestor, request.property,
                                                  XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                                 nullptr));
      if (!reply || reply->format != 32) return false;
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
      pairs.assign(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
      if (pairs.size() < 2 || pairs.size() % 2 != 0) return false;
      for (std::size_t i = 0; i < pairs.size(); i += 2)
        if (!IsText(pairs[i])) return false;
      if (!(text = SharedOn(request.selection))) return false;
      for (std::size_t i = 0; i < pairs.size(); i += 2)
        if (pairs[i + 1] != XCB_ATOM_NONE) Start(request.requestor, pairs[i + 1], AnswerType(pairs[i]), *text);
    } else {
      if (!(text = SharedOn(request.selection))) return false;
      // A requestor of old names no property: the answer goes in the target's.
      Start(request.requestor, request.property == XCB_ATOM_NONE ? request.target : request.property,
            AnswerType(request.target), *text);
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(connection_);
    return true;
  }

  // Announces `text` (longer than one part, see SharedOn) in `property` of
  // `window` as INCR with its size; the parts follow as the requestor reads.
  void Start(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const SharedText& text) {
    for (std::size_t i = transfers_.size(); i-- > 0;)  // a request again replaces the one before
      if (transfers_[i].window == window && transfers_[i].property == property) End(i);
    const std::size_t size = text.to - text.from;
    // The requestor's deletes of the property are what ask for each next part.
    if (!Watched(window)) {
      const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    }
    const auto announced = static_cast<std::uint32_t>(size);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, incr_, 32, 1, &announced);
    Transfer& transfer = transfers_.emplace_back();
    transfer.window = window;
    transfer.property = property;
    transfer.type = type;
    transfer.text = text;
    transfer.moved.start();
    if (!look_.isActive()) look_.start(1000, this);
  }

  // The next part of the transfer to `property` of `window`, if there is one;
  // after the last part, an empty one ends it.
  void SendNextPart(xcb_window_t window, xcb_atom_t property) {
    const auto transfer = std::find_if(transfers_.begin(), transfers_.end(),
                                       [&](const Transfer& t) { return t.window == window && t.property == property; });
    if (transfer == transfers_.end()) return;
    const std::size_t count = std::min(part_, transfer->text.to - transfer->text.from - transfer->sent);
    Put(window, property, transfer->type, transfer->text, transfer->text.from + transfer->sent, count);
    transfer->sent += count;
    transfer->moved.start();
    if (count == 0) End(static_cast<std::size_t>(transfer - transfers_.begin()));
    xcb_flush(connection_);
  }

  // Bytes `at` to `at` + `count` of the text, as shown, in `property`.
  void Put(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const SharedText& text, std::size_t at,
           std::size_t count) {
    part_bytes_.resize(count);
    std::transform(text.text->begin() + static_cast<std::ptrdiff_t>(at),
                   text.text->begin() + static_cast<std::ptrdiff_t>(at + count), part_bytes_.begin(), text.shown);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(count), part_bytes_.data());
  }

  bool Watched(xcb_window_t window) const {
    return std::any_of(transfers_.begin(), transfers_.end(), [&](const Transfer& t) { return t.window == window; });
  }

  // Ends transfer `i`, and the watch of its window when it was the last there.
  void End(std::size_t i) {
    const xcb_window_t window = transfers_[i].window;
    transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(i));
    if (!Watched(window)) {
      const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
      xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &none);
    }
    if (transfers_.empty()) look_.stop();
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
  const xcb_atom_t utf8_, text_, plain_, plain_utf8_, multiple_, incr_, clipboard_;
  const std::size_t part_;
  std::vector<Transfer> transfers_;
  std::vector<char> part_bytes_;  // the part being sent, as shown
  QBasicTimer look_;              // once a second while a transfer is under way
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
