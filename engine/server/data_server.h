// The database server object of a server engine: the main and the
// administration listener, the configuration, the timers of the dead-session
// sweep and of the scheduled events, and the server log, whose records go to
// the engine's log hooks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/core/remote/server_factory.h"
#include "engine/expr/thread_timer.h"
#include "engine/server/base_thread.h"
#include "engine/server/bind_server_socket.h"
#include "engine/server/configuration.h"
#include "engine/server/server_log.h"
#include "engine/server/server_session.h"
#include "platform/db/charset.h"

namespace quarix::server {

class TServerConnection;

inline constexpr std::string_view kDefaultConfigFileName = "dbsrvr";
inline constexpr std::string_view kConfigFileExtension = ".scf";
// Sockets each listener serves beyond the sessions it counts: handshakes
// under way on the main port, administrators on the other.
inline constexpr std::size_t kExtraMainSockets = 16;
inline constexpr std::size_t kAdminSockets = 16;
// Connections of one peer address that may be waiting for their login at
// once, unless the program sets another number.
inline constexpr std::uint32_t kDefaultMaxPreLoginPerAddress = 32;
// Failed logins: the first three are answered at once, each later one
// 50 ms later than the one before, up to five seconds; an address is
// forgiven after ten minutes without a failure. Twenty guesses on one
// connection take some eight seconds, within its login time.
inline constexpr std::uint32_t kFreeLoginFailures = 3;
inline constexpr std::uint32_t kFailedLoginStepMs = 50;
inline constexpr std::uint32_t kFailedLoginMaxDelayMs = 5000;
inline constexpr std::uint32_t kFailedLoginMemoryMs = 600000;
// At most this many addresses are remembered; the quietest are forgotten.
inline constexpr std::size_t kFailedLoginAddresses = 4096;
std::uint32_t FailedLoginDelayMs(std::uint32_t failures);
// How often the ends of the reconnect windows are looked for.
inline constexpr std::uint32_t kWindowCheckMs = 500;

// The configuration file a name gives: ".scf" applied, "dbsrvr.scf" for an
// empty name.
std::string ServerConfigFileName(std::string_view name);

// 127.0.0.0/8, ::1 or localhost.
bool IsLoopbackAddress(std::string_view address);

// "Starting server on all addresses and port 12005" and its kin.
std::string ListenerLogText(bool starting, bool admin, std::string_view address, std::int32_t port);

class TDataServer : public quarix::TDataServer {
 public:
  explicit TDataServer(const TServerSettings& settings);
  ~TDataServer() override;

  void StartAdminServer() override;
  void StopAdminServer();
  void StartMainServer() override;
  void StopMainServer();
  // Stops both listeners and frees every session, dead ones included, so
  // that nothing holds a table or lock file when the engine stops.
  void Shutdown();
  bool Stopped() const;

  // Fills the date-time when it is 0 and hands the record to the log hook,
  // one record at a time.
  void LogEvent(const TLogEvent& event);
  void LogServerEvent(std::uint8_t kind, std::uint8_t category, const std::string& text);
  std::int32_t GetLogCount();
  TServerLogRecord GetLogRecord(std::int32_t number);
  // -1 while the main server is stopped.
  std::int64_t GetUpTime() const;
  double GetMemoryUsage() const { return 0; }
  double GetUTCDateTime() const;

  // ---- Data sessions ----
  // The connection-limit test and the add are one step, so that concurrent
  // connects never pass the maximum: null when the limit is reached.
  std::shared_ptr<TServerSession> AddSession(TServerConnection& thread);
  void LoginSession(TServerSession& session, std::string_view userName);
  using TReattach = server::TReattach;
  // Attaches a session left by a lost connection to the thread of the same
  // client: only a session with a user outlives its connection, and one
  // still attached elsewhere is Busy (its old connection is closed).
  // The handle, identity and tag travel in clear in every connect, so they
  // prove nothing on their own: the new link must also come from the peer
  // address of the session's last one, or anybody who saw the connect could
  // take the session, its login and its open databases.
  template <typename TSession, typename TThread>
  static TReattach AttachToSameClient(TSession& session, TThread& thread) {
    if (!session.HasUser() || !SameTextFold(session.ClientIdentity(), thread.ClientIdentity()) ||
        session.ClientValue() != thread.ClientValue() ||
        session.LastAddress() != thread.ClientAddress())
      return TReattach::NotFound;
    if (session.IsAttached()) {
      if (session.Thread() != &thread) session.Thread()->CloseConnection();
      return TReattach::Busy;
    }
    session.Attach(thread);
    thread.SetSession(&session);
    return TReattach::Attached;
  }
  TReattach ReattachSession(TServerConnection& thread, std::uint32_t handle,
                            std::shared_ptr<TServerSession>& session);
  // Detaches; a session without a user is also unlisted. A session left
  // with a user beyond the configured maximum of dead sessions goes at once,
  // as the sweep would remove it. The last holder of a session frees it,
  // with its engine session.
  bool ReleaseSession(TServerSession& session);
  // Clears the user, detaches and unlists.
  bool RemoveSession(TServerSession& session);
  std::int32_t GetSessionCount();
  std::int32_t GetConnectedSessionCount();
  struct TSessionInfo {
    std::uint32_t Handle = 0;
    double Created = 0;
    double LastAttach = 0;
    std::string UserName;
    std::string ClientAddress;
    bool Encrypted = false;
    std::string LastAddress;
  };
  bool GetSessionInfo(std::int32_t number, TSessionInfo& info);
  // The administration's disconnect and removal, by handle, from a thread
  // that does not serve the session: a session busy on its connection has
  // that connection closed, and its own thread lets go of it once the
  // request under way ends (a removed one is unlisted at once and freed
  // then). False when no session has the handle.
  bool ReleaseSession(std::uint32_t handle);
  bool RemoveSession(std::uint32_t handle);
  // Stores and saves the settings, and the sweep follows the new interval.
  void ModifyConfig(const TConfigSettings& settings);
  bool CanAcceptConnection();
  // Connections that have not logged in yet, counted per peer address on
  // both listeners: false when the address has its maximum already.
  bool EnterPreLogin(const std::string& address);
  void LeavePreLogin(const std::string& address);
  void SetMaxPreLoginPerAddress(std::uint32_t count) noexcept { maxPreLogin_ = count; }
  // Counts a failed login from the address and returns its recent count;
  // an address without a failure for a while starts again from nothing.
  std::uint32_t NoteFailedLogin(const std::string& address);
  std::mutex& SessionLock() noexcept { return sessionLock_; }

  // ---- Administration sessions ----
  // Kept apart from the data sessions: no counters, no limit, no sweep and
  // no notifications. A session with a user outlives its connection.
  std::shared_ptr<TAdminSession> AddAdminSession(TBaseThread& thread);
  void LoginAdminSession(TAdminSession& session, std::string_view userName);
  TReattach ReattachAdminSession(TBaseThread& thread, std::uint32_t handle,
                                 std::shared_ptr<TAdminSession>& session);
  bool ReleaseAdminSession(TAdminSession& session);
  bool RemoveAdminSession(TAdminSession& session);
  std::int32_t GetAdminSessionCount();

  // Removes the detached sessions beyond the configured number and age.
  void SweepDeadSessions();
  // A session whose link dropped may be taken back within the reconnect
  // window, the connection time-out. One that holds a transaction or locks
  // is rolled back and removed when the window ends: every other writer of
  // its database would wait for it until the dead-session expiry.
  void EndReconnectWindows();
  // Starts every due event that is not running on a thread of its own.
  void CheckScheduledEvents();
  void RunScheduledEvent(const std::string& name);
  // Waits for the event runs started so far.
  void WaitForEventRuns();
  // "Now" of the event checks: local time unless a test sets another.
  using TClock = double (*)();
  void SetClock(TClock clock) noexcept { clock_ = clock; }
  // The event timer checks once a minute; a test shortens the wait.
  void SetEventCheckInterval(std::uint32_t milliseconds);

  TConfiguration& Configuration() noexcept { return configuration_; }
  const TCipherContext& CipherContext() const noexcept { return cipher_; }
  const TServerSettings& Settings() const noexcept { return settings_; }
  const std::string& ConfigFileName() const noexcept { return settings_.ServerConfigFileName; }
  std::uint16_t MainPort() const noexcept { return mainListener_.BoundPort(); }
  std::uint16_t AdminPort() const noexcept { return adminListener_.BoundPort(); }
  TBindServerSocket& MainListener() noexcept { return mainListener_; }
  TBindServerSocket& AdminListener() noexcept { return adminListener_; }

  // Which threads the listeners give their connections; set before the
  // listener starts.
  void SetMainThreadFactory(TBindServerSocket::TThreadFactory factory);
  void SetAdminThreadFactory(TBindServerSocket::TThreadFactory factory);

  // Makes server engines of this process build this server.
  static void Register();

 private:
  // Before the first client is served: when the last run did not end with
  // a clean stop, verifies every table of the configured databases and
  // repairs the unsound ones, saying so in the log (unclean_stop.cpp).
  void CheckTablesAfterUncleanStop();
  void CheckDatabaseTables(const std::string& database, const std::string& directory);
  // The file that stands while the main server runs; empty without a
  // configuration file.
  std::string RunningMarker();
  void WriteRunningMarker(const std::string& marker);
  void SetUpListener(TBindServerSocket& listener, bool admin);
  void StartListener(TBindServerSocket& listener, bool admin);
  // The configured address, or loopback alone while the default
  // administrator keeps the published password.
  std::string ListenAddress(bool admin);
  bool CanAcceptLocked() const;
  void UnlistLocked(TServerSession& session);
  // The first detached session, in list order, beyond the first `maxDead`
  // detached ones or (with an `expiry` other than 0) left more than that
  // many seconds ago; told of its logout and unlisted. None when there is
  // no such session.
  std::shared_ptr<TServerSession> TakeDeadSessionLocked(std::uint16_t maxDead,
                                                        std::uint16_t expiry);
  // Takes and frees, one at a time, every session TakeDeadSessionLocked
  // finds.
  void RemoveDeadSessions(std::uint16_t maxDead, std::uint16_t expiry);
  // Outside the session lock: frees a session taken above and logs it.
  void FreeDeadSession(std::shared_ptr<TServerSession> dead,
                       const char* why = "Dead session removed");

  std::mutex sessionLock_;
  std::vector<std::shared_ptr<TServerSession>> sessions_;
  std::int32_t connectedCount_ = 0;
  std::mutex preLoginLock_;
  std::map<std::string, std::uint32_t> preLogin_;
  std::atomic<std::uint32_t> maxPreLogin_{kDefaultMaxPreLoginPerAddress};
  struct TFailedLogins {
    std::uint32_t Count = 0;
    std::uint32_t LastTick = 0;
  };
  std::mutex failedLoginLock_;
  std::map<std::string, TFailedLogins> failedLogins_;
  std::mutex adminSessionLock_;
  std::vector<std::shared_ptr<TAdminSession>> adminSessions_;

  TServerSettings settings_;
  TCipherContext cipher_;
  // Serialises starting and stopping the main listener.
  std::mutex mainControl_;
  mutable std::mutex stateLock_;
  bool stopped_ = true;
  double startTime_ = 0;
  std::mutex logLock_;
  TConfiguration configuration_;
  TBindServerSocket mainListener_;
  TBindServerSocket adminListener_;
  TBindServerSocket::TThreadFactory mainFactory_;
  TBindServerSocket::TThreadFactory adminFactory_;
  std::unique_ptr<TThreadTimer> sweepTimer_;
  std::unique_ptr<TThreadTimer> eventTimer_;
  std::unique_ptr<TThreadTimer> windowTimer_;
  TClock clock_ = nullptr;
  std::mutex eventRunLock_;
  std::condition_variable eventRunsEnded_;
  int liveEventRuns_ = 0;
  void RunEvent(const std::string& name);
};

}  // namespace quarix::server
