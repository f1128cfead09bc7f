/*
 * Finds a window's outer rectangle by running xprop and xwininfo on the display and parsing what
 * they print, and can poll that until a caller's condition holds.
 */
#include "tests/support/WindowFrame.h"

#include <cstdio>

namespace vantoril::e2e {

std::ostream& operator<<(std::ostream& out, const Frame& f) {
  return out << f.left << "," << f.top << " " << f.width << "x" << f.height;
}

std::string Quadruple(const Frame& f) {
  return std::to_string(f.left) + "," + std::to_string(f.top) + "," + std::to_string(f.left + f.width) + "," +
         std::to_string(f.top + f.height);
}

std::optional<int> NumberAfter(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return std::nullopt;
  // stoi skips blanks after the label and stops at the first non-digit; it throws when no number
  // follows.
  return std::stoi(text.substr(at + label.size()));
}

std::optional<Frame> FrameOf(const XDisplay& display, const std::string& window) {
  const std::string extents = display.Run({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}).out;
  int l = 0, r = 0, t = 0, b = 0;
  const auto equals = extents.find("= ");
  // The property lists left, right, top, bottom; fewer than four numbers means no frame.
  if (equals == std::string::npos || std::sscanf(extents.c_str() + equals + 2, "%d, %d, %d, %d", &l, &r, &t, &b) != 4)
    return std::nullopt;
  const std::string info = display.Run({"xwininfo", "-id", window}).out;
  const auto x = NumberAfter(info, "Absolute upper-left X:");
  const auto y = NumberAfter(info, "Absolute upper-left Y:");
  const auto w = NumberAfter(info, "Width:");
  const auto h = NumberAfter(info, "Height:");
  if (!x || !y || !w || !h) return std::nullopt;
  // Extents 1, 1, 20, 5 around a 300x200 client at 101,120 give 100,100 302x225.
  return Frame{*x - l, *y - t, *w + l + r, *h + t + b};
}

std::optional<Frame> WaitForFrame(const XDisplay& display, const std::string& window,
                                  const std::function<bool(const Frame&)>& wanted, std::chrono::milliseconds timeout) {
  std::optional<Frame> frame;
  testing::process::WaitUntil(
      [&] {
        frame = FrameOf(display, window);
        return frame && wanted(*frame);
      },
      timeout);
  // After a timeout this is the last poll's result, empty if that poll found no frame, even when
  // an earlier one did.
  return frame;
}

}  // namespace vantoril::e2e
