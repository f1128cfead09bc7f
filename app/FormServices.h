#pragma once
// The platform's services the main window works through, built with the
// window: the system clock, the memory advice for a long password, the INI
// profile functions on the settings file, and the window's placement on the
// screen as the settings storage sees it.
#include <QWidget>

#include "platform/clock/SystemClock.h"
#include "platform/ini/IniProfile.h"
#include "platform/memory/LargePages.h"
#include "platform/window/storage/QtStorageWindow.h"

namespace vantoril {

struct FormServices {
  explicit FormServices(QWidget& window) : storage_window(window) {}

  SystemClock system_clock;
  LargePages large_pages;
  IniProfile profile;
  QtStorageWindow storage_window;  // on `window`
};

}  // namespace vantoril
