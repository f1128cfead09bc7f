// The real program under a session manager of the test's own, speaking the X
// session management protocol (XSMP) as a desktop's session manager does at
// log-off: the query before the log-off stores the settings without closing
// the window; a cancelled log-off leaves the program running; the log-off
// carried out ends it, storing once more; a manager that closes its side of
// the connection first (after the die message, or just going) leaves no line
// and the program's status 0.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/IniEntries.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/XSession.h"

// Last: the X headers define Bool, True, False and Status as macros.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

namespace vantoril::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A session manager for one client. It listens where SESSION_MANAGER says,
// accepts the client without authentication, and records what the client
// tells it.
class SessionManager {
 public:
  SessionManager() {
    // A broken connection is seen in IceProcessMessages' result; the default
    // handler would end the test program.
    IceSetIOErrorHandler([](IceConn) {});
    // Writing to a client that has gone is an error, not the test's end (a
    // handler, not SIG_IGN, which the program started would inherit).
    signal(SIGPIPE, [](int) {});
    char error[256] = "";
    if (!SmsInitialize("vantoril-test", "1.0", NewClient, this, AcceptAnyHost, sizeof error, error))
      throw std::runtime_error(std::string("SmsInitialize: ") + error);
    if (!IceListenForConnections(&listen_count_, &listen_, sizeof error, error))
      throw std::runtime_error(std::string("IceListenForConnections: ") + error);
    for (int i = 0; i < listen_count_; ++i) IceSetHostBasedAuthProc(listen_[i], AcceptAnyHost);
    char* ids = IceComposeNetworkIdList(listen_count_, listen_);
    address_ = ids;
    std::free(ids);
  }
  ~SessionManager() {
    if (client_) SmsCleanUp(client_);
    if (ice_) IceCloseConnection(ice_);
    IceFreeListenObjs(listen_count_, listen_);
  }
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // The value of SESSION_MANAGER for the client.
  const std::string& Address() const { return address_; }
  bool Registered() const { return registered_; }
  bool Closed() const { return closed_; }
  int SaveYourselfDone() const { return saves_done_; }

  // The log-off query: save yourself, globally, before a shutdown.
  void SaveYourselfBeforeShutdown() { SmsSaveYourself(client_, SmSaveBoth, True, SmInteractStyleAny, False); }
  void ShutdownCancelled() { SmsShutdownCancelled(client_); }
  void Die() { SmsDie(client_); }
  // Closes the manager's side of the connection at once, before the client
  // has said anything more, as some desktops' managers do after the die
  // message.
  void CloseFirst() {
    IceFlush(ice_);
    shutdown(IceConnectionNumber(ice_), SHUT_RDWR);
    SmsCleanUp(client_);
    client_ = nullptr;
    IceCloseConnection(ice_);
    ice_ = nullptr;
    closed_ = true;
  }

  // Accepts the client and handles its messages until `done` holds or
  // `timeout` has passed.
  template <class Done>
  bool HandleUntil(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::vector<pollfd> fds;
      for (int i = 0; i < listen_count_; ++i) fds.push_back({IceGetListenConnectionNumber(listen_[i]), POLLIN, 0});
      if (ice_) fds.push_back({IceConnectionNumber(ice_), POLLIN, 0});
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (int i = 0; i < listen_count_; ++i) {
        if (!(fds[static_cast<std::size_t>(i)].revents & POLLIN) || ice_) continue;
        IceAcceptStatus status;
        ice_ = IceAcceptConnection(listen_[i], &status);
      }
      if (ice_ && (fds.back().revents & (POLLIN | POLLHUP))) {
        if (IceConnectionStatus(ice_) == IceConnectPending || IceConnectionStatus(ice_) == IceConnectAccepted) {
          if (IceProcessMessages(ice_, nullptr, nullptr) != IceProcessMessagesSuccess) {
            closed_ = true;
            if (client_) SmsCleanUp(client_);
            client_ = nullptr;
            IceCloseConnection(ice_);
            ice_ = nullptr;
          }
        }
      }
    }
    return true;
  }

 private:
  static Bool AcceptAnyHost(char* /*host*/) { return True; }

  static Status NewClient(SmsConn connection, SmPointer data, unsigned long* mask, SmsCallbacks* callbacks,
                          char** /*failure*/) {
    auto* self = static_cast<SessionManager*>(data);
    self->client_ = connection;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    callbacks->register_client = {[](SmsConn c, SmPointer d, char* previous) -> Status {
                                    if (previous) std::free(previous);
                                    static_cast<SessionManager*>(d)->registered_ = true;
                                    return SmsRegisterClientReply(c, SmsGenerateClientID(c));
                                  },
                                  self};
    callbacks->interact_request = {[](SmsConn c, SmPointer, int) { SmsInteract(c); }, self};
    callbacks->interact_done = {[](SmsConn, SmPointer, Bool) {}, self};
    callbacks->save_yourself_request = {[](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}, self};
    callbacks->save_yourself_phase2_request = {[](SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); }, self};
    callbacks->save_yourself_done = {[](SmsConn, SmPointer d, Bool) { ++static_cast<SessionManager*>(d)->saves_done_; },
                                     self};
    callbacks->close_connection = {[](SmsConn, SmPointer d, int count, char** reasons) {
                                     SmFreeReasons(count, reasons);
                                     static_cast<SessionManager*>(d)->closed_ = true;
                                   },
                                   self};
    callbacks->set_properties = {[](SmsConn, SmPointer, int count, SmProp** properties) {
                                   for (int i = 0; i < count; ++i) SmFreeProperty(properties[i]);
                                   std::free(properties);
                                 },
                                 self};
    callbacks->delete_properties = {[](SmsConn, SmPointer, int count, char** names) {
                                      for (int i = 0; i < count; ++i) std::free(names[i]);
                                      std::free(names);
                                    },
                                    self};
    callbacks->get_properties = {[](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); }, self};
    return 1;
  }

  int listen_count_ = 0;
  IceListenObj* listen_ = nullptr;
  std::string address_;
  IceConn ice_ = nullptr;
  SmsConn client_ = nullptr;
  bool registered_ = false;
  bool closed_ = false;
  int saves_done_ = 0;
};

TEST(SessionManagerE2ETest, LogOffQueryStoresWithoutClosingCancelledLogOffGoesOnLogOffEndsAndStores) {
  XSession session;
  SessionManager manager;
  const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
  const fs::path ini = copy.parent_path() / "vantoril.ini";
  const pid_t app = session.Start(copy, {"SESSION_MANAGER=" + manager.Address()});
  // The program registers while its application object is being created.
  ASSERT_TRUE(manager.HandleUntil([&] { return manager.Registered(); }, 20s)) << "the program did not register";
  const std::string window = session.WaitForWindow(app, "Vantoril");
  ASSERT_FALSE(window.empty()) << "no window";
  ASSERT_TRUE(session.WaitForFocus(window));
  ASSERT_TRUE(TypeLength(session, window, "11"));

  manager.SaveYourselfBeforeShutdown();
  ASSERT_TRUE(manager.HandleUntil([&] { return manager.SaveYourselfDone() == 1; }, 10s)) << "no answer to the query";
  Entries entries = SectionEntries(ini);
  EXPECT_EQ(Value(entries, "ComboBox1_Text"), "11");
  EXPECT_EQ(Value(entries, "Visible"), "0");

  // The log-off is cancelled: the program goes on with its window.
  manager.ShutdownCancelled();
  manager.HandleUntil([] { return false; }, 300ms);
  EXPECT_FALSE(XSession::WaitForExit(app, 0ms)) << "the program ended";
  EXPECT_EQ(session.WaitForWindow(app, "Vantoril", 5s), window);
  ASSERT_TRUE(TypeLength(session, window, "19"));

  // This time the log-off happens.
  manager.SaveYourselfBeforeShutdown();
  ASSERT_TRUE(manager.HandleUntil([&] { return manager.SaveYourselfDone() == 2; }, 10s)) << "no answer to the query";
  EXPECT_EQ(Value(SectionEntries(ini), "ComboBox1_Text"), "19");
  manager.Die();
  std::optional<int> status;
  manager.HandleUntil([&] { return (status = XSession::WaitForExit(app, 0ms)).has_value(); }, 10s);
  EXPECT_EQ(status, 0);
  entries = SectionEntries(ini);
  EXPECT_EQ(entries.size(), 11u);
  EXPECT_EQ(Value(entries, "ComboBox1_Text"), "19");
  EXPECT_EQ(Value(entries, "Visible"), "0");
}

TEST(SessionManagerE2ETest, AManagerThatClosesFirstLeavesNoLineAndTheEndStatusZeroAfterTheStore) {
  const struct {
    const char* name;
    bool die;  // the log-off carried out; otherwise the manager just goes
  } cases[] = {{"log-off", true}, {"the manager goes", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XSession session;
    SessionManager manager;
    const fs::path copy = session.CopyProgram(VANTORIL_EXECUTABLE);
    const fs::path ini = copy.parent_path() / "vantoril.ini";
    const fs::path err = copy.parent_path() / "err.txt";
    const pid_t app = session.Start(copy, {"SESSION_MANAGER=" + manager.Address()}, err);
    ASSERT_TRUE(manager.HandleUntil([&] { return manager.Registered(); }, 20s)) << "the program did not register";
    const std::string window = session.WaitForWindow(app, "Vantoril");
    ASSERT_FALSE(window.empty()) << "no window";
    ASSERT_TRUE(session.WaitForFocus(window));
    ASSERT_TRUE(TypeLength(session, window, "13"));

    manager.SaveYourselfBeforeShutdown();
    ASSERT_TRUE(manager.HandleUntil([&] { return manager.SaveYourselfDone() == 1; }, 10s)) << "no answer to the query";
    if (c.die) manager.Die();
    manager.CloseFirst();
    if (!c.die) {
      // Without its manager the program goes on, and ends as ever.
      ASSERT_TRUE(TypeLength(session, window, "14"));
      EXPECT_FALSE(XSession::WaitForExit(app, 0ms)) << "the program ended";
      kill(app, SIGTERM);
    }
    EXPECT_EQ(XSession::WaitForExit(app, 10s), 0);
    const Entries entries = SectionEntries(ini);
    EXPECT_EQ(entries.size(), 11u);
    EXPECT_EQ(Value(entries, "ComboBox1_Text"), c.die ? "13" : "14");
    EXPECT_EQ(Value(entries, "Visible"), "0");
    std::ifstream in(err);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "");
  }
}

}  // namespace
}  // namespace vantoril::e2e
