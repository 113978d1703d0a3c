// The database component: a named database of one session, holding the
// engine directory (a folder of tables, or the in-memory database
// "Memory") while connected, running its transactions and closing its
// datasets when it disconnects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/os/path_routines.h"
#include "platform/db/connection.h"

namespace quarix {

class TDataDirectory;
class TQuarixSession;
class TQuarixDatabase;
class TQuarixParams;
class TQuarixQuery;

using TSteppedProgressEvent = std::function<void(TQuarixDatabase* sender, const std::string& step,
                                                 std::uint16_t percentDone)>;
using TLogEvent = std::function<void(TQuarixDatabase* sender, const std::string& logMessage)>;

// '\' becomes '/' and trailing delimiters go.
std::string NormalizeComponentPath(const std::string& path);

class TQuarixDatabase : public db::TCustomConnection {
 public:
  explicit TQuarixDatabase(db::TComponent* owner = nullptr);
  ~TQuarixDatabase() override;

  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}
  const std::string& DatabaseName() const noexcept { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  const std::string& Directory() const noexcept { return directory_; }
  void SetDirectory(const std::string& value);
  const std::string& RemoteDatabase() const noexcept { return remoteDatabase_; }
  void SetRemoteDatabase(const std::string& value);
  bool KeepConnection() const noexcept { return keepConnection_; }
  void SetKeepConnection(bool value);
  bool KeepTablesOpen() const noexcept { return keepTablesOpen_; }
  void SetKeepTablesOpen(bool value);
  const std::string& SessionName() const noexcept { return sessionName_; }
  void SetSessionName(const std::string& value);

  TQuarixSession* Session() const noexcept { return session_; }
  TDataDirectory* Handle() const noexcept { return handle_; }
  bool Temporary() const noexcept { return temporary_; }
  void SetTemporary(bool value) noexcept { temporary_ = value; }
  int RefCount() const noexcept { return refCount_; }
  void AddRef() noexcept { ++refCount_; }
  void ReleaseRef() noexcept {
    if (refCount_ > 0) --refCount_;
  }
  bool Attached() const noexcept { return attached_; }

  // nullptr: every table of the database.
  virtual void StartTransaction(const std::vector<std::string>* tables = nullptr);
  virtual void Commit(bool forceFlush = false);
  virtual void Rollback();
  void EndTransaction(bool commit, bool forceFlush);
  bool InTransaction() const;

  // Runs an SQL script (UTF-8) on this database through the given query,
  // or one made for the call; the rows the statements affected.
  int Execute(const std::string& sql, const TQuarixParams* params = nullptr,
              TQuarixQuery* query = nullptr);

  // Last registered first.
  void CloseDataSets();
  db::TDataSet* GetDataSet(int index) const { return DataSets(index); }
  // "Cannot perform this operation on a closed database".
  void CheckOpen() const;
  // "Cannot perform this operation on an open database".
  void CheckClosed() const;
  // Stands for a directory the engine opened itself.
  void AttachDirectory(TDataDirectory* directory);
  void LinkSession(bool required);
  void CheckDuplicateName(const std::string& name);
  // Links to the session without the checks of a name: for wrappers.
  void LinkTo(TQuarixSession* session) { SetSessionLink(session); }
  // Used by the session when it goes first.
  void ForgetSession() noexcept { session_ = nullptr; }

  TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;
  TLogEvent OnBackupLog, OnRestoreLog;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return handle_ != nullptr; }
  void Loaded() override;
  void Notification(db::TComponent* component, db::TOperation operation) override;

 private:
  void SetSessionLink(TQuarixSession* session);

  std::string databaseName_;
  std::string directory_;
  std::string remoteDatabase_;
  std::string sessionName_;
  bool keepConnection_ = true;
  bool keepTablesOpen_ = false;
  bool temporary_ = false;
  int refCount_ = 0;
  bool attached_ = false;
  TDataDirectory* handle_ = nullptr;
  TQuarixSession* session_ = nullptr;
};

}  // namespace quarix
