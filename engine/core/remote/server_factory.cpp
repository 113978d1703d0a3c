/*
 * Keeps the process's one server factory behind a mutex and builds servers through it. Registering
 * replaces the stored factory, and CreateDataServer raises if there is none or if it returns null.
 * The start functions pass on to the engine's server object, if it has one.
 */
#include "engine/core/remote/server_factory.h"

#include <mutex>
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"

namespace quarix {
namespace {

struct TFactorySlot {
  std::mutex Lock;
  TDataServerFactory Factory;
};

TFactorySlot& Slot() {
  // Made on first use, so a static initializer elsewhere can already register.
  static TFactorySlot slot;
  return slot;
}

}  // namespace

void RegisterServerFactory(TDataServerFactory factory) {
  std::lock_guard<std::mutex> lock(Slot().Lock);
  Slot().Factory = std::move(factory);
}

bool HasServerFactory() {
  std::lock_guard<std::mutex> lock(Slot().Lock);
  return static_cast<bool>(Slot().Factory);
}

std::unique_ptr<TDataServer> CreateDataServer(TDataEngine& engine,
                                              const TServerSettings& settings) {
  TDataServerFactory factory;
  {
    std::lock_guard<std::mutex> lock(Slot().Lock);
    // Copied so that the factory runs without the lock; one that calls back into these functions
    // would otherwise block on the mutex.
    factory = Slot().Factory;
  }
  if (!factory)
    RaiseError(QUARIX_REMOTEUNKNOWN, {.ServerName = settings.ServerName,
                                      .Message = "no database server in this program"});
  std::unique_ptr<TDataServer> server = factory(engine, settings);
  if (server == nullptr)
    RaiseError(QUARIX_REMOTEUNKNOWN, {.ServerName = settings.ServerName,
                                      .Message = "the database server could not be created"});
  return server;
}

void StartAdminServer(TDataEngine& engine) {
  if (engine.IsServer() && engine.Server() != nullptr) engine.Server()->StartAdminServer();
}

void StartMainServer(TDataEngine& engine) {
  if (engine.IsServer() && engine.Server() != nullptr) engine.Server()->StartMainServer();
}

}  // namespace quarix
