// The database server as the engine sees it. The server lives in its own
// subsystem; a server program registers a factory for it, and a server
// engine's start builds the server through that factory. A client engine
// never needs one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quarix {

class TDataEngine;

struct TServerSettings {
  std::string ServerName;
  std::string ServerDescription;
  std::string ServerMainAddress;
  std::int32_t ServerMainPort = 0;
  std::int32_t ServerMainThreadCacheSize = 0;
  std::string ServerAdminAddress;
  std::int32_t ServerAdminPort = 0;
  std::int32_t ServerAdminThreadCacheSize = 0;
  bool ServerEncryptedOnly = false;
  std::string ServerEncryptionPassword;
  std::string ServerConfigFileName;
  std::string ServerConfigPassword;
  std::uint16_t MaxConnections = 0;
};

class TDataServer {
 public:
  virtual ~TDataServer() = default;
  // Make the administration or the main socket listen. Failures raise.
  virtual void StartAdminServer() = 0;
  virtual void StartMainServer() = 0;
};

// Builds a server for the engine with the given settings; it must not listen
// yet. May raise.
using TDataServerFactory =
    std::function<std::unique_ptr<TDataServer>(TDataEngine& engine, const TServerSettings&)>;

// Replaces the process's factory; an empty one removes it.
void RegisterServerFactory(TDataServerFactory factory);
bool HasServerFactory();

// The server for a server engine's start. Raises QUARIX_REMOTEUNKNOWN naming
// the server when no factory is registered.
std::unique_ptr<TDataServer> CreateDataServer(TDataEngine& engine, const TServerSettings& settings);

// Start the server object's listeners; nothing for a client engine or an
// engine without a server object.
void StartAdminServer(TDataEngine& engine);
void StartMainServer(TDataEngine& engine);

}  // namespace quarix
