/*
 * Tells an X11 window manager, through one property on the native window, which actions the window
 * allows. Move, minimise and close are granted in both cases; maximise and resize come and go
 * together. Without an X11 connection, a platform window or an answer for the atom, nothing is
 * changed.
 */
#include "platform/window/WindowFunctions.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vantoril {

namespace {

// The Motif window manager hints: flags, functions, decorations, input mode,
// status.
constexpr std::uint32_t kHintsFunctions = 1u << 0;
constexpr std::uint32_t kHintsDecorations = 1u << 1;
constexpr std::uint32_t kFunctionResize = 1u << 1;
constexpr std::uint32_t kFunctionMove = 1u << 2;
constexpr std::uint32_t kFunctionMinimize = 1u << 3;
constexpr std::uint32_t kFunctionMaximize = 1u << 4;
constexpr std::uint32_t kFunctionClose = 1u << 5;
constexpr std::uint32_t kDecorationBorder = 1u << 1;
constexpr std::uint32_t kDecorationTitle = 1u << 3;
constexpr std::uint32_t kDecorationMenu = 1u << 4;

}  // namespace

void SetWindowFunctions(QWindow& window, bool maximisable) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  // The handle is checked first because winId() would otherwise create the native window here.
  if (!connection || !window.handle()) return;
  const char name[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (!reply) return;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  std::uint32_t functions = kFunctionMove | kFunctionMinimize | kFunctionClose;
  if (maximisable) functions |= kFunctionMaximize | kFunctionResize;
  // The first word says which of the next two count. A window that cannot be maximised gets 3, 44,
  // 26, 0, 0; one that can gets 62 as its second value.
  const std::uint32_t hints[5] = {kHintsFunctions | kHintsDecorations, functions,
                                  kDecorationBorder | kDecorationTitle | kDecorationMenu, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), atom, atom, 32, 5,
                      hints);
  xcb_flush(connection);
}

}  // namespace vantoril
