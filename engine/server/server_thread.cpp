#include "engine/server/server_thread.h"

#include <algorithm>
#include <filesystem>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/storage/file_registry.h"
#include "engine/core/os/os_time.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/util/scope_exit.h"
#include "engine/server/data_server.h"
#include "engine/server/server_log.h"
#include "engine/server/server_session.h"
#include "platform/db/charset.h"

namespace quarix::server {

template <typename TWrite>
int TServerThread::SendCallback(std::uint16_t kind, bool answered, TWrite&& write) {
  if (callbackDepth_ >= kMaxCallbackDepth) RaiseError(QUARIX_REMOTEINVREQUEST);
  ++callbackDepth_;
  TScopeExit depth([this] { --callbackDepth_; });
  SaveReply();
  TScopeExit restore([this] { RestoreReply(); });
  SetReplyCode(QUARIX_REMOTECALLBACK);
  BeginReply();
  WriteReplyNumber<std::uint16_t>(kind);
  write();
  EncodeReply();
  bool sent = SendReply();
  if (!answered) return kReceiveNothing;
  if (!sent) CloseConnection();
  return WaitForCallbackResponse();
}

// Callback texts travel as texts of at most 255 characters, which is all a
// client reads; a longer one would fail the client's whole operation.
namespace {
std::string_view CallbackText(std::string_view text) { return text.substr(0, 255); }
}  // namespace

bool TServerThread::ReadAnswerFlag(bool fallback) {
  try {
    return ReadRequestNumber<std::uint8_t>() != 0;
  } catch (const std::exception&) {
    return fallback;
  }
}

bool TServerThread::PasswordCallback() {
  bool retry = false;
  if (SendCallback(kCallbackPassword, true, [] {}) == kReceiveFrame) retry = ReadAnswerFlag(false);
  return retry;
}

bool TServerThread::FilterCallback(const std::uint8_t* record, std::uint32_t recordSize,
                                   std::int32_t number) {
  bool passes = false;
  if (SendCallback(kCallbackFilter, true, [&] {
        WriteReplyValue(record, recordSize);
        WriteReplyNumber<std::int32_t>(number);
      }) == kReceiveFrame)
    passes = ReadAnswerFlag(false);
  return passes;
}

void TServerThread::ProgressCallback(std::uint16_t percent) {
  SendCallback(kCallbackProgress, false, [&] { WriteReplyNumber<std::uint16_t>(percent); });
}

bool TServerThread::QueryProgressCallback(std::uint16_t percent, bool abort) {
  if (Terminated()) return true;
  if (SendCallback(kCallbackQueryProgress, true, [&] {
        WriteReplyNumber<std::uint16_t>(percent);
        WriteReplyNumber<std::uint8_t>(abort ? 1 : 0);
      }) == kReceiveFrame)
    abort = ReadAnswerFlag(abort);
  return abort;
}

void TServerThread::SteppedProgressCallback(std::string_view step, std::uint16_t percent) {
  SendCallback(kCallbackSteppedProgress, false, [&] {
    WriteReplyText(CallbackText(step));
    WriteReplyNumber<std::uint16_t>(percent);
  });
}

void TServerThread::LogCallback(std::string_view text) {
  SendCallback(kCallbackLog, false, [&] { WriteReplyText(CallbackText(text)); });
}

void TServerThread::DataLostCallback(std::uint8_t cause, std::string_view context,
                                     bool& continueFlag, bool& stopAsking) {
  if (Terminated()) {
    continueFlag = false;
    return;
  }
  int result = SendCallback(kCallbackDataLost, true, [&] {
    WriteReplyNumber<std::uint8_t>(cause);
    WriteReplyText(context);
    WriteReplyNumber<std::uint8_t>(continueFlag ? 1 : 0);
    WriteReplyNumber<std::uint8_t>(stopAsking ? 1 : 0);
  });
  if (result != kReceiveFrame) {
    continueFlag = false;
    return;
  }
  try {
    bool c = ReadRequestNumber<std::uint8_t>() != 0;
    bool s = ReadRequestNumber<std::uint8_t>() != 0;
    continueFlag = c;
    stopAsking = s;
  } catch (const std::exception&) {
    continueFlag = false;
  }
}

bool TServerThread::ProcedureProgressCallback(std::string_view status, std::uint16_t percent,
                                              bool abort) {
  if (Terminated()) return true;
  if (SendCallback(kCallbackProcedureProgress, true, [&] {
        WriteReplyText(CallbackText(status));
        WriteReplyNumber<std::uint16_t>(percent);
        WriteReplyNumber<std::uint8_t>(abort ? 1 : 0);
      }) == kReceiveFrame)
    abort = ReadAnswerFlag(abort);
  return abort;
}

std::uint8_t TServerThread::LoadErrorCallback(std::int32_t recordNo, std::uint16_t recordSize,
                                              const std::uint8_t* record,
                                              const std::uint8_t* currentRecord,
                                              std::uint8_t operation, std::uint8_t retry,
                                              const EQuarixEngineError& error) {
  if (Terminated()) return 0;
  std::uint8_t action = 0;
  // The engine code travels before the error's texts: the frame's own code
  // is the callback's, so the client would have no other way to know it.
  if (SendCallback(kCallbackLoadError, true, [&] {
        WriteReplyValue(record, recordSize);
        WriteReplyValue(currentRecord, currentRecord != nullptr ? recordSize : 0);
        WriteReplyNumber<std::int32_t>(recordNo);
        WriteReplyNumber<std::uint8_t>(operation);
        if (PeerVersion() >= kVersionLoadErrorFlag) WriteReplyNumber<std::uint8_t>(retry);
        WriteReplyNumber<std::uint16_t>(error.ErrorCode());
        WriteErrorFields(error);
      }) == kReceiveFrame) {
    try {
      action = ReadRequestNumber<std::uint8_t>();
    } catch (const std::exception&) {
      action = 0;
    }
  }
  return action;
}

// ---- Sessions and dispatch ----

TServerThread::~TServerThread() = default;

TServerSession* TServerThread::DataSession() const noexcept {
  return static_cast<TServerSession*>(Session());
}

void TServerThread::Reject(std::uint16_t code, std::uint8_t category, const std::string& text,
                           std::uint32_t handle) {
  RejectRequest(code, category, text, {}, handle);
}

bool TServerThread::CheckSession() {
  if (DataSession() != nullptr && !DataSession()->Removed()) return true;
  SendInvalidRequest();
  return false;
}

bool TServerThread::CheckLoggedIn() {
  if (DataSession()->HasUser()) return true;
  SendInvalidRequest();
  return false;
}

namespace {

// Requests that would end, close or change what a suspended request may be
// using; they wait until that request has finished.
bool UnsafeDuringCallback(TRequestCode code) {
  switch (code) {
    case REQUEST_CONNECTPARAMS:
    case REQUEST_RECONNECT:
    case REQUEST_LOGIN:
    case REQUEST_LOGOUT:
    case REQUEST_DELALLMEMTABLES:
    case REQUEST_CLOSEDATADIR:
    case REQUEST_STARTTRANS:
    case REQUEST_COMMITTRANS:
    case REQUEST_ROLLBACKTRANS:
    case REQUEST_BACKUP:
    case REQUEST_RESTORE:
    case REQUEST_PROCEDURE:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TServerThread::DispatchRequest(TRequestCode code) {
  if (code == REQUEST_PING) return;
  if (callbackDepth_ > 0 && UnsafeDuringCallback(code)) {
    SendInvalidRequest();
    return;
  }
  if (code == REQUEST_CONNECTPARAMS || code == REQUEST_RECONNECT) {
    bool goOn = false;
    try {
      goOn = code == REQUEST_CONNECTPARAMS ? Connect() : Reconnect();
    } catch (const std::exception& e) {
      SendErrorReply(e);
      goOn = false;
    }
    if (!goOn) SetCloseAfterReply();
    return;
  }
  if (!CheckSession()) return;
  if (code == REQUEST_LOGIN) return Handle([&] { Login(); });
  if (!CheckLoggedIn()) return;
  switch (code) {
    case REQUEST_LOGOUT:
      return Logout();
    case 840:
      return Handle([&] { ChangePassword(); });
    case REQUEST_SESSIONPARAMS:
      return Handle([&] { SessionParams(); });
    case REQUEST_DELALLMEMTABLES:
      return Handle([&] { DeleteMemoryFiles(); });
    case REQUEST_GETTABLENAMES:
      return Handle([&] { GetTableNames(); });
    case REQUEST_OPENDATADIR:
      return Handle([&] { OpenDataDir(); });
    case REQUEST_CLOSEDATADIR:
      return Handle([&] { CloseDataDir(); });
    case REQUEST_ADDPASSWORD:
    case REQUEST_DELPASSWORD:
    case REQUEST_DELALLPASSWORDS:
      return Handle([&] { Passwords(code); });
    case REQUEST_STARTTRANS:
      return Handle([&] { StartTransaction(); });
    case REQUEST_COMMITTRANS:
      return Handle([&] { Commit(); });
    case REQUEST_ROLLBACKTRANS:
      return Handle([&] { Rollback(); });
    case REQUEST_BACKUP:
      return Handle([&] { Backup(); });
    case REQUEST_BACKUPINFO:
      return Handle([&] { BackupInfo(); });
    case REQUEST_RESTORE:
      return Handle([&] { Restore(); });
    case REQUEST_TABLEEXISTS:
      return Handle([&] { TableExists(); });
    case REQUEST_GETDBNAMES:
    case REQUEST_GETPROCNAMES:
      return Handle([&] {
        auto& config = Server().Configuration();
        const std::string& user = DataSession()->UserName();
        std::vector<std::string> names = code == REQUEST_GETDBNAMES
                                             ? config.GetDatabaseNames(user, true)
                                             : config.GetProcedureNames(user, true);
        BeginReply();
        WriteNameList(names);
        EncodeReply();
      });
    case REQUEST_GETDBUSER:
      return Handle([&] { GetDatabaseUser(); });
    case REQUEST_GETSERVERNAME:
    case REQUEST_GETSERVERDESC:
      return Handle([&] {
        BeginReply();
        WriteReplyText(code == REQUEST_GETSERVERNAME ? Server().Settings().ServerName
                                                     : Server().Settings().ServerDescription);
        EncodeReply();
      });
    case REQUEST_GETDATETIME:
    case REQUEST_GETUTCDATETIME:
      return Handle([&] {
        BeginReply();
        WriteReplyNumber<double>(code == REQUEST_GETDATETIME ? OSGetLocalDateTime()
                                                             : Server().GetUTCDateTime());
        EncodeReply();
      });
    case REQUEST_PROCEDURE:
      return Handle([&] { Procedure(); });
    default:
      if (DispatchCursorRequest(code)) return;
      // Statement, maintenance and procedure requests are not served by
      // this server yet.
      SendInvalidRequest();
  }
}

bool TServerThread::Connect() {
  const std::int64_t version = ReadConnectRequest();
  const bool encrypted = Encrypted();

  std::shared_ptr<TServerSession> session;
  if (version / 10000 != 4) {
    Reject(QUARIX_REMOTEVERSION, kLogCategoryRejected,
           "Connection rejected, incorrect client version");
  } else if (Server().Settings().ServerEncryptedOnly && !encrypted) {
    Reject(QUARIX_REMOTEENCRYPTREQ, kLogCategoryRejected,
           "Connection rejected, encrypted connection required");
  } else if (!Server().Configuration().IsAddressAllowed(ClientAddress())) {
    Reject(QUARIX_REMOTEADDRESSBLOCK, kLogCategoryAddressBlocked,
           "Connection rejected, address is blocked");
  } else if (!(session = Server().AddSession(*this))) {
    Reject(QUARIX_REMOTEMAXCONNECT, kLogCategoryRejected,
           "Connection rejected, max connections reached");
  }
  BeginReply();
  if (!session) {
    EncodeReply();
    return false;
  }
  sessionRef_ = session;
  InstallHooks(*session);
  SetReplyCode(0);
  LogConnectionEvent(kLogInformation, kLogCategoryConnect, "Connection accepted");
  WriteConnectAccepted(session->Handle(), version);
  EncodeReply();
  return true;
}

bool TServerThread::Reconnect() {
  std::uint32_t handle = 0;
  ReadConnectRequest(&handle);
  const bool encrypted = Encrypted();
  BeginReply();
  bool accepted = false;
  if (Server().Settings().ServerEncryptedOnly && !encrypted) {
    Reject(QUARIX_REMOTEENCRYPTREQ, kLogCategoryRejected,
           "Re-connection rejected, encrypted connection required", handle);
  } else if (!Server().CanAcceptConnection()) {
    Reject(QUARIX_REMOTEMAXCONNECT, kLogCategoryRejected,
           "Re-connection rejected, max connections reached", handle);
  } else if (!Server().Configuration().IsAddressAllowed(ClientAddress())) {
    Reject(QUARIX_REMOTEADDRESSBLOCK, kLogCategoryAddressBlocked,
           "Re-connection rejected, address is blocked", handle);
  } else {
    // A session still held by its old connection is waited for at most one
    // connection time-out; that connection has been told to close.
    std::shared_ptr<TServerSession> session;
    TDataServer::TReattach result = TDataServer::TReattach::NotFound;
    if (!RetryWhileBusy([&] {
          result = Server().ReattachSession(*this, handle, session);
          return result == TDataServer::TReattach::Busy;
        }))
      result = TDataServer::TReattach::NotFound;
    if (result == TDataServer::TReattach::NotFound) {
      Reject(QUARIX_REMOTECONNECT, kLogCategorySessionNotFound,
             "Re-connection rejected, session not found", handle);
    } else {
      sessionRef_ = session;
      InstallHooks(*session);
      accepted = AcceptReconnectOfUser(session->UserName(), "Re-connection accepted", handle);
    }
  }
  EncodeReply();
  return accepted;
}

void TServerThread::Login() {
  // The login value is always enciphered with the server's password, on
  // any connection.
  std::string user, password;
  if (!ReadLoginValue(user, password)) RaiseError(QUARIX_REMOTEINVLOGIN);
  TConfiguration& config = Server().Configuration();
  BeginReply();
  if (config.GetConfig().DenyLogins != 0) {
    Reject(QUARIX_REMOTENOLOGIN, kLogCategoryLoginDenied, "Login denied");
  } else if (!config.CheckLogin(user, password)) {
    DelayFailedLogin();
    RejectRequest(QUARIX_REMOTEINVLOGIN, kLogCategoryInvalidLogin, "Invalid login", user, 0);
  } else {
    // A second login on one connection gives the first one's count back.
    GiveBackUserConnection();
    if (!config.AcquireUserConnection(user)) {
      Reject(QUARIX_REMOTEMAXCONNECT, kLogCategoryRejected,
             "Connection rejected, max user connections reached");
    } else {
      HoldUserConnection(user);
      Server().LoginSession(*DataSession(), user);
      SetReplyCode(0);
      LogConnectionEvent(kLogInformation, kLogCategoryLogin, "Login");
    }
  }
  EncodeReply();
}

void TServerThread::Logout() {
  LogConnectionEvent(kLogInformation, kLogCategoryLogout, "Logout");
  GiveBackUserConnection();
  std::shared_ptr<TServerSession> session = std::move(sessionRef_);
  Server().RemoveSession(*session);
  CloseConnection();
}

void TServerThread::ConnectionEnded() {
  TBaseThread::ConnectionEnded();
  LogConnectionEvent(kLogInformation, kLogCategoryClosed, "Connection closed");
  GiveBackUserConnection();
  if (sessionRef_) {
    std::shared_ptr<TServerSession> session = std::move(sessionRef_);
    Server().ReleaseSession(*session);
    // An administrator may have removed the session while this connection
    // was busy; it goes with the last reference, here.
    SetSession(nullptr);
  }
}

void TServerThread::ChangePassword() {
  const std::string user = ReadRequestText();
  const std::string password = ReadRequestText();
  if (!SameTextFold(user, DataSession()->UserName()) ||
      !Server().Configuration().SetUserPassword(user, password))
    RaiseError(QUARIX_REMOTENOUSER, {.UserName = user});
  BeginReply();
  EncodeReply();
}

// ---- Hooks of the engine session ----

namespace {

TServerSession& SessionOf(void* data) { return *static_cast<TServerSession*>(data); }

TServerThread* ThreadOf(void* data) {
  return static_cast<TServerThread*>(SessionOf(data).Thread());
}

}  // namespace

void TServerThread::InstallHooks(TServerSession& session) {
  TDataSession& engine = session.EngineSession();
  // The hooks are given the session, whose serving thread may change with
  // a reconnect.
  engine.SetPasswordHook(&session, [](void* data) {
    TServerThread* thread = ThreadOf(data);
    return thread != nullptr && thread->PasswordCallback();
  });
  engine.SetProcedureProgressHook(
      &session, [](void* data, std::string_view status, std::uint16_t percent, bool& goOn) {
        TServerThread* thread = ThreadOf(data);
        if (thread == nullptr) return;
        goOn = !thread->ProcedureProgressCallback(status, percent, !goOn);
      });
  engine.SetResolveDatabaseHook(&session, [](void* data, std::string_view name,
                                             std::string& directory, std::size_t capacity) {
    TServerSession& s = SessionOf(data);
    if (IsMemoryDatabaseName(name)) {
      directory = s.MemoryPath().substr(0, capacity);
      return;
    }
    std::string path;
    if (!s.Server().Configuration().ResolveDatabase(s.UserName(), name, path))
      RaiseError(QUARIX_REMOTENODB, {.DatabaseName = name});
    directory = path.substr(0, capacity);
  });
  engine.SetDatabaseRightsHook(
      &session, [](void* data, std::string_view name, std::uint32_t& rights) {
        TServerSession& s = SessionOf(data);
        rights = IsMemoryDatabaseName(name)
                     ? TConfiguration::AllRights()
                     : s.Server().Configuration().GetDatabaseRights(s.UserName(), name);
      });
  engine.SetCheckRightsHook(&session,
                            [](void* data, TDataDirectory* directory, std::uint8_t right) {
                              if (right > kRightRestore) return;
                              CheckRight(SessionOf(data).UserName(), directory, right);
                            });
}

void TServerThread::CheckRight(std::string_view userName, TDataDirectory* directory,
                               std::uint8_t right) {
  if ((directory->Rights() & (1u << right)) != 0) return;
  const std::string database = directory->DatabaseName();
  RaiseError(QUARIX_REMOTENOTAUTH, {.UserName = userName, .DatabaseName = database});
}

// ---- Handlers ----

TDataDirectory* TServerThread::ReadDirectory() {
  const auto handle = ReadRequestNumber<std::uint32_t>();
  TDataDirectory* directory = DataSession()->FindDirectory(handle);
  if (directory == nullptr) RaiseError(QUARIX_REMOTEINVREQUEST);
  return directory;
}

std::vector<std::string> TServerThread::ReadNameList() {
  const auto count = ReadRequestNumber<std::uint32_t>();
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < count; ++i) names.push_back(ReadRequestText());
  return names;
}

void TServerThread::WriteNameList(const std::vector<std::string>& names) {
  WriteReplyNumber<std::uint32_t>(static_cast<std::uint32_t>(names.size()));
  for (const auto& name : names) WriteReplyText(name);
}

void TServerThread::SessionParams() {
  const bool flush = ReadRequestNumber<std::uint8_t>() != 0;
  const bool strict = ReadRequestNumber<std::uint8_t>() != 0;
  const auto retries = ReadRequestNumber<std::uint8_t>();
  const auto wait = ReadRequestNumber<std::uint16_t>();
  const auto protocol = ReadRequestNumber<std::uint8_t>();
  const auto steps = ReadRequestNumber<std::uint16_t>();
  TDataSession& s = DataSession()->EngineSession();
  s.SetForceBufferFlush(flush);
  s.SetStrictChangeDetection(strict);
  s.SetLockRetryCount(retries);
  s.SetLockWaitTime(wait);
  s.SetLockProtocol(protocol);
  s.SetProgressSteps(steps);
  BeginReply();
  EncodeReply();
}

void TServerThread::DeleteMemoryFiles() {
  const std::string name = ReadRequestText();
  // Only the caller's own in-memory tables: the empty name, or the identity
  // its connect sent, names them; the masks come from its session.
  if (!name.empty() && !SameTextFold(name, DataSession()->ClientIdentity()))
    RaiseError(QUARIX_REMOTENOTAUTH,
               {.UserName = DataSession()->UserName(), .DatabaseName = "Memory"});
  DeleteMemoryTables(DataSession()->MemoryPath());
  BeginReply();
  EncodeReply();
}

void TServerThread::GetTableNames() {
  TDataDirectory* directory = ReadDirectory();
  std::vector<std::string> names;
  directory->GetTableNames(names);
  BeginReply();
  WriteNameList(names);
  EncodeReply();
}

void TServerThread::TableExists() {
  TDataDirectory* directory = ReadDirectory();
  const std::string table = ReadRequestText();
  const bool exists = directory->TableExists(table, false, false);
  BeginReply();
  WriteReplyNumber<std::uint8_t>(exists ? 1 : 0);
  EncodeReply();
}

void TServerThread::OpenDataDir() {
  const std::string name = ReadRequestText();
  bool keepOpen = false;
  if (PeerVersion() >= kVersionKeepTablesOpen) keepOpen = ReadRequestNumber<std::uint8_t>() != 0;
  TServerSession& session = *DataSession();
  TDataSession& engine = session.EngineSession();
  const bool memory = IsMemoryDatabaseName(name);
  std::string path;
  std::uint32_t rights;
  if (memory) {
    path = session.MemoryPath();
    rights = TConfiguration::AllRights();
  } else {
    if (!Server().Configuration().ResolveDatabase(session.UserName(), name, path))
      RaiseError(QUARIX_REMOTENODB, {.DatabaseName = name});
    path = std::filesystem::absolute(path).lexically_normal().string();
    rights = Server().Configuration().GetDatabaseRights(session.UserName(), name);
  }
  TDataDirectory* directory = engine.OpenDataDirectory(name, path, !memory, false, keepOpen);
  try {
    directory->SetRights(rights);
    const std::uint32_t handle = session.AddDirectory(directory);
    BeginReply();
    WriteReplyNumber<std::uint32_t>(handle);
    WriteReplyNumber<std::uint8_t>(directory->ReadOnly() ? 1 : 0);
    EncodeReply();
  } catch (...) {
    engine.CloseDataDirectory(directory);
    throw;
  }
}

void TServerThread::CloseDataDir() {
  const auto handle = ReadRequestNumber<std::uint32_t>();
  TServerSession& session = *DataSession();
  TDataDirectory* directory = session.FindDirectory(handle);
  if (directory == nullptr) RaiseError(QUARIX_REMOTEINVREQUEST);
  // With the client's last reference goes what it made there; statements
  // of other databases may still hold the directory itself.
  const bool last = session.ReleaseDirectory(handle);
  if (last) session.FreeDirectoryObjects(directory);
  session.EngineSession().CloseDataDirectory(directory);
  if (last) session.RemoveDirectory(handle);
  BeginReply();
  EncodeReply();
}

void TServerThread::Passwords(TRequestCode code) {
  TDataSession& engine = DataSession()->EngineSession();
  if (code == REQUEST_DELALLPASSWORDS) {
    engine.RemoveAllPasswords();
  } else {
    const std::string text = ReadRequestText();
    if (code == REQUEST_ADDPASSWORD)
      engine.AddPassword(text);
    else
      engine.RemovePassword(text);
  }
  BeginReply();
  EncodeReply();
}

void TServerThread::StartTransaction() {
  TDataDirectory* directory = ReadDirectory();
  std::vector<std::string> tables;
  if (PeerVersion() >= kVersionTransactionTables) tables = ReadNameList();
  directory->StartTransaction(false, tables.empty() ? nullptr : &tables);
  BeginReply();
  EncodeReply();
}

void TServerThread::Commit() {
  TDataDirectory* directory = ReadDirectory();
  const bool end = ReadRequestNumber<std::uint8_t>() != 0;
  const bool flush = ReadRequestNumber<std::uint8_t>() != 0;
  directory->Commit(flush, end);
  BeginReply();
  EncodeReply();
}

void TServerThread::Rollback() {
  TDataDirectory* directory = ReadDirectory();
  directory->Rollback();
  BeginReply();
  EncodeReply();
}

std::string TServerThread::ConfinedFileName(TDataDirectory* directory, std::string_view name) {
  namespace fs = std::filesystem;
  const fs::path base = fs::absolute(directory->DirectoryPath()).lexically_normal();
  fs::path file = NormalizePathDelimiters(name);
  if (file.is_relative()) file = base / file;
  file = file.lexically_normal();
  const fs::path relative = file.lexically_relative(base);
  if (directory->IsMemory() || relative.empty() || *relative.begin() == "..")
    RaiseError(QUARIX_REMOTENOTAUTH,
               {.UserName = DataSession()->UserName(), .DatabaseName = directory->DatabaseName()});
  return file.string();
}

namespace {

void BackupProgressToClient(void* data, std::string_view label, std::uint16_t percent) {
  static_cast<TServerThread*>(data)->SteppedProgressCallback(label, percent);
}
void BackupLogToClient(void* data, std::string_view line) {
  static_cast<TServerThread*>(data)->LogCallback(line);
}

// The directory's backup hooks point at this connection for one request.
struct TBackupHooks {
  TDataDirectory* Directory;
  TBackupHooks(TDataDirectory* directory, TServerThread* thread, bool progress, bool log)
      : Directory(directory) {
    directory->SetBackupProgressHook(progress ? thread : nullptr,
                                     progress ? BackupProgressToClient : nullptr);
    directory->SetBackupLogHook(log ? thread : nullptr, log ? BackupLogToClient : nullptr);
  }
  ~TBackupHooks() {
    Directory->SetBackupProgressHook(nullptr, nullptr);
    Directory->SetBackupLogHook(nullptr, nullptr);
  }
};

}  // namespace

void TServerThread::Backup() {
  TDataDirectory* directory = ReadDirectory();
  CheckRight(DataSession()->UserName(), directory, kRightBackup);
  const std::string file = ConfinedFileName(directory, ReadRequestText());
  const std::string description = ReadRequestText();
  const auto compression = ReadRequestNumber<std::uint8_t>();
  const std::vector<std::string> tables = ReadNameList();
  const bool progress = ReadRequestNumber<std::uint8_t>() != 0;
  const bool log = ReadRequestNumber<std::uint8_t>() != 0;
  bool ok;
  {
    TBackupHooks hooks(directory, this, progress, log);
    ok = directory->Backup(file, description, log, progress, tables, compression);
  }
  SetReplyCode(0);
  BeginReply();
  WriteReplyNumber<std::uint8_t>(ok ? 1 : 0);
  EncodeReply();
}

void TServerThread::BackupInfo() {
  TDataDirectory* directory = ReadDirectory();
  CheckRight(DataSession()->UserName(), directory, kRightRestore);
  const std::string file = ConfinedFileName(directory, ReadRequestText());
  std::string description;
  std::vector<std::string> tables;
  TDateTime time = 0;
  const bool ok = directory->GetBackupInfo(file, description, tables, time);
  BeginReply();
  WriteReplyNumber<std::uint8_t>(ok ? 1 : 0);
  WriteReplyText(description);
  WriteReplyNumber<double>(time);
  WriteNameList(tables);
  EncodeReply();
}

void TServerThread::Restore() {
  TDataDirectory* directory = ReadDirectory();
  CheckRight(DataSession()->UserName(), directory, kRightRestore);
  const std::string file = ConfinedFileName(directory, ReadRequestText());
  const std::vector<std::string> tables = ReadNameList();
  const bool progress = ReadRequestNumber<std::uint8_t>() != 0;
  const bool log = ReadRequestNumber<std::uint8_t>() != 0;
  bool ok;
  {
    TBackupHooks hooks(directory, this, progress, log);
    ok = directory->Restore(file, tables, log, progress);
  }
  SetReplyCode(0);
  BeginReply();
  WriteReplyNumber<std::uint8_t>(ok ? 1 : 0);
  EncodeReply();
}

void TServerThread::GetDatabaseUser() {
  const std::string database = ReadRequestText();
  const std::string user = ReadRequestText();
  if (!SameTextFold(user, DataSession()->UserName()))
    RaiseError(QUARIX_REMOTENODBUSER, {.UserName = user, .DatabaseName = database});
  std::string description, directory;
  if (!Server().Configuration().GetDatabase(database, description, directory))
    RaiseError(QUARIX_REMOTENODB, {.DatabaseName = database});
  std::uint32_t rights = 0;
  if (!Server().Configuration().GetDatabaseUser(database, user, rights))
    RaiseError(QUARIX_REMOTENODBUSER, {.UserName = user, .DatabaseName = database});
  BeginReply();
  WriteReplyNumber<std::uint32_t>(rights);
  EncodeReply();
}

}  // namespace quarix::server
