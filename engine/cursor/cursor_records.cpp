// Reading a record for editing under the session's lock protocol, and
// appending, modifying, deleting and cancelling records with their checks,
// keys, counters, locks, triggers and the error hook.
//
// Each change holds the table's write lock (or runs inside the directory's
// transaction, which keeps other writers out) from its start to its end,
// plus the lock of the record slot it writes. A unique key that already
// exists raises 9729 before anything is written.
#include "engine/cursor/cursor_records.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/format/byte_routines.h"
#include "engine/core/format/counters.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/remote/request_codes.h"
#include "engine/core/silent_abort.h"
#include "engine/core/storage/blob_file.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/util/quietly.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/key_insert_places.h"
#include "engine/cursor/local/local_cursor_backend.h"

namespace quarix {

namespace {

bool SameHash(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const TMD5Digest x = TDataCursor::GetRecordHash(a);
  const TMD5Digest y = TDataCursor::GetRecordHash(b);
  return std::equal(std::begin(x.bytes), std::end(x.bytes), std::begin(y.bytes));
}

// A row of a bulk load is handed out before its hash is computed, with a
// zero one (StoreNewRecordLeavingHash); such a copy has the hash of its
// bytes.
TMD5Digest HashOfCopy(const TDataCursor& cursor, std::span<const std::uint8_t> record) {
  const TMD5Digest stored = TDataCursor::GetRecordHash(record);
  if (std::any_of(std::begin(stored.bytes), std::end(stored.bytes),
                  [](std::uint8_t b) { return b != 0; }))
    return stored;
  return cursor.ComputeRecordHash(record);
}

}  // namespace

// ---- Helpers ----

void TCursorRecords::RefreshKeyFieldBytes() {
  const TDataTable& table = cursor_.Table();
  const TTableDescStamps stamps = table.GetDescStamps();
  const std::size_t count = std::size_t{table.GetIndexCount()} + 1;
  // A stamp of 0 was never given: such descriptors are looked at each time.
  if (stamps == keyFieldBytesFrom_ && stamps.Fields != 0 && stamps.Indexes != 0 &&
      keyFieldBytesRestructure_ == cursor_.restructureTarget_ && keyFieldBytes_.size() == count)
    return;
  keyFieldBytes_.assign(count, {});
  for (std::uint32_t n = 0; n < count; ++n) {
    const TIndexDesc& desc = table.GetIndexDesc(n);
    TKeyFieldBytes& bytes = keyFieldBytes_[n];
    bytes.Unique = desc.Unique;
    if (desc.FieldCount == 0 || desc.FieldCount > desc.FieldNumbers.size()) continue;
    bytes.Known = true;
    for (std::size_t i = 0; i < desc.FieldCount && bytes.Known; ++i) {
      const std::int16_t number = desc.FieldNumbers[i];
      const TFieldDesc* field = number > 0 ? cursor_.FindTableFieldByNumber(number) : nullptr;
      if (field == nullptr) {
        bytes.Known = false;
        break;
      }
      const std::uint32_t length = std::uint32_t{field->PhysicalSize} + 1;
      bytes.Spans.emplace_back(field->RecordOffset, length);
      bytes.End = std::max(bytes.End, std::uint32_t{field->RecordOffset} + length);
    }
    if (!bytes.Known) bytes.Spans.clear();
  }
  // The union of them all, neighbours joined. The text index's slot is
  // looked at by the key loops whatever its fields hold.
  allKeyFieldBytes_ = {};
  allKeyFieldBytes_.Known = count <= kFullTextIndexNo &&
                            std::all_of(keyFieldBytes_.begin(), keyFieldBytes_.end(),
                                        [](const TKeyFieldBytes& bytes) { return bytes.Known; });
  if (allKeyFieldBytes_.Known) {
    auto& spans = allKeyFieldBytes_.Spans;
    for (const TKeyFieldBytes& bytes : keyFieldBytes_)
      spans.insert(spans.end(), bytes.Spans.begin(), bytes.Spans.end());
    std::sort(spans.begin(), spans.end());
    std::size_t kept = 0;
    for (const auto& [offset, length] : spans) {
      if (kept > 0 && offset <= spans[kept - 1].first + spans[kept - 1].second) {
        auto& last = spans[kept - 1];
        last.second = std::max(last.second, offset + length - last.first);
      } else {
        spans[kept++] = {offset, length};
      }
      allKeyFieldBytes_.End = std::max(allKeyFieldBytes_.End, offset + length);
    }
    spans.resize(kept);
  }
  keyFieldBytesFrom_ = stamps;
  keyFieldBytesRestructure_ = cursor_.restructureTarget_;
}

bool TCursorRecords::KeyFieldsUnchanged(std::uint32_t n, std::span<const std::uint8_t> oldRecord,
                                        std::span<const std::uint8_t> newRecord) const {
  if (n >= keyFieldBytes_.size()) return false;
  return SameKeyFieldBytes(keyFieldBytes_[n], oldRecord, newRecord);
}

bool TCursorRecords::AllKeyFieldsUnchanged(std::span<const std::uint8_t> oldRecord,
                                           std::span<const std::uint8_t> newRecord) const {
  return SameKeyFieldBytes(allKeyFieldBytes_, oldRecord, newRecord);
}

// Hidden fields and anything out of bounds answer no.
bool TCursorRecords::SameKeyFieldBytes(const TKeyFieldBytes& bytes,
                                       std::span<const std::uint8_t> oldRecord,
                                       std::span<const std::uint8_t> newRecord) {
  if (!bytes.Known || bytes.End > oldRecord.size() || bytes.End > newRecord.size()) return false;
  for (const auto& [offset, length] : bytes.Spans)
    if (std::memcmp(oldRecord.data() + offset, newRecord.data() + offset, length) != 0)
      return false;
  return true;
}

// The indexes of a table stay as they are while one of its records changes,
// so the index selected already keeps its key layout without another look
// at the table's descriptors. Physical order has no layout: once selected
// it stays as it is, which a change walking the file in that order asks
// for twice on every row.
void TDataCursor::SelectIndexForChange(std::uint8_t indexNo) {
  if (indexNo == indexNo_ && (indexNo == loadedIndexState_ || indexNo == kPhysicalOrder))
    UpdateFilterFlag();
  else
    SelectIndex(indexNo);
}

void TCursorRecords::BuildNewRecord(std::span<const std::uint8_t> source) {
  if (source.size() < cursor_.recordSize_) cursor_.RaiseCursorError(QUARIX_OUTOFRANGE);
  std::copy_n(source.begin(), cursor_.recordSize_, newRecord_.begin());
  SetRecordStatus(newRecord_, kRecordInUse);
}

void TCursorRecords::CheckUniqueKeys(std::span<const std::uint8_t> record,
                                     std::span<const std::uint8_t> oldRecord,
                                     TKeyInsertPlaces* places) {
  if (places != nullptr) places->Clear();
  const bool modify = !oldRecord.empty();
  const std::uint32_t last = cursor_.Table().GetIndexCount();
  for (std::uint32_t n = 0; n <= last; ++n) {
    const bool unique = modify && n < keyFieldBytes_.size()
                            ? keyFieldBytes_[n].Unique
                            : cursor_.table_->GetIndexDesc(n).Unique;
    if (!unique) continue;
    if (modify && n != kFullTextIndexNo && KeyFieldsUnchanged(n, oldRecord, record)) continue;
    // The key buffers are cleared only for an index that is looked at: a
    // change that leaves every unique key alone, the usual UPDATE, must not
    // pay for clearing two of them on every row. The new key's is cleared
    // only as far as the key reaches, by its building.
    TKeyBuffer key;
    cursor_.SelectIndexForChange(static_cast<std::uint8_t>(n));
    cursor_.BuildKeyFromRecord(record, key);
    if (n == kPrimaryIndexNo && oldRecord.empty() && cursor_.bulkPrimaryKeys_.Follows(key)) {
      if (places != nullptr) places->KeepFollowingKey(key, cursor_.keySize_);
      continue;
    }
    if (modify) {
      TKeyBuffer oldKey{};
      cursor_.BuildKeyFromRecord(oldRecord, oldKey);
      if (cursor_.CompareKeys(key.data(), oldKey.data(), cursor_.keySize_) == 0) continue;
    }
    // An append looks for the key where its insert will put it.
    TKeyInsertPlace* place = places != nullptr && oldRecord.empty() && n != kFullTextIndexNo
                                 ? places->Add(static_cast<std::uint8_t>(n))
                                 : nullptr;
    if (place != nullptr ? cursor_.FindInsertPlace(key, *place) : cursor_.KeyExists(key))
      cursor_.RaiseKeyViolation();
  }
}

void TCursorRecords::InsertRecordKeys(std::int32_t slot, TRecordUndo& undo,
                                      const TKeyInsertPlaces* places) {
  // Cleared by each key's building as far as that key reaches.
  TKeyBuffer key;
  // One allocation for the list rather than one each time it grows; none
  // for a table of a primary index alone, whose key a bulk append holds.
  if (undo.Active && cursor_.Table().GetIndexCount() > 0)
    undo.Indexes.reserve(std::size_t{cursor_.Table().GetIndexCount()} + 1);
  for (std::uint32_t n = 0; n <= cursor_.Table().GetIndexCount(); ++n) {
    cursor_.SelectIndexForChange(static_cast<std::uint8_t>(n));
    const TKeyBuffer* following =
        n == kPrimaryIndexNo && places != nullptr ? places->FollowingKey() : nullptr;
    if (following != nullptr && undo.Active &&
        cursor_.bulkPrimaryKeys_.HoldFollowing(*following, static_cast<std::uint32_t>(slot))) {
      undo.HeldPrimaryKey = true;
      continue;
    }
    cursor_.BuildKeyFromRecord(newRecord_, key);
    if (n == kPrimaryIndexNo && undo.Active &&
        cursor_.bulkPrimaryKeys_.Hold(key, static_cast<std::uint32_t>(slot))) {
      undo.HeldPrimaryKey = true;
      continue;
    }
    if (n != kPrimaryIndexNo && undo.Active &&
        cursor_.appendIndexKeys_.Hold(static_cast<std::uint8_t>(n), key,
                                      static_cast<std::uint32_t>(slot))) {
      undo.HeldIndexKeys = true;
      continue;
    }
    const TKeyInsertPlace* place =
        places != nullptr ? places->Find(static_cast<std::uint8_t>(n), key, cursor_.keySize_)
                          : nullptr;
    if (place != nullptr)
      cursor_.InsertKeyAt(*place, key, static_cast<std::uint32_t>(slot));
    else
      cursor_.InsertKey(key, static_cast<std::uint32_t>(slot));
    if (undo.Active) undo.Indexes.push_back(static_cast<std::uint8_t>(n));
  }
}

void TCursorRecords::DeleteRecordKeys(std::span<const std::uint8_t> record, TRecordUndo& undo) {
  TKeyBuffer key{};
  for (std::uint32_t n = 0; n <= cursor_.Table().GetIndexCount(); ++n) {
    cursor_.SelectIndexForChange(static_cast<std::uint8_t>(n));
    cursor_.BuildKeyFromRecord(record, key);
    cursor_.DeleteKey(key);
    if (undo.Active) undo.Indexes.push_back(static_cast<std::uint8_t>(n));
  }
}

bool TCursorRecords::ReplaceRecordKeys(std::span<const std::uint8_t> oldRecord, std::int32_t slot,
                                       TRecordUndo& undo) {
  bool changed = false;
  const std::uint32_t last = cursor_.Table().GetIndexCount();
  for (std::uint32_t n = 0; n <= last; ++n) {
    if (n != kFullTextIndexNo && KeyFieldsUnchanged(n, oldRecord, newRecord_)) continue;
    // Cleared only for an index whose key may have changed.
    TKeyBuffer oldKey{};
    TKeyBuffer key{};
    cursor_.SelectIndexForChange(static_cast<std::uint8_t>(n));
    cursor_.BuildKeyFromRecord(oldRecord, oldKey);
    cursor_.BuildKeyFromRecord(newRecord_, key);
    if (CompareBytes(oldKey.data(), key.data(), cursor_.keySize_, false) == 0) continue;
    cursor_.ReplaceKey(oldKey, key, static_cast<std::uint32_t>(slot));
    if (undo.Active) undo.Indexes.push_back(static_cast<std::uint8_t>(n));
    changed = true;
  }
  return changed;
}

bool TCursorRecords::FreeRecordBlobChains(std::span<const std::uint8_t> record) {
  TDataTable& table = cursor_.Table();
  if (!table.HasBlobFile()) return false;
  bool freed = false;
  for (int i = 1; i <= table.GetFieldCount(); ++i) {
    const TFieldDesc* desc = table.GetFieldDesc(i);
    if (desc == nullptr || desc->FieldType != ftBlob) continue;
    const TFieldValue value = cursor_.ReadFieldValue(*desc, record);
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
bool TCursorRecords::ClearBlobReferences(std::span<std::uint8_t> record) const {
  const TDataTable& table = cursor_.Table();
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

void TCursorRecords::ClearDeletedBlobReferences(std::int32_t slot) {
  TRecord* buffer = nullptr;
  while ((buffer = cursor_.ReadRecord(slot, false, rdNone)) == nullptr) {
  }
  // A slot taken again meanwhile holds another record's values.
  buffer->WillChange();
  if (buffer->GetStatus() != 0 && ClearBlobReferences(buffer->Data())) buffer->SetDirty(true);
  cursor_.ReleaseRecord(buffer);
}

void TCursorRecords::FreeChains(const std::vector<TBlobStore>& chains) {
  if (chains.empty() || !cursor_.Table().HasBlobFile()) return;
  TBlobChains& store = cursor_.Table().BlobFile().Chains();
  for (const TBlobStore& chain : chains)
    if (chain.FirstBlock != 0) store.FreeChain(chain.FirstBlock, chain.BlobID);
}

void TCursorRecords::BeginRecordUndo(TRecordUndo& undo, std::int32_t slot) {
  // Outside a transaction a shared table's other changes are all on disk
  // by the time this one starts: dropping the cache undoes it. An exclusive
  // table and a transaction hold earlier changes in the cache, which only
  // an undo of this operation's own steps keeps.
  undo.Active = cursor_.exclusive_ || cursor_.InTransaction();
  if (!undo.Active) {
    // What the cache writes to make room during the operation must be put
    // back too, or dropping the cache would keep part of it.
    cursor_.Table().BeginWriteUndo();
    undo.WritesKept = true;
    return;
  }
  undo.Header.Take(cursor_.Table().DataFile().Header());
  undo.Slot = slot;
}

void TCursorRecords::BeginWordUndo(TRecordUndo& undo) noexcept {
  // Noted on a shared table too, where dropping the cache makes the list
  // unneeded: the few keys of one record cost less than a second path.
  wordUndo_ = &undo.Words;
}

void TCursorRecords::EndWordUndo() {
  wordUndo_ = nullptr;
  if (cursor_.testPointHook_) cursor_.testPointHook_(TCursorTestPoint::WordsWritten);
}

void TCursorRecords::NoteWordKey(std::span<const std::uint8_t> key, bool inserted) {
  if (wordUndo_ == nullptr || !cursor_.FullTextIndex()) return;
  wordUndo_->push_back({{key.begin(), key.end()}, inserted});
  if (cursor_.testPointHook_) cursor_.testPointHook_(TCursorTestPoint::WordKeyChanged);
}

void TCursorRecords::AbandonChanges(TRecordUndo& undo, std::span<const std::uint8_t> newRecord,
                                    std::span<const std::uint8_t> oldRecord) noexcept {
  // The steps below change keys of their own, which are not to be noted.
  wordUndo_ = nullptr;
  if (cursor_.table_ == nullptr) return;
  if (!undo.Active) {
    cursor_.table_->UndoWrites();
    Quietly([&] {
      cursor_.table_->DiscardBuffers(false, true, true);
      cursor_.SaveChangeCounters();
    });
    return;
  }
  // Newest first: word keys, keys, then the slot, the chains and the header.
  // The words are put back from the keys the operation changed, not split
  // again: the text filters need not answer the same a second time.
  for (auto it = undo.Words.rbegin(); it != undo.Words.rend(); ++it) {
    Quietly([&] {
      cursor_.SelectIndex(kFullTextIndexNo);
      if (it->Inserted)
        cursor_.DeleteKey(it->Key);
      else
        cursor_.InsertKey(it->Key, static_cast<std::uint32_t>(undo.Slot));
    });
  }
  if (undo.HeldIndexKeys) cursor_.appendIndexKeys_.DropRow(static_cast<std::uint32_t>(undo.Slot));
  // A held key written into the index meanwhile is deleted as any other.
  if (undo.HeldPrimaryKey &&
      !cursor_.bulkPrimaryKeys_.DropLast(static_cast<std::uint32_t>(undo.Slot)))
    undo.Indexes.insert(undo.Indexes.begin(), kPrimaryIndexNo);
  TKeyBuffer key{};
  TKeyBuffer other{};
  for (auto it = undo.Indexes.rbegin(); it != undo.Indexes.rend(); ++it) {
    Quietly([&] {
      cursor_.SelectIndex(*it);
      if (!newRecord.empty() && !oldRecord.empty()) {
        cursor_.BuildKeyFromRecord(newRecord, key);
        cursor_.BuildKeyFromRecord(oldRecord, other);
        cursor_.ReplaceKey(key, other, static_cast<std::uint32_t>(undo.Slot));
      } else if (!newRecord.empty()) {
        cursor_.BuildKeyFromRecord(newRecord, key);
        cursor_.DeleteKey(key);
      } else {
        cursor_.BuildKeyFromRecord(oldRecord, key);
        cursor_.InsertKey(key, static_cast<std::uint32_t>(undo.Slot));
      }
    });
  }
  if (!undo.SlotImage.empty()) {
    Quietly([&] { PutBackSlot(undo.Slot, undo.SlotImage); });
  } else if (undo.SlotIsOldRecord && !oldRecord.empty()) {
    const std::size_t physical =
        std::min<std::size_t>(oldRecord.size(), cursor_.physicalRecordSize_);
    Quietly([&] { StoreRecord(undo.Slot, oldRecord.first(physical), false); });
  }
  Quietly([&] { FreeChains(undo.NewChains); });
  undo.Header.PutBack(cursor_.table_->DataFile().Image().Header);
  Quietly([&] { cursor_.SaveChangeCounters(); });
}

void TCursorRecords::StoreRecord(std::int32_t slot, std::span<const std::uint8_t> record, bool take,
                                 std::vector<std::uint8_t>* before) {
  TRecord* buffer = take ? cursor_.NewRecord(before) : nullptr;
  if (!take) {
    // A change has just read the record it stores, so the cache holds it;
    // written at once, it needs neither a pin nor a second fetch.
    TRecord* cached = cursor_.Table().DataFile().CachedRecord(slot);
    if (cached != nullptr && cached->Size() >= kRecordHeaderSize) {
      cached->WillChange();
      const std::span<std::uint8_t> data = cached->Data();
      std::copy_n(record.begin(), std::min(data.size(), record.size()), data.begin());
      cached->SetRecordNo(slot);
      cached->SetDirty(true);
      return;
    }
    while ((buffer = cursor_.ReadRecord(slot, false, rdNone)) == nullptr) {
    }
  }
  FillRecordBuffer(buffer, slot, record);
  cursor_.ReleaseRecord(buffer);
}

void TCursorRecords::PutBackSlot(std::int32_t slot, std::span<const std::uint8_t> image) {
  TRecord* buffer = nullptr;
  while ((buffer = cursor_.ReadRecord(slot, false, rdNone)) == nullptr) {
  }
  if (static_cast<std::int32_t>(buffer->BufferNumber()) != slot) {
    cursor_.ReleaseRecord(buffer);
    cursor_.RaiseCursorError(QUARIX_FILECORRUPT);
  }
  buffer->WillChange();
  const std::span<std::uint8_t> data = buffer->Data();
  std::copy_n(image.begin(), std::min(data.size(), image.size()), data.begin());
  buffer->SetDirty(true);
  cursor_.ReleaseRecord(buffer);
}

std::span<std::uint8_t> TCursorRecords::FillRecordBuffer(TRecord* buffer, std::int32_t slot,
                                                         std::span<const std::uint8_t> record) {
  if (static_cast<std::int32_t>(buffer->BufferNumber()) != slot) {
    cursor_.ReleaseRecord(buffer);
    cursor_.RaiseCursorError(QUARIX_FILECORRUPT);
  }
  buffer->WillChange();
  const std::span<std::uint8_t> data = buffer->Data();
  std::copy_n(record.begin(), std::min(data.size(), record.size()), data.begin());
  buffer->SetRecordNo(slot);
  buffer->SetDirty(true);
  return data;
}

void TCursorRecords::StoreNewRecordLeavingHash(std::int32_t slot, std::span<std::uint8_t> record,
                                               std::vector<std::uint8_t>* before) {
  TRecord* buffer = cursor_.NewRecord(before);
  const std::span<std::uint8_t> data = FillRecordBuffer(buffer, slot, record);
  if (!cursor_.Table().DataFile().LeaveRecordHash(*buffer)) {
    const TMD5Digest hash = cursor_.ComputeRecordHash(record);
    cursor_.SetRecordHash(record, hash);
    quarix::SetRecordHash(data, hash);
  }
  cursor_.ReleaseRecord(buffer);
}

bool TCursorRecords::MayLeaveRecordHash() {
  // A bulk load into a table this cursor holds alone: no other cursor
  // reads a row before the data file has put its hash in, and this
  // cursor's own copy of the row, with a zero hash, is compared only where
  // an edit begins (HashOfCopy). A filter, an engine trigger, a computed
  // field or an index could look at the copy's hash: none may be there.
  TDataCursor& c = cursor_;
  if (!c.BulkPrimaryKeys().Appending() || !c.exclusive_ || c.resultTable_ || c.FilterCount() != 0)
    return false;
  const TDataTable& table = c.Table();
  if (table.HasBlobFile() || (!c.noTriggers_ && c.GetSession().Engine().HasTriggerHook()))
    return false;
  // A stamp of 0 was never given: such descriptors are looked at each time.
  const TTableDescStamps stamps = table.GetDescStamps();
  if (stamps == hashUnreadByDescsFrom_ && stamps.Fields != 0 && stamps.Indexes != 0)
    return hashUnreadByDescs_;
  bool unread = std::none_of(c.fields_.begin(), c.fields_.end(),
                             [](const TFieldDesc& field) { return field.Computed; });
  for (std::uint32_t n = 0; unread && n <= table.GetIndexCount(); ++n) {
    const TIndexDesc& index = table.GetIndexDesc(n);
    for (std::size_t i = 0; i < index.FieldCount && i < index.FieldNumbers.size(); ++i)
      if (index.FieldNumbers[i] == kRecordHashFieldNo) unread = false;
  }
  hashUnreadByDescs_ = unread;
  hashUnreadByDescsFrom_ = stamps;
  return unread;
}

// A write that failed is offered to the session's trigger error hook, which
// may ask for it to be tried again or to end in a silent abort; an abort
// raised by a trigger itself is never offered.
bool TCursorRecords::RetryAfterTrigger(std::uint8_t kind, std::span<std::uint8_t> record,
                                       std::int32_t recordNo) {
  if (cursor_.noTriggers_) return false;
  std::uint8_t action = TRIGGER_ACTION_FAIL;
  const std::exception_ptr error = std::current_exception();
  try {
    std::rethrow_exception(error);
  } catch (const EQuarixAbort&) {
    return false;
  } catch (const std::exception& e) {
    TDataSession& session = cursor_.GetSession();
    session.Engine().CallTriggerError(kind, &session, action, e, record.data(), recordNo, &cursor_,
                                      cursor_.directory_);
  } catch (...) {
    // Only exceptions the hook can be shown are offered to it.
  }
  if (action == TRIGGER_ACTION_RETRY) return true;
  if (action == TRIGGER_ACTION_ABORT) SilentAbort();
  return false;
}

// ---- Reading for editing ----

TErrorCode TCursorRecords::GetCurRecord(std::span<std::uint8_t> record, bool lock) {
  return cursor_.backend_->GetCurRecord(record, lock);
}

TErrorCode TLocalCursorBackend::GetCurRecord(std::span<std::uint8_t> record, bool lock) {
  TReadAccess access(c_);
  if (!lock) {
    c_.ReadCurrentRecord(rdNone);
    c_.SkipInvisible(rdForward);
  } else if (!c_.bof_ && !c_.eof_) {
    c_.oldRecord_ = c_.currentRecord_;
    if (c_.GetSession().LockProtocol() == kOptimisticLocking) {
      const bool same =
          SameHash(record, c_.oldRecord_) ||
          (c_.exclusive_ && MD5DigestsEqual(HashOfCopy(c_, record), HashOfCopy(c_, c_.oldRecord_)));
      if (!same || c_.GetRecordStatus(c_.oldRecord_) == kRecordDeleted)
        c_.RaiseCursorError(QUARIX_KEYORRECDELETED);
    } else if (!c_.exclusive_ && !c_.noLocking_) {
      const std::int32_t locked = c_.physRecNo_;
      c_.LockRecord(locked);
      if (!SameHash(record, c_.currentRecord_) ||
          c_.GetRecordStatus(c_.currentRecord_) == kRecordDeleted || c_.physRecNo_ != locked) {
        Quietly([&] { c_.UnlockRecord(locked); });
        c_.RaiseCursorError(QUARIX_KEYORRECDELETED);
      }
      c_.oldRecord_ = c_.currentRecord_;
    }
  }
  TErrorCode result = QUARIX_NONE;
  if (c_.bof_ && c_.eof_)
    result = QUARIX_NOCURRREC;
  else if (c_.bof_)
    result = QUARIX_BOF;
  else if (c_.eof_)
    result = QUARIX_EOF;
  if (!record.empty()) {
    if (result == QUARIX_NONE)
      std::copy_n(c_.currentRecord_.begin(), std::min(record.size(), c_.currentRecord_.size()),
                  record.begin());
    else
      std::fill(record.begin(), record.end(), std::uint8_t{0});
  }
  access.End();
  return result;
}

TErrorCode TCursorRecords::CloneCurRecord(std::span<std::uint8_t> record) {
  return cursor_.backend_->CloneCurRecord(record);
}

TErrorCode TLocalCursorBackend::CloneCurRecord(std::span<std::uint8_t> record) {
  TReadAccess access(c_);
  c_.ReadCurrentRecord(rdNone);
  c_.SkipInvisible(rdForward);
  if (c_.bof_ && c_.eof_) {
    if (!record.empty()) std::fill(record.begin(), record.end(), std::uint8_t{0});
    access.End();
    return QUARIX_NOCURRREC;
  }
  if (!record.empty()) {
    c_.ClearRecordBuffer(record);
    for (const TFieldDesc& field : c_.fields_) {
      // BLOB values are copied below through handles of the clone's own.
      if (field.FieldType == ftBlob) continue;
      if (field.FieldType == ftInteger && field.SubType == fstAutoInc) continue;
      const std::size_t length = std::size_t{field.PhysicalSize} + 1;
      if (field.RecordOffset < kRecordHeaderSize ||
          field.RecordOffset + length > std::min(record.size(), c_.currentRecord_.size()))
        continue;
      std::copy_n(c_.currentRecord_.begin() + field.RecordOffset, length,
                  record.begin() + field.RecordOffset);
    }
  }
  access.End();
  if (!record.empty() && c_.table_->HasBlobFile()) c_.Blobs().CloneRecordBlobs(record);
  return QUARIX_NONE;
}

void TCursorRecords::CancelRecord() { return cursor_.backend_->CancelRecord(); }

void TLocalCursorBackend::CancelRecord() {
  if (c_.GetSession().LockProtocol() == kPessimisticLocking) c_.UnlockRecord(c_.physRecNo_);
  std::fill(c_.oldRecord_.begin(), c_.oldRecord_.end(), std::uint8_t{0});
}

// ---- Appending ----

void TCursorRecords::AppendRecord(std::span<std::uint8_t> record, bool reposition,
                                  bool keepRecordNumber, bool keepAutoInc, bool skipDuplicateCheck,
                                  bool computeHash) {
  return cursor_.backend_->AppendRecord(record, reposition, keepRecordNumber, keepAutoInc,
                                        skipDuplicateCheck, computeHash);
}

void TLocalCursorBackend::AppendRecord(std::span<std::uint8_t> record, bool reposition,
                                       bool keepRecordNumber, bool keepAutoInc,
                                       bool skipDuplicateCheck, bool computeHash) {
  c_.CheckWritable();
  if (record.size() < c_.recordSize_) c_.RaiseCursorError(QUARIX_OUTOFRANGE);
  TDataTable& table = c_.Table();
  TDataSession& session = c_.GetSession();
  const TDataEngine& engine = session.Engine();
  // Sessions of this process appending to the table at once: one stores the
  // others' records with its own under one write lock.
  TAppendGroups* groups = AppendGroupsFor(keepRecordNumber, keepAutoInc);
  TAppendGroups::TGroup group;
  bool written = false;
  TErrorCode lockRefused = QUARIX_NONE;
  if (groups != nullptr &&
      AppendInGroup(groups, group, record, reposition, skipDuplicateCheck, computeHash))
    return;
  const TScopeExit answerMembers([&] {
    if (groups != nullptr) groups->Finish(group, written, lockRefused);
  });
  std::vector<std::int32_t> memberSlots;
  // Most tables have no triggers, auto-increment, computed or BLOB fields:
  // a load appends row after row, and the calls that would find nothing
  // to do cost as much as some of the work.
  for (;;) {
    try {
      std::fill(c_.oldRecord_.begin(), c_.oldRecord_.end(), std::uint8_t{0});
      if (!c_.noTriggers_ && engine.HasTriggerHook())
        engine.CallTrigger(TRIGGER_BEFOREINSERT, &session, c_.oldRecord_.data(), record.data(), -1,
                           &c_, c_.directory_);
      const std::uint8_t previous = c_.indexNo_;
      const bool inTransaction = c_.InTransaction();
      bool writeLocked = false;
      bool slotLocked = false;
      bool writing = false;
      bool resyncOwed = false;
      std::int32_t slot = 0;
      TDataCursor::TRecordUndo undo;
      auto release = [&] {
        if (undo.WritesKept && c_.table_ != nullptr) c_.table_->EndWriteUndo();
        Quietly([&] { c_.SelectIndexForChange(previous); });
        if (slotLocked) Quietly([&] { c_.UnlockRecord(slot); });
        for (const std::int32_t memberSlot : memberSlots)
          Quietly([&] { c_.UnlockRecord(memberSlot); });
        memberSlots.clear();
        Quietly([&] { c_.ReadUnlockTable(); });
        if (writeLocked) Quietly([&] { c_.WriteUnlockTable(); });
      };
      try {
        {
          // The new record's place is found at the end whatever the cursor
          // stood on, so the old place is not looked up again first.
          c_.DeferResync(reposition);
          const TScopeExit stopDeferring([&] { c_.DeferResync(false); });
          try {
            writeLocked = c_.BeginTableWrite(inTransaction);
          } catch (const EQuarixEngineError& e) {
            lockRefused = e.ErrorCode();
            throw;
          }
          slot = table.GetNextFreeRecord();
          c_.LockRecord(slot);
        }
        slotLocked = !c_.exclusive_ && !c_.noLocking_;
        c_.BeginRecordUndo(undo, slot);

        c_.BuildNewRecord(record);
        if (!keepRecordNumber) c_.SetRecordNumber(c_.newRecord_, 0);
        const std::int32_t lastAutoInc = table.GetLastAutoIncValue();
        const bool autoIncAssigned =
            !keepAutoInc && c_.hasAutoInc_ && c_.AssignAutoIncValues(c_.newRecord_);
        c_.CheckConstraints(c_.newRecord_);
        const std::int32_t lastID = table.GetLastRecordID();
        if (!c_.copyMode_) c_.SetRecordID(c_.newRecord_, NextCounter(lastID));
        // A bulk load's hash is computed where the record is staged, with
        // others; until then the record carries a zero one.
        const bool leaveHash = computeHash && c_.MayLeaveRecordHash();
        if (computeHash)
          c_.SetRecordHash(c_.newRecord_,
                           leaveHash ? TMD5Digest{} : c_.ComputeRecordHash(c_.newRecord_));
        // Filled by the unique check, taken by the key inserts below.
        TKeyInsertPlaces places;
        if (!skipDuplicateCheck) c_.CheckUniqueKeys(c_.newRecord_, {}, &places);

        writing = true;
        std::vector<TBlobStore> released;
        const bool blobChanged =
            table.HasBlobFile() &&
            c_.Blobs().StoreRecordBlobs(c_.newRecord_, {}, undo.NewChains, released);
        // The hash covers the stored references, not the handles.
        if (computeHash && table.HasBlobFile())
          c_.SetRecordHash(c_.newRecord_, c_.ComputeRecordHash(c_.newRecord_));
        if (table.HasBlobFile()) places.ForgetFollowingKey();
        // A slot of the free list gives the undo its bytes as it is taken,
        // so that a failure puts its link back; read apart, it cost a read
        // of its own at every insert.
        if (leaveHash)
          c_.StoreNewRecordLeavingHash(slot, c_.newRecord_,
                                       undo.Active ? &undo.SlotImage : nullptr);
        else
          c_.StoreRecord(slot, c_.newRecord_, true, undo.Active ? &undo.SlotImage : nullptr);
        table.IncRecordCount();
        const std::int32_t id = c_.GetRecordID(c_.newRecord_);
        // A counter that was given out follows it, across the wrap to 1; a
        // value the record brought only raises it.
        table.SetLastRecordID(c_.copyMode_ ? std::max(lastID, id) : id);
        if (c_.hasAutoInc_) {
          const std::int32_t next = NextCounter(lastAutoInc);
          std::int32_t last = autoIncAssigned ? next : lastAutoInc;
          for (const TFieldDesc& field : c_.fields_) {
            if (field.FieldType != ftInteger || field.SubType != fstAutoInc || field.Computed)
              continue;
            const TFieldValue value = c_.ReadFieldValue(field, c_.newRecord_);
            if (value.IsNull) continue;
            const std::int32_t given = LoadLE<std::int32_t>(value.Bytes.data());
            if (!(autoIncAssigned && given == next)) last = std::max(last, given);
            c_.Directory().Session().SetLastAutoIncValue(given);
          }
          table.SetLastAutoIncValue(last);
        }
        c_.InsertRecordKeys(slot, undo, &places);
        c_.BeginWordUndo(undo);
        c_.TextIndex().AddRecordWords(c_.newRecord_, slot);
        c_.EndWordUndo();
        c_.currentRecord_ = c_.newRecord_;
        c_.SetRecordNumber(c_.currentRecord_, slot);
        if (c_.hasComputed_) c_.CalculateFields(c_.currentRecord_);
        c_.physRecNo_ = slot;
        c_.SetRecordNumber(record, slot);
        if (groups != nullptr) {
          groups->Close(group);
          StoreGroupMembers(group, memberSlots);
        }
        c_.FlushBuffers(false, false, true, true, blobChanged);
        written = true;
        writing = false;
        c_.Blobs().CommitRecordBlobs(undo.NewChains, slot);

        c_.SelectIndexForChange(previous);
        // A resync put off is made up for here: the range and the filters
        // as the table now stands, the new record among them, then the
        // place by the new record's key.
        resyncOwed = c_.TakeOwedResync();
        if (resyncOwed) {
          c_.RefreshRange();
        } else {
          c_.ComputeRangeBounds();
          c_.FilterRecordWritten(static_cast<std::uint32_t>(slot), c_.newRecord_, {});
          if (groups != nullptr) NoteGroupMembersWritten(group);
        }
        if (reposition) {
          c_.bof_ = c_.eof_ = false;
          c_.Reposition();
        }
      } catch (...) {
        if (writing) c_.AbandonChanges(undo, c_.newRecord_, {});
        if (resyncOwed) c_.OweResync();
        release();
        throw;
      }
      release();
      if (!c_.noTriggers_ && engine.HasTriggerHook())
        engine.CallTrigger(TRIGGER_AFTERINSERT, &session, c_.oldRecord_.data(),
                           c_.currentRecord_.data(), slot, &c_, c_.directory_);
      std::fill(c_.oldRecord_.begin(), c_.oldRecord_.end(), std::uint8_t{0});
      return;
    } catch (...) {
      // Members are not kept through a retry the error hook asks for.
      if (groups != nullptr) {
        groups->Finish(group, written, lockRefused);
        groups = nullptr;
      }
      if (!c_.RetryAfterTrigger(0, record, -1)) throw;
    }
  }
}

// ---- Modifying ----

void TCursorRecords::ModifyRecord(std::span<std::uint8_t> record, bool unlock,
                                  bool skipDuplicateCheck, bool reposition,
                                  const TMD5Digest* hash) {
  return cursor_.backend_->ModifyRecord(record, unlock, skipDuplicateCheck, reposition, hash);
}

void TLocalCursorBackend::ModifyRecord(std::span<std::uint8_t> record, bool unlock,
                                       bool skipDuplicateCheck, bool reposition,
                                       const TMD5Digest* hash) {
  c_.CheckWritable();
  if (record.size() < c_.recordSize_) c_.RaiseCursorError(QUARIX_OUTOFRANGE);
  TDataTable& table = c_.Table();
  TDataSession& session = c_.GetSession();
  const TDataEngine& engine = session.Engine();
  const bool optimistic = session.LockProtocol() == kOptimisticLocking;
  // The record a trigger is handed, or a retry asked for by the error
  // hook, may come back changed: its hash is then the one computed here.
  const TMD5Digest* given = c_.noTriggers_ || !engine.HasTriggerHook() ? hash : nullptr;
  for (;; given = nullptr) {
    try {
      // Without a hook there is no trigger to call: asked here, every row of
      // a large UPDATE is spared two calls that would find none.
      if (!c_.noTriggers_ && engine.HasTriggerHook())
        engine.CallTrigger(TRIGGER_BEFOREUPDATE, &session, c_.oldRecord_.data(), record.data(),
                           c_.physRecNo_, &c_, c_.directory_);
      const std::uint8_t previous = c_.indexNo_;
      const bool inTransaction = c_.InTransaction();
      bool writeLocked = false;
      bool optimisticLock = false;
      bool writing = false;
      std::int32_t slot = 0;
      std::vector<std::uint8_t> before;
      TDataCursor::TRecordUndo undo;
      // The record replaced and the undo's image of its slot take the room
      // the last modify left, and leave it for the next: a statement that
      // changes many rows allocates them once.
      before.swap(c_.beforeRecord_);
      undo.SlotImage.swap(c_.undoSlotImage_);
      before.clear();
      undo.SlotImage.clear();
      const TScopeExit keepRoom([&] {
        before.swap(c_.beforeRecord_);
        undo.SlotImage.swap(c_.undoSlotImage_);
      });
      auto release = [&] {
        if (undo.WritesKept && c_.table_ != nullptr) c_.table_->EndWriteUndo();
        Quietly([&] { c_.SelectIndexForChange(previous); });
        if (optimisticLock) Quietly([&] { c_.UnlockRecord(slot); });
        Quietly([&] { c_.ReadUnlockTable(); });
        if (writeLocked) Quietly([&] { c_.WriteUnlockTable(); });
      };
      try {
        writeLocked = c_.BeginTableWrite(inTransaction);
        slot = c_.physRecNo_;
        if (slot <= 0 || (c_.bof_ && c_.eof_)) c_.RaiseCursorError(QUARIX_NOCURRREC);
        if (optimistic && !c_.exclusive_ && !c_.noLocking_) {
          if (!SameHash(c_.oldRecord_, c_.currentRecord_) ||
              c_.GetRecordStatus(c_.currentRecord_) == kRecordDeleted)
            c_.RaiseCursorError(QUARIX_KEYORRECDELETED);
          c_.LockRecord(slot);
          optimisticLock = true;
        }
        c_.BuildNewRecord(record);
        c_.SetRecordNumber(c_.newRecord_, slot);
        c_.CheckConstraints(c_.newRecord_);
        if (!c_.copyMode_) c_.SetRecordID(c_.newRecord_, c_.GetRecordID(c_.currentRecord_));
        c_.SetRecordHash(c_.newRecord_,
                         given != nullptr ? *given : c_.ComputeRecordHash(c_.newRecord_));
        // Once for the unique check and the key replacement: the table's
        // write lock keeps its descriptors as they are until the end.
        c_.RefreshKeyFieldBytes();
        // The usual UPDATE changes no key field at all: then no key is
        // looked at, neither for uniqueness nor to be replaced.
        const bool keysMayChange = !c_.AllKeyFieldsUnchanged(c_.currentRecord_, c_.newRecord_);
        if (!skipDuplicateCheck && keysMayChange)
          c_.CheckUniqueKeys(c_.newRecord_, c_.currentRecord_);

        writing = true;
        // The record replaced moves over rather than being copied: the
        // current record is given the new one below, and nothing on the
        // way reads it. A failure puts it back from here.
        before.swap(c_.currentRecord_);
        c_.BeginRecordUndo(undo, slot);
        undo.SlotIsOldRecord = undo.Active;
        std::vector<TBlobStore> released;
        // The hash counts BLOB fields as zeros: the references stored here
        // leave it as it was computed above.
        const bool blobChanged =
            c_.Blobs().StoreRecordBlobs(c_.newRecord_, before, undo.NewChains, released);
        c_.StoreRecord(slot, c_.newRecord_, false);
        table.SetLastRecordID(std::max(table.GetLastRecordID(), c_.GetRecordID(c_.newRecord_)));
        const bool keysChanged = keysMayChange && c_.ReplaceRecordKeys(before, slot, undo);
        c_.BeginWordUndo(undo);
        const bool indexChanged =
            c_.TextIndex().ModifyRecordWords(c_.newRecord_, before, slot) || keysChanged;
        c_.EndWordUndo();
        c_.currentRecord_ = c_.newRecord_;
        c_.CalculateFields(c_.currentRecord_);
        // This backend's own, without the cursor's turn through the backend
        // pointer to come back here: inside a transaction it only counts the
        // change, at every row of an UPDATE.
        FlushBuffers(false, false, true, indexChanged, blobChanged);
        writing = false;
        c_.Blobs().CommitRecordBlobs(undo.NewChains, slot);
        // The record and its keys are stored: only now do the chains it
        // gave up go. A failure here costs their blocks, never a value.
        if (!released.empty()) {
          c_.FreeChains(released);
          c_.FlushBuffers(false, false, false, false, true);
        }
        if (unlock && !optimistic) c_.UnlockRecord(slot);

        c_.SelectIndexForChange(previous);
        c_.ComputeRangeBounds();
        c_.FilterRecordWritten(static_cast<std::uint32_t>(slot), c_.newRecord_, before);
        if (reposition) {
          c_.bof_ = c_.eof_ = false;
          c_.Reposition();
        }
      } catch (...) {
        if (writing) {
          c_.AbandonChanges(undo, c_.newRecord_, before);
          if (!before.empty()) c_.currentRecord_ = before;
        }
        release();
        throw;
      }
      release();
      if (!c_.noTriggers_ && engine.HasTriggerHook())
        engine.CallTrigger(TRIGGER_AFTERUPDATE, &session, c_.oldRecord_.data(),
                           c_.newRecord_.data(), slot, &c_, c_.directory_);
      std::fill(c_.oldRecord_.begin(), c_.oldRecord_.end(), std::uint8_t{0});
      return;
    } catch (...) {
      if (!c_.RetryAfterTrigger(1, record, c_.GetRecordNumber(c_.oldRecord_))) throw;
    }
  }
}

// ---- Deleting ----

void TCursorRecords::DeleteRecord(std::span<std::uint8_t> record, bool reposition) {
  return cursor_.backend_->DeleteRecord(record, reposition);
}

void TLocalCursorBackend::DeleteRecord(std::span<std::uint8_t> record, bool reposition) {
  c_.CheckWritable();
  TDataTable& table = c_.Table();
  TDataSession& session = c_.GetSession();
  const TDataEngine& engine = session.Engine();
  for (;;) {
    try {
      c_.oldRecord_ = c_.currentRecord_;
      if (!c_.noTriggers_)
        engine.CallTrigger(TRIGGER_BEFOREDELETE, &session, c_.oldRecord_.data(),
                           c_.currentRecord_.data(), c_.physRecNo_, &c_, c_.directory_);
      const std::uint8_t previous = c_.indexNo_;
      const bool inTransaction = c_.InTransaction();
      bool writeLocked = false;
      bool slotLocked = false;
      bool writing = false;
      std::int32_t slot = 0;
      std::vector<std::uint8_t>& deleted = c_.deletedRecord_;
      deleted.clear();
      TDataCursor::TRecordUndo undo;
      auto release = [&] {
        if (undo.WritesKept && c_.table_ != nullptr) c_.table_->EndWriteUndo();
        Quietly([&] { c_.SelectIndexForChange(previous); });
        if (slotLocked) Quietly([&] { c_.UnlockRecord(slot); });
        Quietly([&] { c_.ReadUnlockTable(); });
        if (writeLocked) Quietly([&] { c_.WriteUnlockTable(); });
      };
      try {
        writeLocked = c_.BeginTableWrite(inTransaction);
        slot = c_.physRecNo_;
        if (slot <= 0 || (c_.bof_ && c_.eof_)) c_.RaiseCursorError(QUARIX_NOCURRREC);
        if (!c_.exclusive_ &&
            (record.size() < kRecordHeaderSize || !SameHash(record, c_.currentRecord_) ||
             c_.GetRecordStatus(c_.currentRecord_) == kRecordDeleted))
          c_.RaiseCursorError(QUARIX_KEYORRECDELETED);
        c_.LockRecord(slot);
        slotLocked = !c_.exclusive_ && !c_.noLocking_;

        writing = true;
        TRecord* buffer = nullptr;
        while ((buffer = c_.ReadRecord(slot, true, rdNone)) == nullptr) {
        }
        deleted.assign(c_.recordSize_, 0);
        std::copy_n(buffer->Data().begin(), std::min<std::size_t>(buffer->Size(), deleted.size()),
                    deleted.begin());
        c_.BeginRecordUndo(undo, slot);
        if (undo.Active) undo.SlotImage.assign(buffer->Data().begin(), buffer->Data().end());
        try {
          c_.DeleteRecordKeys(deleted, undo);
          table.DecRecordCount();
          c_.BeginWordUndo(undo);
          c_.TextIndex().DeleteRecordWords(deleted);
          c_.EndWordUndo();
          c_.FreeRecord(*buffer);
          std::copy_n(buffer->Data().begin(),
                      std::min<std::size_t>(buffer->Size(), c_.currentRecord_.size()),
                      c_.currentRecord_.begin());
        } catch (...) {
          c_.ReleaseRecord(buffer);
          throw;
        }
        c_.ReleaseRecord(buffer);
        c_.FlushBuffers(false, false, true, true, false);
        writing = false;
        // Only a record that is gone with its keys gives up its values.
        if (c_.FreeRecordBlobChains(deleted)) {
          c_.ClearDeletedBlobReferences(slot);
          c_.FlushBuffers(false, false, true, false, true);
        }

        c_.SelectIndexForChange(previous);
        c_.ComputeRangeBounds();
        c_.FilterRecordDeleted(static_cast<std::uint32_t>(slot), deleted);
        if (reposition) {
          c_.bof_ = c_.eof_ = false;
          c_.Reposition();
        }
      } catch (...) {
        if (writing) {
          c_.AbandonChanges(undo, {}, deleted);
          c_.currentRecord_ = c_.oldRecord_;
        }
        release();
        throw;
      }
      release();
      std::fill(c_.newRecord_.begin(), c_.newRecord_.end(), std::uint8_t{0});
      c_.SetRecordNumber(c_.newRecord_, slot);
      if (!c_.noTriggers_)
        engine.CallTrigger(TRIGGER_AFTERDELETE, &session, c_.oldRecord_.data(),
                           c_.newRecord_.data(), slot, &c_, c_.directory_);
      std::fill(c_.oldRecord_.begin(), c_.oldRecord_.end(), std::uint8_t{0});
      return;
    } catch (...) {
      if (!c_.RetryAfterTrigger(3, record, c_.physRecNo_)) throw;
    }
  }
}

}  // namespace quarix
