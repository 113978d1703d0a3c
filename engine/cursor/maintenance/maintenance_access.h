// What the table maintenance classes reach of a cursor beyond its public
// face: its callbacks and the few pieces of state a rebuild, a stream or a
// remote request must read or set. One class is the cursor's friend for all
// of them, so the cursor's private side stays in one named place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/core/remote/remote_client.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote/remote_cursor_backend.h"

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
  // Set again after a close, for the report that comes after it.
  static void SetProgressHook(TDataCursor& cursor,
                              const TEngineHook<TProgressProc>& hook) noexcept {
    cursor.progressCallback_ = hook;
  }
  static const TEngineHook<TDataLostProc>& DataLostHook(const TDataCursor& cursor) noexcept {
    return cursor.dataLostCallback_;
  }
  // The callbacks a reopen of the cursor would drop, kept across it.
  struct THooks {
    TEngineHook<TSteppedProgressProc> SteppedProgress;
    TEngineHook<TLogProc> Log;
    TEngineHook<TProgressProc> Progress;
    TEngineHook<TDataLostProc> DataLost;
  };
  static THooks SaveHooks(const TDataCursor& cursor) noexcept {
    return {cursor.steppedProgressCallback_, cursor.logCallback_, cursor.progressCallback_,
            cursor.dataLostCallback_};
  }
  static void RestoreHooks(TDataCursor& cursor, const THooks& hooks) noexcept {
    cursor.steppedProgressCallback_ = hooks.SteppedProgress;
    cursor.logCallback_ = hooks.Log;
    cursor.progressCallback_ = hooks.Progress;
    cursor.dataLostCallback_ = hooks.DataLost;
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

  // The display name as it was given; empty when none was.
  static const std::string& DisplayNameAsSet(const TDataCursor& cursor) noexcept {
    return cursor.displayName_;
  }
  // The range bounds and the filter results again, after the table changed.
  static void RefreshRange(TDataCursor& cursor) { cursor.RefreshRange(); }
  // The range dropped, before the indexes it was set on change.
  static void ClearRange(TDataCursor& cursor) { cursor.ClearRange(); }

  // ---- Records, keys and pages of a rebuild or a check ----
  static std::uint16_t PhysicalRecordSize(const TDataCursor& cursor) noexcept {
    return cursor.physicalRecordSize_;
  }
  // The key size of the current index.
  static std::uint32_t KeySize(const TDataCursor& cursor) noexcept { return cursor.keySize_; }
  static void SelectIndex(TDataCursor& cursor, std::uint8_t indexNo) {
    cursor.SelectIndex(indexNo);
  }
  // The current index's root, written into the index descriptors.
  static void SetIndexRoot(TDataCursor& cursor, std::uint32_t page) { cursor.SetIndexRoot(page); }
  static TPageBuffer* PinPage(TDataCursor& cursor, std::uint32_t page) {
    return cursor.PinPage(page);
  }
  static bool ClearBlobReferences(const TDataCursor& cursor, std::span<std::uint8_t> record) {
    return cursor.ClearBlobReferences(record);
  }
  static bool FreeRecordBlobChains(TDataCursor& cursor, std::span<const std::uint8_t> record) {
    return cursor.FreeRecordBlobChains(record);
  }
  static void StoreRecord(TDataCursor& cursor, std::int32_t slot,
                          std::span<const std::uint8_t> record, bool take) {
    cursor.StoreRecord(slot, record, take);
  }

  // ---- Remote requests ----
  static std::int64_t ServerVersion(const TDataCursor& cursor) {
    return RemoteBackendOf(cursor).Client().ServerVersion();
  }
  // The position block a positioned request carries.
  static void AddPosition(const TDataCursor& cursor, TRemoteClient& client) {
    RemoteBackendOf(cursor).AddPosition(client);
  }
  // The cursor's state that closes the reply of a request that moved it.
  static void ReadStateReply(TDataCursor& cursor, TRemoteExchange& exchange) {
    RemoteBackendOf(cursor).ReadStateReply(exchange);
  }
};

}  // namespace quarix
