// Server procedures run for a client: the parameter set on the wire turned
// into the engine's parameter block and back.
#include "engine/server/server_procedures.h"

#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/remote/procedure_wire.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"
#include "engine/server/server_session.h"

namespace quarix::server {

namespace {

constexpr TErrorCode kNoSuchProcedure = 11300;

}  // namespace

bool TProcedureRequests::Serve(TRequestCode code) {
  if (code != REQUEST_PROCEDURE) return false;
  Handle([&] { Procedure(); });
  return true;
}

void TProcedureRequests::WriteParams(std::uint16_t count, const std::vector<std::uint8_t>& block) {
  // The block comes from the application's handler: checked like any
  // other input before a byte of it is sent.
  WriteProcedureParams(count, block, [this](const void* bytes, std::uint32_t length) {
    WriteReplyValue(bytes, length);
  });
}

void TProcedureRequests::Procedure() {
  const std::string name = ReadRequestText();
  std::vector<std::uint8_t> in;
  TProcedureParams params;
  params.InCount = ReadParams(in);
  params.InData = in.data();
  params.InSize = static_cast<std::uint32_t>(in.size());
  TServerSession& session = *DataSession();
  if (!Server().Configuration().CanExecuteProcedure(session.UserName(), name))
    RaiseError(kNoSuchProcedure,
               {.ServerName = Server().Settings().ServerName, .ProcedureName = name});
  session.EngineSession().CallProcedure(name, params);
  BeginReply();
  WriteParams(params.OutCount, params.OutData);
  EncodeReply();
}

}  // namespace quarix::server
