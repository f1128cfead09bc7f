#pragma once
// The connection to the desktop's session manager that Qt opens (X session
// management, over ICE), made safe for its end: the manager may close its
// side first, as some do right after telling the program to end, and the
// program's last words to it ("connection closed") then meet a closed
// socket. Such a write neither kills the program (SIGPIPE) nor ends it with
// status 1 and an English line (the ICE library's own handler): the
// connection is quietly set aside and the program ends the way it was
// already ending, its settings stored.
namespace vantoril {

// To be called once before the application object exists. Also makes a
// write to any closed socket or pipe an error rather than the program's end.
void KeepSessionManagerLossQuiet();

}  // namespace vantoril
