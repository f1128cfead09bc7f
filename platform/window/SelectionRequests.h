#pragma once
// Which form another program asks the clipboard or the primary selection
// for, while Qt answers it. For the old 8-bit text forms (STRING, TEXT), and
// for a request of several forms at once (MULTIPLE), Qt converts the whole
// text it is given into a UTF-16 copy and then into an 8-bit one: the text
// handed to it must leave room for three times its size again.
namespace vantoril {

// Starts watching the requests that reach Qt's X11 platform; later calls do
// nothing. Needs the application object; on any other platform nothing is
// watched.
void WatchSelectionRequests();

// Whether Qt is answering a request of one of the forms it converts (see
// above) right now.
bool RequestConvertsText();

}  // namespace vantoril
