// What the table maintenance classes reach of a cursor beyond its public
// face: its callbacks and the few pieces of state a rebuild, a stream or a
// remote request must read or set. One class is the cursor's friend for all
// of them, so the cursor's private side stays in one named place.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/core/remote/remote_client.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

class TMaintenanceAccess {
 public:
  static const TEngineHook<TSteppedProgressProc>& SteppedProgressHook(
      const TDataCursor& cursor) noexcept {
    return cursor.steppedProgressCallback_;
  }
  static const TEngineHook<TLogProc>& LogHook(const TDataCursor& cursor) noexcept {
    return cursor.logCallback_;
  }
  static const TEngineHook<TProgressProc>& ProgressHook(const TDataCursor& cursor) noexcept {
    return cursor.progressCallback_;
  }
  static const TEngineHook<TDataLostProc>& DataLostHook(const TDataCursor& cursor) noexcept {
    return cursor.dataLostCallback_;
  }
  static bool HasRecordErrorCallback(const TDataCursor& cursor) noexcept {
    return cursor.recordErrorCallback_ != nullptr;
  }
  // The cursor's field list, in order.
  static const std::vector<TFieldDesc>& Fields(const TDataCursor& cursor) noexcept {
    return cursor.fields_;
  }
  // The current record buffer, which a stream load reads slots into.
  static std::vector<std::uint8_t>& CurrentRecord(TDataCursor& cursor) noexcept {
    return cursor.currentRecord_;
  }

  // ---- Remote requests ----
  static std::int64_t ServerVersion(const TDataCursor& cursor) {
    return cursor.Client().ServerVersion();
  }
  // The position block a positioned request carries.
  static void AddPosition(const TDataCursor& cursor, TRemoteClient& client) {
    cursor.AddPosition(client);
  }
  // The cursor's state that closes the reply of a request that moved it.
  static void ReadStateReply(TDataCursor& cursor, TRemoteExchange& exchange) {
    cursor.ReadStateReply(exchange);
  }
};

}  // namespace quarix
