// Defining, building and dropping indexes. A build runs on a table held
// exclusively, bracketed by a copy of the index file: a build that stops
// puts the copy back. A secondary index of an in-memory table needs no
// copy, which would double the table's index in memory for nothing: a
// build that stops there drops the index it was adding, and the file is
// gone with the process anyway. Records that break a new unique index are removed only
// once the build has completed, so a stopped build leaves the data as it
// found it.
#include "engine/cursor/maintenance/table_indexes.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/silent_abort.h"
#include "engine/core/storage/blob_file.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/text/number_text.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/cursor_sorted_index.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/maintenance_access.h"
#include "platform/db/charset.h"

namespace quarix {

std::uint32_t TTableIndexes::FindByName(std::string_view name) const {
  const std::string_view wanted = TrimBlanks(name);
  const TDataTable& table = cursor_.Table();
  // Slot 0 is the primary and GetIndexCount counts the secondary indexes alone, so the last slot
  // equals the count and the loop includes it.
  for (std::uint32_t slot = 0; slot <= table.GetIndexCount(); ++slot) {
    if (SameTextFold(TrimBlanks(table.GetIndexDesc(slot).Name), wanted)) return slot;
  }
  cursor_.RaiseCursorError(QUARIX_INVALIDINDEXNAME, {.IndexName = name});
}

// ---- Adding ----

void TTableIndexes::AddPrimary(const TIndexDesc& desc, bool dropDuplicates) {
  Add(desc, true, dropDuplicates, nullptr);
}

void TTableIndexes::AddSecondary(const TIndexDesc& desc, bool dropDuplicates) {
  Add(desc, false, dropDuplicates, nullptr);
}

void TTableIndexes::AddSecondaries(std::span<const TIndexDesc> descs, bool dropDuplicates) {
  // Filled while the first index is built and reused by the later ones. Add and Build make it
  // forget its records whenever a build fails or may remove some.
  TLiveRecords records;
  for (const TIndexDesc& desc : descs) Add(desc, false, dropDuplicates, &records);
}

void TTableIndexes::Add(const TIndexDesc& desc, bool primary, bool dropDuplicates,
                        TLiveRecords* shared) {
  // The definition is checked and its key laid out before the index file is touched, so a bad
  // definition or a name already in use raises with nothing to undo.
  cursor_.CommitPendingTransaction();
  cursor_.CheckExclusive();
  cursor_.CheckWritable();
  TDataTable& table = cursor_.Table();
  TIndexDesc definition = desc;
  if (primary) definition.Unique = true;
  const std::string name = primary ? std::string("Primary") : definition.Name;
  const TIndexKeyLayout layout =
      ComputeIndexKeyLayout(definition, IndexFieldInfos(table.DataFile().Image()),
                            static_cast<std::uint32_t>(table.GetIndexPageSize()), name);
  definition.KeySize = layout.KeySize;
  definition.FieldCount = layout.FieldCount;
  if (!primary && table.IndexNameExists(TrimBlanks(definition.Name)))
    cursor_.RaiseCursorError(QUARIX_INDEXEXISTS, {.IndexName = definition.Name});

  const std::uint8_t previous = cursor_.GetIndexNo();
  // A primary needs the copy even in memory: its build gives up the default primary's pages, which
  // dropping the new index would not bring back.
  const bool copy = primary || !cursor_.Directory().IsMemory();
  if (copy) table.BackupIndexFile(cursor_.Directory());
  bool described = false;
  std::uint8_t built = kPrimaryIndexNo;
  try {
    if (primary) {
      // The default primary's pages go back to the free list before a
      // defined primary takes its slot; a defined primary is refused below.
      if (table.HasDefaultPrimaryIndex()) {
        TMaintenanceAccess::SelectIndex(cursor_, kPrimaryIndexNo);
        cursor_.FreeIndexPages(cursor_.GetRootPage());
        // The root is cleared because the pages it led to have just been freed.
        cursor_.SetRootPage(0);
      }
      table.AddPrimaryIndexDesc(definition);
    } else {
      table.AddSecondaryIndexDesc(definition);
      described = true;
      // The new index takes the last slot: with two secondary indexes before, the count is now 3
      // and so is its number.
      built = static_cast<std::uint8_t>(table.GetIndexCount());
    }
    Build(built, dropDuplicates, shared);
    cursor_.FlushBuffers(true, false, true, true, table.HasBlobFile());
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    if (shared != nullptr) shared->Forget();
    try {
      if (copy) {
        table.RestoreIndexFile(cursor_.Directory(), false, true);
        // Once the file has been put back, buffered pages still belong to the abandoned build and
        // must not be used over it.
        table.DiscardBuffers(false, true, true);
      } else if (described) {
        // Reached without a copy, and only if the descriptor was added. Drop frees the pages built
        // so far and the slot; nothing needs rebuilding, as the primary was not involved.
        Drop(built, false);
      }
      cursor_.SaveChangeCounters();
    } catch (...) {
      // The build's own error is the one worth keeping.
    }
    try {
      TMaintenanceAccess::SelectIndex(cursor_, previous);
      FinishChange();
    } catch (...) {
      // As above.
    }
    std::rethrow_exception(failure);
  }
  // Ends the bracket that BackupIndexFile opened, with true for a build that succeeded; the
  // failure path passes false to get the copy back.
  if (copy) table.RestoreIndexFile(cursor_.Directory(), true, true);
  TMaintenanceAccess::SelectIndex(cursor_, previous);
  FinishChange();
}

// Tries the build from sorted keys first and returns if that did the work. Otherwise it reads the
// physical slots in order and inserts key by key, collecting the slots whose key repeats in
// rejected. With dropDuplicates they are collected without asking; without it, the violation goes
// to the data-lost callback.
void TTableIndexes::Build(std::uint8_t indexNo, bool dropDuplicates, TLiveRecords* shared) {
  const std::int32_t slots = cursor_.GetPhysicalRecordCount();
  // A step of 0 would make the progress test below true at every slot.
  const std::uint16_t step = std::max<std::uint16_t>(cursor_.GetProgressStep(), 1);
  std::vector<std::int32_t> rejected;
  std::vector<std::uint8_t> record(cursor_.GetRecordSize(), 0);
  TKeyBuffer key{};
  bool stopAsking = false;
  std::int32_t lastReported = 0;
  bool reportedAll = false;
  TMaintenanceAccess::SelectIndex(cursor_, indexNo);
  if (BuildIndexFromSortedKeys(cursor_, indexNo, lastReported, shared)) return;
  // The key-by-key build may remove records that repeat a unique key.
  if (shared != nullptr) shared->Forget();
  const bool unique = cursor_.GetCurrentIndexDesc().Unique;
  // The slots include deleted records, which are skipped but still count towards progress. With no
  // slots the body never runs, so the division by slots is not reached.
  for (std::int32_t slot = 1; slot <= slots && cursor_.GetTotalRecordCount() > 0; ++slot) {
    TRecord* buffer = nullptr;
    while ((buffer = cursor_.ReadRecord(slot, true, rdForward)) == nullptr) {
    }
    const std::span<const std::uint8_t> data = buffer->Data();
    std::copy_n(data.begin(), std::min(data.size(), record.size()), record.begin());
    cursor_.ReleaseRecord(buffer);
    if (quarix::GetRecordStatus(record) != kRecordDeleted) {
      bool continueBuild = true;
      try {
        cursor_.BuildKeyFromRecord(record, key);
        if (unique && cursor_.KeyExists(key)) {
          // Caught by the handler just below, which puts the question to the callback.
          if (!dropDuplicates) cursor_.RaiseKeyViolation();
          rejected.push_back(slot);
        } else {
          cursor_.InsertKey(key, static_cast<std::uint32_t>(slot));
        }
      } catch (const EQuarixEngineError& e) {
        const bool violation = e.ErrorCode() == QUARIX_KEYVIOL;
        if (!stopAsking) {
          // A record is removed for its repeated key only when the caller
          // says so: without a handler, or with one that leaves the answer
          // alone, the build stops and the table keeps every record.
          if (violation) {
            // The answer starts as false for a repeated key and as true for other errors, so a
            // callback that does nothing stops the build in the first case and lets it go on in
            // the second.
            continueBuild = false;
            cursor_.DoDataLost(dlKeyViolation, e.what(), continueBuild, stopAsking);
          } else
            cursor_.DoDataLost(dlUnknown, "", continueBuild, stopAsking);
          if (violation && continueBuild) rejected.push_back(slot);
        } else if (violation) {
          // After the callback has asked not to be called again, further repeated keys are
          // rejected without a question.
          rejected.push_back(slot);
        }
        if (!continueBuild) throw;
      } catch (const EQuarixAbort&) {
        // Caught ahead of std::exception so that an abort leaves at once, without asking the
        // data-lost callback whether to continue.
        throw;
      } catch (const std::exception&) {
        cursor_.DoDataLost(dlUnknown, "", continueBuild, stopAsking);
        if (!continueBuild) throw;
      }
    }
    // The product is taken in 64 bits: slot 30,000,000 times 100 is 3,000,000,000, more than 32
    // signed bits hold. With 1000 slots and a step of 5, the first report comes at slot 50.
    const auto percent = static_cast<std::int32_t>(std::int64_t{slot} * 100 / slots);
    if (percent >= lastReported + step) {
      lastReported = percent;
      reportedAll = percent >= 100;
      cursor_.DoProgress(static_cast<std::uint16_t>(percent));
    }
  }
  for (const std::int32_t slot : rejected) RemoveRecordForKeyViolation(slot, indexNo);
  // A step that does not divide 100 can miss the end: with 30 the loop reports 30, 60 and 90, and
  // this line adds the 100.
  if (!reportedAll) cursor_.DoProgress(100);
}

// Takes one record out of the table together with its blobs, its words in the text index and its
// keys. The slot is freed last, since the steps before it work from the record's contents.
void TTableIndexes::RemoveRecordForKeyViolation(std::int32_t slot, std::uint8_t keepIndex) {
  TDataTable& table = cursor_.Table();
  TRecord* buffer = nullptr;
  while ((buffer = cursor_.ReadRecord(slot, true, rdNone)) == nullptr) {
  }
  const std::vector<std::uint8_t> record(buffer->Data().begin(), buffer->Data().end());
  std::vector<std::uint8_t> copy(cursor_.GetRecordSize(), 0);
  std::copy_n(record.begin(), std::min(record.size(), copy.size()), copy.begin());
  try {
    TKeyBuffer key{};
    for (std::uint32_t n = 0; n <= table.GetIndexCount(); ++n) {
      // The record's key never went into this index: the equal key there belongs to the record
      // that stays, and deleting it would lose that one.
      if (n == keepIndex) continue;
      TMaintenanceAccess::SelectIndex(cursor_, static_cast<std::uint8_t>(n));
      cursor_.BuildKeyFromRecord(copy, key);
      cursor_.DeleteKey(key);
    }
    TMaintenanceAccess::SelectIndex(cursor_, keepIndex);
    table.DecRecordCount();
    TMaintenanceAccess::FreeRecordBlobChains(cursor_, copy);
    cursor_.TextIndex().DeleteRecordWords(copy);
    TMaintenanceAccess::SelectIndex(cursor_, keepIndex);
    cursor_.FreeRecord(*buffer);
  } catch (...) {
    cursor_.ReleaseRecord(buffer);
    throw;
  }
  cursor_.ReleaseRecord(buffer);
}

// A range and a key list made before the change may describe an index that is gone or altered, so
// both are cleared, the range is refreshed and the cursor goes to the beginning.
void TTableIndexes::FinishChange() {
  TMaintenanceAccess::ClearRange(cursor_);
  cursor_.ClearKeyList();
  TMaintenanceAccess::RefreshRange(cursor_);
  cursor_.SetToBegin();
}

// ---- Dropping ----

void TTableIndexes::Drop(std::uint32_t indexNo, bool rebuild) {
  TDataTable& table = cursor_.Table();
  // The default RecordID primary is the table's own: it cannot be dropped.
  if (indexNo == kPrimaryIndexNo && table.HasDefaultPrimaryIndex()) return;
  const bool userPrimary = indexNo == kPrimaryIndexNo;
  // GetRootPage answers for the selected index, so the index must be selected, and its pages
  // freed, before its descriptor is deleted.
  TMaintenanceAccess::SelectIndex(cursor_, static_cast<std::uint8_t>(indexNo));
  cursor_.FreeIndexPages(cursor_.GetRootPage());
  table.DeleteIndexDesc(indexNo);
  // The dropped number may no longer name an index, so the selection must not stay on it.
  TMaintenanceAccess::SelectIndex(cursor_, kPrimaryIndexNo);
  if (userPrimary && rebuild) RebuildPrimary();
}

void TTableIndexes::Delete(std::string_view name) {
  cursor_.CommitPendingTransaction();
  cursor_.CheckExclusive();
  cursor_.CheckWritable();
  // An unknown name raises here, before the range is cleared or anything is dropped.
  const std::uint32_t indexNo = FindByName(name);
  TMaintenanceAccess::ClearRange(cursor_);
  Drop(indexNo, true);
  TMaintenanceAccess::SelectIndex(cursor_, kPrimaryIndexNo);
  cursor_.FlushBuffers(true, false, true, true, cursor_.Table().HasBlobFile());
  FinishChange();
}

void TTableIndexes::DeleteAll() {
  cursor_.CommitPendingTransaction();
  cursor_.CheckExclusive();
  cursor_.CheckWritable();
  TMaintenanceAccess::ClearRange(cursor_);
  // Runs from the last slot down to the primary: with two secondary indexes the order is 2, 1, 0.
  // Dropping from the end leaves the numbers still to come valid.
  for (std::uint32_t n = cursor_.GetIndexCount() + 1; n-- > 0;) Drop(n, true);
  TMaintenanceAccess::SelectIndex(cursor_, kPrimaryIndexNo);
  cursor_.FlushBuffers(true, false, true, true, cursor_.Table().HasBlobFile());
  FinishChange();
}

// ---- The default primary index ----

void TTableIndexes::RebuildPrimary() {
  // Frees no pages itself; Drop and ResetDescriptors free the old primary's before they call it.
  // It reads the physical slots, not an index, so it works when no index can be relied on.
  TDataTable& table = cursor_.Table();
  const std::uint8_t previous = cursor_.GetIndexNo();
  TMaintenanceAccess::SelectIndex(cursor_, kPrimaryIndexNo);
  try {
    // The record count is taken anew along with the keys: ten slots of which three are deleted
    // give a count of 7 and seven keys.
    table.SetRecordCount(0);
    const std::int32_t slots = cursor_.GetPhysicalRecordCount();
    std::vector<std::uint8_t> record(cursor_.GetRecordSize(), 0);
    TKeyBuffer key{};
    for (std::int32_t slot = 1; slot <= slots; ++slot) {
      TRecord* buffer = nullptr;
      while ((buffer = cursor_.ReadRecord(slot, true, rdForward)) == nullptr) {
      }
      const std::span<const std::uint8_t> data = buffer->Data();
      std::copy_n(data.begin(), std::min(data.size(), record.size()), record.begin());
      cursor_.ReleaseRecord(buffer);
      if (quarix::GetRecordStatus(record) == kRecordDeleted) continue;
      table.IncRecordCount();
      cursor_.BuildKeyFromRecord(record, key);
      cursor_.InsertKey(key, static_cast<std::uint32_t>(slot));
    }
  } catch (...) {
    TMaintenanceAccess::SelectIndex(cursor_, previous);
    throw;
  }
  TMaintenanceAccess::SelectIndex(cursor_, previous);
}

void TTableIndexes::ResetDescriptors() {
  TDataTable& table = cursor_.Table();
  const std::uint8_t previous = cursor_.GetIndexNo();
  // Taken outside the try block, so the handler unlocks only a lock that was obtained.
  cursor_.WriteLockTable();
  try {
    TMaintenanceAccess::SelectIndex(cursor_, kPrimaryIndexNo);
    // Pages of a primary built before are given back, so that a second
    // reset leaves nothing behind.
    cursor_.FreeIndexPages(cursor_.GetRootPage());
    table.SetIndexDesc(kPrimaryIndexNo, DefaultPrimaryIndexDesc());
    // Selected again because its descriptor has just been replaced; the rebuild must work from the
    // new one.
    TMaintenanceAccess::SelectIndex(cursor_, kPrimaryIndexNo);
    RebuildPrimary();
    table.SetIndexDesc(kFullTextIndexNo, FullTextIndexDesc());
    cursor_.FlushBuffers(true, false, true, true, false);
  } catch (...) {
    try {
      cursor_.WriteUnlockTable();
    } catch (...) {
      // The reset's own error is the one worth keeping.
    }
    // The cursor may have had no index chosen when it came here, and then there is none to go back
    // to.
    if (previous != kNoIndexChosen) TMaintenanceAccess::SelectIndex(cursor_, previous);
    throw;
  }
  cursor_.WriteUnlockTable();
  if (previous != kNoIndexChosen) TMaintenanceAccess::SelectIndex(cursor_, previous);
}

}  // namespace quarix
