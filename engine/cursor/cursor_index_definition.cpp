// Defining, building and dropping indexes. A build runs on a table held
// exclusively, bracketed by a copy of the index file: a build that stops
// puts the copy back. Records that break a new unique index are removed only
// once the build has completed, so a stopped build leaves the data as it
// found it.
#include <algorithm>
#include <exception>
#include <vector>

#include "engine/core/storage/blob_file.h"
#include "engine/core/data_directory.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/data_table.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/text/number_text.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/remote/request_codes.h"
#include "engine/core/silent_abort.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/cursor_sorted_index.h"
#include "engine/cursor/data_cursor.h"
#include "platform/db/charset.h"

namespace quarix {

// ---- Descriptor access ----

bool TDataCursor::HasDefaultPrimaryIndex() const { return Table().HasDefaultPrimaryIndex(); }

std::uint32_t TDataCursor::GetIndexCount() const { return Table().GetIndexCount(); }

void TDataCursor::SetIndexCount(std::uint32_t count) { Table().SetIndexCount(count); }

bool TDataCursor::IsIndexUnique(std::uint32_t indexNo) const {
  return Table().GetIndexDesc(indexNo).Unique;
}

void TDataCursor::SetIndexDesc(std::uint32_t indexNo, const TIndexDesc& desc) {
  Table().SetIndexDesc(indexNo, desc);
  // The cursor keeps its own state of the selected index, which would go on describing the old
  // definition without this reload.
  if (indexNo == indexNo_) LoadIndexState(indexNo_);
}

void TDataCursor::UpdateIndexDesc(std::uint32_t indexNo, const TIndexDesc& desc) {
  Table().UpdateIndexDesc(indexNo, desc);
  if (indexNo == indexNo_) LoadIndexState(indexNo_);
}

std::uint32_t TDataCursor::FindIndexByName(std::string_view name) const {
  const std::string_view wanted = TrimBlanks(name);
  const TDataTable& table = Table();
  // Slot 0 is searched too, so the loop runs up to and including the count. A name that is not
  // found raises, and callers need not test the result.
  for (std::uint32_t slot = 0; slot <= table.GetIndexCount(); ++slot) {
    if (SameTextFold(TrimBlanks(table.GetIndexDesc(slot).Name), wanted)) return slot;
  }
  RaiseCursorError(QUARIX_INVALIDINDEXNAME, {.IndexName = name});
}

// ---- Adding ----

void TDataCursor::AddPrimaryIndex(const TIndexDesc& desc, bool dropDuplicates, bool dataLostHandler,
                                  bool progressHandler) {
  if (remoteHandle_ != 0)
    return RemoteIndexRequest(REQUEST_ADDPRIMARYINDEX, &desc, {}, dataLostHandler, progressHandler);
  AddIndex(desc, true, dropDuplicates);
}

void TDataCursor::AddSecondaryIndex(const TIndexDesc& desc, bool dropDuplicates,
                                    bool dataLostHandler, bool progressHandler) {
  if (remoteHandle_ != 0)
    return RemoteIndexRequest(REQUEST_ADDSECONDARYINDEX, &desc, {}, dataLostHandler,
                              progressHandler);
  AddIndex(desc, false, dropDuplicates);
}

// The checks and the key layout come before the index file is copied, so a definition refused
// there leaves the indexes as they were. From the copy onwards, a failure puts the old file back.
void TDataCursor::AddIndex(const TIndexDesc& desc, bool primary, bool dropDuplicates) {
  CommitPendingTransaction();
  CheckExclusive();
  CheckWritable();
  TDataTable& table = Table();
  TIndexDesc definition = desc;
  // A primary index is unique whatever the caller's descriptor says.
  if (primary) definition.Unique = true;
  const std::string name = primary ? std::string("Primary") : definition.Name;
  const TIndexKeyLayout layout =
      ComputeIndexKeyLayout(definition, IndexFieldInfos(table.DataFile().Image()),
                            static_cast<std::uint32_t>(table.GetIndexPageSize()), name);
  definition.KeySize = layout.KeySize;
  definition.FieldCount = layout.FieldCount;
  if (!primary && table.IndexNameExists(TrimBlanks(definition.Name)))
    RaiseCursorError(QUARIX_INDEXEXISTS, {.IndexName = definition.Name});

  const std::uint8_t previous = indexNo_;
  table.BackupIndexFile(*directory_);
  try {
    std::uint8_t built = kPrimaryIndexNo;
    if (primary) {
      // The default primary's pages go back to the free list before a
      // defined primary takes its slot; a defined primary is refused below.
      if (table.HasDefaultPrimaryIndex()) {
        SelectIndex(kPrimaryIndexNo);
        FreeIndexPages(GetRootPage());
        SetRootPage(0);
      }
      table.AddPrimaryIndexDesc(definition);
    } else {
      table.AddSecondaryIndexDesc(definition);
      // The new secondary index is the last one, so its number is the count after adding: with two
      // there before, it is 3.
      built = static_cast<std::uint8_t>(table.GetIndexCount());
    }
    BuildIndex(built, dropDuplicates);
    // Stands inside the try so that a failed write also brings the copy back.
    FlushBuffers(true, false, true, true, table.HasBlobFile());
  } catch (...) {
    // Held here because the handlers below swallow whatever goes wrong while restoring; it is
    // thrown again at the end.
    std::exception_ptr failure = std::current_exception();
    try {
      table.RestoreIndexFile(*directory_, false, true);
      // The buffers still hold pages of the stopped build, which must not stand in for those of
      // the restored file.
      table.DiscardBuffers(false, true, true);
      SaveChangeCounters();
    } catch (...) {
      // The build's own error is the one worth keeping.
    }
    try {
      SelectIndex(previous);
      FinishIndexChange();
    } catch (...) {
      // As above.
    }
    std::rethrow_exception(failure);
  }
  // Ends the bracket after a success as well, with true as the first argument where the failure
  // path passes false.
  table.RestoreIndexFile(*directory_, true, true);
  SelectIndex(previous);
  FinishIndexChange();
}

void TDataCursor::BuildIndex(std::uint8_t indexNo, bool dropDuplicates) {
  const std::int32_t slots = GetPhysicalRecordCount();
  // With a step of 0 the test below would report progress for every record.
  const std::uint16_t step = std::max<std::uint16_t>(GetProgressStep(), 1);
  std::vector<std::int32_t> rejected;
  std::vector<std::uint8_t> record(recordSize_, 0);
  TKeyBuffer key{};
  bool stopAsking = false;
  std::int32_t lastReported = 0;
  bool reportedAll = false;
  SelectIndex(indexNo);
  // The build from sorted keys is tried first; the loop below inserts key by key only when that
  // one returns false.
  if (BuildIndexFromSortedKeys(*this, indexNo, lastReported)) return;
  const bool unique = index_.Unique;
  for (std::int32_t slot = 1; slot <= slots && GetTotalRecordCount() > 0; ++slot) {
    TRecord* buffer = nullptr;
    while ((buffer = ReadRecord(slot, true, rdForward)) == nullptr) {
    }
    const std::span<const std::uint8_t> data = buffer->Data();
    std::copy_n(data.begin(), std::min(data.size(), record.size()), record.begin());
    ReleaseRecord(buffer);
    if (quarix::GetRecordStatus(record) != kRecordDeleted) {
      bool continueBuild = true;
      try {
        BuildKeyFromRecord(record, key);
        // The first record in slot order keeps the key. With keys 5, 5, 7 in slots 1 to 3 and
        // dropDuplicates set, slot 2 is rejected; without it, the violation raised here is caught
        // below and put to the handler.
        if (unique && KeyExists(key)) {
          if (!dropDuplicates) RaiseKeyViolation();
          rejected.push_back(slot);
        } else {
          InsertKey(key, static_cast<std::uint32_t>(slot));
        }
      } catch (const EQuarixEngineError& e) {
        const bool violation = e.ErrorCode() == QUARIX_KEYVIOL;
        // Once the handler has asked for no more questions, continueBuild stays true and each
        // further repeated key is rejected without a call.
        if (!stopAsking) {
          // A record is removed for its repeated key only when the caller
          // says so: without a handler, or with one that leaves the answer
          // alone, the build stops and the table keeps every record.
          if (violation) {
            continueBuild = false;
            DoDataLost(dlKeyViolation, e.what(), continueBuild, stopAsking);
          } else
            DoDataLost(dlUnknown, "", continueBuild, stopAsking);
          if (violation && continueBuild) rejected.push_back(slot);
        } else if (violation) {
          rejected.push_back(slot);
        }
        if (!continueBuild) throw;
      } catch (const EQuarixAbort&) {
        // An abort passes straight up and is not put to the handler as a lost record.
        throw;
      } catch (const std::exception&) {
        DoDataLost(dlUnknown, "", continueBuild, stopAsking);
        if (!continueBuild) throw;
      }
    }
    // Worked out in 64 bits: at slot 30,000,000 the product is 3,000,000,000, more than 32 signed
    // bits hold.
    const auto percent = static_cast<std::int32_t>(std::int64_t{slot} * 100 / slots);
    if (percent >= lastReported + step) {
      lastReported = percent;
      reportedAll = percent >= 100;
      DoProgress(static_cast<std::uint16_t>(percent));
    }
  }
  for (const std::int32_t slot : rejected) RemoveRecordForKeyViolation(slot, indexNo);
  // The last step may not land on 100: with a step of 30 the reports stop at 90, as the next would
  // need 120.
  if (!reportedAll) DoProgress(100);
}

void TDataCursor::RemoveRecordForKeyViolation(std::int32_t slot, std::uint8_t keepIndex) {
  TDataTable& table = Table();
  TRecord* buffer = nullptr;
  while ((buffer = ReadRecord(slot, true, rdNone)) == nullptr) {
  }
  const std::vector<std::uint8_t> record(buffer->Data().begin(), buffer->Data().end());
  std::vector<std::uint8_t> copy(recordSize_, 0);
  std::copy_n(record.begin(), std::min(record.size(), copy.size()), copy.begin());
  try {
    TKeyBuffer key{};
    for (std::uint32_t n = 0; n <= table.GetIndexCount(); ++n) {
      // The rejected record was never entered in this index. Deleting its key there would strike
      // the entry of the record that kept the key.
      if (n == keepIndex) continue;
      SelectIndex(static_cast<std::uint8_t>(n));
      BuildKeyFromRecord(copy, key);
      DeleteKey(key);
    }
    SelectIndex(keepIndex);
    table.DecRecordCount();
    FreeRecordBlobChains(copy);
    DeleteRecordWords(copy);
    // DeleteRecordWords may have left the full-text index selected.
    SelectIndex(keepIndex);
    FreeRecord(*buffer);
  } catch (...) {
    ReleaseRecord(buffer);
    throw;
  }
  ReleaseRecord(buffer);
}

// The range and the key list were made for the indexes as they were, so they are dropped and the
// cursor starts from the beginning. Callers select the index they want first.
void TDataCursor::FinishIndexChange() {
  ClearRange();
  ClearKeyList();
  RefreshRange();
  SetToBegin();
}

// ---- Dropping ----

void TDataCursor::DropIndex(std::uint32_t indexNo, bool rebuild) {
  TDataTable& table = Table();
  // The default RecordID primary is the table's own: it cannot be dropped.
  if (indexNo == kPrimaryIndexNo && table.HasDefaultPrimaryIndex()) return;
  const bool userPrimary = indexNo == kPrimaryIndexNo;
  SelectIndex(static_cast<std::uint8_t>(indexNo));
  FreeIndexPages(GetRootPage());
  table.DeleteIndexDesc(indexNo);
  // The dropped index must not stay selected, as its descriptor is gone.
  SelectIndex(kPrimaryIndexNo);
  // The default primary was turned away above, so this runs after a defined one is dropped: the
  // table needs its primary keys again, and they are built from the records themselves.
  if (userPrimary && rebuild) RebuildPrimaryIndex();
}

void TDataCursor::DeleteIndex(std::string_view name) {
  if (remoteHandle_ != 0)
    return RemoteIndexRequest(REQUEST_DELETEINDEX, nullptr, name, false, false);
  CommitPendingTransaction();
  CheckExclusive();
  CheckWritable();
  const std::uint32_t indexNo = FindIndexByName(name);
  ClearRange();
  DropIndex(indexNo, true);
  SelectIndex(kPrimaryIndexNo);
  FlushBuffers(true, false, true, true, Table().HasBlobFile());
  FinishIndexChange();
}

void TDataCursor::DeleteAllIndexes() {
  if (remoteHandle_ != 0)
    return RemoteIndexRequest(REQUEST_DELETEALLINDEXES, nullptr, {}, false, false);
  CommitPendingTransaction();
  CheckExclusive();
  CheckWritable();
  ClearRange();
  // Counts down so that the primary comes last: with two secondary indexes the order is 2, 1, 0,
  // and a primary rebuild happens after the others are gone.
  for (std::uint32_t n = GetIndexCount() + 1; n-- > 0;) DropIndex(n, true);
  SelectIndex(kPrimaryIndexNo);
  FlushBuffers(true, false, true, true, Table().HasBlobFile());
  FinishIndexChange();
}

// ---- The default primary index ----

void TDataCursor::RebuildPrimaryIndex() {
  TDataTable& table = Table();
  const std::uint8_t previous = indexNo_;
  SelectIndex(kPrimaryIndexNo);
  try {
    // The count is taken afresh while the records are walked. The keys go into whatever the
    // primary holds, so callers free the old pages first.
    table.SetRecordCount(0);
    const std::int32_t slots = GetPhysicalRecordCount();
    std::vector<std::uint8_t> record(recordSize_, 0);
    TKeyBuffer key{};
    // Records are read by slot number, so the walk does not depend on the index being built.
    for (std::int32_t slot = 1; slot <= slots; ++slot) {
      TRecord* buffer = nullptr;
      while ((buffer = ReadRecord(slot, true, rdForward)) == nullptr) {
      }
      const std::span<const std::uint8_t> data = buffer->Data();
      std::copy_n(data.begin(), std::min(data.size(), record.size()), record.begin());
      ReleaseRecord(buffer);
      if (quarix::GetRecordStatus(record) == kRecordDeleted) continue;
      table.IncRecordCount();
      BuildKeyFromRecord(record, key);
      InsertKey(key, static_cast<std::uint32_t>(slot));
    }
  } catch (...) {
    SelectIndex(previous);
    throw;
  }
  SelectIndex(previous);
}

void TDataCursor::ResetIndexDescriptors() {
  TDataTable& table = Table();
  const std::uint8_t previous = indexNo_;
  WriteLockTable();
  try {
    SelectIndex(kPrimaryIndexNo);
    // Pages of a primary built before are given back, so that a second
    // reset leaves nothing behind.
    FreeIndexPages(GetRootPage());
    table.SetIndexDesc(kPrimaryIndexNo, DefaultPrimaryIndexDesc());
    // The descriptor was set on the table directly, so selecting the index again is what brings it
    // into the cursor's own state.
    SelectIndex(kPrimaryIndexNo);
    RebuildPrimaryIndex();
    table.SetIndexDesc(kFullTextIndexNo, FullTextIndexDesc());
    FlushBuffers(true, false, true, true, false);
  } catch (...) {
    try {
      WriteUnlockTable();
    } catch (...) {
      // The reset's own error is the one worth keeping.
    }
    // A cursor that had no index chosen has nothing to go back to and stays on the one selected
    // here.
    if (previous != kNoIndexChosen) SelectIndex(previous);
    throw;
  }
  WriteUnlockTable();
  if (previous != kNoIndexChosen) SelectIndex(previous);
}

}  // namespace quarix
