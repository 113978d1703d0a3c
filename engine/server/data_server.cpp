/*
 * Runs the lifetime of a database server: it brings two listeners up and down, keeps the list of
 * client sessions, and drives three timers that clear abandoned sessions and start scheduled
 * events. A connection thread gets its session from AddSession or ReattachSession and gives it
 * back through ReleaseSession or RemoveSession. Sessions are changed under sessionLock_ but freed
 * by the timers outside it, because freeing one closes tables and rolls work back. sessionLock_
 * may be held while stateLock_ is taken, so the opposite order must not be introduced. Log records
 * pass through LogEvent, which hands them to the engine hook one at a time.
 */
#include "engine/server/data_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <string_view>

#include "engine/core/crypto/md5.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/os/os_files.h"
#include "engine/core/os/os_time.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/storage/base_file.h"
#include "engine/server/admin_thread.h"
#include "engine/server/scheduled_events.h"
#include "engine/server/server_thread.h"
#include "platform/db/charset.h"
#include "platform/db/date_time.h"

namespace quarix::server {

std::string ServerConfigFileName(std::string_view name) {
  std::string file = ApplyFileExt(name, kConfigFileExtension, kConfigFileExtension);
  // Nothing but the extension is left when the name was empty, so the default base name is put in
  // front of it.
  if (file == kConfigFileExtension)
    return std::string(kDefaultConfigFileName) + std::string(kConfigFileExtension);
  // A name that already ends in ".scf" keeps its own letter case.
  std::size_t last = name.find_last_not_of(" \t");
  // Trailing blanks are skipped before the ending is compared. For "main.SCF  " last is 7, so the
  // four characters from index 4, ".SCF", are put back in place of the ending that ApplyFileExt
  // produced. The length test keeps the subtraction below from wrapping on names shorter than the
  // extension.
  if (last != std::string_view::npos && last + 1 >= kConfigFileExtension.size()) {
    std::string_view ext =
        name.substr(last + 1 - kConfigFileExtension.size(), kConfigFileExtension.size());
    if (SameTextFold(ext, kConfigFileExtension))
      file.replace(file.size() - ext.size(), ext.size(), ext);
  }
  return file;
}

std::string ListenerLogText(bool starting, bool admin, std::string_view address,
                            std::int32_t port) {
  std::string text = starting ? "Starting " : "Stopping ";
  text += admin ? "admin server on " : "server on ";
  if (address.empty())
    text += "all addresses";
  else
    text += "address " + std::string(address);
  return text + " and port " + std::to_string(port);
}

TDataServer::TDataServer(const TServerSettings& settings)
    : settings_(settings), configuration_([this](const std::string& text) {
        // Load may already report through this callback while the constructor runs. LogEvent needs
        // logLock_, which is declared before configuration_ and therefore exists by then; keep
        // that order of members.
        LogServerEvent(kLogError, kLogCategoryConfiguration, text);
      }) {
  TMD5Digest digest;
  MD5String(settings_.ServerEncryptionPassword, digest);
  // The cipher is keyed with the MD5 digest of the password, not with the password text itself, so
  // the key has the same length for every password.
  GetEngine().InitCipher(digest.bytes, sizeof digest.bytes, cipher_);

  settings_.ServerConfigFileName = ServerConfigFileName(settings.ServerConfigFileName);
  if (settings_.ServerConfigPassword.empty())
    settings_.ServerConfigPassword = std::string(kDefaultConfigPassword);
  // File name and password have to be in place before Load, and the temporary directory is checked
  // only once the loaded settings are there.
  configuration_.SetFileName(settings_.ServerConfigFileName);
  configuration_.SetPassword(settings_.ServerConfigPassword);
  configuration_.Load();
  configuration_.CheckTempDirectory();

  mainFactory_ = [this] { return std::make_unique<TServerThread>(*this); };
  adminFactory_ = [this] { return std::make_unique<TAdminThread>(*this); };

  // The timers come last because their callbacks use the configuration and the session list from
  // other threads as soon as they are enabled.
  sweepTimer_ = std::make_unique<TThreadTimer>();
  sweepTimer_->SetOnTimer([this](TThreadTimer*) { SweepDeadSessions(); });
  // The configured interval is in seconds and the timer takes milliseconds: 30 becomes 30000.
  sweepTimer_->SetInterval(static_cast<std::uint32_t>(configuration_.DeadSessionInterval()) *
                           1000u);
  sweepTimer_->SetEnabled(true);
  eventTimer_ = std::make_unique<TThreadTimer>();
  eventTimer_->SetOnTimer([this](TThreadTimer*) { CheckScheduledEvents(); });
  eventTimer_->SetInterval(60000);
  eventTimer_->SetEnabled(true);
  windowTimer_ = std::make_unique<TThreadTimer>();
  windowTimer_->SetOnTimer([this](TThreadTimer*) { EndReconnectWindows(); });
  windowTimer_->SetInterval(kWindowCheckMs);
  windowTimer_->SetEnabled(true);
}

void TDataServer::SetEventCheckInterval(std::uint32_t milliseconds) {
  eventTimer_->SetInterval(milliseconds);
}

// Nothing of the server may outlive it: the timers and every connection
// thread are stopped and joined before the configuration is saved.
TDataServer::~TDataServer() {
  // The order matters. Without the event timer no new event run can begin, so the wait that
  // follows has an end. The run threads are detached and use this object, so they must be finished
  // before any member goes.
  windowTimer_.reset();
  eventTimer_.reset();
  WaitForEventRuns();
  sweepTimer_.reset();
  try {
    // An exception must not leave a destructor, and a failed stop must not keep the admin listener
    // running or the configuration unsaved.
    StopMainServer();
  } catch (...) {
  }
  try {
    if (adminListener_.Active()) StopAdminServer();
  } catch (...) {
  }
  configuration_.Save();
}

void TDataServer::Shutdown() {
  // Threads waiting for locks that the sessions cut off below hold would
  // keep the stop waiting for as long as the lock retries last: every wait
  // gives up now, and the requests end with the lock error.
  TBaseFile::CancelLockWaits();
  StopMainServer();
  if (adminListener_.Active()) StopAdminServer();
  std::vector<std::shared_ptr<TServerSession>> sessions;
  {
    std::lock_guard<std::mutex> lock(sessionLock_);
    // Connection threads may still hold a pointer to a session. The mark makes a later
    // ReleaseSession or RemoveSession return false instead of working on a list the session has
    // already left.
    for (const auto& session : sessions_) session->MarkRemoved();
    sessions.swap(sessions_);
  }
  std::vector<std::shared_ptr<TAdminSession>> admins;
  {
    std::lock_guard<std::mutex> lock(adminSessionLock_);
    for (const auto& session : adminSessions_) session->MarkRemoved();
    admins.swap(adminSessions_);
  }
  // Freed outside the lock: a session closes its directories and tables.
  sessions.clear();
}

void TDataServer::SetMainThreadFactory(TBindServerSocket::TThreadFactory factory) {
  mainFactory_ = std::move(factory);
}

void TDataServer::SetAdminThreadFactory(TBindServerSocket::TThreadFactory factory) {
  adminFactory_ = std::move(factory);
}

bool IsLoopbackAddress(std::string_view address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || SameTextFold(address, "localhost");
}

namespace {

// Empty (all addresses) or a numeric address; anything else cannot be
// listened on at all.
bool IsListenableAddress(const std::string& address) {
  in_addr v4{};
  in6_addr v6{};
  return address.empty() || ::inet_pton(AF_INET, address.c_str(), &v4) == 1 ||
         ::inet_pton(AF_INET6, address.c_str(), &v6) == 1;
}

}  // namespace

std::string TDataServer::ListenAddress(bool admin) {
  const std::string& address = admin ? settings_.ServerAdminAddress : settings_.ServerMainAddress;
  if (IsLoopbackAddress(address) || !IsListenableAddress(address) ||
      !configuration_.CheckLogin(kDefaultAdminUser, kDefaultAdminPassword))
    return address;
  // Anybody who can reach the port could log in with the published
  // password and take every database.
  LogServerEvent(kLogError, kLogCategoryStart,
                 std::string("Refusing to listen on ") +
                     (address.empty() ? "all addresses" : "address " + address) +
                     " while the administrator " + std::string(kDefaultAdminUser) +
                     " has the default password; listening on 127.0.0.1 only. Change the "
                     "password (quarix-admin user modify) and start the server again");
  return "127.0.0.1";
}

void TDataServer::SetUpListener(TBindServerSocket& listener, bool admin) {
  listener.SetAddress(ListenAddress(admin));
  listener.SetPort(
      static_cast<std::uint16_t>(admin ? settings_.ServerAdminPort : settings_.ServerMainPort));
  std::int32_t cache =
      admin ? settings_.ServerAdminThreadCacheSize : settings_.ServerMainThreadCacheSize;
  // A negative cache size counts as 0; cast directly to an unsigned type it would become a huge
  // number.
  listener.SetThreadCacheSize(cache < 0 ? 0 : static_cast<std::size_t>(cache));
  listener.SetThreadFactory(admin ? adminFactory_ : mainFactory_);
  if (admin)
    listener.SetConnectionLimit([] { return kAdminSockets; });
  else
    listener.SetConnectionLimit([this] {
      // The limit is a function, not a number, so it reads the configured maximum whenever it is
      // called. With 100 connections allowed it gives 116 sockets; the session limit itself is
      // enforced by AddSession.
      return static_cast<std::size_t>(configuration_.MaxConnections()) + kExtraMainSockets;
    });
  listener.SetOnReject([this, admin](const std::string& peer) {
    TLogEvent e;
    e.Kind = kLogWarning;
    e.Category = kLogCategoryRejected;
    e.Text = std::string(admin ? "Admin connection" : "Connection") + " from " + peer +
             " rejected: too many connections";
    e.ClientAddress = peer;
    LogEvent(e);
  });
}

// Starting a running server does nothing. The tables are checked before the listener opens, so no
// client works on them meanwhile. stopped_ turns false only after the listener is up: when
// StartListener throws, the server still counts as stopped and the start can be tried again.
void TDataServer::StartMainServer() {
  std::lock_guard<std::mutex> control(mainControl_);
  if (!Stopped()) return;
  CheckTablesAfterUncleanStop();
  StartListener(mainListener_, false);
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    startTime_ = OSGetLocalDateTime();
    stopped_ = false;
  }
  GetEngine().CallServerStartHook();
}

// The record names the address and port listened on, the port the system
// chose included; a listener that does not start is named as configured.
void TDataServer::StartListener(TBindServerSocket& listener, bool admin) {
  const std::int32_t port = admin ? settings_.ServerAdminPort : settings_.ServerMainPort;
  try {
    SetUpListener(listener, admin);
    listener.Activate();
  } catch (const std::exception& e) {
    // A failed start leaves two records, first what was attempted and then the error, before the
    // exception goes on to the caller.
    LogServerEvent(kLogInformation, kLogCategoryStart,
                   ListenerLogText(true, admin, listener.Address(), port));
    LogServerEvent(kLogError, kLogCategoryStart,
                   std::string(admin ? "Internal error starting admin server ["
                                     : "Internal error starting server [") +
                       e.what() + "]");
    throw;
  }
  LogServerEvent(kLogInformation, kLogCategoryStart,
                 ListenerLogText(true, admin, listener.Address(), listener.BoundPort()));
}

// The state lock is not held while the listener's threads are joined: they
// may read the state on their way out.
void TDataServer::StopMainServer() {
  std::lock_guard<std::mutex> control(mainControl_);
  if (Stopped()) return;
  LogServerEvent(kLogInformation, kLogCategoryStop,
                 ListenerLogText(false, false, mainListener_.Address(), mainListener_.BoundPort()));
  {
    // Set before the listener is taken down, so that CanAcceptLocked refuses new sessions while
    // the remaining threads end.
    std::lock_guard<std::mutex> lock(stateLock_);
    stopped_ = true;
  }
  try {
    mainListener_.Deactivate();
  } catch (const std::exception& e) {
    LogServerEvent(kLogError, kLogCategoryStop,
                   std::string("Internal error stopping server [") + e.what() + "]");
    throw;
  }
  // Reached only when the listener went down without an exception. After a failed stop the marker
  // file stays.
  if (const std::string marker = RunningMarker(); !marker.empty()) OSDeleteFile(marker);
  GetEngine().CallServerStopHook();
}

bool TDataServer::Stopped() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return stopped_;
}

void TDataServer::StartAdminServer() { StartListener(adminListener_, true); }

void TDataServer::StopAdminServer() {
  LogServerEvent(
      kLogInformation, kLogCategoryStop,
      ListenerLogText(false, true, adminListener_.Address(), adminListener_.BoundPort()));
  try {
    adminListener_.Deactivate();
  } catch (const std::exception& e) {
    LogServerEvent(kLogError, kLogCategoryStop,
                   std::string("Internal error stopping admin server [") + e.what() + "]");
    throw;
  }
}

void TDataServer::LogEvent(const TLogEvent& event) {
  TLogEvent e = event;
  if (e.DateTime == 0) e.DateTime = OSGetLocalDateTime();
  e.ServerVersion = kServerVersion;
  // The record is built on a private copy before the lock is taken, so logLock_ covers nothing but
  // the hook call.
  TServerLogRecord record = BuildLogRecord(e);
  std::lock_guard<std::mutex> lock(logLock_);
  GetEngine().CallServerLogEventHook(record);
}

void TDataServer::LogServerEvent(std::uint8_t kind, std::uint8_t category,
                                 const std::string& text) {
  TLogEvent e;
  e.Kind = kind;
  e.Category = category;
  e.Text = text;
  LogEvent(e);
}

std::int32_t TDataServer::GetLogCount() {
  // The lock is released between this call and GetLogRecord, so the count may be out of date by
  // the time a record is read.
  std::lock_guard<std::mutex> lock(logLock_);
  return GetEngine().CallServerLogCountHook();
}

TServerLogRecord TDataServer::GetLogRecord(std::int32_t number) {
  TServerLogRecord record{};
  std::lock_guard<std::mutex> lock(logLock_);
  GetEngine().CallServerLogRecordHook(number, record);
  return record;
}

std::int64_t TDataServer::GetUpTime() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  // Reads the flag directly, because Stopped() would lock stateLock_ a second time and that mutex
  // is not recursive.
  if (stopped_) return -1;
  return SecondsBetween(startTime_, OSGetLocalDateTime());
}

double TDataServer::GetUTCDateTime() const { return OSGetUTCDateTime(); }

// ---- Data sessions ----

bool TDataServer::CanAcceptLocked() const {
  // The caller holds sessionLock_, which guards connectedCount_; Stopped() takes stateLock_ inside
  // it.
  if (Stopped()) return false;
  return connectedCount_ < static_cast<std::int32_t>(configuration_.MaxConnections());
}

// The answer is only a hint, since the lock is gone when it returns. AddSession repeats the test
// together with the add.
bool TDataServer::CanAcceptConnection() {
  std::lock_guard<std::mutex> lock(sessionLock_);
  return CanAcceptLocked();
}

std::uint32_t FailedLoginDelayMs(std::uint32_t failures) {
  // The early return also keeps the subtraction below from wrapping. Failure 4 gives 50 ms,
  // failure 5 gives 100 ms, and from failure 103 on the result stays at 5000 ms.
  if (failures <= kFreeLoginFailures) return 0;
  return std::min(kFailedLoginMaxDelayMs, (failures - kFreeLoginFailures) * kFailedLoginStepMs);
}

std::uint32_t TDataServer::NoteFailedLogin(const std::string& address) {
  std::lock_guard<std::mutex> lock(failedLoginLock_);
  const std::uint32_t now = OSGetTickCount();
  // Room is made only when a new address meets a full map; a known address just updates its entry.
  if (failedLogins_.size() >= kFailedLoginAddresses && failedLogins_.count(address) == 0) {
    // The difference of unsigned ticks stays right when the tick counter wraps: a last tick of
    // 4294967286 and a present one of 5 give an age of 15 ms.
    for (auto it = failedLogins_.begin(); it != failedLogins_.end();)
      it = now - it->second.LastTick > kFailedLoginMemoryMs ? failedLogins_.erase(it)
                                                            : std::next(it);
    // Still full: the oldest goes.
    if (failedLogins_.size() >= kFailedLoginAddresses)
      failedLogins_.erase(std::max_element(
          failedLogins_.begin(), failedLogins_.end(), [now](const auto& a, const auto& b) {
            // Entries are ordered by age and not by tick value, so the largest element is the
            // address quiet for longest even across a wrap of the counter.
            return now - a.second.LastTick < now - b.second.LastTick;
          }));
  }
  TFailedLogins& entry = failedLogins_[address];
  // Expiry is tested here as well, because the clearing above runs only when the map is full. An
  // age of exactly kFailedLoginMemoryMs still keeps the count.
  if (entry.Count != 0 && now - entry.LastTick > kFailedLoginMemoryMs) entry.Count = 0;
  ++entry.Count;
  entry.LastTick = now;
  return entry.Count;
}

// Each true must be paired with exactly one LeavePreLogin. A refused connection must not call it,
// or it would take away the count of another connection from the same address.
bool TDataServer::EnterPreLogin(const std::string& address) {
  std::lock_guard<std::mutex> lock(preLoginLock_);
  std::uint32_t& count = preLogin_[address];
  if (count >= maxPreLogin_.load()) {
    // The lookup creates an entry for an unknown address. With a maximum of 0 it would stay behind
    // at zero, so it is removed again.
    if (count == 0) preLogin_.erase(address);
    return false;
  }
  ++count;
  return true;
}

void TDataServer::LeavePreLogin(const std::string& address) {
  std::lock_guard<std::mutex> lock(preLoginLock_);
  auto it = preLogin_.find(address);
  if (it == preLogin_.end()) return;
  if (--it->second == 0) preLogin_.erase(it);
}

std::shared_ptr<TServerSession> TDataServer::AddSession(TServerConnection& thread) {
  std::lock_guard<std::mutex> lock(sessionLock_);
  if (!CanAcceptLocked()) return nullptr;
  auto session = std::make_shared<TServerSession>(*this);
  std::uint32_t handle;
  // Handles are drawn until one is free among the listed sessions, because ReattachSession finds a
  // session by its handle alone and takes the first match.
  do {
    handle = NewHandle();
  } while (std::any_of(sessions_.begin(), sessions_.end(),
                       [handle](const auto& s) { return s->Handle() == handle; }));
  session->SetHandle(handle);
  sessions_.push_back(session);
  session->Attach(thread);
  // The thread gets a plain pointer that keeps nothing alive. ReleaseSession and RemoveSession
  // clear it before they detach the session.
  thread.SetSession(session.get());
  ++connectedCount_;
  session->Connected();
  return session;
}

void TDataServer::LoginSession(TServerSession& session, std::string_view userName) {
  std::lock_guard<std::mutex> lock(sessionLock_);
  session.SetUserName(userName);
  session.EngineSession().SetUserName(session.UserName());
  // The handle keeps engine session names apart when one user logs in twice: user "ops" with
  // handle 42 becomes "ops_42".
  session.EngineSession().SetSessionName(session.UserName() + "_" +
                                         std::to_string(session.Handle()));
  session.LoggedIn();
}

TDataServer::TReattach TDataServer::ReattachSession(TServerConnection& thread, std::uint32_t handle,
                                                    std::shared_ptr<TServerSession>& result) {
  std::lock_guard<std::mutex> lock(sessionLock_);
  auto it = std::find_if(sessions_.begin(), sessions_.end(),
                         [handle](const auto& s) { return s->Handle() == handle; });
  if (it == sessions_.end()) return TReattach::NotFound;
  // On success the call has already linked session and thread, so only the counter and the
  // notification remain. On Busy the old connection was told to close and nothing else changed;
  // the session can be taken only after it has been detached.
  const TReattach outcome = AttachToSameClient(**it, thread);
  if (outcome != TReattach::Attached) return outcome;
  TServerSession& session = **it;
  ++connectedCount_;
  session.Reconnected();
  result = *it;
  return TReattach::Attached;
}

// Needs sessionLock_. The list may hold the last reference, so a caller that uses the session
// afterwards must own a shared_ptr of its own.
void TDataServer::UnlistLocked(TServerSession& session) {
  session.MarkRemoved();
  std::erase_if(sessions_, [&session](const auto& s) { return s.get() == &session; });
}

// The limit on dead sessions holds from the moment a session is left, not
// from the next sweep: a client that connects, logs in and drops its
// connection in a loop would otherwise pile up sessions, each with its
// engine session, for as long as the sweep interval lets it.
bool TDataServer::ReleaseSession(TServerSession& session) {
  {
    std::lock_guard<std::mutex> lock(sessionLock_);
    if (session.Removed()) return false;
    if (session.IsAttached()) {
      session.Thread()->SetSession(nullptr);
      --connectedCount_;
    }
    session.Detach();
    // Without a user AttachToSameClient would never give the session back to a client, so keeping
    // it listed has no use.
    if (!session.HasUser()) UnlistLocked(session);
  }
  // Called after the lock is released, as it takes sessionLock_ itself. Expiry 0 turns the age
  // test off, so only the number counts. The session just left may be the one removed.
  RemoveDeadSessions(configuration_.MaxDeadSessions(), 0);
  return true;
}

bool TDataServer::RemoveSession(TServerSession& session) {
  std::lock_guard<std::mutex> lock(sessionLock_);
  if (session.Removed()) return false;
  session.SetUserName({});
  if (session.IsAttached()) {
    session.Thread()->SetSession(nullptr);
    --connectedCount_;
  }
  session.Detach();
  UnlistLocked(session);
  return true;
}

std::int32_t TDataServer::GetSessionCount() {
  std::lock_guard<std::mutex> lock(sessionLock_);
  return static_cast<std::int32_t>(sessions_.size());
}

std::int32_t TDataServer::GetConnectedSessionCount() {
  // A stopped server reports 0 even while connectedCount_ still includes connections that are
  // ending.
  if (Stopped()) return 0;
  std::lock_guard<std::mutex> lock(sessionLock_);
  return connectedCount_;
}

bool TDataServer::GetSessionInfo(std::int32_t number, TSessionInfo& info) {
  std::lock_guard<std::mutex> lock(sessionLock_);
  // Numbers run from 1 to the session count and are positions in the list, so they shift when an
  // earlier session is removed.
  if (number < 1 || static_cast<std::size_t>(number) > sessions_.size()) return false;
  const TServerSession& s = *sessions_[static_cast<std::size_t>(number) - 1];
  info.Handle = s.Handle();
  info.Created = s.Created();
  info.LastAttach = s.LastAttachTime();
  info.UserName = s.UserName();
  info.ClientAddress = s.ClientAddress();
  info.Encrypted = s.Encrypted();
  info.LastAddress = s.LastAddress();
  return true;
}

std::shared_ptr<TServerSession> TDataServer::TakeDeadSessionLocked(std::uint16_t maxDead,
                                                                   std::uint16_t expiry) {
  // Detached sessions are counted in list order, the order they were added. With maxDead 2 and
  // three of them detached, the third is taken; the next call counts two and finds none too many.
  std::size_t detached = 0;
  const double now = expiry != 0 ? OSGetLocalDateTime() : 0;
  for (const auto& s : sessions_) {
    if (s->IsAttached()) continue;
    ++detached;
    const bool tooMany = detached > maxDead;
    // The age must exceed the expiry: with 300, a session last attached 300 seconds ago stays and
    // one at 301 seconds goes.
    const bool tooOld = expiry != 0 && SecondsBetween(s->LastAttachTime(), now) > expiry;
    if (tooMany || tooOld) {
      // s refers to an element of the vector that UnlistLocked erases, so a separate reference
      // keeps the session alive. Returning at once also avoids going on with the loop over a
      // changed vector.
      std::shared_ptr<TServerSession> dead = s;
      dead->LoggedOut();
      UnlistLocked(*dead);
      return dead;
    }
  }
  return nullptr;
}

void TDataServer::FreeDeadSession(std::shared_ptr<TServerSession> dead, const char* why) {
  // Copied before the session goes, so the record never reads freed
  // memory.
  TLogEvent e;
  e.Kind = kLogWarning;
  e.Category = kLogCategoryDeadSession;
  e.Text = why;
  e.UserName = dead->UserName();
  e.ClientAddress = dead->LastAddress();
  e.SessionHandle = dead->Handle();
  try {
    dead.reset();
  } catch (const std::exception& ex) {
    LogServerEvent(kLogError, kLogCategoryDeadSession,
                   std::string("Internal error removing dead session [") + ex.what() + "]");
  }
  LogEvent(e);
}

void TDataServer::SweepDeadSessions() {
  // Both limits come from one copy of the settings, so a change made during the sweep cannot mix
  // old and new values.
  const TConfigSettings config = configuration_.GetConfig();
  RemoveDeadSessions(config.MaxDeadSessions, config.DeadSessionExpiry);
}

void TDataServer::RemoveDeadSessions(std::uint16_t maxDead, std::uint16_t expiry) {
  // The lock is held to pick a session and dropped to free it, so clients can connect between
  // removals. The loop ends because each session taken has left the list.
  for (;;) {
    std::shared_ptr<TServerSession> dead;
    {
      std::lock_guard<std::mutex> lock(sessionLock_);
      dead = TakeDeadSessionLocked(maxDead, expiry);
    }
    if (!dead) return;
    FreeDeadSession(std::move(dead));
  }
}

// One time-out in all: the window is counted from when the client was last
// heard, so a link that went silent (no FIN, the network gone) and was
// closed by the read time-out has no window left, and a link that ended
// has what the time-out leaves after its last request.
void TDataServer::EndReconnectWindows() {
  // A time-out of 180 gives 180000 ms. A client last heard 100 seconds before its link ended then
  // has 80 seconds to come back.
  const std::uint32_t windowMs =
      static_cast<std::uint32_t>(configuration_.ConnectionTimeout()) * 1000u;
  for (;;) {
    std::shared_ptr<TServerSession> held;
    {
      std::lock_guard<std::mutex> lock(sessionLock_);
      const std::uint32_t now = OSGetTickCount();
      // Only detached sessions with a user, a finished window and held locks are taken here; the
      // others are left to the dead-session sweep. The scan starts afresh after each removal,
      // since the list has changed.
      for (const auto& s : sessions_) {
        // Under the session lock no reconnect can attach it meanwhile.
        if (s->IsAttached() || !s->HasUser() || now - s->SilentSinceTick() < windowMs ||
            !s->HoldsLocks())
          continue;
        held = s;
        break;
      }
      if (!held) return;
      held->LoggedOut();
      UnlistLocked(*held);
    }
    // Freeing it rolls its transactions back and releases its locks.
    FreeDeadSession(std::move(held),
                    "Session rolled back and removed: its connection was lost while it held a "
                    "transaction or locks");
  }
}

void TDataServer::CheckScheduledEvents() {
  TConfiguration& config = Configuration();
  const double now = clock_ != nullptr ? clock_() : OSGetLocalDateTime();
  for (const std::string& name : config.GetEventNames()) {
    TConfigEvent event;
    // An event may be deleted between listing the names and reading it; it is then skipped, like
    // one still running.
    if (!config.GetEvent(name, event) || event.Running) continue;
    if (IsEventDue(event, now)) RunScheduledEvent(name);
  }
}

void TDataServer::RunScheduledEvent(const std::string& name) {
  std::string eventName = name.substr(0, 255);
  {
    // Counted before the thread exists, so that WaitForEventRuns cannot see 0 while a run is about
    // to begin.
    std::lock_guard<std::mutex> lock(eventRunLock_);
    ++liveEventRuns_;
  }
  // The name is captured by value because the thread outlives this call. Being detached, it can be
  // waited for only through liveEventRuns_.
  std::thread([this, eventName] {
    RunEvent(eventName);
    // Notified under the lock: once the waiter sees 0 this thread touches
    // nothing of the server again.
    std::lock_guard<std::mutex> lock(eventRunLock_);
    --liveEventRuns_;
    eventRunsEnded_.notify_all();
  }).detach();
}

void TDataServer::WaitForEventRuns() {
  std::unique_lock<std::mutex> lock(eventRunLock_);
  // Runs that start during the wait are counted too, so the wait may not end while the event timer
  // keeps starting new ones.
  eventRunsEnded_.wait(lock, [this] { return liveEventRuns_ == 0; });
}

void TDataServer::RunEvent(const std::string& name) {
  TConfiguration& config = Configuration();
  TConfigEvent event;
  if (!config.GetEvent(name, event)) return;
  const double now = clock_ != nullptr ? clock_() : OSGetLocalDateTime();
  // While the mark is set, CheckScheduledEvents passes the event over.
  config.SetEventRunning(name, true, PendingRunStamp(event.Schedule, now));
  const std::string prefix = "Scheduled event " + name;
  LogServerEvent(kLogInformation, kLogCategoryEvent, prefix + " started");
  try {
    // Stays false unless the hook sets it, so a hook that does nothing is logged as not completed
    // and CompleteEvent is not called.
    bool completed = false;
    GetEngine().CallServerScheduledEventHook(name, completed);
    if (completed) {
      config.CompleteEvent(name);
      LogServerEvent(kLogInformation, kLogCategoryEvent, prefix + " completed");
    } else {
      LogServerEvent(kLogWarning, kLogCategoryEvent, prefix + " did not complete");
    }
  } catch (const std::exception& e) {
    // No exception may escape: on the run's own thread it would end the process. Catching it here
    // also lets the running mark be cleared below, without which the event would not be started
    // again by the timer.
    LogServerEvent(kLogError, kLogCategoryEvent, prefix + " error [" + e.what() + "]");
  } catch (...) {
    LogServerEvent(kLogError, kLogCategoryEvent, prefix + " error []");
  }
  config.SetEventRunning(name, false, 0);
}

void TDataServer::Register() {
  // The returned pointer is of the engine's base class, which has the same name in the outer
  // namespace; the object made is the class of this namespace.
  RegisterServerFactory([](TDataEngine&, const TServerSettings& settings) {
    return std::unique_ptr<quarix::TDataServer>(std::make_unique<TDataServer>(settings));
  });
}

}  // namespace quarix::server
