/*
 * Connects a session component to an engine session. Settings are kept in the component, copied
 * into the engine session when it opens, and for many of them passed on again when they change
 * while it is active. The engine calls back through plain functions that receive the component as
 * their data pointer and hand the question to its events or to a dialog. The session also lists
 * its databases, opens them by name with reference counts, and closes them before it lets go of
 * the engine session. Component text is UTF-8 and engine text is code page 1252, so strings are
 * converted at the border.
 */
#include "engine/components/quarix_session.h"

#include <algorithm>
#include <atomic>

#include "engine/components/quarix_database.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_params.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/remote/remote_client.h"
#include "platform/db/charset.h"
#include "platform/db/connection.h"
#include "platform/db/db_errors.h"
#include "platform/db/string_list.h"

namespace quarix {

namespace {

constexpr const char* kSessionActive = "Cannot perform this operation on an active session";
constexpr const char* kSessionInactive = "Cannot perform this operation on an inactive session";
constexpr std::size_t kMaxEngineText = 255;

// Numbers the session components of the process from 1; atomic because components may be
// constructed on several threads.
std::atomic<std::uint64_t> gSessionInstances{0};

// Cuts after the conversion, when each character is one byte, so no character is split: 300
// characters become the first 255.
std::string EngineText(const std::string& utf8) {
  return Utf8ToCp1252(utf8).substr(0, kMaxEngineText);
}

// The cast is valid only because the hooks are registered with a TQuarixSession pointer as their
// data.
bool SessionPasswordHook(void* data) { return static_cast<TQuarixSession*>(data)->AskPassword(); }

// The remote hooks hand the engine's questions to the session's events;
// without a login event the program's remote-login dialog asks.
bool SessionLoginHook(void* data, std::string& userName, std::size_t, std::size_t,
                      std::string& password) {
  auto* session = static_cast<TQuarixSession*>(data);
  std::string user = Cp1252ToUtf8(userName);
  std::string secret = Cp1252ToUtf8(password);
  bool goOn = true;
  if (session->OnRemoteLogin)
    session->OnRemoteLogin(session, user, secret, goOn);
  else
    goOn = db::RemoteLoginDialog(user, secret);
  // Both texts go back to the engine even when the login is refused; the result alone says whether
  // to go on.
  userName = EngineText(user);
  password = EngineText(secret);
  return goOn;
}

void SessionTimeoutHook(void* data, bool& keepWaiting) {
  auto* session = static_cast<TQuarixSession*>(data);
  // Without a handler the flag keeps the value the engine passed in.
  if (session->OnRemoteTimeout) session->OnRemoteTimeout(session, keepWaiting);
}

void SessionSendProgressHook(void* data, std::int64_t bytes, std::uint16_t percent) {
  auto* session = static_cast<TQuarixSession*>(data);
  if (session->OnRemoteSendProgress) session->OnRemoteSendProgress(session, bytes, percent);
}

void SessionReceiveProgressHook(void* data, std::int64_t bytes, std::uint16_t percent) {
  auto* session = static_cast<TQuarixSession*>(data);
  if (session->OnRemoteReceiveProgress) session->OnRemoteReceiveProgress(session, bytes, percent);
}

void SessionReconnectHook(void* data, bool& continueConnecting, bool& stopAsking) {
  auto* session = static_cast<TQuarixSession*>(data);
  if (session->OnRemoteReconnect)
    session->OnRemoteReconnect(session, continueConnecting, stopAsking);
}

void SessionProcedureProgressHook(void* data, std::string_view status, std::uint16_t percent,
                                  bool& continueRunning) {
  auto* session = static_cast<TQuarixSession*>(data);
  // The event asks whether to abort while the engine asks whether to continue, so the flag is
  // inverted both ways. If the engine passes true, the handler sees false, and setting it to true
  // stops the procedure.
  bool abort = !continueRunning;
  if (session->OnRemoteProcedureProgress)
    session->OnRemoteProcedureProgress(session, Cp1252ToUtf8(std::string(status)), percent, abort);
  continueRunning = !abort;
}

// For work that needs an engine component. Teardown code calls Instance itself and checks for null
// instead, so that it can cope with the engine being gone.
TQuarixEngine* EngineComponent() {
  TQuarixEngine* engine = TQuarixEngine::Instance();
  return engine != nullptr ? engine : GetEngineComponent();
}

}  // namespace

TQuarixSession::TQuarixSession(db::TComponent* owner)
    : db::TComponent(owner),
      instanceNumber_(++gSessionInstances),
      procedureParams_(std::make_unique<TQuarixParams>(this)) {
  if (owner != nullptr) {
    // An owner that holds an auto-named session accepts no further session. The check comes before
    // AddSession, so a rejected component is never registered.
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TQuarixSession*>(owner->Components(i));
      if (other != nullptr && other != this && other->AutoSessionName())
        db::DatabaseError("This auto-session already exists");
    }
  }
  EngineComponent()->AddSession(this);
}

// The session closes while it is still registered with the engine component. The remaining
// databases then drop their link to it, since they can outlive it, and it is unregistered last.
TQuarixSession::~TQuarixSession() {
  BeginDestroy();
  try {
    SetActive(false);
  } catch (...) {
    // The engine session goes with the engine in any case.
  }
  // A negative number means none was allocated.
  if (autoSessionNumber_ >= 0) {
    if (TQuarixEngine* engine = TQuarixEngine::Instance())
      engine->ReleaseSessionNumber(autoSessionNumber_);
  }
  for (TQuarixDatabase* database : databases_) database->ForgetSession();
  databases_.clear();
  if (TQuarixEngine* engine = TQuarixEngine::Instance()) engine->RemoveSession(this);
}

// The default session is the one the engine component finds under the empty name.
bool TQuarixSession::IsDefaultSession() const {
  TQuarixEngine* engine = TQuarixEngine::Instance();
  return engine != nullptr && engine->FindSession("") == this;
}

std::string TQuarixSession::EngineVersion() const { return kQuarixEngineVersion; }

void TQuarixSession::CheckActive() const {
  if (!Active()) db::DatabaseError(kSessionInactive);
}

void TQuarixSession::CheckInactive() const {
  if (Active()) db::DatabaseError(kSessionActive);
}

// ---- Opening and closing ----

void TQuarixSession::SetActive(bool value) {
  // While properties are still being loaded the request is only noted; Loaded carries it out once
  // they are all set.
  if (HasState(db::csLoading)) {
    streamedActive_ = value;
    return;
  }
  if (value == Active()) return;
  if (value)
    OpenSession();
  else
    CloseSession();
}

// Opens in a fixed order: engine, startup event, default session, then the new engine session with
// its settings. A remote session is refused when the engine runs as a server.
void TQuarixSession::OpenSession() {
  TQuarixEngine* engine = EngineComponent();
  if (engine->EngineType() == TEngineType::etServer && sessionType_ == stRemote)
    db::DatabaseError("Cannot activate a remote session with the server engine");
  engine->SetActive(true);
  // Runs before the name check and before the settings are copied, so settings changed by the
  // handler reach the new engine session.
  if (OnStartup) OnStartup(this);
  if (sessionName_.empty()) db::DatabaseError("Session name is missing");
  // Another session opens the default one first. The default session skips this step, or it would
  // activate itself while still opening.
  if (!IsDefaultSession()) {
    if (TQuarixSession* fallback = engine->FindSession("")) fallback->SetActive(true);
  }
  engineSession_ = engine->Engine().CreateSession();
  try {
    TDataSession& s = *engineSession_;
    // The instance number keeps engine names apart: a session named Main that was constructed
    // third becomes Main_3.
    s.SetSessionName(EngineText(sessionName_ + "_" + std::to_string(instanceNumber_)));
    s.SetPrivateDir(EngineText(privateDir_));
    s.SetStrictChangeDetection(strictChangeDetection_);
    s.SetForceBufferFlush(forceBufferFlush_);
    s.SetLockRetryCount(lockRetryCount_);
    s.SetLockWaitTime(lockWaitTime_);
    s.SetLockProtocol(lockProtocol_ == lpOptimistic ? kOptimisticLocking : kPessimisticLocking);
    s.SetProgressSteps(progressSteps_);
    s.SetPasswordHook(this, &SessionPasswordHook);
    // An application's own session, also on a server engine.
    s.SetApplicationContext(true);
    s.SetRemote(sessionType_ == stRemote);
    // Connecting comes last, when the common settings and the password hook are in place.
    if (sessionType_ == stRemote) ConnectRemote();
  } catch (...) {
    // Frees the half-prepared engine session, so a failed open leaves nothing behind. The shutdown
    // event fires on this path too.
    CloseSession();
    throw;
  }
}

void TQuarixSession::ConnectRemote() {
  TDataSession& s = *engineSession_;
  s.SetRemoteEncryption(remoteEncryption_);
  s.SetRemoteEncryptionPassword(EngineText(remoteEncryptionPassword_));
  TRemoteSettings& r = s.RemoteSettings();
  r.Host = EngineText(remoteHost_);
  // An empty address leaves the engine's own value in place.
  if (!remoteAddress_.empty()) r.Address = EngineText(remoteAddress_);
  r.Port = static_cast<std::uint32_t>(remotePort_);
  r.Service = EngineText(remoteService_);
  r.User = EngineText(remoteUser_);
  r.Password = EngineText(remotePassword_);
  r.Timeout = remoteTimeout_;
  r.Compression = remoteCompression_;
  r.Trace = remoteTrace_;
  r.Ping = remotePing_;
  r.PingInterval = remotePingInterval_;
  // The hooks are set before Connect and Login, because either step may need to ask the user or
  // report progress.
  s.SetLoginHook(this, &SessionLoginHook);
  s.SetTimeoutHook(this, &SessionTimeoutHook);
  s.SetSendProgressHook(this, &SessionSendProgressHook);
  s.SetReceiveProgressHook(this, &SessionReceiveProgressHook);
  s.SetReconnectHook(this, &SessionReconnectHook);
  s.SetProcedureProgressHook(this, &SessionProcedureProgressHook);
  s.Connect();
  // The login sends the session's settings once it succeeds.
  s.Login();
}

void TQuarixSession::CloseSession() {
  // Closing or deleting a database can change the list, so the loop walks a copy, from the last
  // added to the first.
  const std::vector<TQuarixDatabase*> list = databases_;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // A database that left the list while another one closed may already be deleted, so it is
    // skipped without being touched.
    if (std::find(databases_.begin(), databases_.end(), *it) == databases_.end()) continue;
    // Temporary databases are deleted rather than closed, unless their destructor is already
    // running, where a second delete would free them twice.
    if ((*it)->Temporary() && !(*it)->HasState(db::csDestroying))
      delete *it;
    else
      (*it)->Close();
  }
  // An attached engine session belongs to whoever supplied it, so only the link is dropped. One
  // created here is freed through the engine, if that still exists.
  if (attached_) {
    attached_ = false;
  } else if (engineSession_ != nullptr) {
    if (TQuarixEngine* engine = TQuarixEngine::Instance())
      engine->Engine().FreeSession(engineSession_);
  }
  engineSession_ = nullptr;
  if (OnShutdown) OnShutdown(this);
}

void TQuarixSession::Loaded() {
  db::TComponent::Loaded();
  // The name is made before activation because OpenSession refuses an empty one.
  if (autoSessionName_) MakeAutoSessionName();
  if (streamedActive_) {
    streamedActive_ = false;
    SetActive(true);
  }
}

void TQuarixSession::Notification(db::TComponent* component, db::TOperation operation) {
  db::TComponent::Notification(component, operation);
  // An auto-named session takes over each database that is later added to the same owner;
  // databases of other owners are left alone.
  if (operation != db::opInsert || !autoSessionName_ || component == nullptr) return;
  if (auto* database = dynamic_cast<TQuarixDatabase*>(component);
      database != nullptr && database->Owner() == Owner())
    database->LinkTo(this);
}

// ---- Properties ----

void TQuarixSession::SetAutoSessionName(bool value) {
  if (value == autoSessionName_) return;
  if (value) {
    CheckInactive();
    if (Owner() != nullptr) {
      // Automatic naming needs the owner to hold no other session, auto-named or not.
      for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TQuarixSession*>(Owner()->Components(i));
        if (other != nullptr && other != this)
          db::DatabaseError("The active auto-session can be the only active session");
      }
    }
    autoSessionNumber_ = EngineComponent()->AllocSessionNumber();
    autoSessionName_ = true;
    MakeAutoSessionName();
  } else {
    // Only the number is given back; the generated name stays until another is set.
    EngineComponent()->ReleaseSessionNumber(autoSessionNumber_);
    autoSessionNumber_ = -1;
    autoSessionName_ = false;
  }
}

void TQuarixSession::MakeAutoSessionName() {
  // The flag lets SetSessionName accept a change it otherwise refuses on an auto-named session, so
  // it has to be reset on the error path as well.
  settingAutoName_ = true;
  try {
    // Numbers start at zero and names at one: component Main with number 0 gives Main_1.
    SetSessionName(Name() + "_" + std::to_string(autoSessionNumber_ + 1));
  } catch (...) {
    settingAutoName_ = false;
    throw;
  }
  settingAutoName_ = false;
  SpreadSessionName();
}

// Gives the new name to the owner's databases. Those whose name already matches under the folded
// comparison are not touched.
void TQuarixSession::SpreadSessionName() {
  if (Owner() == nullptr) return;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* database = dynamic_cast<TQuarixDatabase*>(Owner()->Components(i));
    if (database != nullptr &&
        !SameTextFold(Utf8ToCp1252(database->SessionName()), Utf8ToCp1252(sessionName_)))
      database->SetSessionName(sessionName_);
  }
}

void TQuarixSession::SetName(const std::string& name) {
  db::TComponent::SetName(name);
  if (autoSessionName_) MakeAutoSessionName();
}

void TQuarixSession::SetSessionName(const std::string& value) {
  // Setting the same name again is accepted in any state, as the checks come after this test.
  if (value == sessionName_) return;
  if (autoSessionName_ && !settingAutoName_)
    db::DatabaseError("Cannot perform this operation on the active auto-session");
  CheckInactive();
  // The empty name skips the search for duplicates; otherwise a second session could not be left
  // unnamed.
  if (!value.empty()) {
    TQuarixSession* other = EngineComponent()->FindSession(value);
    if (other != nullptr && other != this)
      db::DatabaseErrorFmt("Session name '%s' already exists", {value});
  }
  sessionName_ = value;
}

// Like the setters below that test for an active session, this keeps the value for the next
// opening and also passes it to the engine session in use.
void TQuarixSession::SetForceBufferFlush(bool value) {
  forceBufferFlush_ = value;
  if (Active()) engineSession_->SetForceBufferFlush(value);
}

void TQuarixSession::SetLockRetryCount(std::uint8_t value) {
  lockRetryCount_ = value;
  if (Active()) engineSession_->SetLockRetryCount(value);
}

void TQuarixSession::SetLockWaitTime(std::uint16_t value) {
  lockWaitTime_ = value;
  if (Active()) engineSession_->SetLockWaitTime(value);
}

void TQuarixSession::SetLockProtocol(TLockProtocol value) {
  lockProtocol_ = value;
  if (Active())
    engineSession_->SetLockProtocol(value == lpOptimistic ? kOptimisticLocking
                                                          : kPessimisticLocking);
}

void TQuarixSession::SetPrivateDir(const std::string& value) {
  privateDir_ = value;
  if (Active()) engineSession_->SetPrivateDir(EngineText(value));
}

void TQuarixSession::SetProgressSteps(std::uint16_t value) {
  // Values above 100 are ignored without an error and the previous setting stays.
  if (value > 100) return;
  progressSteps_ = value;
  if (Active()) engineSession_->SetProgressSteps(value);
}

void TQuarixSession::SetStrictChangeDetection(bool value) {
  strictChangeDetection_ = value;
  if (Active()) engineSession_->SetStrictChangeDetection(value);
}

// Generates the setters of the connection settings. An unchanged value returns before the check,
// so repeating a setting never fails. A changed one is only stored here; opening the session reads
// it.
#define QUARIX_REMOTE_SETTING(Setter, Type, member) \
  void TQuarixSession::Setter(Type value) {         \
    if (value == member) return;                    \
    CheckRemoteChange();                            \
    member = value;                                 \
  }
QUARIX_REMOTE_SETTING(SetSessionType, TSessionType, sessionType_)
QUARIX_REMOTE_SETTING(SetRemoteEncryption, bool, remoteEncryption_)
QUARIX_REMOTE_SETTING(SetRemoteEncryptionPassword, const std::string&, remoteEncryptionPassword_)
QUARIX_REMOTE_SETTING(SetRemoteHost, const std::string&, remoteHost_)
QUARIX_REMOTE_SETTING(SetRemoteAddress, const std::string&, remoteAddress_)
QUARIX_REMOTE_SETTING(SetRemotePort, std::int32_t, remotePort_)
QUARIX_REMOTE_SETTING(SetRemoteService, const std::string&, remoteService_)
QUARIX_REMOTE_SETTING(SetRemoteUser, const std::string&, remoteUser_)
QUARIX_REMOTE_SETTING(SetRemotePassword, const std::string&, remotePassword_)
#undef QUARIX_REMOTE_SETTING

void TQuarixSession::SetRemoteTimeout(std::uint16_t value) {
  // Raises small values to 60: 10 becomes 60, while 90 stays. The engine session receives the
  // timeout when it next connects.
  remoteTimeout_ = std::max<std::uint16_t>(value, 60);
}

void TQuarixSession::SetRemotePingInterval(std::uint16_t value) {
  // The lower limit is 30, so 5 becomes 30. The limited value, not the argument, is passed to a
  // remote engine session.
  remotePingInterval_ = std::max<std::uint16_t>(value, 30);
  if (engineSession_ && engineSession_->Remote())
    engineSession_->SetRemotePingInterval(remotePingInterval_);
}

void TQuarixSession::SetRemotePing(bool value) {
  remotePing_ = value;
  if (engineSession_ && engineSession_->Remote()) engineSession_->SetRemotePing(value);
}

// ---- Passwords ----

void TQuarixSession::AddPassword(const std::string& password) {
  // Passwords go straight to the engine session and the component keeps no copy, so an active
  // session is required.
  CheckActive();
  engineSession_->AddPassword(EngineText(password));
}

void TQuarixSession::RemovePassword(const std::string& password) {
  CheckActive();
  engineSession_->RemovePassword(EngineText(password));
}

void TQuarixSession::RemoveAllPasswords() {
  CheckActive();
  engineSession_->RemoveAllPasswords();
}

bool TQuarixSession::AskPassword() {
  if (OnPassword) {
    // The answer starts as false, so a handler must set it to true for the engine to go on.
    bool continueAsking = false;
    OnPassword(this, continueAsking);
    return continueAsking;
  }
  // With a server engine no dialog is shown and the request is declined.
  if (EngineComponent()->EngineType() == TEngineType::etServer) return false;
  return db::PasswordDialog(*this);
}

// ---- Databases ----

void TQuarixSession::AddDatabase(TQuarixDatabase* database) {
  // A database is listed once however often it is added.
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
    databases_.push_back(database);
}

void TQuarixSession::RemoveDatabase(TQuarixDatabase* database) {
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

TQuarixDatabase* TQuarixSession::FindDatabase(const std::string& name) const {
  // The name is normalized and converted to the engine's code page before comparing. The first
  // match wins, and null means the session has no such database.
  const std::string key = Utf8ToCp1252(NormalizeComponentPath(name));
  for (TQuarixDatabase* database : databases_)
    if (SameTextFold(Utf8ToCp1252(database->DatabaseName()), key)) return database;
  return nullptr;
}

// Returns an open database with one more reference, which the caller gives back through
// CloseDatabase. A database already listed is reused; otherwise a temporary one is created, owned
// by this session.
TQuarixDatabase* TQuarixSession::OpenDatabase(const std::string& name) {
  SetActive(true);
  TQuarixDatabase* database = FindDatabase(name);
  const bool made = database == nullptr;
  try {
    if (made) {
      database = new TQuarixDatabase(this);
      database->SetTemporary(true);
      database->SetDatabaseName(name);
      if (sessionType_ == stRemote) {
        database->SetRemoteDatabase(name);
      } else {
        const std::string path = NormalizeComponentPath(name);
        // A local name whose normalized form contains a slash, such as data/shop, also becomes the
        // directory. A plain name like shop, or a memory database, sets none.
        if (!IsMemoryDatabaseName(name) && path.find('/') != std::string::npos)
          database->SetDirectory(path);
      }
      database->SetKeepConnection(keepConnections_);
    }
    database->Open();
    // Counted only after a successful open, so a failure leaves no reference to give back.
    database->AddRef();
  } catch (...) {
    // Only a database made by this call is deleted; one that was already listed belongs to others.
    if (made) delete database;
    throw;
  }
  return database;
}

void TQuarixSession::CloseDatabase(TQuarixDatabase* database) {
  if (database == nullptr) return;
  // After two OpenDatabase calls for one name, the first close leaves a count of 1 and the
  // database open; the second reaches 0 and closes or deletes it, unless the connection is to be
  // kept.
  database->ReleaseRef();
  if (database->RefCount() > 0 || database->KeepConnection()) return;
  if (!database->Temporary())
    database->Close();
  else if (!database->HasState(db::csDestroying))
    delete database;
}

void TQuarixSession::GetTableNames(const std::string& databaseName, db::TStrings& list) {
  TQuarixDatabase* database = OpenDatabase(databaseName);
  try {
    std::vector<std::string> names;
    // The names are fetched before the list is cleared, so a failed fetch leaves the caller's list
    // as it was.
    database->Handle()->GetTableNames(names);
    list.BeginUpdate();
    list.Clear();
    for (const std::string& n : names) list.Add(Cp1252ToUtf8(n));
    list.EndUpdate();
  } catch (...) {
    CloseDatabase(database);
    throw;
  }
  CloseDatabase(database);
}

// Adopts an engine session created elsewhere. The settings flow the other way here, from the
// engine session into the component, so that its properties show what is in force. The name is
// assigned directly, without SetSessionName's checks.
void TQuarixSession::AttachEngineSession(TDataSession* session) {
  engineSession_ = session;
  // Makes CloseSession leave the engine session alive.
  attached_ = true;
  sessionName_ = Cp1252ToUtf8(session->SessionName());
  privateDir_ = Cp1252ToUtf8(session->PrivateDir());
  strictChangeDetection_ = session->StrictChangeDetection();
  forceBufferFlush_ = session->ForceBufferFlush();
  lockRetryCount_ = session->LockRetryCount();
  lockWaitTime_ = session->LockWaitTime();
  lockProtocol_ = session->LockProtocol() == kOptimisticLocking ? lpOptimistic : lpPessimistic;
  progressSteps_ = session->ProgressSteps();
  // Password questions now come to this component; the remote hooks are not set here.
  session->SetPasswordHook(this, &SessionPasswordHook);
}

}  // namespace quarix
