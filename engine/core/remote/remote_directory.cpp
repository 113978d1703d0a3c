// The remote roads of a directory's operations: each one is a request to
// the database server that holds the directory named by its handle.
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/remote/remote_client.h"

namespace quarix {
namespace {

// RemoteSendAndWait knows just these two callback kinds. Another kind from zero up, such as
// kRemoteCallbackFilter's 1, raises an error there.
constexpr std::int32_t kCallbackSteppedProgress = 4;
constexpr std::int32_t kCallbackLog = 5;

// One request and its reply as a scope. The client's lock is taken before the request is begun and
// kept until the reply's values are read, so a thread that takes the same lock cannot mix its
// request into this one.
class TExchange {
 public:
  TExchange(TRemoteClient& client, TRequestCode code) : client_(client) {
    client_.Lock();
    client_.BeginRequest(code);
  }
  // Runs after a return statement has evaluated its expression, so "return x->ReadNumber..." still
  // reads under the lock. It also runs when CheckReply raises.
  ~TExchange() { client_.Unlock(); }
  TRemoteClient& operator*() { return client_; }
  TRemoteClient* operator->() { return &client_; }

 private:
  TRemoteClient& client_;
};

// Puts a 32-bit count before the names: two names give 2 and two texts, an empty list a lone 0.
void AddNameList(TRemoteClient& client, const std::vector<std::string>& names) {
  client.AddNumber<std::uint32_t>(static_cast<std::uint32_t>(names.size()));
  for (const auto& name : names) client.AddText(name);
}

}  // namespace

// Variant of SendAndWait for requests whose reply may be preceded by callbacks. The caller holds a
// TExchange on the same client and has finished the request; afterwards it still has to call
// CheckReply.
void TDataDirectory::RemoteSendAndWait(bool repeatable) const {
  TRemoteClient& client = *session_->RemoteClient();
  // A negative kind stands for the reply itself, a kind from zero up for a callback.
  std::int32_t kind = -1;
  client.SendAndWait(repeatable, &kind);
  // The stepped progress and the log of a backup or restore come before
  // its reply; the server awaits no answer to them.
  while (kind == kCallbackSteppedProgress || kind == kCallbackLog) {
    // The message's values are read before the hook is tested, label first and percent second. A
    // hook runs while the caller's exchange still holds the client's lock.
    if (kind == kCallbackSteppedProgress) {
      const std::string label = client.ReadText();
      const std::uint16_t percent = client.ReadNumber<std::uint16_t>();
      if (backupProgressHook_.IsSet())
        backupProgressHook_.Method(backupProgressHook_.Owner, label, percent);
    } else {
      const std::string line = client.ReadText();
      if (backupLogHook_.IsSet()) backupLogHook_.Method(backupLogHook_.Owner, line);
    }
    // Sets the kind anew: 4 or 5 goes round the loop again, a negative one ends it.
    client.WaitForReply(kind);
  }
  if (kind >= 0) RaiseError(QUARIX_UNCOMPRESS, {.Message = "unexpected server callback"});
}

void TDataDirectory::RemoteGetTableNames(std::vector<std::string>& names) const {
  TExchange x(*session_->RemoteClient(), REQUEST_GETTABLENAMES);
  x->AddNumber<std::uint32_t>(remoteHandle_);
  x->FinishRequest();
  x->SendAndWait(true);
  x->CheckReply();
  // The reply is read completely before the caller's list is touched, so a failure while reading
  // leaves that list as it was. Names already in it are kept.
  std::vector<std::string> list = x->ReadNameList();
  names.insert(names.end(), list.begin(), list.end());
}

bool TDataDirectory::RemoteTableExists(std::string_view tableName) const {
  TExchange x(*session_->RemoteClient(), REQUEST_TABLEEXISTS);
  x->AddNumber<std::uint32_t>(remoteHandle_);
  x->AddText(tableName);
  x->FinishRequest();
  x->SendAndWait(true);
  x->CheckReply();
  return x->ReadNumber<std::uint8_t>() != 0;
}

// A null pointer and an empty list are sent alike, as a count of 0, and leave restricted_ false. A
// list of one table sends 1 and sets it.
void TDataDirectory::RemoteStartTransaction(const std::vector<std::string>* tableNames) {
  TExchange x(*session_->RemoteClient(), REQUEST_STARTTRANS);
  x->AddNumber<std::uint32_t>(remoteHandle_);
  AddNameList(*x, tableNames != nullptr ? *tableNames : std::vector<std::string>{});
  x->FinishRequest();
  x->SendAndWait(false);
  x->CheckReply();
  // Set after CheckReply, so a start that raises leaves both flags unchanged.
  inTransaction_ = true;
  restricted_ = tableNames != nullptr && !tableNames->empty();
}

void TDataDirectory::RemoteCommit(bool forceOSFlush, bool endTransaction) {
  TExchange x(*session_->RemoteClient(), REQUEST_COMMITTRANS);
  x->AddNumber<std::uint32_t>(remoteHandle_);
  // The flags travel in the reverse of the parameter order: RemoteCommit(true, false) sends 0,
  // then 1.
  x->AddNumber<std::uint8_t>(endTransaction ? 1 : 0);
  x->AddNumber<std::uint8_t>(forceOSFlush ? 1 : 0);
  x->FinishRequest();
  x->SendAndWait(false);
  x->CheckReply();
  // A commit that does not end the transaction keeps both flags, and with them the restriction.
  if (endTransaction) inTransaction_ = restricted_ = false;
}

void TDataDirectory::RemoteRollback() {
  TExchange x(*session_->RemoteClient(), REQUEST_ROLLBACKTRANS);
  x->AddNumber<std::uint32_t>(remoteHandle_);
  x->FinishRequest();
  x->SendAndWait(false);
  x->CheckReply();
  inTransaction_ = restricted_ = false;
}

bool TDataDirectory::RemoteBackup(std::string_view backupFileName, std::string_view description,
                                  bool wantLog, bool wantProgress,
                                  const std::vector<std::string>& tableNames,
                                  std::uint8_t compressionLevel) {
  TExchange x(*session_->RemoteClient(), REQUEST_BACKUP);
  x->AddNumber<std::uint32_t>(remoteHandle_);
  x->AddText(backupFileName);
  x->AddText(description);
  x->AddNumber<std::uint8_t>(compressionLevel);
  AddNameList(*x, tableNames);
  // Callbacks are requested only if the caller wants them and a hook is there to take them;
  // wantProgress without a hook sends 0.
  x->AddNumber<std::uint8_t>(wantProgress && backupProgressHook_.IsSet() ? 1 : 0);
  x->AddNumber<std::uint8_t>(wantLog && backupLogHook_.IsSet() ? 1 : 0);
  x->FinishRequest();
  RemoteSendAndWait(false);
  x->CheckReply();
  return x->ReadNumber<std::uint8_t>() != 0;
}

bool TDataDirectory::RemoteGetBackupInfo(std::string_view backupFileName, std::string& description,
                                         std::vector<std::string>& tableNames,
                                         TDateTime& backupTime) {
  TExchange x(*session_->RemoteClient(), REQUEST_BACKUPINFO);
  x->AddNumber<std::uint32_t>(remoteHandle_);
  x->AddText(backupFileName);
  x->FinishRequest();
  x->SendAndWait(true);
  x->CheckReply();
  const bool ok = x->ReadNumber<std::uint8_t>() != 0;
  // Description, time and names are read and handed out even when the result byte is zero, so the
  // caller must look at the return value before using them.
  description = x->ReadText();
  backupTime = x->ReadNumber<double>();
  tableNames = x->ReadNameList();
  return ok;
}

bool TDataDirectory::RemoteRestore(std::string_view backupFileName,
                                   const std::vector<std::string>& tableNames, bool wantLog,
                                   bool wantProgress) {
  TExchange x(*session_->RemoteClient(), REQUEST_RESTORE);
  x->AddNumber<std::uint32_t>(remoteHandle_);
  x->AddText(backupFileName);
  // The names follow the file name directly; unlike a backup, a restore sends no description or
  // compression level.
  AddNameList(*x, tableNames);
  x->AddNumber<std::uint8_t>(wantProgress && backupProgressHook_.IsSet() ? 1 : 0);
  x->AddNumber<std::uint8_t>(wantLog && backupLogHook_.IsSet() ? 1 : 0);
  x->FinishRequest();
  RemoteSendAndWait(false);
  x->CheckReply();
  return x->ReadNumber<std::uint8_t>() != 0;
}

}  // namespace quarix
