// The administration's requests about the running server: its log, names
// and clocks, the main listener, and the data sessions.
#include "engine/core/os/os_time.h"
#include "engine/server/admin_thread.h"
#include "engine/server/data_server.h"

namespace quarix::server {

// Begins the reply for every code and encodes it once after the switch, so a case only writes its
// values. A false return leaves the begun reply unencoded, and SendInvalidRequest then starts a
// new one.
bool TAdminThread::DispatchServerRequest(TRequestCode code) {
  TDataServer& server = Server();
  const TServerSettings& settings = server.Settings();
  // The reply may be begun before the arguments are read, because requests and replies have
  // separate buffers. If a read or a server call throws, SendErrorReply begins again and drops
  // what was written.
  BeginReply();
  switch (code) {
    case REQUEST_GETLOGCOUNT:
      WriteReplyNumber<std::int32_t>(server.GetLogCount());
      break;
    case REQUEST_GETLOGRECORD: {
      const auto number = ReadRequestNumber<std::int32_t>();
      // The number is passed on as the client sent it. The record goes out as a single value, its
      // bytes behind one length.
      const TServerLogRecord record = server.GetLogRecord(number);
      WriteReplyValue(record.data(), static_cast<std::uint32_t>(record.size()));
      break;
    }
    case REQUEST_GETSERVERNAME:
      WriteReplyText(settings.ServerName);
      break;
    case REQUEST_GETSERVERDESC:
      WriteReplyText(settings.ServerDescription);
      break;
    case REQUEST_STARTSERVER:
      // Starting and stopping write no values; the empty reply with code 0 is the confirmation.
      server.StartMainServer();
      break;
    case REQUEST_STOPSERVER:
      server.StopMainServer();
      break;
    case REQUEST_GETUPTIME:
      WriteReplyNumber<std::int64_t>(server.GetUpTime());
      break;
    case REQUEST_GETMEMORYUSAGE:
      WriteReplyNumber<double>(server.GetMemoryUsage());
      break;
    case REQUEST_GETMAINPORT:
    case REQUEST_GETADMINPORT: {
      // The port listened on, which differs from the setting when that
      // asked for any free port.
      const bool main = code == REQUEST_GETMAINPORT;
      const std::uint16_t bound = main ? server.MainPort() : server.AdminPort();
      const std::int32_t configured = main ? settings.ServerMainPort : settings.ServerAdminPort;
      // A port of 0 means nothing is bound, and the setting is sent instead. With a setting of 0
      // and port 50123 bound the reply is 50123; with nothing bound and a setting of 12005 it is
      // 12005.
      WriteReplyNumber<std::int32_t>(bound != 0 ? bound : configured);
      break;
    }
    case REQUEST_GETMAINADDRESS:
      WriteReplyText(settings.ServerMainAddress);
      break;
    case REQUEST_GETADMINADDRESS:
      WriteReplyText(settings.ServerAdminAddress);
      break;
    case REQUEST_GETSESSIONS:
      WriteReplyNumber<std::int32_t>(server.GetSessionCount());
      break;
    case REQUEST_GETCONNECTEDSESSIONS:
      WriteReplyNumber<std::int32_t>(server.GetConnectedSessionCount());
      break;
    case REQUEST_GETSESSIONINFO:
      GetSessionInfo();
      break;
    case REQUEST_DISCONNECTSESSION:
    case REQUEST_REMOVESESSION: {
      const auto handle = ReadRequestNumber<std::uint32_t>();
      const bool found = code == REQUEST_DISCONNECTSESSION ? server.ReleaseSession(handle)
                                                           : server.RemoveSession(handle);
      // An unknown handle is no error here: the reply still has code 0, and this byte says whether
      // there was such a session.
      WriteReplyNumber<std::uint8_t>(found ? 1 : 0);
      break;
    }
    case REQUEST_GETDATETIME:
      WriteReplyNumber<double>(OSGetLocalDateTime());
      break;
    case REQUEST_GETUTCDATETIME:
      WriteReplyNumber<double>(server.GetUTCDateTime());
      break;
    default:
      return false;
  }
  EncodeReply();
  return true;
}

// Only writes values, so it must run between the BeginReply and EncodeReply of
// DispatchServerRequest.
void TAdminThread::GetSessionInfo() {
  const auto position = ReadRequestNumber<std::int32_t>();
  TDataServer::TSessionInfo info;
  const bool found = Server().GetSessionInfo(position, info);
  WriteReplyNumber<std::uint8_t>(found ? 1 : 0);
  // For a position without a session the reply ends after the 0, so a client must test that byte
  // before it reads on.
  if (!found) return;
  WriteReplyNumber<std::uint32_t>(info.Handle);
  WriteReplyNumber<double>(info.Created);
  WriteReplyNumber<double>(info.LastAttach);
  WriteReplyText(info.UserName);
  WriteReplyText(info.ClientAddress);
  WriteReplyNumber<std::uint8_t>(info.Encrypted ? 1 : 0);
  WriteReplyText(info.LastAddress);
}

}  // namespace quarix::server
