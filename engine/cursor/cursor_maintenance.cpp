// Rewriting a table as a whole: optimise packs its records into fresh files
// in the order of an index, copy writes the cursor's visible records into a
// new table, and the file moves both of them end with.
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/path_routines.h"
#include "engine/cursor/cursor_maintenance_copy.h"
#include "engine/cursor/data_cursor.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// A cursor on a work or target table, created from a definition and open in
// copy mode, so that appends keep the RecordIDs they are given.
std::unique_ptr<TDataCursor> CreateCopyTarget(TDataDirectory& directory, const std::string& name,
                                              const std::string& displayName,
                                              const TTableDefinition& definition) {
  auto target = std::make_unique<TDataCursor>(directory);
  target->SetTableName(name);
  target->SetDisplayName(displayName);
  target->SetExclusive(true);
  target->CreateTable(definition, true);
  target->SetCopyMode(true);
  target->SetNoTriggers(true);
  target->SetSourceTable(true);  // physical order
  target->OpenCursor();
  return target;
}

// CopyTable lets index keys on these two numbers through, although they are not among the fields
// it numbers from 1.
bool IsHiddenFieldNumber(std::int16_t number) {
  return number == kRecordIDFieldNo || number == kRecordHashFieldNo;
}

}  // namespace

void TDataCursor::RenameToBackup() {
  CheckClosed();
  directory_->RenameTable(tableName_, *directory_, true, tableName_);
}

void TDataCursor::MoveTable(const TDataDirectory& destination, std::string_view newName) {
  CheckClosed();
  directory_->RenameTable(tableName_, destination, false, newName);
}

// Fills a work table in the same directory through this cursor, then swaps it in under the table's
// name. The original files are only read until the swap, so a failure before it costs no more than
// the work table. Returns the number of records written, or 0 for a remote table, where the whole
// job is handed over.
std::int32_t TDataCursor::OptimizeTable(std::string_view indexName, bool noBackup,
                                        bool progressWanted) {
  if (remoteHandle_ != 0) {
    RemoteOptimizeTable(indexName, noBackup, progressWanted);
    return 0;
  }
  CommitPendingTransaction();
  CheckClosed();
  CheckExclusive();
  CheckWritable();

  // Made before the try block, because the handler needs the name to delete the work table.
  const std::string workName = directory_->MakeTempTableName();
  std::int32_t written = 0;
  std::unique_ptr<TDataCursor> work;
  try {
    OpenCursor();
    // GetNextRecord follows the current index, so this choice decides the order in which the
    // records are laid down in the new files.
    SetIndexName(indexName);
    const TTableDefinition definition = GetTableDefinition();
    work = CreateCopyTarget(*directory_, workName, GetDisplayName(), definition);
    KeepTextIndexParams(*this, *work);

    const std::int32_t total = GetRecordCount();
    TCursorProgress progress(*this, total);
    std::vector<std::uint8_t> record = NewRecordBuffer();
    std::vector<std::uint8_t> target = work->NewRecordBuffer();
    // Leaves the cursor before the first record with BOF set; the first GetNextRecord then goes to
    // that record instead of stepping past it.
    SetToBegin();
    std::int64_t position = 0;
    while (GetNextRecord(record) == QUARIX_NONE) {
      // The buffer is reused for each record, so it is emptied first and no bytes of the previous
      // record stay behind in null or short fields.
      work->ClearRecordBuffer(target);
      work->SetDefaultValues(target);
      for (std::uint16_t i = 1; i <= GetFieldCount(); ++i)
        CopyFieldValue(*this, GetTableFieldDesc(i), record, *work, work->GetTableFieldDesc(i),
                       target);
      // The record keeps its identity: ID and hash are carried over from the source, which the
      // copy mode of the work table allows for.
      SetRecordID(target, GetRecordID(record));
      SetRecordHash(target, GetRecordHash(record));
      work->AppendRecord(target, false, false, true, true, false);
      work->FreeAllBlobs(true);
      ++written;
      progress.Report(++position);
    }
    // The counters are carried over too, since the last numbers given out may belong to records
    // that have since been deleted and would otherwise be given out again.
    work->SetLastAutoIncValue(Table().GetLastAutoIncValue());
    work->SetLastRecordID(Table().GetLastRecordID());
    work->CloseCursor(false);
    // Closing forgets the callbacks; the last report comes after the swap.
    const TEngineHook<TProgressProc> reporter = progressCallback_;
    // Both cursors are closed by now, so neither table is open here when the swap renames it.
    CloseCursor(false);
    SwapInWorkTable(*directory_, tableName_, workName, noBackup);
    // The callback is put back just for the closing report and then dropped again, which leaves
    // the cursor as the close left it.
    progressCallback_ = reporter;
    progress.Finish();
    progressCallback_ = {};
  } catch (...) {
    // The work cursor has to be closed before its table can be deleted below.
    if (work) CloseQuietly(*work);
    CloseQuietly(*this);
    // If the swap had already given the work table its final name, nothing exists under workName
    // any more and the new table is left alone.
    DeleteQuietly(*directory_, workName);
    throw;
  }
  return written;
}

// Copies the records this cursor shows, under its range and filters, into a new table. An empty
// destination means the cursor's own directory, "Memory" in any case the in-memory database, and
// anything else a path. The read lock is held over the whole copy.
void TDataCursor::CopyTable(std::string_view destination, std::string_view newName,
                            bool copyIndexes, bool progressWanted) {
  if (remoteHandle_ != 0) return RemoteCopyTable(destination, newName, copyIndexes, progressWanted);
  CommitPendingTransaction();
  if (!open_) RaiseCursorError(QUARIX_READERR);
  TDataSession& session = GetSession();

  // Trailing separators are cut, so "data/copy//" opens as "data/copy".
  std::string where(destination);
  while (!where.empty() && (where.back() == '/' || where.back() == '\\')) where.pop_back();
  TDataDirectory* target = directory_;
  bool ownDirectory = false;
  if (!where.empty()) {
    if (SameTextFold(TrimPathDelimiters(where), "Memory")) {
      std::string folder;
      session.ResolveDatabaseDirectory("Memory", folder);
      target = session.OpenDataDirectory("Memory", folder, true);
    } else {
      target = session.OpenDataDirectory("", where);
    }
    // Only a directory opened here is closed at the end; the cursor's own directory stays open.
    ownDirectory = true;
  }

  ReadLockTable();
  std::unique_ptr<TDataCursor> copy;
  try {
    TTableDefinition definition = GetTableDefinition();
    // The target takes the cursor's fields as stored fields, in order.
    std::vector<const TFieldDesc*> sources;
    definition.Fields.clear();
    for (std::uint16_t i = 1; i <= GetFieldCount(); ++i) {
      const TFieldDesc& f = GetCursorFieldDesc(i);
      if (f.Excluded) continue;
      TFieldDesc stored = f;
      stored.Computed = false;
      stored.Expression = nullptr;
      // Fields are numbered again without gaps: if the second of three is excluded, the third
      // becomes number 2.
      stored.FieldNo = static_cast<std::uint16_t>(definition.Fields.size() + 1);
      definition.Fields.push_back(stored);
      // Points at the cursor's own descriptor, not at the local copy, which is gone after this
      // turn. Entry i of sources belongs to field i + 1 of the target.
      sources.push_back(&f);
    }
    std::vector<TIndexDesc> indexes;
    if (copyIndexes) {
      for (const TIndexDesc& desc : definition.Indexes) {
        bool usable = true;
        // The key's field list ends at the first 0 or at kMaxIndexKeyFields; a single number
        // outside the new fields drops the whole index.
        for (std::size_t k = 0; k < kMaxIndexKeyFields && desc.FieldNumbers[k] != 0; ++k) {
          const std::int16_t n = desc.FieldNumbers[k];
          if (!IsHiddenFieldNumber(n) &&
              (n < 1 || n > static_cast<std::int16_t>(definition.Fields.size())))
            usable = false;
        }
        if (usable) indexes.push_back(desc);
      }
    } else {
      // The list of indexes stays empty as well, so the copy gets neither ordinary indexes nor a
      // full text index.
      definition.FullTextIndex.reset();
    }
    // Whichever index comes first among those kept loses its name, also when an earlier one was
    // dropped.
    if (!indexes.empty()) indexes.front().Name.clear();
    definition.Indexes = indexes;

    copy = CreateCopyTarget(*target, std::string(newName), std::string(newName), definition);
    if (definition.FullTextIndex) KeepTextIndexParams(*this, *copy);

    TCursorProgress progress(*this, GetRecordCount());
    std::vector<std::uint8_t> record = NewRecordBuffer();
    std::vector<std::uint8_t> out = copy->NewRecordBuffer();
    SetToBegin();
    std::int64_t position = 0;
    while (GetNextRecord(record) == QUARIX_NONE) {
      CalculateFields(record);
      copy->ClearRecordBuffer(out);
      copy->SetDefaultValues(out);
      for (std::size_t i = 0; i < sources.size(); ++i) {
        const TFieldDesc& to = copy->GetTableFieldDesc(static_cast<int>(i + 1));
        if (sources[i]->Computed) {
          // A computed value lives only in the cursor's buffer, never in a
          // BLOB chain of the table.
          const TFieldValue v = ReadFieldValue(*sources[i], record);
          // A null pointer stores the field as null.
          copy->WriteFieldValue(to, out, false, false, v.IsNull ? nullptr : v.Bytes.data());
        } else {
          CopyFieldValue(*this, *sources[i], record, *copy, to, out);
        }
      }
      SetRecordID(out, GetRecordID(record));
      SetRecordHash(out, GetRecordHash(record));
      copy->AppendRecord(out, false, false, true, true, false);
      copy->FreeAllBlobs(true);
      progress.Report(++position);
    }
    // Unlike in OptimizeTable, this cursor stays open, so its callback is still there for the last
    // report.
    progress.Finish();
    copy->SetLastAutoIncValue(Table().GetLastAutoIncValue());
    copy->SetLastRecordID(Table().GetLastRecordID());
    copy->CloseCursor(false);
    // The target cursor is destroyed before its directory is closed below.
    copy.reset();
  } catch (...) {
    // The target directory frees the cursors it still knows of.
    if (copy) CloseQuietly(*copy);
    copy.reset();
    try {
      // An error from the unlock is swallowed, so that the directory is still closed and the first
      // error reaches the caller.
      ReadUnlockTable();
    } catch (...) {
    }
    if (ownDirectory) session.CloseDataDirectory(target);
    throw;
  }
  ReadUnlockTable();
  if (ownDirectory) session.CloseDataDirectory(target);
}

}  // namespace quarix
