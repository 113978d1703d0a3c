/*
 * Each public call turns one administration request into one round trip through the remote client
 * of the engine session held in session_. Exchange carries them: a first callback adds the
 * arguments, a second reads the reply, and the flag between says whether the request may be sent
 * again. Send and Names wrap the common shapes, while the Write functions lay out the larger
 * records. Values travel by position and width, so the order of the Add and Read calls is the
 * protocol and has to match the server's. Settings must be filled in before Connect, and Connect
 * has to succeed before the requests are of use.
 */
#include "engine/server/admin_client.h"

#include <cstring>
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"

namespace quarix::server {

// The session is made remote first, because Settings reaches through it to the remote client. The
// port set here is only a default, which a caller can replace through Settings before Connect.
TAdminClient::TAdminClient() : session_(GetEngine().CreateSession()) {
  session_->SetRemote(true);
  Settings().Port = 12006;
}

// Logout comes first because it needs the remote client, which is reached through the session that
// FreeSession then gives back. After that session_ must not be used again.
TAdminClient::~TAdminClient() {
  Logout();
  GetEngine().FreeSession(session_);
}

// Dereferences without a check, so it relies on the constructor having made the session remote.
// The function is const yet hands out a modifiable client, since only the pointer belongs to this
// object; that is how LoggedIn and SessionHandle can use it.
TRemoteClient& TAdminClient::Client() const { return *session_->RemoteClient(); }

TRemoteSettings& TAdminClient::Settings() { return Client().Settings(); }

bool TAdminClient::LoggedIn() const noexcept { return Client().LoggedIn(); }

std::uint32_t TAdminClient::SessionHandle() const noexcept { return Client().SessionId(); }

// Opens the link and then logs in on it. An error from the connection itself passes straight to
// the caller, as the try block covers the login alone; of the login errors only the refusal of a
// non-administrator is raised anew, with the server and user names filled in.
void TAdminClient::Connect() {
  TRemoteClient& client = Client();
  // Set before client.Connect, so that the link is opened with it and a caller's own choice is
  // overridden.
  client.Settings().Encryption = true;
  client.Connect();
  try {
    client.Login();
  } catch (const EQuarixEngineError& e) {
    // The server answers a refused login with its code alone; the message
    // names the user who tried.
    if (e.ErrorCode() != QUARIX_REMOTENOTADMIN) throw;
    // Both names are held in local strings so that they outlive the building of the error raised
    // below.
    const std::string server = client.GetRemoteName();
    const std::string user = client.Settings().User;
    RaiseError(QUARIX_REMOTENOTADMIN, {.ServerName = server, .UserName = user});
  }
}

void TAdminClient::Logout() noexcept { Client().Logout(); }

// The template can be defined here and not in the header because it is private and its callers are
// all in this source file. Forwarding passes the callbacks on as they came, without copying the
// lambdas.
template <typename TBuild, typename TRead>
void TAdminClient::Exchange(TRequestCode code, bool repeatable, TBuild&& build, TRead&& read) {
  RemoteExchange(Client(), code, repeatable, std::forward<TBuild>(build),
                 std::forward<TRead>(read));
}

// For changes that need one text and answer with no data. The flag is fixed to false, so a request
// that may be repeated has to call Exchange itself. The empty read callback means only that there
// is nothing to fetch; an error answered by the server is still raised.
void TAdminClient::Send(TRequestCode code, std::string_view a) {
  Exchange(
      code, false, [&] { Client().AddText(a); }, [] {});
}

// The order of a and b is the order on the wire: the database or procedure goes first, then the
// user or the description.
void TAdminClient::Send(TRequestCode code, std::string_view a, std::string_view b) {
  Exchange(
      code, false,
      [&] {
        Client().AddText(a);
        Client().AddText(b);
      },
      [] {});
}

// withArgument is separate from the text so that an empty argument can still be sent.
// GetDatabaseUserNames with an empty name sends one empty text, whereas GetUserNames sends no
// argument at all.
std::vector<std::string> TAdminClient::Names(TRequestCode code, std::string_view argument,
                                             bool withArgument) {
  std::vector<std::string> names;
  Exchange(
      code, true,
      [&] {
        if (withArgument) Client().AddText(argument);
      },
      [&] { names = Client().ReadNameList(); });
  return names;
}

// The count goes ahead of the names so that the reader knows where the list ends and the next
// value begins. Two names travel as 2 and two texts; an empty list is the single number 0.
// ModifyConfig depends on this, as it writes two lists one after the other.
void TAdminClient::WriteNameList(const std::vector<std::string>& names) {
  Client().AddNumber<std::uint32_t>(static_cast<std::uint32_t>(names.size()));
  for (const auto& name : names) Client().AddText(name);
}

// ---- Users ----

std::vector<std::string> TAdminClient::GetUserNames() { return Names(REQUEST_GETUSERNAMES); }

// Shared by AddUser and ModifyUser, so both send the complete record and a modification has no way
// to mark a field as unchanged. To alter one field, start from what GetUser returns.
void TAdminClient::WriteUser(std::string_view user, const TConfigUser& data) {
  TRemoteClient& c = Client();
  c.AddText(user);
  c.AddText(data.Password);
  c.AddText(data.Description);
  // Any non-zero value becomes 1, so 5 and 1 arrive alike.
  c.AddNumber<std::uint8_t>(data.Administrator != 0 ? 1 : 0);
  c.AddNumber<std::uint16_t>(data.MaxConnections);
}

void TAdminClient::AddUser(std::string_view user, const TConfigUser& data) {
  Exchange(
      REQUEST_ADDUSER, false, [&] { WriteUser(user, data); }, [] {});
}

void TAdminClient::ModifyUser(std::string_view user, const TConfigUser& data) {
  Exchange(
      REQUEST_MODIFYUSER, false, [&] { WriteUser(user, data); }, [] {});
}

void TAdminClient::DeleteUser(std::string_view user) { Send(REQUEST_DELETEUSER, user); }

// The reply holds the fields in WriteUser's order without the leading name. A field added to one
// side has to be added at the same place in the other.
TConfigUser TAdminClient::GetUser(std::string_view user) {
  TConfigUser data;
  Exchange(
      REQUEST_GETUSER, true, [&] { Client().AddText(user); },
      [&] {
        data.Password = Client().ReadText();
        data.Description = Client().ReadText();
        data.Administrator = Client().ReadNumber<std::uint8_t>();
        data.MaxConnections = Client().ReadNumber<std::uint16_t>();
      });
  return data;
}

// ---- Databases ----

std::vector<std::string> TAdminClient::GetDatabaseNames() { return Names(REQUEST_GETDBNAMES); }

// Three texts are one more than Send takes, hence the exchange of its own. ModifyDatabase sends
// the same three in the same order, the name first, so both the description and the directory are
// given each time.
void TAdminClient::AddDatabase(std::string_view database, std::string_view description,
                               std::string_view directory) {
  Exchange(
      REQUEST_ADDDB, false,
      [&] {
        Client().AddText(database);
        Client().AddText(description);
        Client().AddText(directory);
      },
      [] {});
}

void TAdminClient::ModifyDatabase(std::string_view database, std::string_view description,
                                  std::string_view directory) {
  Exchange(
      REQUEST_MODIFYDB, false,
      [&] {
        Client().AddText(database);
        Client().AddText(description);
        Client().AddText(directory);
      },
      [] {});
}

void TAdminClient::DeleteDatabase(std::string_view database) { Send(REQUEST_DELETEDB, database); }

// The two results are assigned one by one while the reply is read. If reading the directory raises
// an error, the description has already been replaced, so after an exception neither should be
// relied on.
void TAdminClient::GetDatabase(std::string_view database, std::string& description,
                               std::string& directory) {
  Exchange(
      REQUEST_GETDB, true, [&] { Client().AddText(database); },
      [&] {
        description = Client().ReadText();
        directory = Client().ReadText();
      });
}

std::vector<std::string> TAdminClient::GetDatabaseUserNames(std::string_view database) {
  return Names(REQUEST_GETDBUSERNAMES, database, true);
}

// The rights travel as a plain 32-bit number and are not checked or interpreted on this side.
// ModifyDatabaseUser sends the whole value, so it replaces rather than adds to single rights; read
// the present value with GetDatabaseUser first to keep the others.
void TAdminClient::AddDatabaseUser(std::string_view database, std::string_view user,
                                   std::uint32_t rights) {
  Exchange(
      REQUEST_ADDDBUSER, false,
      [&] {
        Client().AddText(database);
        Client().AddText(user);
        Client().AddNumber<std::uint32_t>(rights);
      },
      [] {});
}

void TAdminClient::ModifyDatabaseUser(std::string_view database, std::string_view user,
                                      std::uint32_t rights) {
  Exchange(
      REQUEST_MODIFYDBUSER, false,
      [&] {
        Client().AddText(database);
        Client().AddText(user);
        Client().AddNumber<std::uint32_t>(rights);
      },
      [] {});
}

void TAdminClient::DeleteDatabaseUser(std::string_view database, std::string_view user) {
  Send(REQUEST_DELETEDBUSER, database, user);
}

// The 0 is just a starting value: a failed request leaves by exception, so a returned 0 was sent
// by the server.
std::uint32_t TAdminClient::GetDatabaseUser(std::string_view database, std::string_view user) {
  std::uint32_t rights = 0;
  Exchange(
      REQUEST_GETDBUSER, true,
      [&] {
        Client().AddText(database);
        Client().AddText(user);
      },
      [&] { rights = Client().ReadNumber<std::uint32_t>(); });
  return rights;
}

// ---- Procedures ----

std::vector<std::string> TAdminClient::GetProcedureNames() { return Names(REQUEST_GETPROCNAMES); }

void TAdminClient::AddProcedure(std::string_view procedure, std::string_view description) {
  Send(REQUEST_ADDPROC, procedure, description);
}

void TAdminClient::ModifyProcedure(std::string_view procedure, std::string_view description) {
  Send(REQUEST_MODIFYPROC, procedure, description);
}

void TAdminClient::DeleteProcedure(std::string_view procedure) {
  Send(REQUEST_DELETEPROC, procedure);
}

std::string TAdminClient::GetProcedure(std::string_view procedure) {
  std::string description;
  Exchange(
      REQUEST_GETPROC, true, [&] { Client().AddText(procedure); },
      [&] { description = Client().ReadText(); });
  return description;
}

std::vector<std::string> TAdminClient::GetProcedureUserNames(std::string_view procedure) {
  return Names(REQUEST_GETPROCUSERNAMES, procedure, true);
}

// Same layout as AddDatabaseUser, with the procedure in place of the database: two texts, then the
// 32-bit rights.
void TAdminClient::AddProcedureUser(std::string_view procedure, std::string_view user,
                                    std::uint32_t rights) {
  Exchange(
      REQUEST_ADDPROCUSER, false,
      [&] {
        Client().AddText(procedure);
        Client().AddText(user);
        Client().AddNumber<std::uint32_t>(rights);
      },
      [] {});
}

void TAdminClient::ModifyProcedureUser(std::string_view procedure, std::string_view user,
                                       std::uint32_t rights) {
  Exchange(
      REQUEST_MODIFYPROCUSER, false,
      [&] {
        Client().AddText(procedure);
        Client().AddText(user);
        Client().AddNumber<std::uint32_t>(rights);
      },
      [] {});
}

void TAdminClient::DeleteProcedureUser(std::string_view procedure, std::string_view user) {
  Send(REQUEST_DELETEPROCUSER, procedure, user);
}

std::uint32_t TAdminClient::GetProcedureUser(std::string_view procedure, std::string_view user) {
  std::uint32_t rights = 0;
  Exchange(
      REQUEST_GETPROCUSER, true,
      [&] {
        Client().AddText(procedure);
        Client().AddText(user);
      },
      [&] { rights = Client().ReadNumber<std::uint32_t>(); });
  return rights;
}

// ---- Events ----

std::vector<std::string> TAdminClient::GetEventNames() { return Names(REQUEST_GETEVENTNAMES); }

// Writes the event name and its complete schedule for both AddEvent and ModifyEvent. GetEvent
// reads the same sequence back without the name, so the two have to change together.
void TAdminClient::WriteSchedule(std::string_view event, const TConfigEventSchedule& s) {
  TRemoteClient& c = Client();
  c.AddText(event);
  c.AddText(s.Description);
  c.AddNumber<std::uint8_t>(s.RunKind);
  c.AddNumber<double>(s.StartDate);
  c.AddNumber<double>(s.EndDate);
  c.AddNumber<double>(s.StartTime);
  c.AddNumber<double>(s.EndTime);
  c.AddNumber<std::uint16_t>(s.Interval);
  // The day and month tables go as single blocks with their length, not as separate numbers.
  // GetEvent accepts nothing but lengths of 7 and 12 for them.
  c.AddArgument(s.Days.data(), static_cast<std::uint32_t>(s.Days.size()));
  c.AddNumber<std::uint8_t>(s.DayOfMonth);
  c.AddNumber<std::uint8_t>(s.Weekday);
  c.AddArgument(s.Months.data(), static_cast<std::uint32_t>(s.Months.size()));
}

void TAdminClient::AddEvent(std::string_view event, const TConfigEventSchedule& schedule) {
  Exchange(
      REQUEST_ADDEVENT, false, [&] { WriteSchedule(event, schedule); }, [] {});
}

void TAdminClient::ModifyEvent(std::string_view event, const TConfigEventSchedule& schedule) {
  Exchange(
      REQUEST_MODIFYEVENT, false, [&] { WriteSchedule(event, schedule); }, [] {});
}

void TAdminClient::DeleteEvent(std::string_view event) { Send(REQUEST_DELETEEVENT, event); }

// Besides the schedule the reply ends with LastRun, which WriteSchedule never sends: a client can
// read it but not set it through AddEvent or ModifyEvent.
TConfigEvent TAdminClient::GetEvent(std::string_view event) {
  TConfigEvent result;
  Exchange(
      REQUEST_GETEVENT, true, [&] { Client().AddText(event); },
      [&] {
        TRemoteClient& c = Client();
        TConfigEventSchedule& s = result.Schedule;
        s.Description = c.ReadText();
        s.RunKind = c.ReadNumber<std::uint8_t>();
        s.StartDate = c.ReadNumber<double>();
        s.EndDate = c.ReadNumber<double>();
        s.StartTime = c.ReadNumber<double>();
        s.EndTime = c.ReadNumber<double>();
        s.Interval = c.ReadNumber<std::uint16_t>();
        // The check doubles as the read, so it must stay between Interval and DayOfMonth. A block
        // of another length, say 6, raises an error instead of leaving a partly filled table and
        // going on.
        if (c.ReadArgument(s.Days.data(), 7) != 7) RaiseError(QUARIX_UNCOMPRESS);
        s.DayOfMonth = c.ReadNumber<std::uint8_t>();
        s.Weekday = c.ReadNumber<std::uint8_t>();
        if (c.ReadArgument(s.Months.data(), 12) != 12) RaiseError(QUARIX_UNCOMPRESS);
        result.LastRun = c.ReadNumber<double>();
      });
  return result;
}

// ---- Settings ----

TConfigSettings TAdminClient::GetConfig() {
  TConfigSettings s;
  Exchange(
      REQUEST_GETCONFIG, true, [] {},
      [&] {
        TRemoteClient& c = Client();
        s.DenyLogins = c.ReadNumber<std::uint8_t>();
        s.MaxConnections = c.ReadNumber<std::uint16_t>();
        s.ConnectionTimeout = c.ReadNumber<std::uint16_t>();
        s.DeadSessionInterval = c.ReadNumber<std::uint16_t>();
        s.DeadSessionExpiry = c.ReadNumber<std::uint16_t>();
        s.MaxDeadSessions = c.ReadNumber<std::uint16_t>();
        s.TempDirectory = c.ReadText();
        s.AllowedAddresses = c.ReadNameList();
        s.BlockedAddresses = c.ReadNameList();
      });
  return s;
}

// Sends the full set in the order GetConfig reads it, both address lists included. A caller
// changing one setting should begin with GetConfig's result, because a default TConfigSettings
// would send its defaults for the rest, and an empty list goes out as an empty list.
void TAdminClient::ModifyConfig(const TConfigSettings& s) {
  Exchange(
      REQUEST_MODIFYCONFIG, false,
      [&] {
        TRemoteClient& c = Client();
        c.AddNumber<std::uint8_t>(s.DenyLogins);
        c.AddNumber<std::uint16_t>(s.MaxConnections);
        c.AddNumber<std::uint16_t>(s.ConnectionTimeout);
        c.AddNumber<std::uint16_t>(s.DeadSessionInterval);
        c.AddNumber<std::uint16_t>(s.DeadSessionExpiry);
        c.AddNumber<std::uint16_t>(s.MaxDeadSessions);
        c.AddText(s.TempDirectory);
        WriteNameList(s.AllowedAddresses);
        WriteNameList(s.BlockedAddresses);
      },
      [] {});
}

// ---- The running server ----

namespace {

// The template argument picks how many bytes are taken from the reply, so it is part of the
// protocol: GetUpTime reads 64 bits where GetLogCount reads 32.
template <typename T>
T Number(TRemoteClient& c) {
  return c.ReadNumber<T>();
}

}  // namespace

std::int32_t TAdminClient::GetLogCount() {
  std::int32_t count = 0;
  Exchange(
      REQUEST_GETLOGCOUNT, true, [] {}, [&] { count = Number<std::int32_t>(Client()); });
  return count;
}

// The record arrives as one block copied straight into the result, so client and server need the
// same record size and layout. A block of a different length raises an error. The number is passed
// on without a range check here.
TServerLogRecord TAdminClient::GetLogRecord(std::int32_t number) {
  TServerLogRecord record{};
  Exchange(
      REQUEST_GETLOGRECORD, true, [&] { Client().AddNumber<std::int32_t>(number); },
      [&] {
        if (Client().ReadArgument(record.data(), static_cast<std::uint32_t>(record.size())) !=
            record.size())
          RaiseError(QUARIX_UNCOMPRESS);
      });
  return record;
}

std::string TAdminClient::GetServerName() {
  std::string text;
  Exchange(
      REQUEST_GETSERVERNAME, true, [] {}, [&] { text = Client().ReadText(); });
  return text;
}

std::string TAdminClient::GetServerDescription() {
  std::string text;
  Exchange(
      REQUEST_GETSERVERDESC, true, [] {}, [&] { text = Client().ReadText(); });
  return text;
}

// Neither arguments nor reply data, so returning without an exception is the only sign of success.
// StopServer works the same way, and neither is sent again after a lost link.
void TAdminClient::StartServer() {
  Exchange(
      REQUEST_STARTSERVER, false, [] {}, [] {});
}

void TAdminClient::StopServer() {
  Exchange(
      REQUEST_STOPSERVER, false, [] {}, [] {});
}

std::int64_t TAdminClient::GetUpTime() {
  std::int64_t seconds = 0;
  Exchange(
      REQUEST_GETUPTIME, true, [] {}, [&] { seconds = Number<std::int64_t>(Client()); });
  return seconds;
}

double TAdminClient::GetMemoryUsage() {
  double value = 0;
  Exchange(
      REQUEST_GETMEMORYUSAGE, true, [] {}, [&] { value = Number<double>(Client()); });
  return value;
}

std::int32_t TAdminClient::GetMainPort() {
  std::int32_t port = 0;
  Exchange(
      REQUEST_GETMAINPORT, true, [] {}, [&] { port = Number<std::int32_t>(Client()); });
  return port;
}

std::int32_t TAdminClient::GetAdminPort() {
  std::int32_t port = 0;
  Exchange(
      REQUEST_GETADMINPORT, true, [] {}, [&] { port = Number<std::int32_t>(Client()); });
  return port;
}

std::string TAdminClient::GetMainAddress() {
  std::string text;
  Exchange(
      REQUEST_GETMAINADDRESS, true, [] {}, [&] { text = Client().ReadText(); });
  return text;
}

std::string TAdminClient::GetAdminAddress() {
  std::string text;
  Exchange(
      REQUEST_GETADMINADDRESS, true, [] {}, [&] { text = Client().ReadText(); });
  return text;
}

std::int32_t TAdminClient::GetSessionCount() {
  std::int32_t count = 0;
  Exchange(
      REQUEST_GETSESSIONS, true, [] {}, [&] { count = Number<std::int32_t>(Client()); });
  return count;
}

std::int32_t TAdminClient::GetConnectedSessionCount() {
  std::int32_t count = 0;
  Exchange(
      REQUEST_GETCONNECTEDSESSIONS, true, [] {}, [&] { count = Number<std::int32_t>(Client()); });
  return count;
}

// Positions are looked up by a fresh request each time, so sessions that come or go between two
// calls can shift the numbering. Use the handle, not the position, to act on a session afterwards.
bool TAdminClient::GetSessionInfo(std::int32_t position, TAdminSessionInfo& info) {
  bool found = false;
  Exchange(
      REQUEST_GETSESSIONINFO, true, [&] { Client().AddNumber<std::int32_t>(position); },
      [&] {
        TRemoteClient& c = Client();
        found = c.ReadNumber<std::uint8_t>() != 0;
        // With a zero flag nothing more is read, and info keeps whatever the caller had in it. A
        // loop that reuses one structure must therefore test the result before using the fields.
        if (!found) return;
        info.Handle = c.ReadNumber<std::uint32_t>();
        info.Created = c.ReadNumber<double>();
        info.LastAttach = c.ReadNumber<double>();
        info.UserName = c.ReadText();
        info.ClientAddress = c.ReadText();
        info.Encrypted = c.ReadNumber<std::uint8_t>() != 0;
        info.LastAddress = c.ReadText();
      });
  return found;
}

// Sent as repeatable, unlike RemoveSession; the result tells only whether the handle was found.
bool TAdminClient::DisconnectSession(std::uint32_t handle) {
  bool found = false;
  Exchange(
      REQUEST_DISCONNECTSESSION, true, [&] { Client().AddNumber<std::uint32_t>(handle); },
      [&] { found = Client().ReadNumber<std::uint8_t>() != 0; });
  return found;
}

// Not repeatable: if a first request had removed the session and its reply was lost, a second
// would no longer find the handle and would return false for a removal that worked. A lost link is
// raised as an error instead.
bool TAdminClient::RemoveSession(std::uint32_t handle) {
  bool found = false;
  Exchange(
      REQUEST_REMOVESESSION, false, [&] { Client().AddNumber<std::uint32_t>(handle); },
      [&] { found = Client().ReadNumber<std::uint8_t>() != 0; });
  return found;
}

// The server's clock value is returned as the raw double from the reply, with no conversion to the
// client's time. GetUTCDateTime differs only in the request code.
double TAdminClient::GetDateTime() {
  double value = 0;
  Exchange(
      REQUEST_GETDATETIME, true, [] {}, [&] { value = Number<double>(Client()); });
  return value;
}

double TAdminClient::GetUTCDateTime() {
  double value = 0;
  Exchange(
      REQUEST_GETUTCDATETIME, true, [] {}, [&] { value = Number<double>(Client()); });
  return value;
}

}  // namespace quarix::server
