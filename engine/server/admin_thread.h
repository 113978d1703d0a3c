// The connection thread of the administration listener: the handshake and
// login of an administrator, then the requests that manage the running
// server (users, databases, procedures, events, settings, log, listener and
// data sessions). Only administrators log in, so every request after the
// login runs with administrator rights.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/server/base_thread.h"

namespace quarix::server {

class TAdminSession;
struct TConfigEventSchedule;

// Clients from this version send and read a user's maximum connections.
inline constexpr std::int64_t kVersionUserMaxConnections = 40900;

class TAdminThread : public TBaseThread {
 public:
  explicit TAdminThread(TDataServer& server) : TBaseThread(server) {}
  ~TAdminThread() override;

 protected:
  void DispatchRequest(TRequestCode code) override;
  void ConnectionEnded() override;
  THandshakePolicy HandshakePolicy() const override;
  std::uint32_t AttachNewSession() override;
  TReattach AttachKeptSession(std::uint32_t handle, std::string& userName) override;

 private:
  TAdminSession* AdminSession() const noexcept;
  // Logs the warning of a refused handshake request and sets its code; the
  // reply carries nothing else.
  void Reject(std::uint16_t code, std::uint8_t category, const std::string& text,
              const std::string& userName = {}, std::uint32_t handle = 0);

  // ---- Login (admin_thread.cpp) ----
  void Login();
  void Logout();

  // ---- Configuration requests (admin_requests.cpp) ----
  // True when the code is one of them (its reply is then built).
  bool DispatchConfigRequest(TRequestCode code);
  // A value of exactly `size` bytes (15002 otherwise).
  void ReadExact(void* destination, std::uint32_t size);
  void AddOrModifyUser(bool add);
  void GetUser();
  void AddOrModifyDatabase(bool add);
  void DatabaseUser(TRequestCode code);
  void ProcedureUser(TRequestCode code);
  TConfigEventSchedule ReadEventSchedule();
  void AddOrModifyEvent(bool add);
  void GetEvent();
  void ModifyConfig();
  void GetConfig();

  // ---- Server and session requests (admin_server_requests.cpp) ----
  bool DispatchServerRequest(TRequestCode code);
  void GetSessionInfo();

  std::shared_ptr<TAdminSession> sessionRef_;
  // The user whose connection count this connection holds, if any.
};

}  // namespace quarix::server
