#include "app/GenerateAdapter.h"

#include <QCoreApplication>
#include <utility>

namespace vantoril {

void GenerateAdapter::SetResultText(std::string text) {
  if (text.empty())
    result_box_.SetText(std::string());
  else
    result_box_.SetText(std::move(text), std::move(widths_));
}

std::size_t GenerateAdapter::PasswordGrown(std::string_view built, std::size_t length) {
  if (!widths_.Advances()) {
    widths_ = result_box_.NewWidths();
    widths_.Reserve(length);
  }
  widths_.Extend(built);
  // After the first character (the emptied box shows), then twice a frame.
  if (!since_events_.isValid() || since_events_.elapsed() >= kPassMs) {
    QCoreApplication::processEvents();
    since_events_.restart();
  }
  return stop_requested_ ? 0 : kStep;  // the command never builds past the length
}

}  // namespace vantoril
