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
#include "platform/db/charset.h"

namespace quarix {

namespace {

// The data pointer is the `this` handed to SetProgressCallback further down. It has to come back
// as TDataQuery* and not as one of the class's bases, since a base part may lie at another
// address.
void RelayProgress(void* data, std::uint16_t percent) {
  static_cast<TDataQuery*>(data)->Statement->DoProgress(percent);
}

// Both flags go through by reference, so what the statement's handle sets in them reaches the
// operation that reported the loss.
void RelayDataLost(void* data, std::uint8_t cause, std::string_view context, bool& continueWork,
                   bool& stopAsking) {
  static_cast<TDataQuery*>(data)->Statement->DoDataLost(cause, context, continueWork, stopAsking);
}

// Closes the cursor when the operation is over, however it ends.
struct TCloseAfter {
  TDataCursor& cursor;
  ~TCloseAfter() {
    // The test lets the guard stand where the cursor was closed earlier, as on the early return of
    // ExecuteCreateIndex, or where it was not open at all.
    if (cursor.IsOpen()) cursor.CloseCursor(false);
  }
};

}  // namespace

// Looks for the name that ResultCursor carries, so ResolveTargetTable must have set both the
// directory and the cursor before.
bool TDataQuery::TargetExists() const {
  return TargetDirectory->TableExists(ResultCursor->TableName(), false, false);
}

// Runs in two stages. CREATE TABLE, CREATE INDEX and ALTER TABLE leave in the first switch,
// because they test for existence or close the cursor by their own rules. The other kinds share
// the IF EXISTS skip and the closing guard of the second stage.
void TDataQuery::ExecuteDefinition() {
  TDataCursor& cursor = *ResultCursor;
  cursor.SetExclusive(true);
  cursor.SetTemporary(false);
  cursor.SetResultTable(false);
  const bool skipMissing = IfExists && !TargetExists();
  switch (Kind) {
    case skCreateTable:
      if (IfNotExists && TargetExists()) return;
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
  if (skipMissing) return;
  TCloseAfter close{cursor};
  switch (Kind) {
    case skEmptyTable:
      cursor.OpenCursor();
      // The count is taken before the table is emptied; read afterwards it would no longer tell
      // how many records went away.
      RowsAffected = cursor.GetRecordCount();
      TTableMaintenance::For(cursor)->EmptyTable();
      break;
    case skOptimizeTable:
      cursor.SetProgressCallback(&RelayProgress, this);
      RowsAffected = TTableMaintenance::For(cursor)->OptimizeTable(IndexName, NoBackup, false);
      break;
    case skDropTable:
      TTableMaintenance::For(cursor)->DeleteTable();
      break;
    case skRenameTable:
      TTableMaintenance::For(cursor)->RenameTable(NewTableName);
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
      RaiseExecutionError("Statements of this kind cannot be run by this engine build");
  }
}

// Gathers the prepared descriptors and the statement's table options for both CREATE TABLE and
// ALTER TABLE. FieldDescs and IndexDescs must be filled by then, the primary index first.
TTableDefinition TDataQuery::BuildTableDefinition() const {
  TTableDefinition definition;
  definition.Fields = FieldDescs;
  definition.Indexes = IndexDescs;
  if (TextIndex != nullptr || hasTextIndex_) definition.FullTextIndex = TextIndexDesc;
  definition.Info.LocaleID = LocaleId;
  definition.Info.UserMajorVersion = UserMajorVersion;
  definition.Info.UserMinorVersion = UserMinorVersion;
  definition.Info.Description = Description;
  definition.Info.IndexPageSize = IndexPageSize;
  definition.Info.BlobBlockSize = BlobBlockSize;
  definition.Info.LastAutoInc = LastAutoInc;
  definition.Info.Encrypted = Encrypted;
  definition.Password = Encrypted ? Password : std::string();
  // Word parameters not written keep the table's own (or the defaults).
  if (StopWordsGiven) definition.StopWords = StopWords;
  // Packs 256 flags into 32 bytes, lowest bit first: character 45 goes to byte 45 >> 3 = 5, bit 45
  // & 7 = 5, which sets 0x20 there.
  const auto charSet = [](const std::bitset<256>& chars) {
    std::array<std::uint8_t, 32> set{};
    for (unsigned c = 0; c < 256; ++c)
      if (chars[c]) set[c >> 3] = static_cast<std::uint8_t>(set[c >> 3] | (1u << (c & 7)));
    return set;
  };
  if (SpaceCharsGiven) definition.SpaceChars = charSet(SpaceChars);
  if (IncludeCharsGiven) definition.IncludeChars = charSet(IncludeChars);
  return definition;
}

void TDataQuery::ExecuteCreateTable() {
  TTableDefinition definition = BuildTableDefinition();
  // A negative value is raised to 0 for a new table only; ALTER TABLE hands on the value as
  // BuildTableDefinition copied it.
  if (definition.Info.LastAutoInc < 0) definition.Info.LastAutoInc = 0;
  TTableMaintenance::For(*ResultCursor)->CreateTable(definition, false);
}

void TDataQuery::ExecuteAlterTable() {
  // Returns before the callbacks are set and the guard is built, so a statement with nothing to
  // restructure leaves the cursor alone.
  if (alterSkipped_ || !RestructureNeeded) return;
  TDataCursor& cursor = *ResultCursor;
  cursor.SetProgressCallback(&RelayProgress, this);
  cursor.SetDataLostCallback(&RelayDataLost, this);
  TCloseAfter close{cursor};
  cursor.AlterTable(BuildTableDefinition(), NoBackup, true, true);
}

void TDataQuery::ExecuteCreateIndex() {
  TDataCursor& cursor = *ResultCursor;
  TCloseAfter close{cursor};
  if (IfNotExists) {
    // The look for an existing index needs no exclusive access, so it uses a shared opening. The
    // cursor is then closed and made exclusive again, since the mode is set before each opening.
    cursor.SetExclusive(false);
    cursor.OpenCursor();
    const bool exists = cursor.IndexExists(IndexName);
    cursor.CloseCursor(false);
    if (exists) return;
    cursor.SetExclusive(true);
  }
  cursor.OpenCursor();
  cursor.SetProgressCallback(&RelayProgress, this);
  cursor.SetDataLostCallback(&RelayDataLost, this);
  // PrepareCreateIndex leaves just one descriptor in the list, its field numbers already resolved
  // against the table.
  cursor.AddSecondaryIndex(IndexDescs.front(), false, true, true);
}

void TDataQuery::ExecuteDropIndex() {
  TDataCursor& cursor = *ResultCursor;
  cursor.OpenCursor();
  if (SameTextFold(IndexName, "PRIMARY")) {
    // With IF EXISTS, a table that has only the default primary index counts as having none to
    // drop, and nothing happens. Without it the deletion is attempted in either case.
    if (!IfExists || !cursor.HasDefaultPrimaryIndex()) cursor.DeleteIndex("");
    return;
  }
  // An empty name would reach the primary index, whose name is empty.
  if (IndexName.empty()) cursor.RaiseCursorError(QUARIX_INVALIDINDEXNAME, {.IndexName = IndexName});
  if (IfExists && !cursor.IndexExists(IndexName)) return;
  cursor.DeleteIndex(IndexName);
}

}  // namespace quarix
