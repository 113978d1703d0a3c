/*
 * Holds the state of one session of the engine: lock and progress settings, passwords, open
 * directories and application callbacks. A local session answers from its own lists; a remote one
 * owns a client object and turns requests into exchanges with a server. Methods that need the
 * client call RemoteSettings first, which raises when there is none. Parameters are stored here at
 * once and reach the server after login, first as a whole and then again on each change.
 * Directories are shared by reference count and owned by the session, and they must be gone before
 * the client and the passwords they may still use.
 */
#include "engine/core/data_session.h"

#include <algorithm>
#include <utility>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/crypto/data_password.h"
#include "engine/core/engine_error.h"
#include "engine/core/text/number_text.h"
#include "engine/core/os/os_system.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/remote/procedure_wire.h"
#include "engine/core/remote/remote_client.h"
#include "engine/core/silent_abort.h"
#include "engine/core/text/string_routines.h"
#include "platform/db/charset.h"

namespace quarix {
namespace {

// Trimmed, '\' read as '/', and ending in exactly one '/'. Blanks alone
// count as no path at all: they must not turn into the root folder.
std::string WithOneTrailingDelimiter(std::string_view path) {
  // A path of "C:\data\\" comes out as "C:/data/". A lone "/" is stripped to nothing by the loop
  // and gets its delimiter back below, so the root folder survives.
  std::string result = NormalizePathDelimiters(TrimBlanks(path));
  // This test must come before the delimiter is appended, because afterwards a blank path could no
  // longer be told from the root.
  if (result.empty()) return result;
  while (!result.empty() && result.back() == kPathDelimiter) result.pop_back();
  result += kPathDelimiter;
  return result;
}

// The name as the directory keeps it and as matching by name compares it.
std::string ComparableDatabaseName(std::string_view name) {
  // The cut comes before the trim, so leading blanks count against the maximum length, and a blank
  // that the cut leaves at the end is removed as well.
  return std::string(TrimBlanks(LeftChars(name, kMaxDatabaseNameLength)));
}

// Exchanges the owner and keeps the method. A hook that is not set stays untouched, so repointing
// cannot make an unset callback look usable.
template <typename THook>
void Repoint(THook& hook, void* data) noexcept {
  if (hook.IsSet()) hook.Owner = data;
}

}  // namespace

// The temporary folder is stored as the system reports it; only paths given to SetPrivateDir are
// brought to the one-delimiter form.
TDataSession::TDataSession(TDataEngine& engine) : engine_(&engine), privateDir_(OSGetTempPath()) {}

TDataSession::~TDataSession() {
  // Directories go first: their tables may still encipher buffers with the
  // session's passwords while they close.
  ClearDirectories();
  // A remote session logs out and closes its connection.
  remoteClient_.reset();
  activePasswords_.clear();
  removedPasswords_.clear();
  // The component goes last, so it outlives the closing of the directories and the logout above.
  component_.reset();
}

void TDataSession::SetSessionName(std::string_view name) { sessionName_ = ToShortString(name); }

// ---- Settings ----

void TDataSession::SetProgressSteps(std::uint16_t steps) {
  // As in the other setters below, the local value changes before the exchange. Before login
  // nothing is sent, and Login passes the stored values on later.
  progressSteps_ = steps;
  SendSessionParams();
}
void TDataSession::SetForceBufferFlush(bool on) {
  forceBufferFlush_ = on;
  SendSessionParams();
}
void TDataSession::SetStrictChangeDetection(bool on) {
  strictChangeDetection_ = on;
  SendSessionParams();
}
void TDataSession::SetLockRetryCount(std::uint8_t count) {
  lockRetryCount_ = count;
  SendSessionParams();
}
void TDataSession::SetLockWaitTime(std::uint16_t milliseconds) {
  lockWaitTime_ = milliseconds;
  SendSessionParams();
}
void TDataSession::SetLockProtocol(std::uint8_t protocol) {
  lockProtocol_ = protocol;
  SendSessionParams();
}

// The percentage between two progress reports, by whole-number division: 20 steps give 5, 30 steps
// give 3 and more than 100 give 0. Zero steps is caught first, since it would divide by zero, and
// gives 100.
std::uint16_t TDataSession::GetProgressStep() const noexcept {
  return progressSteps_ == 0 ? 100 : static_cast<std::uint16_t>(100 / progressSteps_);
}

void TDataSession::SetPrivateDir(std::string_view path) {
  // A blank path is stored as empty, which GetPrivateDir reads as the current folder.
  std::string value = WithOneTrailingDelimiter(path);
  if (value != privateDir_) privateDir_ = std::move(value);
}

std::string TDataSession::GetPrivateDir() const {
  if (!privateDir_.empty()) return privateDir_;
  // The current folder is asked for at each call and not stored, so the answer follows later
  // changes of that folder.
  return WithOneTrailingDelimiter(OSGetCurrentDir());
}

// Does nothing while a connection is up, so a caller must disconnect before changing the mode. It
// also keeps the rule that the client exists exactly when remote_ is true, which the password and
// directory methods rely on when they test remote_ and then use the client unchecked.
void TDataSession::SetRemote(bool remote) {
  if (remote == remote_ || RemoteConnected()) return;
  if (remote)
    remoteClient_ = std::make_unique<TRemoteClient>(*this);
  else
    remoteClient_.reset();
  // Set last: if creating the client throws, the session is still a consistent local one.
  remote_ = remote;
}

// Doubles as the check for a remote session. Callers that ignore the result use it to raise a
// clear error before they dereference the client.
TRemoteSettings& TDataSession::RemoteSettings() {
  if (!remoteClient_) RaiseError(QUARIX_REMOTECONNECT, {.Message = "not a remote session"});
  return remoteClient_->Settings();
}

void TDataSession::SetRemoteEncryption(bool on) {
  // Ignored without an error while connected. On a local session the condition holds as well, and
  // RemoteSettings then raises.
  if (!RemoteConnected()) RemoteSettings().Encryption = on;
}

void TDataSession::SetRemoteEncryptionPassword(std::string_view password) {
  if (!RemoteConnected()) RemoteSettings().EncryptionPassword = ToShortString(password);
}

bool TDataSession::RemoteConnected() const noexcept {
  return remoteClient_ && remoteClient_->Connected();
}

bool TDataSession::RemoteLoggedIn() const noexcept {
  return remoteClient_ && remoteClient_->LoggedIn();
}

void TDataSession::Connect() {
  // Called for its check alone; the settings it returns are not needed.
  RemoteSettings();
  remoteClient_->Connect();
}

void TDataSession::Login() {
  RemoteSettings();
  remoteClient_->Login();
  // Parameters set before the login were not sent, so the whole set goes to the server now.
  SendSessionParams();
}

void TDataSession::Logout() noexcept {
  if (remoteClient_) remoteClient_->Logout();
}

void TDataSession::Disconnect() noexcept {
  if (remoteClient_) remoteClient_->Disconnect();
}

void TDataSession::SetRemotePing(bool on) {
  RemoteSettings();
  remoteClient_->SetPing(on);
}

void TDataSession::SetRemotePingInterval(std::uint16_t seconds) {
  RemoteSettings();
  remoteClient_->SetPingInterval(seconds);
}

void TDataSession::StartPing() {
  if (remoteClient_) remoteClient_->StartPing();
}

void TDataSession::StopPing() noexcept {
  if (remoteClient_) remoteClient_->StopPing();
}

namespace {}  // namespace

void TDataSession::SendSessionParams() {
  // Makes the setters usable on local sessions and before login.
  if (!RemoteLoggedIn()) return;
  RemoteExchange(
      *remoteClient_, REQUEST_SESSIONPARAMS, true,
      [&] {
        // The order and the widths are the message format: three single bytes, a 16-bit wait time,
        // one byte and a 16-bit step count. Changing either here alone would make the receiver
        // misread the values that follow.
        remoteClient_->AddNumber<std::uint8_t>(forceBufferFlush_ ? 1 : 0);
        remoteClient_->AddNumber<std::uint8_t>(strictChangeDetection_ ? 1 : 0);
        remoteClient_->AddNumber<std::uint8_t>(lockRetryCount_);
        remoteClient_->AddNumber<std::uint16_t>(lockWaitTime_);
        remoteClient_->AddNumber<std::uint8_t>(lockProtocol_);
        remoteClient_->AddNumber<std::uint16_t>(progressSteps_);
      },
      [] {});
}

std::string TDataSession::GetServerName() {
  std::string name;
  // Raises on a local session before the client is dereferenced below. The other server queries
  // open with the same check.
  RemoteSettings();
  RemoteExchange(
      *remoteClient_, REQUEST_GETSERVERNAME, true, [] {},
      [&] { name = remoteClient_->ReadText(); });
  return name;
}

std::string TDataSession::GetServerDescription() {
  std::string text;
  RemoteSettings();
  RemoteExchange(
      *remoteClient_, REQUEST_GETSERVERDESC, true, [] {},
      [&] { text = remoteClient_->ReadText(); });
  return text;
}

double TDataSession::GetServerDateTime() {
  double value = 0;
  RemoteSettings();
  RemoteExchange(
      *remoteClient_, REQUEST_GETDATETIME, true, [] {},
      [&] { value = remoteClient_->ReadNumber<double>(); });
  return value;
}

double TDataSession::GetServerUTCDateTime() {
  double value = 0;
  RemoteSettings();
  RemoteExchange(
      *remoteClient_, REQUEST_GETUTCDATETIME, true, [] {},
      [&] { value = remoteClient_->ReadNumber<double>(); });
  return value;
}

std::vector<std::string> TDataSession::GetRemoteDatabaseNames() {
  std::vector<std::string> names;
  RemoteSettings();
  RemoteExchange(
      *remoteClient_, REQUEST_GETDBNAMES, true, [] {},
      [&] { names = remoteClient_->ReadNameList(); });
  return names;
}

std::vector<std::string> TDataSession::GetRemoteProcedureNames() {
  std::vector<std::string> names;
  RemoteSettings();
  RemoteExchange(
      *remoteClient_, REQUEST_GETPROCNAMES, true, [] {},
      [&] { names = remoteClient_->ReadNameList(); });
  return names;
}

std::uint32_t TDataSession::GetRemoteDatabaseRights(std::string_view databaseName) {
  std::uint32_t rights = 0;
  RemoteSettings();
  RemoteExchange(
      *remoteClient_, REQUEST_GETDBUSER, true,
      [&] {
        // The database name goes first, then the user from the client's settings, so the rights
        // are those of the configured user.
        remoteClient_->AddText(databaseName);
        remoteClient_->AddText(remoteClient_->Settings().User);
      },
      [&] { rights = remoteClient_->ReadNumber<std::uint32_t>(); });
  return rights;
}

void TDataSession::DeleteRemoteMemoryTables() {
  RemoteSettings();
  RemoteExchange(
      *remoteClient_, REQUEST_DELALLMEMTABLES, false, [&] { remoteClient_->AddText({}); }, [] {});
}

// ---- Passwords ----

TDataSession::TPasswordList::const_iterator TDataSession::FindActive(
    std::string_view text) const noexcept {
  // An exact comparison in which case matters. The text must already be shortened the way stored
  // passwords are, or a long one would not be found.
  return std::find_if(activePasswords_.begin(), activePasswords_.end(),
                      [text](const auto& p) { return p->Text() == text; });
}

void TDataSession::AddPassword(std::string_view text) {
  // On a remote session the password goes to the server and the local lists stay as they are, so
  // HasPassword does not find it here afterwards.
  if (remote_) {
    RemoteExchange(
        *remoteClient_, REQUEST_ADDPASSWORD, true,
        [&] { remoteClient_->AddText(ToShortString(text)); }, [] {});
    return;
  }
  const std::string key = ToShortString(text);
  // An empty password or one already active is ignored, so the active list holds no duplicates.
  if (key.empty() || FindActive(key) != activePasswords_.end()) return;
  // Room first, so that a failure leaves both lists as they were.
  activePasswords_.reserve(activePasswords_.size() + 1);
  // A password removed earlier is brought back as the same object and not built again. Its address
  // stays the same, and the two lists do not both come to hold that text.
  const auto removed = std::find_if(removedPasswords_.begin(), removedPasswords_.end(),
                                    [&key](const auto& p) { return p->Text() == key; });
  if (removed != removedPasswords_.end()) {
    activePasswords_.push_back(std::move(*removed));
    // The move has left a null pointer in this slot. It must go at once, because the next search
    // through the removed list would dereference it.
    removedPasswords_.erase(removed);
    return;
  }
  auto password = std::make_unique<TDataPassword>(*this);
  // The text is set before the object joins the list, so a failure here leaves no half-made entry
  // behind.
  password->SetPassword(key);
  activePasswords_.push_back(std::move(password));
}

// Moves the password to the removed list instead of destroying it. It is no longer found, but
// pointers handed out by FindPassword stay valid, until the session ends, for tables that still
// encipher with it.
void TDataSession::RemovePassword(std::string_view text) {
  if (remote_) {
    RemoteExchange(
        *remoteClient_, REQUEST_DELPASSWORD, true,
        [&] { remoteClient_->AddText(ToShortString(text)); }, [] {});
    return;
  }
  const std::string key = ToShortString(text);
  const auto it = FindActive(key);
  if (it == activePasswords_.end()) return;
  // Room is made before anything moves, so a failed allocation leaves the password active. The
  // iterator belongs to the other list and stays valid.
  removedPasswords_.reserve(removedPasswords_.size() + 1);
  // Goes through the index because the iterator is a const one, and a unique pointer cannot be
  // moved out through it.
  removedPasswords_.push_back(std::move(activePasswords_[it - activePasswords_.begin()]));
  activePasswords_.erase(it);
}

void TDataSession::RemoveAllPasswords() {
  if (remote_) {
    RemoteExchange(
        *remoteClient_, REQUEST_DELALLPASSWORDS, true, [] {}, [] {});
    return;
  }
  // One reservation for all of them: the loop then needs no allocation and cannot stop with the
  // passwords half moved. They arrive in reverse, so A, B, C are appended as C, B, A.
  removedPasswords_.reserve(removedPasswords_.size() + activePasswords_.size());
  while (!activePasswords_.empty()) {
    removedPasswords_.push_back(std::move(activePasswords_.back()));
    activePasswords_.pop_back();
  }
}

bool TDataSession::HasPassword(std::string_view text) const noexcept {
  return FindPassword(text) != nullptr;
}

TDataPassword* TDataSession::FindPassword(std::string_view text) const noexcept {
  // Cuts the view in place instead of building a string, which keeps this noexcept method free of
  // allocations. The returned object still belongs to the session.
  const std::string_view key = text.substr(0, std::min(text.size(), kShortStringMax));
  const auto it = FindActive(key);
  return it == activePasswords_.end() ? nullptr : it->get();
}

TDataPassword* TDataSession::FindPasswordByDigest(const TMD5Digest& encrypted) const {
  for (const auto& password : activePasswords_)
    if (password->MatchesDigest(encrypted)) return password.get();
  return nullptr;
}

// False means that no hook is set or that the hook declined, so the caller cannot tell the two
// apart.
bool TDataSession::AskPassword() {
  if (!passwordHook_.IsSet()) return false;
  return passwordHook_.Method(passwordHook_.Owner);
}

// ---- Directories ----

TDataDirectory* TDataSession::OpenDataDirectory(std::string_view databaseName,
                                                std::string_view directoryPath, bool matchName,
                                                bool noRequest, bool keepTablesOpen) {
  // A remote session finds its directories by name alone; the path and matchName play no part
  // there.
  if (remote_) return OpenRemoteDirectory(databaseName, noRequest, keepTablesOpen);
  const bool memory = IsMemoryDatabaseName(databaseName);
  std::string path = WithOneTrailingDelimiter(directoryPath);
  // An empty path means the current folder for a disk database, while the in-memory database keeps
  // its path empty. It is filled in before the search, so opening with no path finds a directory
  // already open on the current folder.
  if (path.empty() && !memory) path = WithOneTrailingDelimiter(OSGetCurrentDir());
  const std::string name = ComparableDatabaseName(databaseName);

  for (const auto& directory : directories_) {
    // The in-memory database never shares a directory object with a folder
    // on disk, or tables meant for the disk would live in memory and vanish.
    if (directory->IsMemory() != memory) continue;
    // Paths are compared without regard to case. With matchName two names for one folder get
    // separate objects; without it the first object on that folder is shared, whatever its name.
    if (!SameTextFold(directory->DirectoryPath(), path)) continue;
    if (matchName && !SameTextFold(ComparableDatabaseName(directory->DatabaseName()), name))
      continue;
    // The existing object is returned as it is: keepTablesOpen has an effect only for the call
    // that creates the directory.
    directory->IncRef();
    return directory.get();
  }

  auto directory = std::make_unique<TDataDirectory>(*this, path, databaseName);
  directories_.push_back(std::move(directory));
  TDataDirectory* opened = directories_.back().get();
  opened->IncRef();
  opened->SetKeepTablesOpen(keepTablesOpen);
  return opened;
}

// Gives back one reference. After two opens the first close only lowers the count from 2 to 1, and
// the second destroys the directory and its pointer. A pointer that is not in the list is compared
// but never dereferenced, so closing twice is harmless as long as the address has not been reused.
void TDataSession::CloseDataDirectory(TDataDirectory* directory, bool noRequest) {
  const auto it = std::find_if(directories_.begin(), directories_.end(),
                               [directory](const auto& d) { return d.get() == directory; });
  if (it == directories_.end() || directory->RefCount() <= 0) return;
  directory->DecRef();
  if (directory->RefCount() > 0) return;
  if (remote_ && !noRequest) {
    // The directory goes whether or not the server can be told.
    try {
      // Must run before the object is destroyed, since the request carries the handle stored in
      // it.
      RemoteExchange(
          *remoteClient_, REQUEST_CLOSEDATADIR, true,
          [&] { remoteClient_->AddNumber<std::uint32_t>(directory->RemoteHandle()); }, [] {});
    } catch (const std::exception&) {
    }
  }
  // The directory leaves the list first and is destroyed when this method returns. Whatever its
  // destructor does through the session then finds a list without a half-destroyed entry.
  std::unique_ptr<TDataDirectory> closing = std::move(*it);
  directories_.erase(it);
}

TDataDirectory* TDataSession::OpenRemoteDirectory(std::string_view databaseName, bool noRequest,
                                                  bool keepTablesOpen) {
  const std::string name = ComparableDatabaseName(databaseName);
  auto find = [&]() -> TDataDirectory* {
    for (const auto& directory : directories_)
      if (SameTextFold(ComparableDatabaseName(directory->DatabaseName()), name))
        return directory.get();
    return nullptr;
  };
  // These values stand when noRequest is set: a new directory then starts with handle 0 and is not
  // read-only.
  std::uint32_t handle = 0;
  bool readOnly = false;
  if (!noRequest) {
    RemoteExchange(
        *remoteClient_, REQUEST_OPENDATADIR, true,
        [&] {
          remoteClient_->AddText(name);
          remoteClient_->AddNumber<std::uint8_t>(keepTablesOpen ? 1 : 0);
        },
        [&] {
          handle = remoteClient_->ReadNumber<std::uint32_t>();
          readOnly = remoteClient_->ReadNumber<std::uint8_t>() != 0;
        });
  }
  // The search comes after the exchange, so a failed request leaves neither a new directory nor an
  // extra reference.
  TDataDirectory* opened = find();
  if (opened == nullptr) {
    // A remote directory has no local path, and the shortened name is its only key.
    directories_.push_back(std::make_unique<TDataDirectory>(*this, std::string_view{}, name));
    opened = directories_.back().get();
    opened->SetRemoteHandle(handle, readOnly);
    opened->SetKeepTablesOpen(keepTablesOpen);
  }
  opened->IncRef();
  return opened;
}

// Destroys the directories whatever their reference counts are, so pointers from OpenDataDirectory
// are invalid afterwards.
void TDataSession::ClearDirectories() noexcept {
  // Statements go before any directory: a statement's result cursors and
  // source tables may live in directories other than its own, which would
  // otherwise free them under it.
  for (;;) {
    // The search starts again from the front after each FreeStatements, so no iterator is held
    // across a call that frees objects. The loop ends only when no directory reports a statement,
    // which relies on FreeStatements bringing the count to zero.
    TDataDirectory* holding = nullptr;
    for (const auto& directory : directories_) {
      if (directory->StatementCount() != 0) {
        holding = directory.get();
        break;
      }
    }
    if (holding == nullptr) break;
    holding->FreeStatements();
  }
  while (!directories_.empty()) {
    // As in CloseDataDirectory, the entry leaves the list before it is destroyed. The newest
    // directory goes first.
    std::unique_ptr<TDataDirectory> closing = std::move(directories_.back());
    directories_.pop_back();
  }
}

// ---- Hooks ----

bool TDataSession::CallLoginHook(std::string& userName, std::string& password) {
  if (!loginHook_.IsSet()) return false;
  const bool answer =
      loginHook_.Method(loginHook_.Owner, userName, kHookTextCapacity, kHookTextCapacity, password);
  // The hook is told the capacity but could store more, so both texts are cut afterwards.
  if (userName.size() > kHookTextCapacity) userName.resize(kHookTextCapacity);
  if (password.size() > kHookTextCapacity) password.resize(kHookTextCapacity);
  return answer;
}

bool TDataSession::ContinueAfterTimeout() {
  if (!timeoutHook_.IsSet()) return false;
  // Starts as false, so a hook that leaves it alone ends the wait through SilentAbort. A plain
  // false from this method means only that no hook is set, and the caller decides then.
  bool keepWaiting = false;
  timeoutHook_.Method(timeoutHook_.Owner, keepWaiting);
  if (!keepWaiting) SilentAbort();
  return true;
}

void TDataSession::ConfirmReconnect(bool& stopReconnecting) {
  if (stopReconnecting) SilentAbort();
  // Without a hook reconnecting goes on, the opposite of the default in ContinueAfterTimeout. A
  // hook has to clear this to give up.
  bool continueConnecting = true;
  if (reconnectHook_.IsSet())
    reconnectHook_.Method(reconnectHook_.Owner, continueConnecting, stopReconnecting);
  if (!continueConnecting) SilentAbort();
  stopReconnecting = false;
}

void TDataSession::CallSendProgressHook(std::int64_t bytesSent, std::uint16_t percent) {
  if (sendProgressHook_.IsSet())
    sendProgressHook_.Method(sendProgressHook_.Owner, bytesSent, percent);
}

void TDataSession::CallReceiveProgressHook(std::int64_t bytesReceived, std::uint16_t percent) {
  if (receiveProgressHook_.IsSet())
    receiveProgressHook_.Method(receiveProgressHook_.Owner, bytesReceived, percent);
}

void TDataSession::CallTraceHook(const TRemoteTraceRecord& record) noexcept {
  if (!traceHook_.IsSet()) return;
  // The method is noexcept, so an exception leaving the hook would end the process. A failing
  // trace must not disturb the exchange it reports on; the progress hooks above do let exceptions
  // through.
  try {
    traceHook_.Method(traceHook_.Owner, record);
  } catch (...) {
  }
}

void TDataSession::CallProcedureProgressHook(std::string_view procedureName, std::uint16_t percent,
                                             bool& continueRunning) {
  // Without a hook continueRunning keeps the value the caller gave it.
  if (procedureProgressHook_.IsSet())
    procedureProgressHook_.Method(procedureProgressHook_.Owner, procedureName, percent,
                                  continueRunning);
}

// ---- Database server ----

void TDataSession::ResolveDatabaseDirectory(std::string_view databaseName, std::string& directory,
                                            std::size_t capacity) {
  // Without a hook the directory text stays as the caller filled it, so a default can be put there
  // beforehand.
  if (!resolveDatabaseHook_.IsSet()) return;
  resolveDatabaseHook_.Method(resolveDatabaseHook_.Owner, databaseName, directory, capacity);
  if (directory.size() > capacity) directory.resize(capacity);
}

void TDataSession::GetDatabaseRights(std::string_view databaseName, std::uint32_t& rights) {
  if (databaseRightsHook_.IsSet())
    databaseRightsHook_.Method(databaseRightsHook_.Owner, databaseName, rights);
}

void TDataSession::CheckRights(TDataDirectory* directory, std::uint8_t right) {
  // There is no result to return, so a hook can refuse only by throwing. Without a hook the call
  // passes.
  if (checkRightsHook_.IsSet()) checkRightsHook_.Method(checkRightsHook_.Owner, directory, right);
}

// False while application code runs inside a server, for example during a server procedure,
// although the engine type is unchanged.
bool TDataSession::IsServerSession() const noexcept {
  return engine_->IsServer() && !applicationContext_;
}

void TDataSession::SetApplicationContext(bool on) noexcept {
  // Contexts do not nest. A second switch to on must not save again, or a password hook installed
  // by the application would overwrite the session's own in the saved copy.
  if (on == applicationContext_) return;
  if (on) {
    // The hook is copied and also stays active, so application code inherits it until it sets
    // another. Switching off discards that other one.
    savedPasswordHook_ = passwordHook_;
  } else {
    passwordHook_ = savedPasswordHook_;
    savedPasswordHook_.Clear();
  }
  applicationContext_ = on;
}

void TDataSession::SetCallbackTarget(void* owner) noexcept {
  void* const data = owner;
  Repoint(loginHook_, data);
  Repoint(timeoutHook_, data);
  Repoint(sendProgressHook_, data);
  Repoint(receiveProgressHook_, data);
  Repoint(traceHook_, data);
  Repoint(reconnectHook_, data);
  // In application context passwordHook_ may belong to the application, and its owner must not
  // change. The session's own hook waits in the saved copy and would come back with an outdated
  // owner if that were not repointed.
  Repoint(applicationContext_ ? savedPasswordHook_ : passwordHook_, data);
  Repoint(procedureProgressHook_, data);
  Repoint(resolveDatabaseHook_, data);
  Repoint(databaseRightsHook_, data);
  Repoint(checkRightsHook_, data);
  for (const auto& directory : directories_) directory->SetCallbackThread(owner);
}

void TDataSession::CallProcedure(std::string_view procedureName, TProcedureParams& params) {
  // A local call goes to the engine, which runs the procedure hook only on a server engine.
  if (remoteClient_) return CallRemoteProcedure(procedureName, params);
  engine_->CallServerProcedureHook(this, procedureName, params);
}

void TDataSession::CallRemoteProcedure(std::string_view procedureName, TProcedureParams& params) {
  // Cleared before sending, so a failed call does not leave the results of an earlier one in
  // place.
  params.OutCount = 0;
  params.OutData.clear();
  TRemoteClient& client = *remoteClient_;
  // A procedure may change anything: once it has left, a lost link is not
  // a reason to run it again.
  RemoteExchange(
      client, REQUEST_PROCEDURE, false,
      [&] {
        // The name goes first and the parameters follow. A null input pointer is sent as zero
        // bytes even if InSize says otherwise, so no span is built over null memory.
        client.AddText(procedureName);
        WriteProcedureParams(
            params.InCount,
            std::span<const std::uint8_t>(params.InData, params.InData ? params.InSize : 0),
            [&](const void* bytes, std::uint32_t length) { client.AddArgument(bytes, length); });
      },
      [&] {
        params.OutCount = ReadProcedureParams(
            [&] {
              // The buffer is sized from the length of the waiting argument before that argument
              // is read, so the read fills it exactly. An argument of length 0 gives an empty
              // value.
              std::vector<std::uint8_t> value(client.PeekArgumentLength());
              client.ReadArgument(value.data(), static_cast<std::uint32_t>(value.size()));
              return value;
            },
            params.OutData);
      });
}

void TDataSession::SetOwnedComponent(std::unique_ptr<TOwnedComponent> component) noexcept {
  // Takes ownership and destroys the component held before; passing null just releases it.
  component_ = std::move(component);
}

}  // namespace quarix
