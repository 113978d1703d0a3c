// Reading a record for editing under the session's lock protocol, and
// appending, modifying, deleting and cancelling records with their checks,
// keys, counters, locks, triggers and the error hook.
//
// Each change holds the table's write lock (or runs inside the directory's
// transaction, which keeps other writers out) from its start to its end,
// plus the lock of the record slot it writes. A unique key that already
// exists raises 9729 before anything is written.
#include <algorithm>
#include <exception>
#include <vector>

#include "engine/core/storage/blob_file.h"
#include "engine/core/format/byte_routines.h"
#include "engine/core/format/counters.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/remote/request_codes.h"
#include "engine/core/silent_abort.h"
#include "engine/core/util/quietly.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

namespace {

bool SameHash(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const TMD5Digest x = TDataCursor::GetRecordHash(a);
  const TMD5Digest y = TDataCursor::GetRecordHash(b);
  return std::equal(std::begin(x.bytes), std::end(x.bytes), std::begin(y.bytes));
}

}  // namespace

// ---- Helpers ----

// The indexes of a table stay as they are while one of its records changes,
// so the index selected already keeps its key layout without another look
// at the table's descriptors.
void TDataCursor::SelectIndexForChange(std::uint8_t indexNo) {
  if (indexNo == indexNo_ && indexNo == loadedIndexState_)
    UpdateFilterFlag();
  else
    SelectIndex(indexNo);
}

void TDataCursor::BuildNewRecord(std::span<const std::uint8_t> source) {
  if (source.size() < recordSize_) RaiseCursorError(QUARIX_OUTOFRANGE);
  std::copy_n(source.begin(), recordSize_, newRecord_.begin());
  SetRecordStatus(newRecord_, kRecordInUse);
}

void TDataCursor::CheckUniqueKeys(std::span<const std::uint8_t> record,
                                  std::span<const std::uint8_t> oldRecord) {
  TKeyBuffer key{};
  TKeyBuffer oldKey{};
  for (std::uint32_t n = 0; n <= Table().GetIndexCount(); ++n) {
    if (!table_->GetIndexDesc(n).Unique) continue;
    SelectIndexForChange(static_cast<std::uint8_t>(n));
    BuildKeyFromRecord(record, key);
    if (!oldRecord.empty()) {
      BuildKeyFromRecord(oldRecord, oldKey);
      if (CompareKeys(key.data(), oldKey.data(), keySize_) == 0) continue;
    }
    if (KeyExists(key)) RaiseKeyViolation();
  }
}

void TDataCursor::InsertRecordKeys(std::int32_t slot, TRecordUndo& undo) {
  TKeyBuffer key{};
  for (std::uint32_t n = 0; n <= Table().GetIndexCount(); ++n) {
    SelectIndexForChange(static_cast<std::uint8_t>(n));
    BuildKeyFromRecord(newRecord_, key);
    InsertKey(key, static_cast<std::uint32_t>(slot));
    if (undo.Active) undo.Indexes.push_back(static_cast<std::uint8_t>(n));
  }
}

void TDataCursor::DeleteRecordKeys(std::span<const std::uint8_t> record, TRecordUndo& undo) {
  TKeyBuffer key{};
  for (std::uint32_t n = 0; n <= Table().GetIndexCount(); ++n) {
    SelectIndexForChange(static_cast<std::uint8_t>(n));
    BuildKeyFromRecord(record, key);
    DeleteKey(key);
    if (undo.Active) undo.Indexes.push_back(static_cast<std::uint8_t>(n));
  }
}

bool TDataCursor::ReplaceRecordKeys(std::span<const std::uint8_t> oldRecord, std::int32_t slot,
                                    TRecordUndo& undo) {
  bool changed = false;
  TKeyBuffer oldKey{};
  TKeyBuffer key{};
  for (std::uint32_t n = 0; n <= Table().GetIndexCount(); ++n) {
    SelectIndexForChange(static_cast<std::uint8_t>(n));
    BuildKeyFromRecord(oldRecord, oldKey);
    BuildKeyFromRecord(newRecord_, key);
    if (CompareBytes(oldKey.data(), key.data(), keySize_, false) == 0) continue;
    ReplaceKey(oldKey, key, static_cast<std::uint32_t>(slot));
    if (undo.Active) undo.Indexes.push_back(static_cast<std::uint8_t>(n));
    changed = true;
  }
  return changed;
}

bool TDataCursor::FreeRecordBlobChains(std::span<const std::uint8_t> record) {
  TDataTable& table = Table();
  if (!table.HasBlobFile()) return false;
  bool freed = false;
  for (int i = 1; i <= table.GetFieldCount(); ++i) {
    const TFieldDesc* desc = table.GetFieldDesc(i);
    if (desc == nullptr || desc->FieldType != ftBlob) continue;
    const TFieldValue value = ReadFieldValue(*desc, record);
    if (value.IsNull || std::size_t{desc->RecordOffset} + 9 > record.size()) continue;
    const std::int32_t first = LoadLE<std::int32_t>(value.Bytes.data());
    if (first <= 0) continue;
    const std::int32_t id = LoadLE<std::int32_t>(record.data() + desc->RecordOffset + 5);
    table.BlobFile().Chains().FreeChain(static_cast<std::uint32_t>(first), id);
    freed = true;
  }
  return freed;
}

// A deleted slot keeps no block numbers once its chains are freed: the
// blocks may belong to another value by the next time the slot is read.
bool TDataCursor::ClearBlobReferences(std::span<std::uint8_t> record) const {
  const TDataTable& table = Table();
  bool cleared = false;
  for (int i = 1; i <= table.GetFieldCount(); ++i) {
    const TFieldDesc* desc = table.GetFieldDesc(i);
    if (desc == nullptr || desc->FieldType != ftBlob || desc->Computed) continue;
    const std::size_t offset = desc->RecordOffset;
    if (offset + 9 > record.size()) continue;
    if (record[offset] == 0 && LoadLE<std::int32_t>(record.data() + offset + 1) == 0) continue;
    record[offset] = 0;
    StoreLE<std::int32_t>(record.data() + offset + 1, 0);
    cleared = true;
  }
  return cleared;
}

void TDataCursor::ClearDeletedBlobReferences(std::int32_t slot) {
  TRecord* buffer = nullptr;
  while ((buffer = ReadRecord(slot, false, rdNone)) == nullptr) {
  }
  // A slot taken again meanwhile holds another record's values.
  if (buffer->GetStatus() != 0 && ClearBlobReferences(buffer->Data())) buffer->SetDirty(true);
  ReleaseRecord(buffer);
}

void TDataCursor::FreeChains(const std::vector<TBlobStore>& chains) {
  if (chains.empty() || !Table().HasBlobFile()) return;
  TBlobChains& store = Table().BlobFile().Chains();
  for (const TBlobStore& chain : chains)
    if (chain.FirstBlock != 0) store.FreeChain(chain.FirstBlock, chain.BlobID);
}

void TDataCursor::BeginRecordUndo(TRecordUndo& undo, std::int32_t slot) {
  // Outside a transaction a shared table's other changes are all on disk
  // by the time this one starts: dropping the cache undoes it. An exclusive
  // table and a transaction hold earlier changes in the cache, which only
  // an undo of this operation's own steps keeps.
  undo.Active = exclusive_ || InTransaction();
  if (!undo.Active) {
    // What the cache writes to make room during the operation must be put
    // back too, or dropping the cache would keep part of it.
    Table().BeginWriteUndo();
    undo.WritesKept = true;
    return;
  }
  undo.Header = Table().DataFile().Header();
  undo.Slot = slot;
}

void TDataCursor::BeginWordUndo(TRecordUndo& undo) noexcept {
  // Noted on a shared table too, where dropping the cache makes the list
  // unneeded: the few keys of one record cost less than a second path.
  wordUndo_ = &undo.Words;
}

void TDataCursor::EndWordUndo() {
  wordUndo_ = nullptr;
  if (testPointHook_) testPointHook_(TCursorTestPoint::WordsWritten);
}

void TDataCursor::NoteWordKey(std::span<const std::uint8_t> key, bool inserted) {
  if (wordUndo_ == nullptr || !FullTextIndex()) return;
  wordUndo_->push_back({{key.begin(), key.end()}, inserted});
  if (testPointHook_) testPointHook_(TCursorTestPoint::WordKeyChanged);
}

void TDataCursor::AbandonChanges(TRecordUndo& undo, std::span<const std::uint8_t> newRecord,
                                 std::span<const std::uint8_t> oldRecord) noexcept {
  // The steps below change keys of their own, which are not to be noted.
  wordUndo_ = nullptr;
  if (table_ == nullptr) return;
  if (!undo.Active) {
    table_->UndoWrites();
    Quietly([&] {
      table_->DiscardBuffers(false, true, true);
      SaveChangeCounters();
    });
    return;
  }
  // Newest first: word keys, keys, then the slot, the chains and the header.
  // The words are put back from the keys the operation changed, not split
  // again: the text filters need not answer the same a second time.
  for (auto it = undo.Words.rbegin(); it != undo.Words.rend(); ++it) {
    Quietly([&] {
      SelectIndex(kFullTextIndexNo);
      if (it->Inserted)
        DeleteKey(it->Key);
      else
        InsertKey(it->Key, static_cast<std::uint32_t>(undo.Slot));
    });
  }
  TKeyBuffer key{};
  TKeyBuffer other{};
  for (auto it = undo.Indexes.rbegin(); it != undo.Indexes.rend(); ++it) {
    Quietly([&] {
      SelectIndex(*it);
      if (!newRecord.empty() && !oldRecord.empty()) {
        BuildKeyFromRecord(newRecord, key);
        BuildKeyFromRecord(oldRecord, other);
        ReplaceKey(key, other, static_cast<std::uint32_t>(undo.Slot));
      } else if (!newRecord.empty()) {
        BuildKeyFromRecord(newRecord, key);
        DeleteKey(key);
      } else {
        BuildKeyFromRecord(oldRecord, key);
        InsertKey(key, static_cast<std::uint32_t>(undo.Slot));
      }
    });
  }
  if (!undo.SlotImage.empty()) Quietly([&] { StoreRecord(undo.Slot, undo.SlotImage, false); });
  Quietly([&] { FreeChains(undo.NewChains); });
  table_->DataFile().Image().Header = undo.Header;
  Quietly([&] { SaveChangeCounters(); });
}

void TDataCursor::StoreRecord(std::int32_t slot, std::span<const std::uint8_t> record, bool take) {
  TRecord* buffer = take ? NewRecord() : nullptr;
  if (!take) {
    while ((buffer = ReadRecord(slot, false, rdNone)) == nullptr) {
    }
  }
  if (static_cast<std::int32_t>(buffer->BufferNumber()) != slot) {
    ReleaseRecord(buffer);
    RaiseCursorError(QUARIX_FILECORRUPT);
  }
  const std::span<std::uint8_t> data = buffer->Data();
  std::copy_n(record.begin(), std::min(data.size(), record.size()), data.begin());
  buffer->SetRecordNo(slot);
  buffer->SetDirty(true);
  ReleaseRecord(buffer);
}

// A write that failed is offered to the session's trigger error hook, which
// may ask for it to be tried again or to end in a silent abort; an abort
// raised by a trigger itself is never offered.
bool TDataCursor::RetryAfterTrigger(std::uint8_t kind, std::span<std::uint8_t> record,
                                    std::int32_t recordNo) {
  if (noTriggers_) return false;
  std::uint8_t action = TRIGGER_ACTION_FAIL;
  const std::exception_ptr error = std::current_exception();
  try {
    std::rethrow_exception(error);
  } catch (const EQuarixAbort&) {
    return false;
  } catch (const std::exception& e) {
    TDataSession& session = GetSession();
    session.Engine().CallTriggerError(kind, &session, action, e, record.data(), recordNo, this,
                                      directory_);
  } catch (...) {
    // Only exceptions the hook can be shown are offered to it.
  }
  if (action == TRIGGER_ACTION_RETRY) return true;
  if (action == TRIGGER_ACTION_ABORT) SilentAbort();
  return false;
}

// ---- Reading for editing ----

TErrorCode TDataCursor::GetCurRecord(std::span<std::uint8_t> record, bool lock) {
  if (remoteHandle_ != 0) return RemoteGetCurRecord(record, lock, false);
  TReadAccess access(*this);
  if (!lock) {
    ReadCurrentRecord(rdNone);
    SkipInvisible(rdForward);
  } else if (!bof_ && !eof_) {
    oldRecord_ = currentRecord_;
    if (GetSession().LockProtocol() == kOptimisticLocking) {
      if (!SameHash(record, oldRecord_) || GetRecordStatus(oldRecord_) == kRecordDeleted)
        RaiseCursorError(QUARIX_KEYORRECDELETED);
    } else if (!exclusive_ && !noLocking_) {
      const std::int32_t locked = physRecNo_;
      LockRecord(locked);
      if (!SameHash(record, currentRecord_) || GetRecordStatus(currentRecord_) == kRecordDeleted ||
          physRecNo_ != locked) {
        Quietly([&] { UnlockRecord(locked); });
        RaiseCursorError(QUARIX_KEYORRECDELETED);
      }
      oldRecord_ = currentRecord_;
    }
  }
  TErrorCode result = QUARIX_NONE;
  if (bof_ && eof_)
    result = QUARIX_NOCURRREC;
  else if (bof_)
    result = QUARIX_BOF;
  else if (eof_)
    result = QUARIX_EOF;
  if (!record.empty()) {
    if (result == QUARIX_NONE)
      std::copy_n(currentRecord_.begin(), std::min(record.size(), currentRecord_.size()),
                  record.begin());
    else
      std::fill(record.begin(), record.end(), std::uint8_t{0});
  }
  access.End();
  return result;
}

TErrorCode TDataCursor::CloneCurRecord(std::span<std::uint8_t> record) {
  if (remoteHandle_ != 0) return RemoteGetCurRecord(record, false, true);
  TReadAccess access(*this);
  ReadCurrentRecord(rdNone);
  SkipInvisible(rdForward);
  if (bof_ && eof_) {
    if (!record.empty()) std::fill(record.begin(), record.end(), std::uint8_t{0});
    access.End();
    return QUARIX_NOCURRREC;
  }
  if (!record.empty()) {
    ClearRecordBuffer(record);
    for (const TFieldDesc& field : fields_) {
      // BLOB values are copied below through handles of the clone's own.
      if (field.FieldType == ftBlob) continue;
      if (field.FieldType == ftInteger && field.SubType == fstAutoInc) continue;
      const std::size_t length = std::size_t{field.PhysicalSize} + 1;
      if (field.RecordOffset < kRecordHeaderSize ||
          field.RecordOffset + length > std::min(record.size(), currentRecord_.size()))
        continue;
      std::copy_n(currentRecord_.begin() + field.RecordOffset, length,
                  record.begin() + field.RecordOffset);
    }
  }
  access.End();
  if (!record.empty() && table_->HasBlobFile()) CloneRecordBlobs(record);
  return QUARIX_NONE;
}

void TDataCursor::CancelRecord() {
  if (remoteHandle_ != 0) return RemoteCancelRecord();
  if (GetSession().LockProtocol() == kPessimisticLocking) UnlockRecord(physRecNo_);
  std::fill(oldRecord_.begin(), oldRecord_.end(), std::uint8_t{0});
}

// ---- Appending ----

void TDataCursor::AppendRecord(std::span<std::uint8_t> record, bool reposition,
                               bool keepRecordNumber, bool keepAutoInc, bool skipDuplicateCheck,
                               bool computeHash) {
  if (remoteHandle_ != 0) return RemoteWriteRecord(REQUEST_APPENDRECORD, record, reposition, false);
  CheckWritable();
  if (record.size() < recordSize_) RaiseCursorError(QUARIX_OUTOFRANGE);
  TDataTable& table = Table();
  TDataSession& session = GetSession();
  const TDataEngine& engine = session.Engine();
  for (;;) {
    try {
      std::fill(oldRecord_.begin(), oldRecord_.end(), std::uint8_t{0});
      if (!noTriggers_)
        engine.CallTrigger(TRIGGER_BEFOREINSERT, &session, oldRecord_.data(), record.data(), -1,
                           this, directory_);
      const std::uint8_t previous = indexNo_;
      const bool inTransaction = InTransaction();
      bool writeLocked = false;
      bool slotLocked = false;
      bool writing = false;
      std::int32_t slot = 0;
      TRecordUndo undo;
      auto release = [&] {
        if (undo.WritesKept && table_ != nullptr) table_->EndWriteUndo();
        Quietly([&] { SelectIndexForChange(previous); });
        if (slotLocked) Quietly([&] { UnlockRecord(slot); });
        Quietly([&] { ReadUnlockTable(); });
        if (writeLocked) Quietly([&] { WriteUnlockTable(); });
      };
      try {
        writeLocked = BeginTableWrite(inTransaction);
        slot = table.GetNextFreeRecord();
        LockRecord(slot);
        slotLocked = !exclusive_ && !noLocking_;
        BeginRecordUndo(undo, slot);
        if (undo.Active && slot <= GetPhysicalRecordCount()) {
          // A slot of the free list: its link is put back on failure.
          TRecord* buffer = nullptr;
          while ((buffer = ReadRecord(slot, false, rdNone)) == nullptr) {
          }
          undo.SlotImage.assign(buffer->Data().begin(), buffer->Data().end());
          ReleaseRecord(buffer);
        }

        BuildNewRecord(record);
        if (!keepRecordNumber) SetRecordNumber(newRecord_, 0);
        const std::int32_t lastAutoInc = table.GetLastAutoIncValue();
        const bool autoIncAssigned = !keepAutoInc && AssignAutoIncValues(newRecord_);
        CheckConstraints(newRecord_);
        const std::int32_t lastID = table.GetLastRecordID();
        if (!copyMode_) SetRecordID(newRecord_, NextCounter(lastID));
        if (computeHash) SetRecordHash(newRecord_, ComputeRecordHash(newRecord_));
        if (!skipDuplicateCheck) CheckUniqueKeys(newRecord_, {});

        writing = true;
        std::vector<TBlobStore> released;
        const bool blobChanged = StoreRecordBlobs(newRecord_, {}, undo.NewChains, released);
        // The hash covers the stored references, not the handles.
        if (computeHash && table.HasBlobFile())
          SetRecordHash(newRecord_, ComputeRecordHash(newRecord_));
        StoreRecord(slot, newRecord_, true);
        table.IncRecordCount();
        const std::int32_t id = GetRecordID(newRecord_);
        // A counter that was given out follows it, across the wrap to 1; a
        // value the record brought only raises it.
        table.SetLastRecordID(copyMode_ ? std::max(lastID, id) : id);
        if (hasAutoInc_) {
          const std::int32_t next = NextCounter(lastAutoInc);
          std::int32_t last = autoIncAssigned ? next : lastAutoInc;
          for (const TFieldDesc& field : fields_) {
            if (field.FieldType != ftInteger || field.SubType != fstAutoInc || field.Computed)
              continue;
            const TFieldValue value = ReadFieldValue(field, newRecord_);
            if (value.IsNull) continue;
            const std::int32_t given = LoadLE<std::int32_t>(value.Bytes.data());
            if (!(autoIncAssigned && given == next)) last = std::max(last, given);
            Directory().Session().SetLastAutoIncValue(given);
          }
          table.SetLastAutoIncValue(last);
        }
        InsertRecordKeys(slot, undo);
        BeginWordUndo(undo);
        AddRecordWords(newRecord_, slot);
        EndWordUndo();
        currentRecord_ = newRecord_;
        SetRecordNumber(currentRecord_, slot);
        CalculateFields(currentRecord_);
        physRecNo_ = slot;
        SetRecordNumber(record, slot);
        FlushBuffers(false, false, true, true, blobChanged);
        writing = false;
        CommitRecordBlobs(undo.NewChains, slot);

        SelectIndexForChange(previous);
        ComputeRangeBounds();
        FilterRecordWritten(static_cast<std::uint32_t>(slot), newRecord_, {});
        if (reposition) {
          bof_ = eof_ = false;
          Reposition();
        }
      } catch (...) {
        if (writing) AbandonChanges(undo, newRecord_, {});
        release();
        throw;
      }
      release();
      if (!noTriggers_)
        engine.CallTrigger(TRIGGER_AFTERINSERT, &session, oldRecord_.data(), currentRecord_.data(),
                           slot, this, directory_);
      std::fill(oldRecord_.begin(), oldRecord_.end(), std::uint8_t{0});
      return;
    } catch (...) {
      if (!RetryAfterTrigger(0, record, -1)) throw;
    }
  }
}

// ---- Modifying ----

void TDataCursor::ModifyRecord(std::span<std::uint8_t> record, bool unlock, bool skipDuplicateCheck,
                               bool reposition) {
  if (remoteHandle_ != 0)
    return RemoteWriteRecord(REQUEST_MODIFYRECORD, record, unlock, reposition);
  CheckWritable();
  if (record.size() < recordSize_) RaiseCursorError(QUARIX_OUTOFRANGE);
  TDataTable& table = Table();
  TDataSession& session = GetSession();
  const TDataEngine& engine = session.Engine();
  const bool optimistic = session.LockProtocol() == kOptimisticLocking;
  for (;;) {
    try {
      if (!noTriggers_)
        engine.CallTrigger(TRIGGER_BEFOREUPDATE, &session, oldRecord_.data(), record.data(),
                           physRecNo_, this, directory_);
      const std::uint8_t previous = indexNo_;
      const bool inTransaction = InTransaction();
      bool writeLocked = false;
      bool optimisticLock = false;
      bool writing = false;
      std::int32_t slot = 0;
      std::vector<std::uint8_t> before;
      TRecordUndo undo;
      auto release = [&] {
        if (undo.WritesKept && table_ != nullptr) table_->EndWriteUndo();
        Quietly([&] { SelectIndexForChange(previous); });
        if (optimisticLock) Quietly([&] { UnlockRecord(slot); });
        Quietly([&] { ReadUnlockTable(); });
        if (writeLocked) Quietly([&] { WriteUnlockTable(); });
      };
      try {
        writeLocked = BeginTableWrite(inTransaction);
        slot = physRecNo_;
        if (slot <= 0 || (bof_ && eof_)) RaiseCursorError(QUARIX_NOCURRREC);
        if (optimistic && !exclusive_ && !noLocking_) {
          if (!SameHash(oldRecord_, currentRecord_) ||
              GetRecordStatus(currentRecord_) == kRecordDeleted)
            RaiseCursorError(QUARIX_KEYORRECDELETED);
          LockRecord(slot);
          optimisticLock = true;
        }
        BuildNewRecord(record);
        SetRecordNumber(newRecord_, slot);
        CheckConstraints(newRecord_);
        if (!copyMode_) SetRecordID(newRecord_, GetRecordID(currentRecord_));
        SetRecordHash(newRecord_, ComputeRecordHash(newRecord_));
        if (!skipDuplicateCheck) CheckUniqueKeys(newRecord_, currentRecord_);

        writing = true;
        before = currentRecord_;
        BeginRecordUndo(undo, slot);
        if (undo.Active)
          undo.SlotImage.assign(
              before.begin(),
              before.begin() + std::min<std::size_t>(before.size(), physicalRecordSize_));
        std::vector<TBlobStore> released;
        const bool blobChanged = StoreRecordBlobs(newRecord_, before, undo.NewChains, released);
        if (table.HasBlobFile()) SetRecordHash(newRecord_, ComputeRecordHash(newRecord_));
        StoreRecord(slot, newRecord_, false);
        table.SetLastRecordID(std::max(table.GetLastRecordID(), GetRecordID(newRecord_)));
        const bool keysChanged = ReplaceRecordKeys(before, slot, undo);
        BeginWordUndo(undo);
        const bool indexChanged = ModifyRecordWords(newRecord_, before, slot) || keysChanged;
        EndWordUndo();
        currentRecord_ = newRecord_;
        CalculateFields(currentRecord_);
        FlushBuffers(false, false, true, indexChanged, blobChanged);
        writing = false;
        CommitRecordBlobs(undo.NewChains, slot);
        // The record and its keys are stored: only now do the chains it
        // gave up go. A failure here costs their blocks, never a value.
        if (!released.empty()) {
          FreeChains(released);
          FlushBuffers(false, false, false, false, true);
        }
        if (unlock && !optimistic) UnlockRecord(slot);

        SelectIndexForChange(previous);
        ComputeRangeBounds();
        FilterRecordWritten(static_cast<std::uint32_t>(slot), newRecord_, before);
        if (reposition) {
          bof_ = eof_ = false;
          Reposition();
        }
      } catch (...) {
        if (writing) {
          AbandonChanges(undo, newRecord_, before);
          if (!before.empty()) currentRecord_ = before;
        }
        release();
        throw;
      }
      release();
      if (!noTriggers_)
        engine.CallTrigger(TRIGGER_AFTERUPDATE, &session, oldRecord_.data(), newRecord_.data(),
                           slot, this, directory_);
      std::fill(oldRecord_.begin(), oldRecord_.end(), std::uint8_t{0});
      return;
    } catch (...) {
      if (!RetryAfterTrigger(1, record, GetRecordNumber(oldRecord_))) throw;
    }
  }
}

// ---- Deleting ----

void TDataCursor::DeleteRecord(std::span<std::uint8_t> record, bool reposition) {
  if (remoteHandle_ != 0) return RemoteWriteRecord(REQUEST_DELETERECORD, record, reposition, false);
  CheckWritable();
  TDataTable& table = Table();
  TDataSession& session = GetSession();
  const TDataEngine& engine = session.Engine();
  for (;;) {
    try {
      oldRecord_ = currentRecord_;
      if (!noTriggers_)
        engine.CallTrigger(TRIGGER_BEFOREDELETE, &session, oldRecord_.data(), currentRecord_.data(),
                           physRecNo_, this, directory_);
      const std::uint8_t previous = indexNo_;
      const bool inTransaction = InTransaction();
      bool writeLocked = false;
      bool slotLocked = false;
      bool writing = false;
      std::int32_t slot = 0;
      std::vector<std::uint8_t>& deleted = deletedRecord_;
      deleted.clear();
      TRecordUndo undo;
      auto release = [&] {
        if (undo.WritesKept && table_ != nullptr) table_->EndWriteUndo();
        Quietly([&] { SelectIndexForChange(previous); });
        if (slotLocked) Quietly([&] { UnlockRecord(slot); });
        Quietly([&] { ReadUnlockTable(); });
        if (writeLocked) Quietly([&] { WriteUnlockTable(); });
      };
      try {
        writeLocked = BeginTableWrite(inTransaction);
        slot = physRecNo_;
        if (slot <= 0 || (bof_ && eof_)) RaiseCursorError(QUARIX_NOCURRREC);
        if (!exclusive_ &&
            (record.size() < kRecordHeaderSize || !SameHash(record, currentRecord_) ||
             GetRecordStatus(currentRecord_) == kRecordDeleted))
          RaiseCursorError(QUARIX_KEYORRECDELETED);
        LockRecord(slot);
        slotLocked = !exclusive_ && !noLocking_;

        writing = true;
        TRecord* buffer = nullptr;
        while ((buffer = ReadRecord(slot, true, rdNone)) == nullptr) {
        }
        deleted.assign(recordSize_, 0);
        std::copy_n(buffer->Data().begin(), std::min<std::size_t>(buffer->Size(), deleted.size()),
                    deleted.begin());
        BeginRecordUndo(undo, slot);
        if (undo.Active) undo.SlotImage.assign(buffer->Data().begin(), buffer->Data().end());
        try {
          DeleteRecordKeys(deleted, undo);
          table.DecRecordCount();
          BeginWordUndo(undo);
          DeleteRecordWords(deleted);
          EndWordUndo();
          FreeRecord(*buffer);
          std::copy_n(buffer->Data().begin(),
                      std::min<std::size_t>(buffer->Size(), currentRecord_.size()),
                      currentRecord_.begin());
        } catch (...) {
          ReleaseRecord(buffer);
          throw;
        }
        ReleaseRecord(buffer);
        FlushBuffers(false, false, true, true, false);
        writing = false;
        // Only a record that is gone with its keys gives up its values.
        if (FreeRecordBlobChains(deleted)) {
          ClearDeletedBlobReferences(slot);
          FlushBuffers(false, false, true, false, true);
        }

        SelectIndexForChange(previous);
        ComputeRangeBounds();
        FilterRecordDeleted(static_cast<std::uint32_t>(slot), deleted);
        if (reposition) {
          bof_ = eof_ = false;
          Reposition();
        }
      } catch (...) {
        if (writing) {
          AbandonChanges(undo, {}, deleted);
          currentRecord_ = oldRecord_;
        }
        release();
        throw;
      }
      release();
      std::fill(newRecord_.begin(), newRecord_.end(), std::uint8_t{0});
      SetRecordNumber(newRecord_, slot);
      if (!noTriggers_)
        engine.CallTrigger(TRIGGER_AFTERDELETE, &session, oldRecord_.data(), newRecord_.data(),
                           slot, this, directory_);
      std::fill(oldRecord_.begin(), oldRecord_.end(), std::uint8_t{0});
      return;
    } catch (...) {
      if (!RetryAfterTrigger(3, record, physRecNo_)) throw;
    }
  }
}

}  // namespace quarix
