#pragma once
// Where a window's frame stands on an XSession's display, as the window
// manager states it (its _NET_FRAME_EXTENTS around the window's geometry).
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "tests/e2e/XSession.h"

namespace vantoril::e2e {

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Frame&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Frame& f) {
  return out << f.left << "," << f.top << " " << f.width << "x" << f.height;
}

// The number that follows `label` in `text`, if any.
inline std::optional<int> NumberAfter(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return std::nullopt;
  return std::stoi(text.substr(at + label.size()));
}

// The window's frame (the window manager's decoration included), in screen
// coordinates; nothing until the window manager has framed the window.
inline std::optional<Frame> FrameOf(const XSession& session, const std::string& window) {
  const std::string extents = session.Run({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}).out;
  int l = 0, r = 0, t = 0, b = 0;
  const auto equals = extents.find("= ");
  if (equals == std::string::npos || std::sscanf(extents.c_str() + equals + 2, "%d, %d, %d, %d", &l, &r, &t, &b) != 4)
    return std::nullopt;
  const std::string info = session.Run({"xwininfo", "-id", window}).out;
  const auto x = NumberAfter(info, "Absolute upper-left X:");
  const auto y = NumberAfter(info, "Absolute upper-left Y:");
  const auto w = NumberAfter(info, "Width:");
  const auto h = NumberAfter(info, "Height:");
  if (!x || !y || !w || !h) return std::nullopt;
  return Frame{*x - l, *y - t, *w + l + r, *h + t + b};
}

}  // namespace vantoril::e2e
