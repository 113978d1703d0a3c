// Requests about the session itself and the server it is on: password
// change, session parameters, in-memory tables, table passwords, the
// databases and procedures the user may reach, the server's name and time.
#include "engine/server/server_session_requests.h"

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/storage/file_registry.h"
#include "engine/core/os/os_time.h"
#include "engine/server/data_server.h"
#include "engine/server/server_session.h"
#include "platform/db/charset.h"

namespace quarix::server {

// An unlisted code answers false with nothing read or written, which leaves it free for another
// handler. The handlers below read their values in the order sent, and start a reply only once the
// work has succeeded.
bool TSessionRequests::Serve(TRequestCode code) {
  switch (code) {
    case 840:
      Handle([&] { ChangePassword(); });
      return true;
    case REQUEST_SESSIONPARAMS:
      Handle([&] { SessionParams(); });
      return true;
    case REQUEST_DELALLMEMTABLES:
      Handle([&] { DeleteMemoryFiles(); });
      return true;
    case REQUEST_ADDPASSWORD:
    case REQUEST_DELPASSWORD:
    case REQUEST_DELALLPASSWORDS:
      Handle([&] { Passwords(code); });
      return true;
    case REQUEST_GETDBNAMES:
    case REQUEST_GETPROCNAMES:
      Handle([&] { ReachableNames(code); });
      return true;
    case REQUEST_GETDBUSER:
      Handle([&] { GetDatabaseUser(); });
      return true;
    case REQUEST_GETSERVERNAME:
    case REQUEST_GETSERVERDESC:
      Handle([&] {
        BeginReply();
        WriteReplyText(code == REQUEST_GETSERVERNAME ? Server().Settings().ServerName
                                                     : Server().Settings().ServerDescription);
        EncodeReply();
      });
      return true;
    case REQUEST_GETDATETIME:
    case REQUEST_GETUTCDATETIME:
      Handle([&] {
        BeginReply();
        WriteReplyNumber<double>(code == REQUEST_GETDATETIME ? OSGetLocalDateTime()
                                                             : Server().GetUTCDateTime());
        EncodeReply();
      });
      return true;
    default:
      return false;
  }
}

// The user name comes from the session and not from the request, so a client cannot ask for
// another user's list.
void TSessionRequests::ReachableNames(TRequestCode code) {
  auto& config = Server().Configuration();
  const std::string& user = DataSession()->UserName();
  std::vector<std::string> names = code == REQUEST_GETDBNAMES
                                       ? config.GetDatabaseNames(user, true)
                                       : config.GetProcedureNames(user, true);
  BeginReply();
  WriteNameList(names);
  EncodeReply();
}

void TSessionRequests::ChangePassword() {
  const std::string user = ReadRequestText();
  const std::string password = ReadRequestText();
  // A name other than the session's own stops the test before SetUserPassword is reached. Both
  // failures raise the same error, carrying the name that was sent.
  if (!SameTextFold(user, DataSession()->UserName()) ||
      !Server().Configuration().SetUserPassword(user, password))
    RaiseError(QUARIX_REMOTENOUSER, {.UserName = user});
  BeginReply();
  EncodeReply();
}

// The values are read with widths of 1, 1, 1, 2, 1 and 2 bytes, and this order is part of the
// protocol. All are read before the first setter runs, so a failed read leaves the engine
// session's settings as they were.
void TSessionRequests::SessionParams() {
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

void TSessionRequests::DeleteMemoryFiles() {
  const std::string name = ReadRequestText();
  // Only the caller's own in-memory tables: the empty name, or the identity
  // its connect sent, names them; the masks come from its session.
  if (!name.empty() && !SameTextFold(name, DataSession()->ClientIdentity()))
    RaiseError(QUARIX_REMOTENOTAUTH,
               {.UserName = DataSession()->UserName(), .DatabaseName = "Memory"});
  // The name sent serves only for the check above and never becomes part of a path. A session
  // whose memory path is QuarixSession7 clears the tables under that path alone.
  DeleteMemoryTables(DataSession()->MemoryPath());
  BeginReply();
  EncodeReply();
}

void TSessionRequests::Passwords(TRequestCode code) {
  TDataSession& engine = DataSession()->EngineSession();
  // Removing all passwords takes no text, so none is read for it; the other two requests carry one
  // password each. The change applies to this client's engine session.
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

void TSessionRequests::GetDatabaseUser() {
  const std::string database = ReadRequestText();
  const std::string user = ReadRequestText();
  // This check comes first, so a question about another user fails before the database is looked
  // up and does not tell whether it exists.
  if (!SameTextFold(user, DataSession()->UserName()))
    RaiseError(QUARIX_REMOTENODBUSER, {.UserName = user, .DatabaseName = database});
  // GetDatabase is called only to learn whether the database exists. The description and directory
  // it fills in are not sent to the client.
  std::string description, directory;
  if (!Server().Configuration().GetDatabase(database, description, directory))
    RaiseError(QUARIX_REMOTENODB, {.DatabaseName = database});
  std::uint32_t rights = 0;
  // A user without an entry for this database gets the same error as a wrong user name above.
  // Otherwise rights holds one bit for each kRight constant: read (bit 0) and insert (bit 1)
  // together are sent as 3.
  if (!Server().Configuration().GetDatabaseUser(database, user, rights))
    RaiseError(QUARIX_REMOTENODBUSER, {.UserName = user, .DatabaseName = database});
  BeginReply();
  WriteReplyNumber<std::uint32_t>(rights);
  EncodeReply();
}

}  // namespace quarix::server
