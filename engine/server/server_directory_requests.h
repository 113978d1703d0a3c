// The handler of the requests on a session's open databases.
#pragma once

#include "engine/server/request_handler.h"

namespace quarix::server {

class TDirectoryRequests : public TRequestHandler {
 public:
  using TRequestHandler::TRequestHandler;
  bool Serve(TRequestCode code) override;

 private:
  void GetTableNames();
  void TableExists();
  void OpenDataDir();
  void CloseDataDir();
  void StartTransaction();
  void Commit();
  void Rollback();
  void Backup();
  void BackupInfo();
  void Restore();
};

}  // namespace quarix::server
