#include "engine/server/data_server.h"

#include <string_view>

#include "engine/core/data_engine.h"
#include "engine/core/md5.h"
#include "engine/core/os_time.h"
#include "engine/core/path_routines.h"
#include "engine/server/server_thread.h"
#include "platform/db/charset.h"
#include "platform/db/date_time.h"

namespace quarix::server {

std::string ServerConfigFileName(std::string_view name) {
  std::string file = ApplyFileExt(name, kConfigFileExtension, kConfigFileExtension);
  if (file == kConfigFileExtension)
    return std::string(kDefaultConfigFileName) + std::string(kConfigFileExtension);
  // A name that already ends in ".scf" keeps its own letter case.
  std::size_t last = name.find_last_not_of(" \t");
  if (last != std::string_view::npos && last + 1 >= kConfigFileExtension.size()) {
    std::string_view ext =
        name.substr(last + 1 - kConfigFileExtension.size(), kConfigFileExtension.size());
    if (SameTextFold(ext, kConfigFileExtension))
      file.replace(file.size() - ext.size(), ext.size(), ext);
  }
  return file;
}

std::string ListenerLogText(bool starting, bool admin, std::string_view address,
                            std::int32_t port) {
  std::string text = starting ? "Starting " : "Stopping ";
  text += admin ? "admin server on " : "server on ";
  if (address.empty())
    text += "all addresses";
  else
    text += "address " + std::string(address);
  return text + " and port " + std::to_string(port);
}

TDataServer::TDataServer(const TServerSettings& settings)
    : settings_(settings), configuration_([this](const std::string& text) {
        LogServerEvent(kLogError, kLogCategoryConfiguration, text);
      }) {
  TMD5Digest digest;
  MD5String(settings_.ServerEncryptionPassword, digest);
  GetEngine().InitCipher(digest.bytes, sizeof digest.bytes, cipher_);

  settings_.ServerConfigFileName = ServerConfigFileName(settings.ServerConfigFileName);
  if (settings_.ServerConfigPassword.empty())
    settings_.ServerConfigPassword = std::string(kDefaultConfigPassword);
  configuration_.SetFileName(settings_.ServerConfigFileName);
  configuration_.SetPassword(settings_.ServerConfigPassword);
  configuration_.Load();
  configuration_.CheckTempDirectory();

  mainFactory_ = [this] { return std::make_unique<TServerThread>(*this); };
  adminFactory_ = [this] { return std::make_unique<TAdminThread>(*this); };

  sweepTimer_ = std::make_unique<TThreadTimer>();
  sweepTimer_->SetOnTimer([this](TThreadTimer*) { SweepDeadSessions(); });
  sweepTimer_->SetInterval(static_cast<std::uint32_t>(configuration_.DeadSessionInterval()) *
                           1000u);
  sweepTimer_->SetEnabled(true);
  eventTimer_ = std::make_unique<TThreadTimer>();
  eventTimer_->SetOnTimer([this](TThreadTimer*) { CheckScheduledEvents(); });
  eventTimer_->SetInterval(60000);
  eventTimer_->SetEnabled(true);
}

// Nothing of the server may outlive it: the timers and every connection
// thread are stopped and joined before the configuration is saved.
TDataServer::~TDataServer() {
  eventTimer_.reset();
  sweepTimer_.reset();
  try {
    StopMainServer();
  } catch (...) {
  }
  try {
    if (adminListener_.Active()) StopAdminServer();
  } catch (...) {
  }
  configuration_.Save();
}

void TDataServer::SetMainThreadFactory(TBindServerSocket::TThreadFactory factory) {
  mainFactory_ = std::move(factory);
}

void TDataServer::SetAdminThreadFactory(TBindServerSocket::TThreadFactory factory) {
  adminFactory_ = std::move(factory);
}

void TDataServer::SetUpListener(TBindServerSocket& listener, bool admin) {
  listener.SetAddress(admin ? settings_.ServerAdminAddress : settings_.ServerMainAddress);
  listener.SetPort(
      static_cast<std::uint16_t>(admin ? settings_.ServerAdminPort : settings_.ServerMainPort));
  std::int32_t cache =
      admin ? settings_.ServerAdminThreadCacheSize : settings_.ServerMainThreadCacheSize;
  listener.SetThreadCacheSize(cache < 0 ? 0 : static_cast<std::size_t>(cache));
  listener.SetThreadFactory(admin ? adminFactory_ : mainFactory_);
  if (admin)
    listener.SetConnectionLimit([] { return kAdminSockets; });
  else
    listener.SetConnectionLimit([this] {
      return static_cast<std::size_t>(configuration_.MaxConnections()) + kExtraMainSockets;
    });
  listener.SetOnReject([this, admin](const std::string& peer) {
    TLogEvent e;
    e.Kind = kLogWarning;
    e.Category = kLogCategoryRejected;
    e.Text = std::string(admin ? "Admin connection" : "Connection") + " from " + peer +
             " rejected: too many connections";
    e.ClientAddress = peer;
    LogEvent(e);
  });
}

void TDataServer::StartMainServer() {
  std::lock_guard<std::mutex> control(mainControl_);
  if (!Stopped()) return;
  const std::string& address = settings_.ServerMainAddress;
  LogServerEvent(kLogInformation, kLogCategoryStart,
                 ListenerLogText(true, false, address, settings_.ServerMainPort));
  try {
    SetUpListener(mainListener_, false);
    mainListener_.Activate();
  } catch (const std::exception& e) {
    LogServerEvent(kLogError, kLogCategoryStart,
                   std::string("Internal error starting server [") + e.what() + "]");
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    startTime_ = OSGetLocalDateTime();
    stopped_ = false;
  }
  GetEngine().CallServerStartHook();
}

// The state lock is not held while the listener's threads are joined: they
// may read the state on their way out.
void TDataServer::StopMainServer() {
  std::lock_guard<std::mutex> control(mainControl_);
  if (Stopped()) return;
  LogServerEvent(
      kLogInformation, kLogCategoryStop,
      ListenerLogText(false, false, settings_.ServerMainAddress, settings_.ServerMainPort));
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    stopped_ = true;
  }
  try {
    mainListener_.Deactivate();
  } catch (const std::exception& e) {
    LogServerEvent(kLogError, kLogCategoryStop,
                   std::string("Internal error stopping server [") + e.what() + "]");
    throw;
  }
  GetEngine().CallServerStopHook();
}

bool TDataServer::Stopped() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return stopped_;
}

void TDataServer::StartAdminServer() {
  LogServerEvent(
      kLogInformation, kLogCategoryStart,
      ListenerLogText(true, true, settings_.ServerAdminAddress, settings_.ServerAdminPort));
  try {
    SetUpListener(adminListener_, true);
    adminListener_.Activate();
  } catch (const std::exception& e) {
    LogServerEvent(kLogError, kLogCategoryStart,
                   std::string("Internal error starting admin server [") + e.what() + "]");
    throw;
  }
}

void TDataServer::StopAdminServer() {
  LogServerEvent(
      kLogInformation, kLogCategoryStop,
      ListenerLogText(false, true, settings_.ServerAdminAddress, settings_.ServerAdminPort));
  try {
    adminListener_.Deactivate();
  } catch (const std::exception& e) {
    LogServerEvent(kLogError, kLogCategoryStop,
                   std::string("Internal error stopping admin server [") + e.what() + "]");
    throw;
  }
}

void TDataServer::LogEvent(const TLogEvent& event) {
  TLogEvent e = event;
  if (e.DateTime == 0) e.DateTime = OSGetLocalDateTime();
  e.ServerVersion = kServerVersion;
  TServerLogRecord record = BuildLogRecord(e);
  std::lock_guard<std::mutex> lock(logLock_);
  GetEngine().CallServerLogEventHook(record);
}

void TDataServer::LogServerEvent(std::uint8_t kind, std::uint8_t category,
                                 const std::string& text) {
  TLogEvent e;
  e.Kind = kind;
  e.Category = category;
  e.Text = text;
  LogEvent(e);
}

std::int32_t TDataServer::GetLogCount() {
  std::lock_guard<std::mutex> lock(logLock_);
  return GetEngine().CallServerLogCountHook();
}

TServerLogRecord TDataServer::GetLogRecord(std::int32_t number) {
  TServerLogRecord record{};
  std::lock_guard<std::mutex> lock(logLock_);
  GetEngine().CallServerLogRecordHook(number, record);
  return record;
}

std::int64_t TDataServer::GetUpTime() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  if (stopped_) return -1;
  return SecondsBetween(startTime_, OSGetLocalDateTime());
}

double TDataServer::GetUTCDateTime() const { return OSGetUTCDateTime(); }

void TDataServer::SweepDeadSessions() {}

void TDataServer::CheckScheduledEvents() {}

void TDataServer::Register() {
  RegisterServerFactory([](TDataEngine&, const TServerSettings& settings) {
    return std::unique_ptr<quarix::TDataServer>(std::make_unique<TDataServer>(settings));
  });
}

}  // namespace quarix::server
