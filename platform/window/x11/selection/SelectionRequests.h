#pragma once
// How the program answers another program that asks the clipboard or the
// primary selection for text.
//
// When the data on the selection offers its text where it stands
// (OffersSharedText) and the text is longer than one answer can carry (so
// that it goes in parts), every request for text (UTF8_STRING, STRING, TEXT,
// text/plain, text/plain;charset=utf-8), alone or as all the pairs of a
// request of several forms at once (MULTIPLE), is answered here, before Qt
// sees it: the bytes go out from the shared text itself, a part at a time
// (INCR), with no converted copy of the whole. Each
// transfer keeps the text it sends alive, so a new password or a new copy
// changes nothing of a transfer already under way; a transfer that its
// requestor leaves unread for 5 s is dropped, as Qt drops its own.
//
// Any other request goes to Qt. Among them, a request for an old 8-bit form of
// text (STRING, TEXT) inside a MULTIPLE request of mixed forms is made a
// request for UTF-8 (UTF8_STRING), and the answer carries that type: what the
// program offers is printable ASCII, the same bytes as UTF-8 and as Latin-1,
// and for the 8-bit forms Qt would otherwise convert the whole text into a
// UTF-16 copy and then an 8-bit one for each such request.
#include <cstddef>
#include <memory>
#include <string>

namespace vantoril {

// A selection's text as it stands: bytes `from` to `to` of `text`, which no
// one changes while it is shared, each given as `shown` maps it (a byte to a
// printable ASCII character).
struct SharedText {
  std::shared_ptr<const std::string> text;
  std::size_t from = 0, to = 0;
  char (*shown)(char) = nullptr;
};

// Implemented by the data the program puts on a selection when its text can
// be sent from where it stands.
class OffersSharedText {
 public:
  virtual SharedText Shared() const = 0;

 protected:
  ~OffersSharedText() = default;
};

// Starts watching the requests that reach Qt's X11 platform; later calls do
// nothing. Needs the application object; on any other platform nothing is
// watched.
void WatchSelectionRequests();

}  // namespace vantoril
