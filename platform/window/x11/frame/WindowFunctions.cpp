/*
 * Builds the five-word Motif hint and replaces the window's property with it whole, so nothing
 * carries over from an earlier call.
 */
#include "platform/window/x11/frame/WindowFunctions.h"

#include <QWindow>
#include <cstdint>

#include "platform/window/x11/XConnection.h"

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
  xcb_connection_t* connection = XConnection();
  // The handle is tested first because winId() below would create a native window where there is
  // none.
  if (!connection || !window.handle()) return;
  const xcb_atom_t atom = XAtom(connection, "_MOTIF_WM_HINTS");
  if (atom == XCB_ATOM_NONE) return;
  std::uint32_t functions = kFunctionMove | kFunctionMinimize | kFunctionClose;
  // Move, minimise and close give 4 + 8 + 32 = 44; with these two it is 62.
  if (maximisable) functions |= kFunctionMaximize | kFunctionResize;
  // The first word, 3, marks only functions and decorations as set.
  const std::uint32_t hints[5] = {kHintsFunctions | kHintsDecorations, functions,
                                  kDecorationBorder | kDecorationTitle | kDecorationMenu, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), atom, atom, 32, 5,
                      hints);
  // xcb buffers requests, so without this the change could wait unsent.
  xcb_flush(connection);
}

}  // namespace vantoril
