// The handler of server procedures run for a client.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/server/request_handler.h"

namespace quarix::server {

class TProcedureRequests : public TRequestHandler {
 public:
  using TRequestHandler::TRequestHandler;
  bool Serve(TRequestCode code) override;

 private:
  void Procedure();
  // Sends a parameter block (see ReadParams) as a parameter set.
  void WriteParams(std::uint16_t count, const std::vector<std::uint8_t>& block);
};

}  // namespace quarix::server
