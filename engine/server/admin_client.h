// The client end of the administration: an engine remote session pointed
// at a server's administration port, always enciphered, logged in as an
// administrator, with one call for each administration request. Errors the
// server answers are raised as the engine errors they carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/core/remote/remote_client.h"
#include "engine/server/configuration_data.h"

namespace quarix {
class TDataSession;
}

namespace quarix::server {

struct TAdminSessionInfo {
  std::uint32_t Handle = 0;
  double Created = 0;
  double LastAttach = 0;
  std::string UserName;
  std::string ClientAddress;  // empty while detached
  bool Encrypted = false;
  std::string LastAddress;
};

class TAdminClient {
 public:
  TAdminClient();
  // Logs out when logged in.
  ~TAdminClient();
  TAdminClient(const TAdminClient&) = delete;
  TAdminClient& operator=(const TAdminClient&) = delete;

  // Address, port, user, password and encryption password; encryption is
  // switched on by Connect whatever is set here.
  TRemoteSettings& Settings();
  // Connects and logs in.
  void Connect();
  // Ends the server session; the connection closes with it.
  void Logout() noexcept;
  bool LoggedIn() const noexcept;
  std::uint32_t SessionHandle() const noexcept;

  std::vector<std::string> GetUserNames();
  void AddUser(std::string_view user, const TConfigUser& data);
  void ModifyUser(std::string_view user, const TConfigUser& data);
  void DeleteUser(std::string_view user);
  TConfigUser GetUser(std::string_view user);

  std::vector<std::string> GetDatabaseNames();
  void AddDatabase(std::string_view database, std::string_view description,
                   std::string_view directory);
  void ModifyDatabase(std::string_view database, std::string_view description,
                      std::string_view directory);
  void DeleteDatabase(std::string_view database);
  // Description and directory as stored.
  void GetDatabase(std::string_view database, std::string& description, std::string& directory);
  std::vector<std::string> GetDatabaseUserNames(std::string_view database);
  void AddDatabaseUser(std::string_view database, std::string_view user, std::uint32_t rights);
  void ModifyDatabaseUser(std::string_view database, std::string_view user, std::uint32_t rights);
  void DeleteDatabaseUser(std::string_view database, std::string_view user);
  std::uint32_t GetDatabaseUser(std::string_view database, std::string_view user);

  std::vector<std::string> GetProcedureNames();
  void AddProcedure(std::string_view procedure, std::string_view description);
  void ModifyProcedure(std::string_view procedure, std::string_view description);
  void DeleteProcedure(std::string_view procedure);
  std::string GetProcedure(std::string_view procedure);
  std::vector<std::string> GetProcedureUserNames(std::string_view procedure);
  void AddProcedureUser(std::string_view procedure, std::string_view user, std::uint32_t rights);
  void ModifyProcedureUser(std::string_view procedure, std::string_view user, std::uint32_t rights);
  void DeleteProcedureUser(std::string_view procedure, std::string_view user);
  std::uint32_t GetProcedureUser(std::string_view procedure, std::string_view user);

  std::vector<std::string> GetEventNames();
  void AddEvent(std::string_view event, const TConfigEventSchedule& schedule);
  void ModifyEvent(std::string_view event, const TConfigEventSchedule& schedule);
  void DeleteEvent(std::string_view event);
  TConfigEvent GetEvent(std::string_view event);

  TConfigSettings GetConfig();
  void ModifyConfig(const TConfigSettings& settings);

  std::int32_t GetLogCount();
  TServerLogRecord GetLogRecord(std::int32_t number);
  std::string GetServerName();
  std::string GetServerDescription();
  void StartServer();
  void StopServer();
  // Seconds; -1 while the main listener is stopped.
  std::int64_t GetUpTime();
  double GetMemoryUsage();
  std::int32_t GetMainPort();
  std::int32_t GetAdminPort();
  std::string GetMainAddress();
  std::string GetAdminAddress();
  std::int32_t GetSessionCount();
  std::int32_t GetConnectedSessionCount();
  // Position from 1; false past the last session.
  bool GetSessionInfo(std::int32_t position, TAdminSessionInfo& info);
  // False when no data session has the handle.
  bool DisconnectSession(std::uint32_t handle);
  bool RemoveSession(std::uint32_t handle);
  double GetDateTime();
  double GetUTCDateTime();

 private:
  TRemoteClient& Client() const;
  // One request and its checked reply. Requests that change nothing are
  // sent again after a lost link; changes are not.
  template <typename TBuild, typename TRead>
  void Exchange(TRequestCode code, bool repeatable, TBuild&& build, TRead&& read);
  void Send(TRequestCode code, std::string_view a);
  void Send(TRequestCode code, std::string_view a, std::string_view b);
  std::vector<std::string> Names(TRequestCode code, std::string_view argument = {},
                                 bool withArgument = false);
  void WriteNameList(const std::vector<std::string>& names);
  void WriteUser(std::string_view user, const TConfigUser& data);
  void WriteSchedule(std::string_view event, const TConfigEventSchedule& schedule);

  TDataSession* session_;
};

}  // namespace quarix::server
