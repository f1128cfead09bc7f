#pragma once
// Where the X server has a native window, and the notice of a move that a
// window manager sends, for a place Qt was not told of.
#include <qwindowdefs.h>

#include <cstdint>
#include <optional>

namespace vantoril {

// A native window's top left on the root window and its size, in device
// pixels.
struct MappedPlace {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// Where the X server has the native window `window`. Nothing without an X
// connection or a native window, or when the server does not answer.
std::optional<MappedPlace> MappedPlaceOf(WId window);

// Sends `window` the notice a window manager sends of a move to `place`,
// which Qt and the frame's watch take as the window's place.
void SendMoveNotice(WId window, const MappedPlace& place);

}  // namespace vantoril
