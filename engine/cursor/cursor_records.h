// A cursor's record operations: reading the current record for editing,
// appending, modifying, deleting and cancelling, with what each does to the
// index keys, the BLOB chains and the undo list of a failed operation, and
// the retry a trigger's error hook may ask for. The cursor is made of this
// part (as a base), so callers name these methods on the cursor; the state
// is the record buffers of cursor_state.h.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/format/desc_stamp.h"
#include "engine/cursor/blob_handles.h"
#include "engine/cursor/cursor_state.h"
#include "engine/cursor/record_undo.h"

namespace quarix {

class TDataCursor;
class TKeyInsertPlaces;
class TRecord;

class TCursorRecords : public TCursorRecordBuffers {
 public:
  explicit TCursorRecords(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  TCursorRecords(const TCursorRecords&) = delete;
  TCursorRecords& operator=(const TCursorRecords&) = delete;

  // ---- Record operations (cursor_records.cpp) ----
  TErrorCode GetCurRecord(std::span<std::uint8_t> record, bool lock);
  TErrorCode CloneCurRecord(std::span<std::uint8_t> record);
  void AppendRecord(std::span<std::uint8_t> record, bool reposition = true,
                    bool keepRecordNumber = false, bool keepAutoInc = false,
                    bool skipDuplicateCheck = false, bool computeHash = true);
  // hash, when given, is ComputeRecordHash of record as it is passed in
  // (ComputeRecordHashes of several): it is not computed again unless a
  // trigger or a retry may have changed the record.
  void ModifyRecord(std::span<std::uint8_t> record, bool unlock = true,
                    bool skipDuplicateCheck = false, bool reposition = true,
                    const TMD5Digest* hash = nullptr);
  void DeleteRecord(std::span<std::uint8_t> record, bool reposition = true);
  void CancelRecord();

 protected:
  // ---- cursor_records.cpp ----
  void BuildNewRecord(std::span<const std::uint8_t> source);
  // An append (no old record) passing places gets each unique key's place
  // in them, for InsertRecordKeys to take. A modify's check, and
  // ReplaceRecordKeys, come after RefreshKeyFieldBytes.
  void CheckUniqueKeys(std::span<const std::uint8_t> record,
                       std::span<const std::uint8_t> oldRecord, TKeyInsertPlaces* places = nullptr);
  using TRecordUndo = quarix::TRecordUndo;
  void BeginRecordUndo(TRecordUndo& undo, std::int32_t slot);
  // Between the two, every word key changed is noted in the undo list.
  void BeginWordUndo(TRecordUndo& undo) noexcept;
  void EndWordUndo();
  void NoteWordKey(std::span<const std::uint8_t> key, bool inserted);
  void InsertRecordKeys(std::int32_t slot, TRecordUndo& undo,
                        const TKeyInsertPlaces* places = nullptr);
  void DeleteRecordKeys(std::span<const std::uint8_t> record, TRecordUndo& undo);
  // Where each index's key fields lie, found again when the table's
  // descriptors are not those they were found from.
  void RefreshKeyFieldBytes();
  // No field of any index's key differs between the records, so no key
  // can. After RefreshKeyFieldBytes.
  bool AllKeyFieldsUnchanged(std::span<const std::uint8_t> oldRecord,
                             std::span<const std::uint8_t> newRecord) const;
  bool ReplaceRecordKeys(std::span<const std::uint8_t> oldRecord, std::int32_t slot,
                         TRecordUndo& undo);
  bool FreeRecordBlobChains(std::span<const std::uint8_t> record);
  // Sets every BLOB field of the record NULL with no first block; true
  // when one held anything.
  bool ClearBlobReferences(std::span<std::uint8_t> record) const;
  void ClearDeletedBlobReferences(std::int32_t slot);
  void FreeChains(const std::vector<TBlobStore>& chains);
  // Puts back what the failed operation changed: the undo list where one
  // was kept, else the table's cache is dropped. `newRecord` and
  // `oldRecord` are the images the keys were built from.
  void AbandonChanges(TRecordUndo& undo, std::span<const std::uint8_t> newRecord,
                      std::span<const std::uint8_t> oldRecord) noexcept;
  // Take: the slot is the next free one, and before, when given, receives
  // what a slot of the free list held.
  void StoreRecord(std::int32_t slot, std::span<const std::uint8_t> record, bool take,
                   std::vector<std::uint8_t>* before = nullptr);
  // A slot's bytes put back exactly as an undo kept them. A free slot keeps
  // the link to the next free one where a record in use keeps its number,
  // so the number is not stamped as StoreRecord does.
  void PutBackSlot(std::int32_t slot, std::span<const std::uint8_t> image);
  // The record's bytes put into the buffer taken for `slot`, to be written.
  std::span<std::uint8_t> FillRecordBuffer(TRecord* buffer, std::int32_t slot,
                                           std::span<const std::uint8_t> record);
  // An append of a bulk load whose record hash is not yet in the record:
  // the data file computes it when it takes that on (records it stages,
  // several at once); otherwise it is computed here into both copies.
  void StoreNewRecordLeavingHash(std::int32_t slot, std::span<std::uint8_t> record,
                                 std::vector<std::uint8_t>* before);
  // Whether an append may leave its record hash to the data file: nothing
  // looks at the new record's hash before the data file computes it.
  bool MayLeaveRecordHash();
  bool RetryAfterTrigger(std::uint8_t kind, std::span<std::uint8_t> record, std::int32_t recordNo);

  std::vector<TRecordUndo::TWordKey>* wordUndo_ = nullptr;

 private:
  // Where the key fields of an index lie in a record: a change asks of
  // every index whether its key can differ, and finding each field again
  // for every row cost more than comparing its bytes.
  struct TKeyFieldBytes {
    // False where a field is hidden or unknown: the keys are compared.
    bool Known = false;
    bool Unique = false;
    std::uint32_t End = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Spans;  // offset, length
  };
  // Every field index slot n is built from holds the same bytes in both
  // records, so its key cannot differ. After RefreshKeyFieldBytes.
  bool KeyFieldsUnchanged(std::uint32_t n, std::span<const std::uint8_t> oldRecord,
                          std::span<const std::uint8_t> newRecord) const;
  static bool SameKeyFieldBytes(const TKeyFieldBytes& bytes,
                                std::span<const std::uint8_t> oldRecord,
                                std::span<const std::uint8_t> newRecord);
  std::vector<TKeyFieldBytes> keyFieldBytes_;
  TKeyFieldBytes allKeyFieldBytes_;
  TTableDescStamps keyFieldBytesFrom_;
  // MayLeaveRecordHash's answer from the fields and indexes, and for which
  // descriptors it was found.
  bool hashUnreadByDescs_ = false;
  TTableDescStamps hashUnreadByDescsFrom_;
  bool keyFieldBytesRestructure_ = false;

  TDataCursor& cursor_;
};

}  // namespace quarix
