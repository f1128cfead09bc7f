#pragma once
// The form another program asks the clipboard or the primary selection for,
// before Qt answers it. What the program offers is printable ASCII, the same
// bytes as UTF-8 and as Latin-1; so a request for an old 8-bit form of text
// (STRING, TEXT), alone or among the pairs of a request of several forms at
// once (MULTIPLE), is made a request for UTF-8 (UTF8_STRING), and the answer
// carries that type. For the 8-bit forms Qt would otherwise convert the whole
// text into a UTF-16 copy and then an 8-bit one for each such request and hold
// each until its transfer ends: with many requests, many copies.
namespace vantoril {

// Starts watching the requests that reach Qt's X11 platform; later calls do
// nothing. Needs the application object; on any other platform nothing is
// watched.
void WatchSelectionRequests();

}  // namespace vantoril
