// The thread of a data-port connection: takes each request its connection
// has received and decoded, answers the handshake and the login itself, and
// hands every other request to the handler of its family.
#pragma once

#include <array>
#include <memory>

#include "engine/server/request_handler.h"
#include "engine/server/server_connection.h"

namespace quarix::server {

class TServerThread : public TServerConnection {
 public:
  explicit TServerThread(TDataServer& server);
  ~TServerThread() override;

 protected:
  void DispatchRequest(TRequestCode code) override;

 private:
  // The handlers of the request families, in the order they are asked.
  std::array<std::unique_ptr<TRequestHandler>, 9> handlers_;
};

}  // namespace quarix::server
