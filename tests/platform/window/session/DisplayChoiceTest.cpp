// Which Qt platforms the program asks for before the application object
// exists (an X server first, then Wayland, unless the user chose), and the
// line that says why no display opened.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/window/session/DisplayChoice.h"
#include "tests/support/Files.h"
#include "tests/support/SocketServer.h"
#include "tests/support/TempFolder.h"

namespace vantoril {
namespace {

// A null value removes the variable while "" leaves it set but empty. The table below needs both,
// since an empty display name has to count like a missing one.
void Set(const char* name, const char* value) {
  if (value)
    qputenv(name, value);
  else
    qunsetenv(name);
}

TEST(DisplayChoiceTest, TriesTheXServerThenWaylandUnlessTheUserChose) {
  const struct {
    const char* wayland_display;
    const char* display;
    const char* chosen;    // QT_QPA_PLATFORM before
    const char* expected;  // QT_QPA_PLATFORM after
  } cases[] = {
      {"wayland-0", ":0", nullptr, "xcb;wayland"},  // XWayland first, the compositor if it does not answer
      {"wayland-0", nullptr, nullptr, "wayland"},
      {"wayland-0", "", nullptr, "wayland"},
      {nullptr, ":1", nullptr, "xcb"},
      {"", ":1", nullptr, "xcb"},
      {"wayland-0", ":0", "wayland", "wayland"},  // the user's choice stands
      {nullptr, ":0", "offscreen", "offscreen"},
      {nullptr, nullptr, nullptr, nullptr},  // nothing to try
  };
  const char* names[] = {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"};
  // An optional keeps "was not set" apart from "was set to nothing", so that the last loop can
  // remove a variable again instead of leaving it empty.
  std::optional<QByteArray> saved[3];
  for (int i = 0; i < 3; ++i)
    if (qEnvironmentVariableIsSet(names[i])) saved[i] = qgetenv(names[i]);

  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.wayland_display ? c.wayland_display : "-") << " "
                                      << (c.display ? c.display : "-") << " " << (c.chosen ? c.chosen : "-"));
    Set("WAYLAND_DISPLAY", c.wayland_display);
    Set("DISPLAY", c.display);
    Set("QT_QPA_PLATFORM", c.chosen);
    // The three variables are set afresh for each case, because the call leaves its answer in
    // QT_QPA_PLATFORM, where the next case would take it for the user's choice.
    ChooseDisplay();
    if (c.expected)
      EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(c.expected));
    else
      EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
  }
  // The environment belongs to the whole process, so the values found at the start go back for the
  // tests that run after this one.
  for (int i = 0; i < 3; ++i) Set(names[i], saved[i] ? saved[i]->constData() : nullptr);
}

// An absolute name is used as it stands and needs no runtime folder. A relative one is joined to
// the folder with a single slash, whether or not the folder ends in one. An empty result means
// that no path can be formed.
TEST(DisplayChoiceTest, RelativeNamesLieInTheRuntimeFolder) {
  EXPECT_EQ(WaylandSocketPath("wayland-0", "/run/user/1000"), "/run/user/1000/wayland-0");
  EXPECT_EQ(WaylandSocketPath("wayland-0", "/run/user/1000/"), "/run/user/1000/wayland-0");
  EXPECT_EQ(WaylandSocketPath("/tmp/w/socket", "/run/user/1000"), "/tmp/w/socket");
  EXPECT_EQ(WaylandSocketPath("/tmp/w/socket", ""), "/tmp/w/socket");
  EXPECT_EQ(WaylandSocketPath("wayland-0", ""), "");
  EXPECT_EQ(WaylandSocketPath("", "/run/user/1000"), "");
}

// A Unix socket bound at `path` and never listening; closed with the object.
class BoundSocket {
 public:
  // Without listen() a connection to the path is refused although the socket's file exists.
  // Closing the descriptor does not remove that file either.
  explicit BoundSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the copy stops one byte short of the array, so the path
    // stays terminated; a longer path would be cut without notice.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  }
  ~BoundSocket() { close(fd_); }

 private:
  int fd_;
};

TEST(DisplayChoiceTest, TellsWhyNoCompositorAnswers) {
  using testing::SocketServer;
  // Declared before the sockets so that it is destroyed after them, as they live inside it.
  testing::TempFolder folder;
  const SocketServer compositor(folder / "wayland-1", SocketServer::kAnswering);
  const BoundSocket ended(folder / "wayland-2");  // a compositor that ended without removing it
  const SocketServer silent(folder / "wayland-3", SocketServer::kSilent);
  const SocketServer closing(folder / "wayland-4", SocketServer::kClosing);
  testing::WriteBytes(folder / "file", "");
  // The wait is in milliseconds but the message counts whole seconds: 100 ms reads as "1 s".
  constexpr std::chrono::milliseconds kPatience(100);
  EXPECT_EQ(WaylandSocketProblem(folder / "wayland-1"), "");
  EXPECT_EQ(WaylandSocketProblem(folder / "wayland-3", kPatience),
            "le compositeur ne répond pas (aucune réponse en 1 s)");
  EXPECT_EQ(WaylandSocketProblem(folder / "wayland-4"), "le compositeur ferme la connexion sans répondre");
  EXPECT_EQ(WaylandSocketProblem(folder / "wayland-2"), "aucun compositeur n'y répond");
  // A plain file refuses the connection just as an abandoned socket does, so both get the same
  // reason. Two lines down a file stands where a folder should be, which reads like a missing
  // socket.
  EXPECT_EQ(WaylandSocketProblem(folder / "file"), "aucun compositeur n'y répond");
  EXPECT_EQ(WaylandSocketProblem(folder / "wayland-9"), "ce socket n'existe pas");
  EXPECT_EQ(WaylandSocketProblem(folder / "file/wayland-0"), "ce socket n'existe pas");
  // The name alone is 120 characters, more than the 108 bytes that a Unix socket address holds on
  // Linux. The length has to be told apart from a missing file, since no such file exists either.
  EXPECT_EQ(WaylandSocketProblem(folder / std::string(120, 'w')), "le nom du socket est trop long");

  // Another user's runtime folder (root passes every permission check).
  if (geteuid() != 0) {
    // With mode 0 the folder cannot be searched, so the compositor that answered above is now out
    // of reach. The mode is given back afterwards, or the folder would stay closed to its owner.
    ASSERT_EQ(chmod(folder.path().c_str(), 0), 0);
    EXPECT_EQ(WaylandSocketProblem(folder / "wayland-1"), "accès refusé");
    ASSERT_EQ(chmod(folder.path().c_str(), 0700), 0);
  }
}

TEST(DisplayChoiceTest, TellsOfAnXServerThatTakesTheConnectionAndKeepsSilent) {
  using testing::SocketServer;
  // A local display number that nothing else uses.
  std::optional<SocketServer> silent;
  std::string display;
  // A number already in use makes the constructor throw, which leaves the optional empty and moves
  // on to the next one. The loop ends with the first server that stands, or after 999 with none,
  // which the ASSERT below reports.
  for (int number = 900; !silent && number < 1000; ++number) {
    display = ":" + std::to_string(number);
    try {
      silent.emplace(SocketServer::AbstractName(display), SocketServer::kSilent);
    } catch (const std::runtime_error&) {
    }
  }
  ASSERT_TRUE(silent) << "no free display number";
  EXPECT_EQ(XServerProblem(display, std::chrono::milliseconds(100)),
            "le serveur X ne répond pas (aucune réponse en 1 s)");
  silent.reset();
  EXPECT_EQ(XServerProblem(display), "");  // refused at once: Qt says so
}

TEST(DisplayChoiceTest, NamesEachDisplayTriedWithItsReasonAndWhatToDo) {
  const std::string kCheck = "vérifiez DISPLAY et WAYLAND_DISPLAY, ou lancez Vantoril depuis une session de bureau.\n";
  DisplayFailure nothing;
  DisplayFailure dead_x;
  dead_x.x_display = ":5";
  DisplayFailure silent_x = dead_x;
  silent_x.x_problem = "le serveur X ne répond pas (aucune réponse en 2 s)";
  // This copies dead_x and not silent_x, so the X part keeps its default reason. The later objects
  // are built the same way, each changing a few fields of an earlier one; altering a base changes
  // every case derived from it.
  DisplayFailure dead_both = dead_x;
  dead_both.wayland_display = "wayland-0";
  dead_both.wayland_socket = "/run/user/1000/wayland-0";
  dead_both.wayland_problem = "ce socket n'existe pas";
  DisplayFailure no_plugin;
  no_plugin.wayland_display = "wayland-0";
  no_plugin.wayland_socket = "/run/user/1000/wayland-0";
  no_plugin.wayland_plugin_missing = true;
  // Both faults are set here, and the socket's problem must win: installing the plugin would not
  // help while no compositor answers.
  DisplayFailure no_plugin_no_compositor = no_plugin;
  no_plugin_no_compositor.wayland_problem = "aucun compositeur n'y répond";
  // A display name without a socket path stands for a relative name that had no runtime folder to
  // lie in.
  DisplayFailure no_runtime_folder;
  no_runtime_folder.wayland_display = "wayland-0";
  DisplayFailure qt_refused = no_plugin;
  qt_refused.wayland_plugin_missing = false;
  DisplayFailure only_wayland_chosen = dead_both;
  only_wayland_chosen.x_tried = false;
  // Wayland has a name here but was not asked for, so it does not count as a display tried. The
  // line therefore opens and ends like the one for nothing named.
  DisplayFailure only_x_chosen;
  only_x_chosen.wayland_tried = false;
  only_x_chosen.wayland_display = "wayland-0";

  const struct {
    const char* name;
    DisplayFailure failure;
    std::string line;
  } cases[] = {
      {"nothing named", nothing,
       "vantoril : aucun affichage graphique (X11 : DISPLAY n'est pas défini ; Wayland : WAYLAND_DISPLAY n'est pas "
       "défini) ; lancez Vantoril depuis une session de bureau.\n"},
      {"dead X", dead_x,
       "vantoril : impossible d'ouvrir un affichage graphique (X11 « :5 » : aucun serveur X n'accepte la connexion ; "
       "Wayland : WAYLAND_DISPLAY n'est pas défini) ; " +
           kCheck},
      {"silent X", silent_x,
       "vantoril : impossible d'ouvrir un affichage graphique (X11 « :5 » : le serveur X ne répond pas (aucune "
       "réponse en 2 s) ; Wayland : WAYLAND_DISPLAY n'est pas défini) ; " +
           kCheck},
      {"both dead", dead_both,
       "vantoril : impossible d'ouvrir un affichage graphique (X11 « :5 » : aucun serveur X n'accepte la connexion ; "
       "Wayland « /run/user/1000/wayland-0 » : ce socket n'existe pas) ; " +
           kCheck},
      {"no plugin", no_plugin,
       "vantoril : impossible d'ouvrir un affichage graphique (X11 : DISPLAY n'est pas défini ; Wayland « "
       "/run/user/1000/wayland-0 » : le module Wayland de Qt n'est pas installé) ; installez le paquet "
       "qt6-wayland.\n"},
      {"no plugin, no compositor", no_plugin_no_compositor,
       "vantoril : impossible d'ouvrir un affichage graphique (X11 : DISPLAY n'est pas défini ; Wayland « "
       "/run/user/1000/wayland-0 » : aucun compositeur n'y répond) ; " +
           kCheck},
      {"no runtime folder", no_runtime_folder,
       "vantoril : impossible d'ouvrir un affichage graphique (X11 : DISPLAY n'est pas défini ; Wayland « "
       "wayland-0 » : XDG_RUNTIME_DIR n'est pas défini) ; " +
           kCheck},
      {"Qt refused", qt_refused,
       "vantoril : impossible d'ouvrir un affichage graphique (X11 : DISPLAY n'est pas défini ; Wayland « "
       "/run/user/1000/wayland-0 » : le compositeur répond, mais Qt n'a pas pu s'y connecter) ; " +
           kCheck},
      {"only Wayland chosen", only_wayland_chosen,
       "vantoril : impossible d'ouvrir un affichage graphique (X11 : non demandé par QT_QPA_PLATFORM ; Wayland « "
       "/run/user/1000/wayland-0 » : ce socket n'existe pas) ; " +
           kCheck},
      {"only X chosen, none named", only_x_chosen,
       "vantoril : aucun affichage graphique (X11 : DISPLAY n'est pas défini ; Wayland : non demandé par "
       "QT_QPA_PLATFORM) ; lancez Vantoril depuis une session de bureau.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NoDisplayLine(c.failure), c.line);
    // Empty quotes would mean that a display was quoted although its name or path is missing.
    EXPECT_EQ(NoDisplayLine(c.failure).find("« »"), std::string::npos);
  }
  EXPECT_EQ(NoDisplayNamedLine(), NoDisplayLine(nothing));
}

}  // namespace
}  // namespace vantoril
