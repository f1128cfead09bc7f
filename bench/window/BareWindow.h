#pragma once
// The yardstick of the start-up benchmarks: a bare Qt window with the same
// controls as the program's window, at the same places, and no logic.
#include <QWidget>
#include <memory>

namespace vantoril::bench {

std::unique_ptr<QWidget> BareWindow();

}  // namespace vantoril::bench
