// The administration's configuration requests: users, databases and
// procedures with their user entries, scheduled events and the server
// settings. Every argument is read and checked before anything changes, and
// every change is saved by the configuration at once.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/server/admin_thread.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"
#include "platform/db/charset.h"

namespace quarix::server {

namespace {

// The codes come in threes for procedures, procedure users and events: invalid name, no such
// entry, duplicate. Users and databases use the QUARIX_REMOTE codes for the same three outcomes.
constexpr TErrorCode kInvalidProcedure = 11299;
constexpr TErrorCode kNoProcedure = 11300;
constexpr TErrorCode kDuplicateProcedure = 11301;
constexpr TErrorCode kInvalidProcedureUser = 11302;
constexpr TErrorCode kNoProcedureUser = 11303;
constexpr TErrorCode kDuplicateProcedureUser = 11304;
constexpr TErrorCode kInvalidEvent = 11305;
constexpr TErrorCode kNoEvent = 11306;
constexpr TErrorCode kDuplicateEvent = 11307;

// Names the engine keeps for itself; no configured database may take them.
bool IsReservedDatabaseName(std::string_view name) {
  // An empty name counts as reserved, so adding a database without a name ends in the same
  // invalid-database error as adding one named Memory.
  return name.empty() || SameTextFold(name, "Memory") || SameTextFold(name, "Remote_Query");
}

}  // namespace

// Takes the value through a zeroed local buffer, so the destination is written only when exactly
// `size` bytes came. With a size of 7, a value of 5 bytes raises the error and leaves the
// destination as it was.
void TAdminThread::ReadExact(void* destination, std::uint32_t size) {
  std::uint8_t buffer[16] = {};
  // The size is tested first, since ReadRequestValue is told `size` as its capacity and would
  // write past the 16 bytes if a caller asked for more. A value longer than `size` is refused by
  // ReadRequestValue itself, a shorter one by the comparison here.
  if (size > sizeof buffer || ReadRequestValue(buffer, size) != size) RaiseError(QUARIX_UNCOMPRESS);
  std::copy_n(buffer, size, static_cast<std::uint8_t*>(destination));
}

// True means a complete reply is encoded and only needs sending. A failed request leaves by
// exception instead, and DispatchRequest turns that into the error reply.
bool TAdminThread::DispatchConfigRequest(TRequestCode code) {
  TConfiguration& config = Server().Configuration();
  // A whole reply made of one name list: the count first, then one text for each name. An empty
  // list is a valid reply with a count of 0.
  auto names = [&](const std::vector<std::string>& list) {
    BeginReply();
    WriteNameList(list);
    EncodeReply();
  };
  // An empty reply is the success answer, because DispatchRequest has already set the reply code
  // to 0. It must come after the change, so that a failure still ends in an error reply.
  auto done = [&] {
    BeginReply();
    EncodeReply();
  };
  switch (code) {
    case REQUEST_GETUSERNAMES:
      names(config.GetUserNames());
      return true;
    case REQUEST_ADDUSER:
    case REQUEST_MODIFYUSER:
      // Both requests carry the same fields; the flag decides whether an existing name or an
      // unknown one is the error.
      AddOrModifyUser(code == REQUEST_ADDUSER);
      return true;
    case REQUEST_DELETEUSER: {
      const std::string user = ReadRequestText();
      // False from the configuration is reported as an unknown user, with the name in the error so
      // that the client can show it.
      if (!config.DeleteUser(user)) RaiseError(QUARIX_REMOTENOUSER, {.UserName = user});
      done();
      return true;
    }
    case REQUEST_GETUSER:
      GetUser();
      return true;
    case REQUEST_GETDBNAMES:
      // The session is there to be asked, since DispatchRequest gets this far only after
      // CheckLoggedIn has passed.
      names(config.GetDatabaseNames(AdminSession()->UserName(), false));
      return true;
    case REQUEST_GETPROCNAMES:
      names(config.GetProcedureNames(AdminSession()->UserName(), false));
      return true;
    case REQUEST_ADDDB:
    case REQUEST_MODIFYDB:
      AddOrModifyDatabase(code == REQUEST_ADDDB);
      return true;
    case REQUEST_DELETEDB: {
      const std::string database = ReadRequestText();
      if (!config.DeleteDatabase(database))
        RaiseError(QUARIX_REMOTENODB, {.DatabaseName = database});
      done();
      return true;
    }
    case REQUEST_GETDB: {
      const std::string database = ReadRequestText();
      std::string description, directory;
      // The reply is begun only once the database is found, and it carries the description before
      // the directory.
      if (!config.GetDatabase(database, description, directory))
        RaiseError(QUARIX_REMOTENODB, {.DatabaseName = database});
      BeginReply();
      WriteReplyText(description);
      WriteReplyText(directory);
      EncodeReply();
      return true;
    }
    case REQUEST_GETDBUSERNAMES: {
      const std::string database = ReadRequestText();
      // An unknown database is an error, while a known one without users gives an empty list; the
      // client can tell the two apart.
      std::vector<std::string> list;
      if (!config.GetDatabaseUserNames(database, list))
        RaiseError(QUARIX_REMOTENODB, {.DatabaseName = database});
      names(list);
      return true;
    }
    case REQUEST_ADDDBUSER:
    case REQUEST_MODIFYDBUSER:
    case REQUEST_DELETEDBUSER:
    case REQUEST_GETDBUSER:
      // These four share their leading arguments, the database and the user, and their look-up of
      // the database, so one method serves them.
      DatabaseUser(code);
      return true;
    case REQUEST_ADDPROC: {
      const std::string procedure = ReadRequestText();
      const std::string description = ReadRequestText();
      // Both texts are read before the name is judged, so a request with a broken second text
      // fails as unreadable, not as an invalid name.
      if (procedure.empty()) RaiseError(kInvalidProcedure);
      if (!config.AddProcedure(procedure, description))
        RaiseError(kDuplicateProcedure, {.ProcedureName = procedure});
      done();
      return true;
    }
    case REQUEST_MODIFYPROC: {
      const std::string procedure = ReadRequestText();
      const std::string description = ReadRequestText();
      // There is no separate test for an empty name here; a modification that finds no entry ends
      // in kNoProcedure.
      if (!config.ModifyProcedure(procedure, description))
        RaiseError(kNoProcedure, {.ProcedureName = procedure});
      done();
      return true;
    }
    case REQUEST_DELETEPROC: {
      const std::string procedure = ReadRequestText();
      if (!config.DeleteProcedure(procedure))
        RaiseError(kNoProcedure, {.ProcedureName = procedure});
      done();
      return true;
    }
    case REQUEST_GETPROC: {
      const std::string procedure = ReadRequestText();
      std::string description;
      // The name is not sent back, since the client supplied it; the reply is the description
      // alone.
      if (!config.GetProcedure(procedure, description))
        RaiseError(kNoProcedure, {.ProcedureName = procedure});
      BeginReply();
      WriteReplyText(description);
      EncodeReply();
      return true;
    }
    case REQUEST_GETPROCUSERNAMES: {
      const std::string procedure = ReadRequestText();
      std::vector<std::string> list;
      if (!config.GetProcedureUserNames(procedure, list))
        RaiseError(kNoProcedure, {.ProcedureName = procedure});
      names(list);
      return true;
    }
    case REQUEST_ADDPROCUSER:
    case REQUEST_MODIFYPROCUSER:
    case REQUEST_DELETEPROCUSER:
    case REQUEST_GETPROCUSER:
      ProcedureUser(code);
      return true;
    case REQUEST_GETEVENTNAMES:
      names(config.GetEventNames());
      return true;
    case REQUEST_ADDEVENT:
    case REQUEST_MODIFYEVENT:
      AddOrModifyEvent(code == REQUEST_ADDEVENT);
      return true;
    case REQUEST_DELETEEVENT: {
      const std::string event = ReadRequestText();
      if (!config.DeleteEvent(event)) RaiseError(kNoEvent, {.EventName = event});
      done();
      return true;
    }
    case REQUEST_GETEVENT:
      GetEvent();
      return true;
    case REQUEST_MODIFYCONFIG:
      ModifyConfig();
      return true;
    case REQUEST_GETCONFIG:
      GetConfig();
      return true;
    default:
      // Nothing has been read and no reply begun at this point, so DispatchServerRequest can take
      // the same request from its first argument.
      return false;
  }
}

// Reads the full request before it calls the configuration, so a value that is cut short or of the
// wrong width changes no user. The order of the reads is the order of the values in the request.
void TAdminThread::AddOrModifyUser(bool add) {
  const std::string user = ReadRequestText();
  const std::string password = ReadRequestText();
  const std::string description = ReadRequestText();
  // Any value other than 0 makes the user an administrator; GetUser sends the flag back as 0 or 1.
  const bool administrator = ReadRequestNumber<std::uint8_t>() != 0;
  // Used when the client is too old to send a limit. It is passed on for a modification as well as
  // for a new user.
  std::uint16_t maxConnections = 100;
  // An older client ends its request at the administrator flag. Reading on regardless would run
  // past the end of the request and refuse it.
  if (PeerVersion() >= kVersionUserMaxConnections)
    maxConnections = ReadRequestNumber<std::uint16_t>();
  TConfiguration& config = Server().Configuration();
  if (add) {
    // Only a new user can be given an empty name, so only adding needs this test, and it comes
    // before the configuration is touched.
    if (user.empty()) RaiseError(QUARIX_REMOTEINVUSER);
    if (!config.AddUser(user, password, maxConnections, administrator, description))
      RaiseError(QUARIX_REMOTEDUPUSER, {.UserName = user});
  } else if (!config.ModifyUser(user, password, maxConnections, administrator, description)) {
    RaiseError(QUARIX_REMOTENOUSER, {.UserName = user});
  }
  BeginReply();
  EncodeReply();
}

void TAdminThread::GetUser() {
  const std::string user = ReadRequestText();
  // The entry is copied into a local, and the reply is begun only after the user was found.
  TConfigUser found;
  if (!Server().Configuration().GetUser(user, found))
    RaiseError(QUARIX_REMOTENOUSER, {.UserName = user});
  BeginReply();
  WriteReplyText(found.Password);
  WriteReplyText(found.Description);
  WriteReplyNumber<std::uint8_t>(found.Administrator != 0 ? 1 : 0);
  // The same version test as in AddOrModifyUser, so each client gets back the values it knows how
  // to send. An older one would meet a number it does not expect.
  if (PeerVersion() >= kVersionUserMaxConnections)
    WriteReplyNumber<std::uint16_t>(found.MaxConnections);
  EncodeReply();
}

void TAdminThread::AddOrModifyDatabase(bool add) {
  const std::string database = ReadRequestText();
  const std::string description = ReadRequestText();
  const std::string directory = ReadRequestText();
  // The reserved names are refused before the directory is looked at, so
  // such a request creates no folder.
  if (add && IsReservedDatabaseName(database)) RaiseError(QUARIX_REMOTEINVDB);
  // The directory is required for a modification too, so leaving it empty does not mean keeping
  // the old one.
  if (directory.empty()) RaiseError(QUARIX_REMOTEINVDB);
  TConfiguration& config = Server().Configuration();
  // The configuration answers false both for a name that does not fit and for a directory it
  // cannot use; this flag separates the two.
  bool badDirectory = false;
  const bool ok = add ? config.AddDatabase(database, description, directory, badDirectory)
                      : config.ModifyDatabase(database, description, directory, badDirectory);
  if (!ok) {
    // The directory is tested first. Without that order a bad directory would be reported as a
    // duplicate database when adding, or as an unknown one when modifying.
    if (badDirectory) RaiseError(QUARIX_REMOTEINVDB);
    RaiseError(add ? QUARIX_REMOTEDUPDB : QUARIX_REMOTENODB, {.DatabaseName = database});
  }
  BeginReply();
  EncodeReply();
}

// Serves add, modify, delete and get for one user's entry in a database. The database is checked
// first and the entry second, so the client learns which of the two names was wrong.
void TAdminThread::DatabaseUser(TRequestCode code) {
  const std::string database = ReadRequestText();
  const std::string user = ReadRequestText();
  TConfiguration& config = Server().Configuration();
  // An empty name is refused before the rights are read and before the
  // database is looked up.
  if (code == REQUEST_ADDDBUSER && user.empty()) RaiseError(QUARIX_REMOTEINVDBUSER);
  std::uint32_t rights = 0;
  // Delete and get requests end after the two names; reading rights for them would run past the
  // end of the request.
  if (code == REQUEST_ADDDBUSER || code == REQUEST_MODIFYDBUSER)
    rights = ReadRequestNumber<std::uint32_t>();
  std::string description, directory;
  // Called only to learn whether the database exists; the description and directory it fills in
  // are not used.
  if (!config.GetDatabase(database, description, directory))
    RaiseError(QUARIX_REMOTENODB, {.DatabaseName = database});
  bool ok = false;
  switch (code) {
    case REQUEST_ADDDBUSER:
      // The duplicate is raised here because the shared test after the switch reports every false
      // result as an entry that does not exist. Once past this line the add has succeeded.
      if (!config.AddDatabaseUser(database, user, rights))
        RaiseError(QUARIX_REMOTEDUPDBUSER, {.UserName = user, .DatabaseName = database});
      ok = true;
      break;
    case REQUEST_MODIFYDBUSER:
      ok = config.ModifyDatabaseUser(database, user, rights);
      break;
    case REQUEST_DELETEDBUSER:
      ok = config.DeleteDatabaseUser(database, user);
      break;
    default:
      // The default case is the get request, which overwrites the 0 in rights with the stored
      // value for the reply.
      ok = config.GetDatabaseUser(database, user, rights);
      break;
  }
  if (!ok) RaiseError(QUARIX_REMOTENODBUSER, {.UserName = user, .DatabaseName = database});
  BeginReply();
  // Only a get request returns data; for the other three the empty reply is the success answer.
  if (code == REQUEST_GETDBUSER) WriteReplyNumber<std::uint32_t>(rights);
  EncodeReply();
}

// Follows the same steps as DatabaseUser, with a procedure in place of the database and this
// file's own error codes. A change to the order of checks in one is likely wanted in the other.
void TAdminThread::ProcedureUser(TRequestCode code) {
  const std::string procedure = ReadRequestText();
  const std::string user = ReadRequestText();
  TConfiguration& config = Server().Configuration();
  if (code == REQUEST_ADDPROCUSER && user.empty()) RaiseError(kInvalidProcedureUser);
  std::uint32_t rights = 0;
  // As with database users, the rights are part of add and modify requests only.
  if (code == REQUEST_ADDPROCUSER || code == REQUEST_MODIFYPROCUSER)
    rights = ReadRequestNumber<std::uint32_t>();
  std::string description;
  // Separates an unknown procedure from an unknown user entry; the description is discarded.
  if (!config.GetProcedure(procedure, description))
    RaiseError(kNoProcedure, {.ProcedureName = procedure});
  bool ok = false;
  switch (code) {
    case REQUEST_ADDPROCUSER:
      // Raised inside the case, since a false result after the switch would be reported as
      // kNoProcedureUser.
      if (!config.AddProcedureUser(procedure, user, rights))
        RaiseError(kDuplicateProcedureUser, {.UserName = user, .ProcedureName = procedure});
      ok = true;
      break;
    case REQUEST_MODIFYPROCUSER:
      ok = config.ModifyProcedureUser(procedure, user, rights);
      break;
    case REQUEST_DELETEPROCUSER:
      ok = config.DeleteProcedureUser(procedure, user);
      break;
    default:
      ok = config.GetProcedureUser(procedure, user, rights);
      break;
  }
  if (!ok) RaiseError(kNoProcedureUser, {.UserName = user, .ProcedureName = procedure});
  BeginReply();
  if (code == REQUEST_GETPROCUSER) WriteReplyNumber<std::uint32_t>(rights);
  EncodeReply();
}

// Reads the values in the order in which GetEvent writes them. A field added, moved or given
// another width must change in both methods and for the clients at once.
TConfigEventSchedule TAdminThread::ReadEventSchedule() {
  TConfigEventSchedule s;
  s.Description = ReadRequestText();
  s.RunKind = ReadRequestNumber<std::uint8_t>();
  s.StartDate = ReadRequestNumber<double>();
  s.EndDate = ReadRequestNumber<double>();
  s.StartTime = ReadRequestNumber<double>();
  s.EndTime = ReadRequestNumber<double>();
  s.Interval = ReadRequestNumber<std::uint16_t>();
  // The whole array is one value and must arrive at its full length. Its size has to stay within
  // the 16 bytes ReadExact can hold.
  ReadExact(s.Days.data(), static_cast<std::uint32_t>(s.Days.size()));
  s.DayOfMonth = ReadRequestNumber<std::uint8_t>();
  s.Weekday = ReadRequestNumber<std::uint8_t>();
  ReadExact(s.Months.data(), static_cast<std::uint32_t>(s.Months.size()));
  return s;
}

void TAdminThread::AddOrModifyEvent(bool add) {
  const std::string event = ReadRequestText();
  // The whole schedule is read before the name is checked or an event touched, so a broken
  // schedule leaves the stored event unchanged.
  const TConfigEventSchedule schedule = ReadEventSchedule();
  TConfiguration& config = Server().Configuration();
  if (add) {
    if (event.empty()) RaiseError(kInvalidEvent);
    if (!config.AddEvent(event, schedule)) RaiseError(kDuplicateEvent, {.EventName = event});
  } else if (!config.ModifyEvent(event, schedule)) {
    RaiseError(kNoEvent, {.EventName = event});
  }
  BeginReply();
  EncodeReply();
}

void TAdminThread::GetEvent() {
  const std::string name = ReadRequestText();
  TConfigEvent event;
  if (!Server().Configuration().GetEvent(name, event)) RaiseError(kNoEvent, {.EventName = name});
  // Refers into the local event, which lives until the reply is encoded.
  const TConfigEventSchedule& s = event.Schedule;
  BeginReply();
  WriteReplyText(s.Description);
  WriteReplyNumber<std::uint8_t>(s.RunKind);
  WriteReplyNumber<double>(s.StartDate);
  WriteReplyNumber<double>(s.EndDate);
  WriteReplyNumber<double>(s.StartTime);
  WriteReplyNumber<double>(s.EndTime);
  WriteReplyNumber<std::uint16_t>(s.Interval);
  // Written as one value with its length in front, which is the form ReadExact takes back.
  WriteReplyValue(s.Days.data(), static_cast<std::uint32_t>(s.Days.size()));
  WriteReplyNumber<std::uint8_t>(s.DayOfMonth);
  WriteReplyNumber<std::uint8_t>(s.Weekday);
  WriteReplyValue(s.Months.data(), static_cast<std::uint32_t>(s.Months.size()));
  // Only the reply has the last run; it lies outside the schedule, so a client cannot set it
  // through AddOrModifyEvent.
  WriteReplyNumber<double>(event.LastRun);
  EncodeReply();
}

// Collects the settings in a local and hands them over in one call, so a request that breaks off
// in the middle of a list changes none of them.
void TAdminThread::ModifyConfig() {
  TConfigSettings s;
  s.DenyLogins = ReadRequestNumber<std::uint8_t>();
  s.MaxConnections = ReadRequestNumber<std::uint16_t>();
  s.ConnectionTimeout = ReadRequestNumber<std::uint16_t>();
  s.DeadSessionInterval = ReadRequestNumber<std::uint16_t>();
  s.DeadSessionExpiry = ReadRequestNumber<std::uint16_t>();
  s.MaxDeadSessions = ReadRequestNumber<std::uint16_t>();
  s.TempDirectory = ReadRequestText();
  // Each list starts with its count, which is how the end of the allowed addresses and the start
  // of the blocked ones are told apart.
  s.AllowedAddresses = ReadNameList();
  s.BlockedAddresses = ReadNameList();
  // Shorter waits would drop clients in the middle of ordinary pauses.
  s.ConnectionTimeout = std::max<std::uint16_t>(s.ConnectionTimeout, 60);
  // This goes through the server, where the other requests call the configuration directly. The
  // time-out has its floor by now: 30 seconds become 60, and 300 stay 300.
  Server().ModifyConfig(s);
  BeginReply();
  EncodeReply();
}

// Writes the settings in the order ModifyConfig reads them, with the same widths, so a client can
// send back what it got after changing single values.
void TAdminThread::GetConfig() {
  const TConfigSettings s = Server().Configuration().GetConfig();
  BeginReply();
  WriteReplyNumber<std::uint8_t>(s.DenyLogins);
  WriteReplyNumber<std::uint16_t>(s.MaxConnections);
  WriteReplyNumber<std::uint16_t>(s.ConnectionTimeout);
  WriteReplyNumber<std::uint16_t>(s.DeadSessionInterval);
  WriteReplyNumber<std::uint16_t>(s.DeadSessionExpiry);
  WriteReplyNumber<std::uint16_t>(s.MaxDeadSessions);
  WriteReplyText(s.TempDirectory);
  WriteNameList(s.AllowedAddresses);
  WriteNameList(s.BlockedAddresses);
  EncodeReply();
}

}  // namespace quarix::server
