// An in-process server on 127.0.0.1 with ephemeral ports, its configuration
// in a fresh folder, and the engine's log hooks catching every record.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/temp_folder.h"
#include "engine/server/data_server.h"
#include "engine/server/server_log.h"

namespace quarix::testing {

// Registers itself as owner of the three server log hooks of the shared engine, so the object must
// stay where it was built while they are set. The destructor clears the hooks rather than
// restoring earlier ones, so two catchers must not overlap. Every access to the records takes the
// mutex, because hooks may run on server threads.
class TLogCatcher {
 public:
  TLogCatcher() {
    TDataEngine& engine = GetEngine();
    // Remembered before the switch to server type, so that the destructor can put the engine back
    // as it was.
    wasServer_ = engine.IsServer();
    engine.SetEngineType(TEngineType::etServer);
    engine.SetServerLogEventHook(this, [](void* owner, const TServerLogRecord& r) {
      auto* self = static_cast<TLogCatcher*>(owner);
      std::lock_guard<std::mutex> lock(self->lock_);
      self->records_.push_back(r);
    });
    engine.SetServerLogCountHook(this, [](void* owner) {
      auto* self = static_cast<TLogCatcher*>(owner);
      std::lock_guard<std::mutex> lock(self->lock_);
      return static_cast<std::int32_t>(self->records_.size());
    });
    engine.SetServerLogRecordHook(this, [](void* owner, std::int32_t n, TServerLogRecord& r) {
      auto* self = static_cast<TLogCatcher*>(owner);
      std::lock_guard<std::mutex> lock(self->lock_);
      // Record numbers start at 1: n = 1 reads records_[0]. A number out of range leaves r
      // untouched.
      if (n >= 1 && static_cast<std::size_t>(n) <= self->records_.size()) r = self->records_[n - 1];
    });
  }
  ~TLogCatcher() {
    TDataEngine& engine = GetEngine();
    engine.SetServerLogEventHook(nullptr, nullptr);
    engine.SetServerLogCountHook(nullptr, nullptr);
    engine.SetServerLogRecordHook(nullptr, nullptr);
    engine.SetEngineType(wasServer_ ? TEngineType::etServer : TEngineType::etClient);
  }

  std::vector<server::TLogEvent> Events() {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<server::TLogEvent> list;
    for (const auto& r : records_) list.push_back(server::ReadLogRecord(r));
    return list;
  }
  std::vector<TServerLogRecord> Records() {
    std::lock_guard<std::mutex> lock(lock_);
    // Returns a copy made under the lock, so a test can walk it while new records arrive.
    return records_;
  }
  bool HasText(std::string_view part) {
    // Events() takes the lock itself; holding it here too would deadlock, as std::mutex is not
    // recursive.
    for (const auto& e : Events())
      if (e.Text.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex lock_;
  std::vector<TServerLogRecord> records_;
  bool wasServer_ = false;
};

inline TServerSettings LoopbackSettings(const TempFolder& folder) {
  TServerSettings s;
  s.ServerName = "PRUEBAS";
  s.ServerMainAddress = "127.0.0.1";
  s.ServerAdminAddress = "127.0.0.1";
  s.ServerMainThreadCacheSize = 1;
  s.ServerAdminThreadCacheSize = 1;
  s.ServerEncryptionPassword = "brumaskipol";
  s.ServerConfigFileName = folder.File("srv.scf");
  return s;
}

}  // namespace quarix::testing
