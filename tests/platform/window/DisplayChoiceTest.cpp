// Which Qt platform the program asks for before the application object
// exists: X11 in a Wayland session that offers it, unless the user chose.
#include <gtest/gtest.h>

#include <QByteArray>
#include <optional>

#include "platform/window/DisplayChoice.h"

namespace vantoril {
namespace {

void Set(const char* name, const char* value) {
  if (value)
    qputenv(name, value);
  else
    qunsetenv(name);
}

TEST(PreferX11UnderWayland, ChoosesXcbOnlyInAWaylandSessionWithAnXServerAndNoChoiceMade) {
  const struct {
    const char* wayland_display;
    const char* session_type;
    const char* display;
    const char* chosen;    // QT_QPA_PLATFORM before
    const char* expected;  // QT_QPA_PLATFORM after
  } cases[] = {
      {"wayland-0", "wayland", ":0", nullptr, "xcb"},
      {"wayland-0", nullptr, ":0", nullptr, "xcb"},
      {nullptr, "wayland", ":1", nullptr, "xcb"},
      {"wayland-0", "wayland", ":0", "wayland", "wayland"},  // the user's choice stands
      {"wayland-0", "wayland", nullptr, nullptr, nullptr},   // no X server to run on
      {nullptr, "x11", ":0", nullptr, nullptr},
      {nullptr, nullptr, ":0", nullptr, nullptr},
  };
  const char* names[] = {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DISPLAY", "QT_QPA_PLATFORM"};
  std::optional<QByteArray> saved[4];
  for (int i = 0; i < 4; ++i)
    if (qEnvironmentVariableIsSet(names[i])) saved[i] = qgetenv(names[i]);

  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.wayland_display ? c.wayland_display : "-") << " "
                                      << (c.session_type ? c.session_type : "-") << " " << (c.display ? c.display : "-")
                                      << " " << (c.chosen ? c.chosen : "-"));
    Set("WAYLAND_DISPLAY", c.wayland_display);
    Set("XDG_SESSION_TYPE", c.session_type);
    Set("DISPLAY", c.display);
    Set("QT_QPA_PLATFORM", c.chosen);
    PreferX11UnderWayland();
    if (c.expected)
      EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(c.expected));
    else
      EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
  }
  for (int i = 0; i < 4; ++i) Set(names[i], saved[i] ? saved[i]->constData() : nullptr);
}

}  // namespace
}  // namespace vantoril
