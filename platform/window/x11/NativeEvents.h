#pragma once
// What the X server's events and Qt's connection to it tell the program's
// watches: a native window that another program destroyed
// (`xdotool windowclose`), a connection that broke.
#include <QByteArray>

class QWidget;

namespace vantoril {

// Whether `message`, an event of type `event_type` that a native event
// filter sees, reports that another program destroyed `window`'s native
// window.
bool NativeWindowDestroyed(const QByteArray& event_type, const void* message, const QWidget& window);

// Whether the program's connection to the X server has broken. Asks nothing
// of the server. False on any other platform.
bool DisplayConnectionBroken();

}  // namespace vantoril
