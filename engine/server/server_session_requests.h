// The handler of the requests about the session and its server.
#pragma once

#include "engine/server/request_handler.h"

namespace quarix::server {

class TSessionRequests : public TRequestHandler {
 public:
  using TRequestHandler::TRequestHandler;
  bool Serve(TRequestCode code) override;

 private:
  void ChangePassword();
  void SessionParams();
  void DeleteMemoryFiles();
  void Passwords(TRequestCode code);
  // The databases or the procedures the user may reach.
  void ReachableNames(TRequestCode code);
  void GetDatabaseUser();
};

}  // namespace quarix::server
