#include "app/GenerateAdapter.h"

#include <QCoreApplication>
#include <utility>

namespace vantoril {

std::size_t GenerateAdapter::PasswordGrown(const std::shared_ptr<const std::string>& built) {
  // After the first character, then twice a frame: the box shows what is
  // built and the window processes its events. Each step is measured as it
  // comes.
  if (!since_events_.isValid() || since_events_.elapsed() >= kPassMs) {
    // As far as it is measured: the pass never waits for the measuring.
    result_box_.ShowAsMeasured(built);
    QCoreApplication::processEvents();
    since_events_.restart();
  } else {
    result_box_.MeasureAhead(built);
  }
  if (stop_requested_) {
    result_box_.clear();  // the unfinished password goes with the window
    return 0;
  }
  return kStep;  // the command never builds past the length
}

void GenerateAdapter::PasswordFinished(std::shared_ptr<const std::string> password) {
  result_box_.ShowGrowing(std::move(password));
}

}  // namespace vantoril
