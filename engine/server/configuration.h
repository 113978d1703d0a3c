// The database server's configuration: users, databases and procedures with
// each user's rights on them, scheduled events, address lists and limits,
// kept in an enciphered, compressed file. One lock guards everything, and an
// operation holds it for its whole run, saving included. A change that cannot
// be written is undone and raises the write error (QUARIX_WRITEERR, with the
// file's name and the reason as its message); false still means only that a
// name was missing or present.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/server/configuration_data.h"

namespace quarix::server {

inline constexpr std::string_view kDefaultConfigPassword = "brumaskipol";
inline constexpr std::string_view kDefaultAdminUser = "Admin";
inline constexpr std::string_view kDefaultAdminPassword = "KPsuvex";

// Texts of the error records of category 14.
inline constexpr std::string_view kConfigUnreadableText =
    "Configuration file corrupted or invalid, server starting using default settings";
inline constexpr std::string_view kConfigSaveFailedText =
    "Server could not save configuration file to disk - ";

class TConfiguration {
 public:
  // Receives the text of every error record the configuration writes.
  using TLogProc = std::function<void(const std::string& text)>;

  explicit TConfiguration(TLogProc log = {});
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  void SetFileName(std::string_view name);
  std::string FileName() const;
  // Ignored when it differs from the present one only in letter case.
  void SetPassword(std::string_view password);

  // A missing file gives the defaults and writes nothing. An unreadable one
  // is copied to its name + ".bad" before the defaults apply, so no later
  // save can destroy it.
  void Load();
  void SetDefaults();
  // Only when something changed; false (and an error record) on failure.
  bool Save();
  void CheckTempDirectory();

  TConfigSettings GetConfig() const;
  // Stores and saves. A dead-session interval of 0 is kept as stored but
  // read as 1 second by the sweep.
  void ModifyConfig(const TConfigSettings& settings);
  // The waits of a connection: 0 (only a foreign file can hold it) is the
  // default 300.
  std::uint16_t ConnectionTimeout() const;
  std::uint16_t DeadSessionInterval() const;
  std::uint16_t MaxDeadSessions() const;
  std::uint16_t MaxConnections() const;

  bool IsAddressAllowed(std::string_view address) const;
  bool CheckLogin(std::string_view user, std::string_view password) const;
  bool IsAdministrator(std::string_view user) const;
  bool AcquireUserConnection(std::string_view user);
  void ReleaseUserConnection(std::string_view user);

  std::vector<std::string> GetUserNames() const;
  bool AddUser(std::string_view user, std::string_view password, std::uint16_t maxConnections,
               bool administrator, std::string_view description);
  bool ModifyUser(std::string_view user, std::string_view password, std::uint16_t maxConnections,
                  bool administrator, std::string_view description);
  bool SetUserPassword(std::string_view user, std::string_view password);
  bool DeleteUser(std::string_view user);
  bool GetUser(std::string_view user, TConfigUser& result) const;

  std::vector<std::string> GetDatabaseNames(std::string_view user, bool restricted) const;
  // The directory expanded to a full path.
  bool ResolveDatabase(std::string_view user, std::string_view database,
                       std::string& directory) const;
  std::uint32_t GetDatabaseRights(std::string_view user, std::string_view database) const;
  static std::uint32_t AllRights() { return kAllDatabaseRights; }
  bool AddDatabase(std::string_view database, std::string_view description,
                   std::string_view directory, bool& badDirectory);
  bool ModifyDatabase(std::string_view database, std::string_view description,
                      std::string_view directory, bool& badDirectory);
  bool DeleteDatabase(std::string_view database);
  bool GetDatabase(std::string_view database, std::string& description,
                   std::string& directory) const;
  bool GetDatabaseUserNames(std::string_view database, std::vector<std::string>& list) const;
  bool AddDatabaseUser(std::string_view database, std::string_view pattern, std::uint32_t rights);
  bool ModifyDatabaseUser(std::string_view database, std::string_view pattern,
                          std::uint32_t rights);
  bool DeleteDatabaseUser(std::string_view database, std::string_view pattern);
  bool GetDatabaseUser(std::string_view database, std::string_view pattern,
                       std::uint32_t& rights) const;

  std::vector<std::string> GetProcedureNames(std::string_view user, bool restricted) const;
  bool CanExecuteProcedure(std::string_view user, std::string_view procedure) const;
  bool AddProcedure(std::string_view procedure, std::string_view description);
  bool ModifyProcedure(std::string_view procedure, std::string_view description);
  bool DeleteProcedure(std::string_view procedure);
  bool GetProcedure(std::string_view procedure, std::string& description) const;
  bool GetProcedureUserNames(std::string_view procedure, std::vector<std::string>& list) const;
  bool AddProcedureUser(std::string_view procedure, std::string_view pattern, std::uint32_t rights);
  bool ModifyProcedureUser(std::string_view procedure, std::string_view pattern,
                           std::uint32_t rights);
  bool DeleteProcedureUser(std::string_view procedure, std::string_view pattern);
  bool GetProcedureUser(std::string_view procedure, std::string_view pattern,
                        std::uint32_t& rights) const;

  std::vector<std::string> GetEventNames() const;
  bool AddEvent(std::string_view name, const TConfigEventSchedule& schedule);
  bool ModifyEvent(std::string_view name, const TConfigEventSchedule& schedule);
  bool DeleteEvent(std::string_view name);
  bool GetEvent(std::string_view name, TConfigEvent& result) const;
  bool SetEventRunning(std::string_view name, bool running, double pendingRun);
  bool CompleteEvent(std::string_view name);

  // A copy of everything, for inspection.
  TConfigData Snapshot() const;
  bool Modified() const;

 private:
  void SetDefaultsLocked();
  bool SaveLocked();
  // Throws what the write met.
  void WriteFileLocked();
  // Saves a change made under the lock; when it cannot be written, puts
  // `before` back and raises the write error with the reason.
  bool ChangedAndSaved(TConfigData before);
  // Runs `change` under the lock and saves what it did through
  // ChangedAndSaved; `change` returns false, having changed nothing, when a
  // name is missing or present.
  template <class F>
  bool Change(F&& change);
  void Log(const std::string& text) const;
  std::uint32_t RightsLocked(const TRightsEntries& entries, std::string_view user) const;
  bool IsAdministratorLocked(std::string_view user) const;

  mutable std::recursive_mutex lock_;
  TLogProc log_;
  std::string fileName_;
  std::string password_;
  TCipherContext cipher_;
  TConfigData data_;
  bool modified_ = false;
};

// A directory as the server uses it: '\' turned into '/', made absolute
// against the working folder.
std::string ExpandDirectory(std::string_view directory);

}  // namespace quarix::server
