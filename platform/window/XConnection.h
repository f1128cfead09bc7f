#pragma once
// The X connection that Qt opened for the application, and what every read
// over it needs: an atom by its name, and replies that free themselves.
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vantoril {

// Qt's connection to the X server; nullptr when there is no application
// object or its display is not X11.
xcb_connection_t* XConnection();

// The atom called `name`, made on the server if it has none of that name
// yet; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t XAtom(xcb_connection_t* connection, const char* name);

// A reply of the X server, freed as xcb wants it freed.
struct FreeXReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using XReply = std::unique_ptr<T, FreeXReply>;

}  // namespace vantoril
