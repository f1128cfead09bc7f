#include "platform/window/session/DisplayChoice.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/window/errors/ErrorBox.h"
#include "platform/window/session/MessageHandlerInFront.h"
#include "platform/window/x11/XConnection.h"

namespace vantoril {

namespace {

std::string Environment(const char* name) { return qEnvironmentVariable(name).toStdString(); }

// Qt's names of the two display platforms.
constexpr char kX11Platform[] = "xcb";
constexpr char kWaylandPlatform[] = "wayland";

// Whether QT_QPA_PLATFORM is the program's choice: every display named was
// then tried.
bool platforms_chosen = false;

// What was found at the X display, for the line of NoDisplayLine.
std::string X11Found(const DisplayFailure& failure) {
  if (!failure.x_tried) return "X11 : non demandé par QT_QPA_PLATFORM";
  if (failure.x_display.empty()) return "X11 : DISPLAY n'est pas défini";
  const std::string found = "X11 « " + failure.x_display + " » : ";
  if (!failure.x_problem.empty()) return found + failure.x_problem;
  return found + "aucun serveur X n'accepte la connexion";
}

// What was found at the Wayland display, for the line of NoDisplayLine.
std::string WaylandFound(const DisplayFailure& failure) {
  if (!failure.wayland_tried) return "Wayland : non demandé par QT_QPA_PLATFORM";
  if (failure.wayland_display.empty()) return "Wayland : WAYLAND_DISPLAY n'est pas défini";
  if (failure.wayland_socket.empty())
    return "Wayland « " + failure.wayland_display + " » : XDG_RUNTIME_DIR n'est pas défini";
  const std::string found = "Wayland « " + failure.wayland_socket + " » : ";
  if (!failure.wayland_problem.empty()) return found + failure.wayland_problem;
  if (failure.wayland_plugin_missing) return found + "le module Wayland de Qt n'est pas installé";
  return found + "le compositeur répond, mais Qt n'a pas pu s'y connecter";
}

}  // namespace

bool DisplayNamed() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::string PlatformsToTry(const std::string& x_display, const std::string& wayland_display) {
  std::string platforms;
  if (!x_display.empty()) platforms = kX11Platform;
  if (!wayland_display.empty()) platforms += (platforms.empty() ? "" : ";") + std::string(kWaylandPlatform);
  return platforms;
}

void ChooseDisplay() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  const std::string platforms = PlatformsToTry(Environment("DISPLAY"), Environment("WAYLAND_DISPLAY"));
  if (platforms.empty()) return;
  qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platforms));
  platforms_chosen = true;
}

std::string WaylandSocketPath(const std::string& wayland_display, const std::string& runtime_dir) {
  if (wayland_display.empty()) return {};
  if (wayland_display.front() == '/') return wayland_display;
  if (runtime_dir.empty()) return {};
  return runtime_dir + (runtime_dir.back() == '/' ? "" : "/") + wayland_display;
}

namespace {

// What a display did with the program's first question.
enum class Answer {
  kAnswered,
  kUnreachable,  // no connection: nothing listens there, or it may not be reached
  kSilent,       // connected, and nothing came back in time
  kClosed,       // connected, and closed again without an answer
};

// Why nothing answered, in French, for a display that was connected to.
std::string Unanswered(Answer answer, const char* what, std::chrono::milliseconds patience) {
  if (answer == Answer::kClosed) return std::string(what) + " ferme la connexion sans répondre";
  return std::string(what) + " ne répond pas (aucune réponse en " + std::to_string((patience.count() + 999) / 1000) +
         " s)";
}

// Connects to the Wayland socket `path` and asks for one round trip (the
// display's sync request); `problem` says why no connection was made.
Answer AskCompositor(const std::string& path, std::chrono::milliseconds patience, std::string& problem) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    problem = "le nom du socket est trop long";
    return Answer::kUnreachable;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    problem = std::string("la connexion a échoué : ") + std::strerror(errno);
    return Answer::kUnreachable;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    switch (errno) {
      case EAGAIN:  // its queue of connections is full: it takes none
        return Answer::kSilent;
      case ENOENT:
      case ENOTDIR:
        problem = "ce socket n'existe pas";
        break;
      case ECONNREFUSED:
        problem = "aucun compositeur n'y répond";
        break;
      case EACCES:
      case EPERM:
        problem = "accès refusé";
        break;
      default:
        problem = std::string("la connexion a échoué : ") + std::strerror(errno);
    }
    return Answer::kUnreachable;
  }
  // wl_display (object 1) sync (request 0, 12 bytes), the callback's new id
  // 2, in the machine's byte order; the compositor answers with the
  // callback's done event.
  const std::uint32_t sync[3] = {1, (12u << 16) | 0u, 2};
  if (send(fd, sync, sizeof sync, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof sync)) return Answer::kClosed;
  pollfd wait{fd, POLLIN, 0};
  const int ready = poll(&wait, 1, static_cast<int>(patience.count()));
  if (ready <= 0) return Answer::kSilent;
  char reply[8];
  return recv(fd, reply, sizeof reply, 0) > 0 ? Answer::kAnswered : Answer::kClosed;
}

// Connects to the X server at `display` and waits for its answer to the
// connection's setup; `problem` is left empty.
Answer AskXServer(const std::string& display, std::string& /*problem*/) {
  return XServerAccepts(display) ? Answer::kAnswered : Answer::kUnreachable;
}

// A question put to a display on a thread of its own, so that the displays
// are asked at the same time and none is waited for beyond a deadline; a
// question still open then is left behind (the program ends, or goes on
// without that display).
class Question {
 public:
  template <class Ask>
  explicit Question(Ask ask) : state_(std::make_shared<State>()) {
    std::thread([state = state_, ask] {
      std::string problem;
      const Answer answer = ask(problem);
      const std::lock_guard lock(state->mutex);
      state->answer = answer;
      state->problem = problem;
      state->answered.notify_all();
    }).detach();
  }

  // The answer, or kSilent when none has come by `deadline`.
  Answer Await(std::chrono::steady_clock::time_point deadline, std::string& problem) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->answered.wait_until(lock, deadline, [&] { return state_->answer.has_value(); }))
      return Answer::kSilent;
    problem = state_->problem;
    return *state_->answer;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Answer> answer;
    std::string problem;
  };
  std::shared_ptr<State> state_;
};

// How long the program waits for Qt's own connection to an X server before
// it asks the server on a connection of its own whether it answers at all.
constexpr std::chrono::milliseconds kQuietWait{500};

// Tells of an X server that takes Qt's connection and keeps silent, when the
// X server is the only display to try: Qt's own connection is the question,
// so that a start whose connection opens in time asks nothing more of the
// server. When the application object is still not made after kQuietWait,
// the server is asked on a connection of its own; when that one gets no
// answer within kDisplayPatience either, and the application object is still
// not made, the program writes the line of NoDisplayLine and ends with status
// 1, as Qt would wait for ever. A start that is only slow (a busy machine)
// gets the server's answer and goes on.
class SilentXWatch {
 public:
  explicit SilentXWatch(DisplayFailure failure) : state_(std::make_shared<State>()) {
    std::thread([state = state_, failure = std::move(failure)]() mutable {
      const auto start = std::chrono::steady_clock::now();
      std::unique_lock lock(state->mutex);
      if (state->opened_cv.wait_until(lock, start + kQuietWait, [&] { return state->opened; })) return;
      lock.unlock();
      std::string problem;
      const Answer answer = Question([display = failure.x_display](std::string& why) {
                              return AskXServer(display, why);
                            }).Await(std::chrono::steady_clock::now() + kDisplayPatience, problem);
      lock.lock();
      if (answer != Answer::kSilent || state->opened) return;
      failure.x_problem = Unanswered(answer, "le serveur X", kDisplayPatience);
      const std::string line = NoDisplayLine(failure);
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
      std::_Exit(1);
    }).detach();
  }

  // The application object is made: the display opened.
  void Opened() {
    const std::lock_guard lock(state_->mutex);
    state_->opened = true;
    state_->opened_cv.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable opened_cv;
    bool opened = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace

std::string WaylandSocketProblem(const std::string& path, std::chrono::milliseconds patience) {
  std::string problem;
  const Answer answer = Question([path, patience](std::string& why) {
                          return AskCompositor(path, patience, why);
                        }).Await(std::chrono::steady_clock::now() + patience, problem);
  if (answer == Answer::kAnswered) return {};
  if (answer == Answer::kUnreachable) return problem;
  return Unanswered(answer, "le compositeur", patience);
}

std::string XServerProblem(const std::string& display, std::chrono::milliseconds patience) {
  std::string problem;
  const Answer answer = Question([display](std::string& why) {
                          return AskXServer(display, why);
                        }).Await(std::chrono::steady_clock::now() + patience, problem);
  return answer == Answer::kSilent ? Unanswered(answer, "le serveur X", patience) : std::string();
}

std::string NoDisplayLine(const DisplayFailure& failure) {
  const bool none_named =
      (!failure.x_tried || failure.x_display.empty()) && (!failure.wayland_tried || failure.wayland_display.empty());
  const bool only_plugin_missing = failure.wayland_tried && !failure.wayland_display.empty() &&
                                   failure.wayland_problem.empty() && failure.wayland_plugin_missing &&
                                   !failure.wayland_socket.empty();
  std::string text = none_named ? "aucun affichage graphique" : "impossible d'ouvrir un affichage graphique";
  text += " (" + X11Found(failure) + " ; " + WaylandFound(failure) + ") ; ";
  if (none_named) {
    text += "lancez Vantoril depuis une session de bureau.";
  } else if (only_plugin_missing) {
    text += "installez le paquet qt6-wayland.";
  } else {
    text += "vérifiez DISPLAY et WAYLAND_DISPLAY, ou lancez Vantoril depuis une session de bureau.";
  }
  return ErrorLine(text);
}

std::string NoDisplayNamedLine() { return NoDisplayLine({}); }

namespace {

// In front of Qt's message handler while the application object is being
// created.
std::optional<MessageHandlerInFront> startup_handler;
// Messages held back until the application object exists: when the display
// cannot be opened, they are replaced by one line.
struct HeldMessage {
  QtMsgType type;
  QString text;
};
std::vector<HeldMessage> held_messages;
// Qt's Wayland platform reports from a thread of its own.
std::mutex held_mutex;

// Qt's reports of a platform of the list that did not open.
bool PlatformFailed(const QString& text) {
  return text.startsWith(QLatin1String("could not connect to display")) ||
         text.startsWith(QLatin1String("Could not load the Qt platform plugin")) ||
         text.startsWith(QLatin1String("Could not find the Qt platform plugin")) ||
         text.startsWith(QLatin1String("Failed to create wl_display"));
}

// Whether every platform Qt was asked for is one of the two displays, so
// that their failure is told as the displays' failure.
bool OnlyDisplayPlatforms(const QString& platforms) {
  for (const QString& platform : platforms.split(u';', Qt::SkipEmptyParts)) {
    if (platform != QLatin1String(kX11Platform) && !platform.startsWith(QLatin1String(kWaylandPlatform))) return false;
  }
  return true;
}

// The displays Qt is asked for, and their names, as far as they are known
// without asking them anything.
DisplayFailure DisplaysTried() {
  DisplayFailure failure;
  const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
  const QStringList tried = platforms.split(u';', Qt::SkipEmptyParts);
  if (!platforms_chosen) {
    failure.x_tried = tried.contains(QLatin1String(kX11Platform));
    failure.wayland_tried = false;
    for (const QString& platform : tried) {
      if (platform.startsWith(QLatin1String(kWaylandPlatform))) failure.wayland_tried = true;
    }
  }
  failure.x_display = Environment("DISPLAY");
  failure.wayland_display = Environment("WAYLAND_DISPLAY");
  failure.wayland_socket = WaylandSocketPath(failure.wayland_display, Environment("XDG_RUNTIME_DIR"));
  return failure;
}

// Why the X server did not answer, found before the application object was
// made.
std::string x_problem_found;

// Whether the X server alone is tried, with Qt's connection as the question
// (SilentXWatch), while the application object is being made.
bool watch_x = false;
std::optional<SilentXWatch> silent_x_watch;

DisplayFailure CurrentFailure() {
  DisplayFailure failure = DisplaysTried();
  failure.x_problem = x_problem_found;
  if (failure.wayland_tried && !failure.wayland_socket.empty())
    failure.wayland_problem = WaylandSocketProblem(failure.wayland_socket);
  const std::lock_guard lock(held_mutex);
  for (const HeldMessage& message : held_messages) {
    if (message.text.startsWith(QLatin1String("Could not find the Qt platform plugin \"wayland"))) {
      failure.wayland_plugin_missing = true;
    }
  }
  return failure;
}

// How Qt's Wayland platform announces a connection that broke, on its own
// thread, before it ends the program at once.
bool WaylandConnectionBroke(const QString& text) {
  return text.startsWith(QLatin1String("The Wayland connection broke")) ||
         text.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}

void StartupMessages(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text) {
  if (WaylandConnectionBroke(text)) {
    DisplayFailure failure = DisplaysTried();
    failure.x_problem = x_problem_found;
    failure.wayland_problem = "la connexion au compositeur s'est rompue pendant le démarrage";
    const std::string line = NoDisplayLine(failure);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (type != QtFatalMsg) {
    const std::lock_guard lock(held_mutex);
    held_messages.push_back({type, text});
    return;
  }
  const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
  const std::string line = !platforms.isEmpty() && OnlyDisplayPlatforms(platforms)
                               ? NoDisplayLine(CurrentFailure())
                               : ErrorLine(text.section(u'\n', 0, 0).trimmed().toLocal8Bit().constData());
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

StartupMessageGuard::StartupMessageGuard() {
  const std::lock_guard lock(held_mutex);
  held_messages.clear();
  startup_handler.emplace(StartupMessages);
  if (watch_x) silent_x_watch.emplace(DisplaysTried());
}

StartupMessageGuard::~StartupMessageGuard() {
  if (silent_x_watch) silent_x_watch->Opened();
  silent_x_watch.reset();
  startup_handler->Restore();
  const std::lock_guard lock(held_mutex);
  // A display opened: that another one of the list did not is no news.
  for (const HeldMessage& message : held_messages) {
    if (!PlatformFailed(message.text)) startup_handler->PassOn(message.type, QMessageLogContext(), message.text);
  }
  startup_handler.reset();
  held_messages.clear();
}

}  // namespace vantoril

namespace vantoril {

std::string SilentDisplayLine() {
  const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (platforms.isEmpty() || !OnlyDisplayPlatforms(platforms)) return {};
  DisplayFailure failure = DisplaysTried();
  const QStringList tried = platforms.split(u';', Qt::SkipEmptyParts);
  // The X server alone: no other display to fall back on, so nothing is
  // asked before Qt connects (see SilentXWatch).
  if (tried == QStringList{QLatin1String(kX11Platform)} && !failure.x_display.empty()) {
    watch_x = true;
    return {};
  }
  // The platforms left for Qt: one that answers and those after it, and
  // those before it that fail at once (Qt reports them, and goes on).
  // Both displays are asked at once, so that the whole wait is bounded by
  // one patience.
  const auto deadline = std::chrono::steady_clock::now() + kDisplayPatience;
  const bool ask_x = tried.contains(QLatin1String(kX11Platform)) && !failure.x_display.empty();
  const bool ask_wayland =
      std::any_of(tried.begin(), tried.end(),
                  [](const QString& platform) { return platform.startsWith(QLatin1String(kWaylandPlatform)); }) &&
      !failure.wayland_socket.empty();
  std::optional<Question> x_question;
  std::optional<Question> wayland_question;
  if (ask_x) x_question.emplace([display = failure.x_display](std::string& why) { return AskXServer(display, why); });
  if (ask_wayland)
    wayland_question.emplace(
        [socket = failure.wayland_socket](std::string& why) { return AskCompositor(socket, kDisplayPatience, why); });
  // The platforms left for Qt: one that answers and those after it, and
  // those before it that fail at once (Qt reports them, and goes on).
  QStringList kept;
  bool answered = false;
  bool unanswered = false;
  for (const QString& platform : tried) {
    if (answered) {
      kept << platform;
      continue;
    }
    Answer answer = Answer::kUnreachable;
    std::string problem;
    if (platform == QLatin1String(kX11Platform) && x_question) {
      answer = x_question->Await(deadline, problem);
      if (answer == Answer::kSilent)
        failure.x_problem = x_problem_found = Unanswered(answer, "le serveur X", kDisplayPatience);
    } else if (platform.startsWith(QLatin1String(kWaylandPlatform)) && wayland_question) {
      answer = wayland_question->Await(deadline, problem);
      failure.wayland_problem =
          answer == Answer::kUnreachable ? problem : Unanswered(answer, "le compositeur", kDisplayPatience);
    }
    if (answer == Answer::kAnswered) answered = true;
    if (answer == Answer::kSilent || answer == Answer::kClosed) {
      unanswered = true;  // left out: Qt would wait for it, or end without a word
    } else {
      kept << platform;
    }
  }
  if (answered) {
    if (unanswered) qputenv("QT_QPA_PLATFORM", kept.join(u';').toLocal8Bit());
    return {};
  }
  if (!unanswered) return {};  // Qt reports the displays that cannot be reached
  return NoDisplayLine(failure);
}

}  // namespace vantoril
