// What a cursor's record operation changed, kept so that a failure can put
// it back.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/format/data_header.h"
#include "engine/cursor/blob_handles.h"

namespace quarix {

// The data header's fields that storing, freeing and numbering records
// move. The others describe the table, which only a restructure changes,
// and never while a record operation holds the write lock: an undo of one
// record puts back these alone, instead of copying the whole header with
// its description at every row of a large change.
struct TRecordHeaderCounters {
  std::int32_t ChangeCount = 0;
  std::int32_t FreeRecordHead = 0;
  std::int32_t NextRecordNo = 0;
  std::int32_t LastRecordID = 0;
  std::int32_t LastAutoInc = 0;
  std::int32_t RecordCount = 0;
  std::int32_t LastBlobID = 0;
  double LastUpdate = 0.0;
  bool HeaderChanged = false;

  void Take(const TDataHeader& h) noexcept {
    ChangeCount = h.ChangeCount;
    FreeRecordHead = h.FreeRecordHead;
    NextRecordNo = h.NextRecordNo;
    LastRecordID = h.LastRecordID;
    LastAutoInc = h.LastAutoInc;
    RecordCount = h.RecordCount;
    LastBlobID = h.LastBlobID;
    LastUpdate = h.LastUpdate;
    HeaderChanged = h.HeaderChanged;
  }
  void PutBack(TDataHeader& h) const noexcept {
    h.ChangeCount = ChangeCount;
    h.FreeRecordHead = FreeRecordHead;
    h.NextRecordNo = NextRecordNo;
    h.LastRecordID = LastRecordID;
    h.LastAutoInc = LastAutoInc;
    h.RecordCount = RecordCount;
    h.LastBlobID = LastBlobID;
    h.LastUpdate = LastUpdate;
    h.HeaderChanged = HeaderChanged;
  }
};

// What a record operation has changed so far, so that a failure can put
// it back: only kept where the cache cannot simply be dropped (an
// exclusive table, a transaction). Keys are rebuilt from the records.
struct TRecordUndo {
  bool Active = false;
  // A shared table outside a transaction: the files keep what the cache
  // overwrote during the operation.
  bool WritesKept = false;
  TRecordHeaderCounters Header;
  std::int32_t Slot = 0;
  // The slot's bytes before the operation wrote them; empty when the
  // slot was new or not written yet.
  std::vector<std::uint8_t> SlotImage;
  // A modify's slot held the record it replaced, which the operation keeps
  // whole anyway: put back from there instead of from a copy of its own.
  bool SlotIsOldRecord = false;
  // Indexes whose key was inserted (append), deleted (delete) or
  // replaced (modify), in order.
  std::vector<std::uint8_t> Indexes;
  // The primary key went to the keys a bulk append holds back.
  bool HeldPrimaryKey = false;
  // Keys of secondary indexes an exclusive append held back for the slot.
  bool HeldIndexKeys = false;
  // Chains written for the new record, freed again on failure.
  std::vector<TBlobStore> NewChains;
  // Word keys of the text index the operation inserted or deleted, in
  // order; all of them belong to the slot.
  struct TWordKey {
    std::vector<std::uint8_t> Key;
    bool Inserted = false;
  };
  std::vector<TWordKey> Words;
};

}  // namespace quarix
