#pragma once
// The X connection that Qt opened for the application, and what every read
// over it needs: an atom by its name, replies that free themselves, and a
// window's property.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

namespace vantoril {

// Qt's connection to the X server; nullptr when there is no application
// object or its display is not X11.
xcb_connection_t* XConnection();

// Whether the X server at `display` accepts a connection: one of its own,
// made and closed again after the server's answer to its setup.
bool XServerAccepts(const std::string& display);

// The atom called `name`, made on the server if it has none of that name
// yet; XCB_ATOM_NONE when the server does not answer. An atom is asked for
// once per connection: later calls take the one known.
xcb_atom_t XAtom(xcb_connection_t* connection, const char* name);

// Asks for the atoms called `names` all at once, without waiting: XAtom then
// takes each answer, which has come by then with the replies to other
// questions, instead of waiting for a round trip of its own.
void AskAtoms(xcb_connection_t* connection, std::initializer_list<const char*> names);

// A reply of the X server, freed as xcb wants it freed.
struct FreeXReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using XReply = std::unique_ptr<T, FreeXReply>;

// The bytes of `property` on `window`, at most `most` 32-bit words of them,
// when the property has the type `type`; none when it is unset, of another
// type, or either atom is XCB_ATOM_NONE.
std::string XProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                      std::uint32_t most);

}  // namespace vantoril
