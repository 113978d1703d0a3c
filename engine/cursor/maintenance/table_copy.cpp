/*
 * Rewrites a whole table by walking a source cursor and appending each record to a second cursor
 * on a newly created table, or moves a table's files without reading its records. Optimize and
 * Copy follow the same path: take the source's definition, create and open the target through
 * CreateCopyTarget, copy field by field while keeping RecordID and record hash, then carry over
 * the counters and close. Optimize starts from a closed cursor, opens it itself and finally swaps
 * the new files in. Copy needs a cursor that is already open and reads it under a table lock.
 */
#include "engine/cursor/maintenance/table_copy.h"

#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/path_routines.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/maintenance_access.h"
#include "engine/cursor/maintenance/table_copy_pieces.h"
#include "engine/cursor/maintenance/table_create.h"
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
  // Create demands an exclusive, closed cursor and leaves it closed again, so exclusive use is set
  // before this call and the cursor is opened only at the end. The true lets it go ahead when a
  // table of this name already exists.
  TTableCreate(*target).Create(definition, true);
  target->SetCopyMode(true);
  target->SetNoTriggers(true);
  target->SetSourceTable(true);  // physical order
  target->OpenCursor();
  return target;
}

// Index keys may use the RecordID or the record hash instead of a declared field, so Copy exempts
// these two numbers from its check against the field count.
bool IsHiddenFieldNumber(std::int16_t number) {
  return number == kRecordIDFieldNo || number == kRecordHashFieldNo;
}

}  // namespace

// Directory and name stay the same; the true flag alone selects the backup names, as in the last
// step of SwapInWorkTable.
void TTableCopy::RenameToBackup() {
  TDataCursor& c = cursor_;
  c.CheckClosed();
  c.Directory().RenameTable(c.TableName(), c.Directory(), true, c.TableName());
}

void TTableCopy::Move(const TDataDirectory& destination, std::string_view newName) {
  TDataCursor& c = cursor_;
  c.CheckClosed();
  c.Directory().RenameTable(c.TableName(), destination, false, newName);
}

// The records go into a temporary work table, and the old files keep their names until
// SwapInWorkTable runs, so a failure during copying leaves the table in place.
std::int32_t TTableCopy::Optimize(std::string_view indexName, bool noBackup, bool progressWanted) {
  TDataCursor& c = cursor_;
  c.CommitPendingTransaction();
  c.CheckClosed();
  c.CheckExclusive();
  c.CheckWritable();

  const std::string workName = c.Directory().MakeTempTableName();
  std::int32_t written = 0;
  std::unique_ptr<TDataCursor> work;
  try {
    c.OpenCursor();
    c.SetIndexName(indexName);
    const TTableDefinition definition = TTableCreate(c).GetTableDefinition();
    work = CreateCopyTarget(c.Directory(), workName, c.GetDisplayName(), definition);
    KeepTextIndexParams(c, *work);

    const std::int32_t total = c.GetRecordCount();
    TCursorProgress progress(c, total);
    std::vector<std::uint8_t> record = c.NewRecordBuffer();
    std::vector<std::uint8_t> target = work->NewRecordBuffer();
    c.SetToBegin();
    std::int64_t position = 0;
    while (c.GetNextRecord(record) == QUARIX_NONE) {
      // One buffer serves all records, so what the previous record left in it has to go before the
      // next one is filled in.
      work->ClearRecordBuffer(target);
      work->SetDefaultValues(target);
      // The work table was created from this table's own definition, so number i means the same
      // field on both sides.
      for (std::uint16_t i = 1; i <= c.GetFieldCount(); ++i)
        CopyFieldValue(c, c.GetTableFieldDesc(i), record, *work, work->GetTableFieldDesc(i),
                       target);
      c.SetRecordID(target, c.GetRecordID(record));
      c.SetRecordHash(target, c.GetRecordHash(record));
      work->AppendRecord(target, false, false, true, true, false);
      // CopyFieldValue opens a temporary value in the work cursor for each BLOB that holds data.
      // The append has stored them by now, so they are released before the next record.
      work->Blobs().FreeAllBlobs(true);
      ++written;
      progress.Report(++position);
    }
    // The counters come from the old table and not from the copied records, whose highest numbers
    // can be lower once records have been deleted.
    work->SetLastAutoIncValue(c.Table().GetLastAutoIncValue());
    work->SetLastRecordID(c.Table().GetLastRecordID());
    work->CloseCursor(false);
    // Closing forgets the callbacks; the last report comes after the swap.
    const TEngineHook<TProgressProc> reporter = TMaintenanceAccess::ProgressHook(c);
    // Both cursors have to be closed before the swap, which renames the files of both tables.
    c.CloseCursor(false);
    SwapInWorkTable(c.Directory(), c.TableName(), workName, noBackup);
    TMaintenanceAccess::SetProgressHook(c, reporter);
    progress.Finish();
    TMaintenanceAccess::SetProgressHook(c, {});
  } catch (...) {
    // The work cursor is closed before its files are deleted. If the swap had already given the
    // work table its final name, nothing is left under workName and DeleteQuietly does nothing.
    if (work) CloseQuietly(*work);
    CloseQuietly(c);
    DeleteQuietly(c.Directory(), workName);
    throw;
  }
  return written;
}

void TTableCopy::Copy(std::string_view destination, std::string_view newName, bool copyIndexes,
                      bool progressWanted) {
  TDataCursor& c = cursor_;
  c.CommitPendingTransaction();
  if (!c.IsOpen()) c.RaiseCursorError(QUARIX_READERR);
  TDataSession& session = c.GetSession();

  std::string where(destination);
  while (!where.empty() && (where.back() == '/' || where.back() == '\\')) where.pop_back();
  TDataDirectory* target = &c.Directory();
  // True when this call opened the directory and so has to close it on both ways out. The cursor's
  // own directory is never closed here.
  bool ownDirectory = false;
  if (!where.empty()) {
    if (SameTextFold(TrimPathDelimiters(where), "Memory")) {
      std::string folder;
      session.ResolveDatabaseDirectory("Memory", folder);
      target = session.OpenDataDirectory("Memory", folder, true);
    } else {
      target = session.OpenDataDirectory("", where);
    }
    ownDirectory = true;
  }

  // Held from reading the definition until the counters are copied, so that the new table reflects
  // one state of the source.
  c.ReadLockTable();
  std::unique_ptr<TDataCursor> copy;
  try {
    TTableDefinition definition = TTableCreate(c).GetTableDefinition();
    // The target takes the cursor's fields as stored fields, in order.
    std::vector<const TFieldDesc*> sources;
    definition.Fields.clear();
    for (std::uint16_t i = 1; i <= c.GetFieldCount(); ++i) {
      const TFieldDesc& f = c.GetCursorFieldDesc(i);
      if (f.Excluded) continue;
      TFieldDesc stored = f;
      // The definition check for new files refuses computed fields, so the flag is cleared and the
      // field becomes an ordinary stored one.
      stored.Computed = false;
      stored.Expression = nullptr;
      // Numbers are given out without gaps: if the second of three fields is excluded, the others
      // become 1 and 2. This keeps sources[i] paired with target field i + 1 in the copy loop.
      stored.FieldNo = static_cast<std::uint16_t>(definition.Fields.size() + 1);
      definition.Fields.push_back(stored);
      sources.push_back(&f);
    }
    std::vector<TIndexDesc> indexes;
    if (copyIndexes) {
      for (const TIndexDesc& desc : definition.Indexes) {
        bool usable = true;
        for (std::size_t k = 0; k < kMaxIndexKeyFields && desc.FieldNumbers[k] != 0; ++k) {
          const std::int16_t n = desc.FieldNumbers[k];
          if (!IsHiddenFieldNumber(n) &&
              (n < 1 || n > static_cast<std::int16_t>(definition.Fields.size())))
            usable = false;
        }
        if (usable) indexes.push_back(desc);
      }
    } else {
      definition.FullTextIndex.reset();
    }
    if (!indexes.empty()) indexes.front().Name.clear();
    // The list may be empty here; the definition check then adds the default primary index.
    definition.Indexes = indexes;

    copy = CreateCopyTarget(*target, std::string(newName), std::string(newName), definition);
    if (definition.FullTextIndex) KeepTextIndexParams(c, *copy);

    TCursorProgress progress(c, c.GetRecordCount());
    std::vector<std::uint8_t> record = c.NewRecordBuffer();
    std::vector<std::uint8_t> out = copy->NewRecordBuffer();
    c.SetToBegin();
    std::int64_t position = 0;
    while (c.GetNextRecord(record) == QUARIX_NONE) {
      // Computed values have to be in the record buffer before the loop below reads them from it.
      c.CalculateFields(record);
      copy->ClearRecordBuffer(out);
      copy->SetDefaultValues(out);
      for (std::size_t i = 0; i < sources.size(); ++i) {
        const TFieldDesc& to = copy->GetTableFieldDesc(static_cast<int>(i + 1));
        if (sources[i]->Computed) {
          // A computed value lives only in the cursor's buffer, never in a
          // BLOB chain of the table.
          const TFieldValue v = c.ReadFieldValue(*sources[i], record);
          copy->WriteFieldValue(to, out, false, false, v.IsNull ? nullptr : v.Bytes.data());
        } else {
          CopyFieldValue(c, *sources[i], record, *copy, to, out);
        }
      }
      c.SetRecordID(out, c.GetRecordID(record));
      c.SetRecordHash(out, c.GetRecordHash(record));
      copy->AppendRecord(out, false, false, true, true, false);
      copy->Blobs().FreeAllBlobs(true);
      progress.Report(++position);
    }
    progress.Finish();
    copy->SetLastAutoIncValue(c.Table().GetLastAutoIncValue());
    copy->SetLastRecordID(c.Table().GetLastRecordID());
    copy->CloseCursor(false);
    // Released here because the directory it belongs to may be closed at the end of this method.
    copy.reset();
  } catch (...) {
    // The target directory frees the cursors it still knows of.
    if (copy) CloseQuietly(*copy);
    copy.reset();
    // An error while unlocking is swallowed, so that the throw below still passes on the one that
    // stopped the copy.
    try {
      c.ReadUnlockTable();
    } catch (...) {
    }
    if (ownDirectory) session.CloseDataDirectory(target);
    throw;
  }
  c.ReadUnlockTable();
  if (ownDirectory) session.CloseDataDirectory(target);
}

}  // namespace quarix
