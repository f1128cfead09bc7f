#pragma once
// Where a window's frame stands on an X display, as the window manager
// states it (its _NET_FRAME_EXTENTS around the window's geometry).
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/XDisplay.h"

namespace vantoril::e2e {

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& f);

// The frame as the settings file stores a rectangle: "left,top,right,bottom".
std::string Quadruple(const Frame& f);

// The number that follows `label` in `text`, if any.
std::optional<int> NumberAfter(const std::string& text, const std::string& label);

// The window's frame (the window manager's decoration included), in screen
// coordinates; nothing until the window manager has framed the window.
std::optional<Frame> FrameOf(const XDisplay& display, const std::string& window);

// Waits until the frame satisfies `wanted`, at most `timeout`, and returns it
// (the last one seen otherwise).
std::optional<Frame> WaitForFrame(const XDisplay& display, const std::string& window,
                                  const std::function<bool(const Frame&)>& wanted,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace vantoril::e2e
