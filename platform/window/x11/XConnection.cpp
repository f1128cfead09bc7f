/*
 * Reads over the X connection that Qt owns, plus a brief connection of its own to test a display.
 * Atom names go through one table shared by the whole process and guarded by a mutex: AskAtoms
 * sends questions and keeps their cookies, and XAtom later redeems a cookie, or asks and waits
 * itself, and remembers the atom. Calling AskAtoms first is optional and only saves round trips.
 */
#include "platform/window/x11/XConnection.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

namespace vantoril {

xcb_connection_t* XConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

namespace {

// The atoms of one connection (the one Qt keeps for the whole run): those
// known, and those asked for whose answer has not been taken yet.
struct KnownAtoms {
  std::mutex mutex;
  xcb_connection_t* connection = nullptr;
  std::map<std::string, xcb_atom_t, std::less<>> known;
  std::map<std::string, xcb_intern_atom_cookie_t, std::less<>> asked;
};

KnownAtoms& Atoms() {
  static KnownAtoms atoms;
  return atoms;
}

// Forgets the atoms of another connection.
void Use(KnownAtoms& atoms, xcb_connection_t* connection) {
  if (atoms.connection == connection) return;
  atoms.asked.clear();
  atoms.known.clear();
  atoms.connection = connection;
}

xcb_intern_atom_cookie_t Ask(xcb_connection_t* connection, std::string_view name) {
  // The 0 (only_if_exists) makes the server create a missing atom.
  return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
}

}  // namespace

void AskAtoms(xcb_connection_t* connection, std::initializer_list<const char*> names) {
  KnownAtoms& atoms = Atoms();
  const std::lock_guard lock(atoms.mutex);
  Use(atoms, connection);
  for (const char* name : names) {
    // A second cookie for a name still pending would leave a reply that nobody collects.
    if (!atoms.known.contains(name) && !atoms.asked.contains(name)) atoms.asked.emplace(name, Ask(connection, name));
  }
}

xcb_atom_t XAtom(xcb_connection_t* connection, const char* name) {
  KnownAtoms& atoms = Atoms();
  const std::lock_guard lock(atoms.mutex);
  Use(atoms, connection);
  if (const auto known = atoms.known.find(std::string_view(name)); known != atoms.known.end()) return known->second;
  const auto asked = atoms.asked.find(std::string_view(name));
  const xcb_intern_atom_cookie_t cookie = asked != atoms.asked.end() ? asked->second : Ask(connection, name);
  // A cookie yields its reply only once, so it leaves the table before the wait; after a failure
  // the name is in neither map and the next call sends a new question.
  if (asked != atoms.asked.end()) atoms.asked.erase(asked);
  const XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
  if (!reply) return XCB_ATOM_NONE;  // asked again next time
  atoms.known.emplace(name, reply->atom);
  return reply->atom;
}

std::string XProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                      std::uint32_t most) {
  if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return {};
  const XReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, most), nullptr));
  // An unset property answers with type none, and one of another type with its real type and no
  // bytes. A longer value is cut, not refused: with `most` 4, at most 16 bytes come back.
  if (!reply || reply->type != type) return {};
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const int length = xcb_get_property_value_length(reply.get());
  return std::string(bytes, static_cast<std::size_t>(length > 0 ? length : 0));
}

bool XServerAccepts(const std::string& display) {
  // xcb_connect returns an object even on failure, so the error is asked for separately and the
  // object is released either way.
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool connected = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return connected;
}

}  // namespace vantoril
