// The database server object of a server engine: the main and the
// administration listener, the configuration, the timers of the dead-session
// sweep and of the scheduled events, and the server log, whose records go to
// the engine's log hooks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/engine_hooks.h"
#include "engine/core/server_factory.h"
#include "engine/expr/thread_timer.h"
#include "engine/server/bind_server_socket.h"
#include "engine/server/configuration.h"
#include "engine/server/server_log.h"

namespace quarix::server {

inline constexpr std::string_view kDefaultConfigFileName = "dbsrvr";
inline constexpr std::string_view kConfigFileExtension = ".scf";
// Sockets each listener serves beyond the sessions it counts: handshakes
// under way on the main port, administrators on the other.
inline constexpr std::size_t kExtraMainSockets = 16;
inline constexpr std::size_t kAdminSockets = 16;

// The configuration file a name gives: ".scf" applied, "dbsrvr.scf" for an
// empty name.
std::string ServerConfigFileName(std::string_view name);

// "Starting server on all addresses and port 12005" and its kin.
std::string ListenerLogText(bool starting, bool admin, std::string_view address, std::int32_t port);

class TDataServer : public quarix::TDataServer {
 public:
  explicit TDataServer(const TServerSettings& settings);
  ~TDataServer() override;

  void StartAdminServer() override;
  void StopAdminServer();
  void StartMainServer() override;
  void StopMainServer();
  bool Stopped() const;

  // Fills the date-time when it is 0 and hands the record to the log hook,
  // one record at a time.
  void LogEvent(const TLogEvent& event);
  void LogServerEvent(std::uint8_t kind, std::uint8_t category, const std::string& text);
  std::int32_t GetLogCount();
  TServerLogRecord GetLogRecord(std::int32_t number);
  // -1 while the main server is stopped.
  std::int64_t GetUpTime() const;
  double GetMemoryUsage() const { return 0; }
  double GetUTCDateTime() const;

  // Their bodies come with the sessions and the scheduled events.
  void SweepDeadSessions();
  void CheckScheduledEvents();

  TConfiguration& Configuration() noexcept { return configuration_; }
  const TCipherContext& CipherContext() const noexcept { return cipher_; }
  const TServerSettings& Settings() const noexcept { return settings_; }
  const std::string& ConfigFileName() const noexcept { return settings_.ServerConfigFileName; }
  std::uint16_t MainPort() const noexcept { return mainListener_.BoundPort(); }
  std::uint16_t AdminPort() const noexcept { return adminListener_.BoundPort(); }
  TBindServerSocket& MainListener() noexcept { return mainListener_; }
  TBindServerSocket& AdminListener() noexcept { return adminListener_; }

  // Which threads the listeners give their connections; set before the
  // listener starts.
  void SetMainThreadFactory(TBindServerSocket::TThreadFactory factory);
  void SetAdminThreadFactory(TBindServerSocket::TThreadFactory factory);

  // Makes server engines of this process build this server.
  static void Register();

 private:
  void SetUpListener(TBindServerSocket& listener, bool admin);

  TServerSettings settings_;
  TCipherContext cipher_;
  // Serialises starting and stopping the main listener.
  std::mutex mainControl_;
  mutable std::mutex stateLock_;
  bool stopped_ = true;
  double startTime_ = 0;
  std::mutex logLock_;
  TConfiguration configuration_;
  TBindServerSocket mainListener_;
  TBindServerSocket adminListener_;
  TBindServerSocket::TThreadFactory mainFactory_;
  TBindServerSocket::TThreadFactory adminFactory_;
  std::unique_ptr<TThreadTimer> sweepTimer_;
  std::unique_ptr<TThreadTimer> eventTimer_;
};

}  // namespace quarix::server
