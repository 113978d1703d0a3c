// The definition and maintenance statements run: each one operation of the
// statement's cursor on its table, skipped where IF [NOT] EXISTS says so,
// with the cursor's progress and data-loss reports relayed to the handle.
// Every cursor opened here is closed again, also on failure.
#include <array>
#include <bitset>

#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "engine/sql/data_query.h"
#include "engine/sql/run/query_executor.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// The untyped pointer must be the TDataQuery itself. Each registration below passes &query_
// together with the callback, and any other pointer would make this cast invalid.
void RelayProgress(void* data, std::uint16_t percent) {
  static_cast<TDataQuery*>(data)->Statement->DoProgress(percent);
}

// Same pointer rule as RelayProgress. The two flags are references into the running operation, so
// whatever they hold on return is what that operation acts on.
void RelayDataLost(void* data, std::uint8_t cause, std::string_view context, bool& continueWork,
                   bool& stopAsking) {
  static_cast<TDataQuery*>(data)->Statement->DoDataLost(cause, context, continueWork, stopAsking);
}

// Closes the cursor when the operation is over, however it ends.
struct TCloseAfter {
  TDataCursor& cursor;
  // The open check matters because some paths end with the cursor already closed, such as CREATE
  // INDEX IF NOT EXISTS when it finds the index.
  ~TCloseAfter() {
    if (cursor.IsOpen()) cursor.CloseCursor(false);
  }
};

}  // namespace

// Asks the directory by table name, so the answer is available before the cursor has been opened.
bool TQueryExecutor::TargetExists() const {
  return query_.TargetDirectory->TableExists(query_.ResultCursor->TableName(), false, false);
}

// Dispatches in two stages. The two CREATE kinds and ALTER TABLE return from the first switch and
// look after their own existence tests and cursors. The kinds in the second switch share one
// missing-table test and one closing guard.
void TQueryExecutor::ExecuteDefinition() {
  TDataCursor& cursor = *query_.ResultCursor;
  // Set before anything opens the cursor, since the branches below rely on these modes when they
  // call OpenCursor.
  cursor.SetExclusive(true);
  cursor.SetTemporary(false);
  cursor.SetResultTable(false);
  // The directory is asked only when IF EXISTS was written. The result is used after the first
  // switch, so it has no effect on CREATE or ALTER statements.
  const bool skipMissing = query_.IfExists && !TargetExists();
  switch (query_.Kind) {
    case skCreateTable:
      if (query_.IfNotExists && TargetExists()) return;
      ExecuteCreateTable();
      return;
    case skCreateIndex:
      ExecuteCreateIndex();
      return;
    case skAlterTable:
      ExecuteAlterTable();
      return;
    default:
      break;
  }
  // Also covers DROP INDEX IF EXISTS on a missing table; whether the index itself exists is tested
  // later, in ExecuteDropIndex.
  if (skipMissing) return;
  // Placed before the second switch so that it closes the cursor for every kind there, including
  // helpers such as ExecuteDropIndex that open it and have no guard of their own.
  TCloseAfter close{cursor};
  switch (query_.Kind) {
    case skEmptyTable:
      cursor.OpenCursor();
      // The count has to be read before EmptyTable, because afterwards the removed rows can no
      // longer be counted.
      query_.RowsAffected = cursor.GetRecordCount();
      TTableMaintenance::For(cursor)->EmptyTable();
      break;
    case skOptimizeTable:
      cursor.SetProgressCallback(&RelayProgress, &query_);
      query_.RowsAffected =
          TTableMaintenance::For(cursor)->OptimizeTable(query_.IndexName, query_.NoBackup, false);
      break;
    case skDropTable:
      TTableMaintenance::For(cursor)->DeleteTable();
      break;
    case skRenameTable:
      TTableMaintenance::For(cursor)->RenameTable(query_.NewTableName);
      break;
    case skDropIndex:
      ExecuteDropIndex();
      break;
    case skExportTable:
    case skImportTable:
      ExecuteTextTransfer();
      break;
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable:
      ExecuteTableCheck();
      break;
    default:
      query_.RaiseExecutionError("Statements of this kind cannot be run by this engine build");
  }
}

// Gathers the parsed clauses into one definition for both CREATE TABLE and ALTER TABLE. Values
// that suit only one of them are adjusted by the caller, as ExecuteCreateTable does with
// LastAutoInc.
TTableDefinition TQueryExecutor::BuildTableDefinition() const {
  TTableDefinition definition;
  definition.Fields = query_.FieldDescs;
  definition.Indexes = query_.IndexDescs;
  // The text index description is copied when the statement names a text index or when an existing
  // one is to be kept; otherwise the definition's member stays as constructed.
  if (query_.TextIndex != nullptr || query_.KeepsTextIndex)
    definition.FullTextIndex = query_.TextIndexDesc;
  definition.Info.LocaleID = query_.LocaleId;
  definition.Info.UserMajorVersion = query_.UserMajorVersion;
  definition.Info.UserMinorVersion = query_.UserMinorVersion;
  definition.Info.Description = query_.Description;
  definition.Info.IndexPageSize = query_.IndexPageSize;
  definition.Info.BlobBlockSize = query_.BlobBlockSize;
  definition.Info.LastAutoInc = query_.LastAutoInc;
  definition.Info.Encrypted = query_.Encrypted;
  // A password held by the query is passed on only for an encrypted table.
  definition.Password = query_.Encrypted ? query_.Password : std::string();
  // Word parameters not written keep the table's own (or the defaults).
  if (query_.StopWordsGiven) definition.StopWords = query_.StopWords;
  // Packs 256 flags into 32 bytes, lowest bit first: the byte is c / 8 and the bit is c % 8. For
  // 'A', code 65, that is byte 8, bit 1, so the byte gains the value 2.
  const auto charSet = [](const std::bitset<256>& chars) {
    std::array<std::uint8_t, 32> set{};
    for (unsigned c = 0; c < 256; ++c)
      if (chars[c]) set[c >> 3] = static_cast<std::uint8_t>(set[c >> 3] | (1u << (c & 7)));
    return set;
  };
  if (query_.SpaceCharsGiven) definition.SpaceChars = charSet(query_.SpaceChars);
  if (query_.IncludeCharsGiven) definition.IncludeChars = charSet(query_.IncludeChars);
  return definition;
}

void TQueryExecutor::ExecuteCreateTable() {
  TTableDefinition definition = BuildTableDefinition();
  // A negative value becomes 0 for a new table only. ALTER TABLE hands the value from
  // BuildTableDefinition on unchanged.
  if (definition.Info.LastAutoInc < 0) definition.Info.LastAutoInc = 0;
  TTableMaintenance::For(*query_.ResultCursor)->CreateTable(definition, false);
}

void TQueryExecutor::ExecuteAlterTable() {
  // Leaves before any callback is set or the table is touched when there is nothing to
  // restructure.
  if (query_.AlterSkipped || !query_.RestructureNeeded) return;
  TDataCursor& cursor = *query_.ResultCursor;
  cursor.SetProgressCallback(&RelayProgress, &query_);
  cursor.SetDataLostCallback(&RelayDataLost, &query_);
  TCloseAfter close{cursor};
  TTableMaintenance::For(cursor)->AlterTable(BuildTableDefinition(), query_.NoBackup, true, true);
}

// With IF NOT EXISTS the cursor is opened twice: first shared, just to look for the index, then
// exclusively to build it. Without the clause only the exclusive open takes place.
void TQueryExecutor::ExecuteCreateIndex() {
  TDataCursor& cursor = *query_.ResultCursor;
  TCloseAfter close{cursor};
  if (query_.IfNotExists) {
    cursor.SetExclusive(false);
    cursor.OpenCursor();
    const bool exists = cursor.IndexExists(query_.IndexName);
    // The exclusive mode is changed while the cursor is closed, so the look-up must be closed
    // before the second open.
    cursor.CloseCursor(false);
    // Exclusive stays false on this path, which is harmless to a later run because
    // ExecuteDefinition sets it again first.
    if (exists) return;
    cursor.SetExclusive(true);
  }
  cursor.OpenCursor();
  cursor.SetProgressCallback(&RelayProgress, &query_);
  cursor.SetDataLostCallback(&RelayDataLost, &query_);
  // Takes only the first index description, so the list must not be empty here.
  TTableMaintenance::For(cursor)->AddSecondaryIndex(query_.IndexDescs.front(), false, true, true);
}

// Opens the cursor and leaves closing it to the guard in ExecuteDefinition, also on the early
// returns.
void TQueryExecutor::ExecuteDropIndex() {
  TDataCursor& cursor = *query_.ResultCursor;
  cursor.OpenCursor();
  // The word PRIMARY stands for the primary index, which is addressed by an empty name.
  if (SameTextFold(query_.IndexName, "PRIMARY")) {
    // With IF EXISTS, a table that has just the default primary index counts as having none to
    // drop, so nothing is done. Without the clause DeleteIndex is called in either case.
    if (!query_.IfExists || !cursor.HasDefaultPrimaryIndex()) TTableMaintenance::For(cursor)->DeleteIndex("");
    return;
  }
  // An empty name would reach the primary index, whose name is empty.
  if (query_.IndexName.empty())
    cursor.RaiseCursorError(QUARIX_INVALIDINDEXNAME, {.IndexName = query_.IndexName});
  if (query_.IfExists && !cursor.IndexExists(query_.IndexName)) return;
  TTableMaintenance::For(cursor)->DeleteIndex(query_.IndexName);
}

}  // namespace quarix
