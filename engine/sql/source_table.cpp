/*
 * Turns a table name as written into a database and a bare table name, opens a cursor on that
 * table, and keeps the joins and extra conditions that hang from it. A name is set first, Open
 * then obtains the directory and the cursor, and AllocateBuffer follows, because Open leaves the
 * table with no buffer and no current row. The read holds work on tables already opened: they lock
 * them together, mark them as held, and let waiting writers in between steps of rows. They keep
 * plain pointers to the tables, which must outlive them.
 */
#include "engine/sql/source_table.h"

#include <algorithm>
#include <exception>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/os/path_routines.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "platform/db/charset.h"

namespace quarix {

// A path in the name decides the database; without one the name falls back on the statement's own
// directory. The session type is tested before the memory name, so on a server session a path is
// taken as a database name whatever it says.
TResolvedTableName ResolveTableName(const TDataDirectory& statementDirectory,
                                    std::string_view name) {
  const TDataSession& session = statementDirectory.Session();
  const std::string path = NormalizePathDelimiters(name);
  TResolvedTableName r;
  r.TableName = ExtractTableName(path, session.Engine().TableDataExtension);
  const bool server = session.IsServerSession();
  if (HasPathPart(path)) {
    // The cut keeps its delimiter: "a/b/t" is cut at 3 and gives "a/b/", which is trimmed below as
    // each kind of database needs.
    const std::size_t cut = path.find_last_of(":/");
    const std::string directoryPart = path.substr(0, cut + 1);
    if (server) {
      r.DatabaseName = TrimPathDelimiters(directoryPart);
      r.ServerDatabase = true;
    } else if (IsMemoryDatabaseName(directoryPart)) {
      r.DatabaseName = "Memory";
      r.Memory = true;
    } else {
      r.DatabaseName = RemoveTrailingDelimiter(directoryPart);
      // The root folder keeps its delimiter.
      if (r.DatabaseName.empty()) r.DatabaseName = directoryPart;
    }
  } else if (server) {
    r.DatabaseName = statementDirectory.DatabaseName();
    r.ServerDatabase = true;
  } else if (statementDirectory.IsMemory()) {
    r.DatabaseName = "Memory";
    r.Memory = true;
  } else {
    r.DatabaseName = RemoveTrailingDelimiter(statementDirectory.DirectoryPath());
    // Trimming a root folder leaves nothing, and an empty name would lose the folder, so the
    // untrimmed path is put back.
    if (r.DatabaseName.empty()) r.DatabaseName = statementDirectory.DirectoryPath();
  }
  return r;
}

TSourceTable::TSourceTable(TDataQuery* query) : Query(query) {}

TSourceTable::~TSourceTable() {
  // Joins drop their filters first; the cursor leaves its directory before
  // the reference to it goes.
  Joins.clear();
  RowCondition.reset();
  SubtreeCondition.reset();
  Cursor.reset();
  if (Directory != nullptr) Directory->Session().CloseDataDirectory(Directory);
}

// A repeated name returns before it is resolved again. The alias follows the table name until
// SetAlias has been called; from then on a new name leaves it alone.
void TSourceTable::SetTableName(std::string_view name) {
  if (Cursor != nullptr && Cursor->IsOpen()) return;
  const std::string normalized = NormalizePathDelimiters(name);
  if (normalized == setName_) return;
  setName_ = normalized;
  const TResolvedTableName r = ResolveTableName(Query->GetDirectory(), normalized);
  TableName = r.TableName;
  DatabaseName = r.DatabaseName;
  if (!aliasGiven_) Alias = TableName;
}

void TSourceTable::SetAlias(std::string_view alias) {
  Alias = alias;
  aliasGiven_ = true;
}

TExpressionCursor* TSourceTable::SourceCursor() { return Cursor.get(); }

// May be called again: a directory or cursor already there is kept and a closed cursor is
// reopened. The row state is reset on each call that succeeds, so AllocateBuffer has to run again
// afterwards.
void TSourceTable::Open(bool liveRequested) {
  TDataSession& session = Query->GetSession();
  TDataDirectory& statementDirectory = Query->GetDirectory();
  const bool keepOpen = statementDirectory.KeepTablesOpen();
  if (Directory == nullptr) {
    if (session.IsServerSession()) {
      std::string path;
      if (SameTextFold(DatabaseName, statementDirectory.DatabaseName())) {
        path = statementDirectory.DirectoryPath();
      } else {
        session.ResolveDatabaseDirectory(DatabaseName, path);
      }
      // A name the server does not know must not open its current folder.
      if (path.empty()) RaiseError(QUARIX_REMOTENODB, {.DatabaseName = DatabaseName});
      TDataDirectory* directory =
          session.OpenDataDirectory(DatabaseName, path, true, false, keepOpen);
      // Directory is not set yet, so the destructor would not give this reference back; a failed
      // rights check has to close it here.
      try {
        std::uint32_t rights = directory->Rights();
        session.GetDatabaseRights(DatabaseName, rights);
        directory->SetRights(rights);
        session.CheckRights(directory, 0);
      } catch (...) {
        session.CloseDataDirectory(directory);
        throw;
      }
      Directory = directory;
    } else if (IsMemoryDatabaseName(DatabaseName)) {
      Directory = session.OpenDataDirectory("Memory", "", false, false, keepOpen);
    } else {
      Directory = session.OpenDataDirectory("", DatabaseName, false, false, keepOpen);
    }
  }
  if (Cursor == nullptr) Cursor = std::make_unique<TDataCursor>(*Directory);
  if (!Cursor->IsOpen()) {
    Cursor->SetTableName(TableName);
    Cursor->SetReadOnly(!liveRequested);
    Cursor->SetExclusive(Exclusive);
    Cursor->SetSourceTable(true);
    Cursor->OpenCursor();
    Cursor->SwitchToIndex(kPhysicalOrder);
  }
  // A record size of zero makes GetSourceColumnValue read the table's columns as NULL until a
  // buffer is allocated.
  RecordSize = 0;
  RecordBuffer.clear();
  HasRow = false;
}

void TSourceTable::AllocateBuffer() {
  RecordSize = static_cast<std::uint16_t>(Cursor->GetRecordSize());
  RecordBuffer.assign(RecordSize, 0);
  HasRow = false;
}

// A Cartesian join to the same target is upgraded: if b is joined without a condition and a
// condition of another kind arrives later, that join takes the new kind, and b is not walked a
// second time.
void TSourceTable::AddJoin(std::uint8_t kind, TExpToken* condition, TSourceTable* target) {
  TExpressionPtr owned(condition);
  for (auto& join : Joins) {
    if (join->Target == target && (join->JoinKind == kind || join->JoinKind == jkCartesian)) {
      join->JoinKind = kind;
      join->AddCondition(kind, owned.release());
      return;
    }
  }
  Joins.push_back(std::make_unique<TJoin>(this, target, owned.release(), kind));
}

bool TSourceTable::HasJoin(std::uint8_t kind, const TSourceTable* target) const {
  for (const auto& join : Joins)
    if (join->Target == target && join->JoinKind == kind) return true;
  return false;
}

// Numbers by depth: from a table of order 1 its targets get 2 and their targets 3, so siblings
// share a number. Order must be set on the starting table beforehand, and the recursion needs
// joins that form no cycle.
void TSourceTable::PropagateJoinOrder() {
  for (auto& join : Joins) {
    if (join->JoinKind == jkCartesian) continue;
    join->Target->Order = static_cast<std::uint16_t>(Order + 1);
    join->Target->PropagateJoinOrder();
  }
}

void TSourceTable::SplitJoinConditions(bool mayBeMissing) {
  for (auto& join : Joins)
    if (join->Condition != nullptr) join->SplitCondition(mayBeMissing);
}

// The scan runs to the end because the highest match counts: a condition that refers to the
// targets of joins 1 and 3 gives 3.
std::size_t TSourceTable::LastJoinReferencedBy(const TJoin& join) const {
  std::size_t last = 0;
  for (std::size_t i = 0; i < Joins.size(); ++i)
    if (join.ReferencesTable(Joins[i]->Target)) last = i + 1;
  return last;
}

// The tree is taken out of its owner while the condition is added, since the root may change; the
// resulting root is then owned again.
void TSourceTable::AddSubtreeCondition(TExpToken* condition) {
  TExpToken* tree = SubtreeCondition.release();
  AddAndCondition(tree, condition);
  SubtreeCondition.reset(tree);
}

void TSourceTable::AddRowCondition(TExpToken* condition) {
  TExpToken* tree = RowCondition.release();
  AddAndCondition(tree, condition);
  RowCondition.reset(tree);
}

// Tables without a cursor are skipped, so the two lists match each other by index but not the list
// passed in.
TSourceReadHolds::TSourceReadHolds(std::span<const std::unique_ptr<TSourceTable>> tables) {
  holds_.reserve(tables.size());
  for (const auto& table : tables)
    if (table->Cursor != nullptr) {
      holds_.push_back(std::make_unique<TDataCursor::TReadHold>(*table->Cursor));
      tables_.push_back(table.get());
    }
}

TSourceReadHolds::~TSourceReadHolds() {
  for (TSourceTable* table : tables_) table->ReadHeld = false;
  for (auto& hold : holds_) {
    try {
      hold->Release();
    } catch (...) {
      // The statement's own error is the one worth keeping.
    }
  }
}

void TSourceReadHolds::Take() {
  held_ = true;
  for (auto& hold : holds_) hold->Take();
  // Tables are marked after the whole set of locks was obtained. The count lets a reader tell
  // holds apart: rows kept under count 3 are stale once it reads 4, even though ReadHeld is true
  // both times.
  for (TSourceTable* table : tables_) {
    table->ReadHeld = true;
    ++table->ReadHoldsTaken;
  }
}

void TSourceReadHolds::Release() {
  held_ = false;
  for (TSourceTable* table : tables_) table->ReadHeld = false;
  // Every table's lock goes, even after one failed to.
  std::exception_ptr failure;
  for (auto& hold : holds_) {
    try {
      hold->Release();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// 1000 rows in 20 steps give a step of 50; 5 rows in 20 steps would give 0 and are raised to 1.
// Zero steps count as one, which avoids a division by zero.
void TSourceReadHolds::SetStepFor(std::int32_t rows, std::uint16_t steps) {
  every_ = std::max<std::int32_t>(1, rows / std::max<std::int32_t>(steps, 1));
  rows_ = 0;
}

// With a step of 50, 49 calls return at once and the 50th looks for waiting writers. When the
// locks are not held the count is skipped and control goes straight on to take them.
void TSourceReadHolds::CountRow() {
  if (held_ && ++rows_ < every_) return;
  rows_ = 0;
  // Nobody can have changed tables that no writer is waiting for.
  if (held_ && std::none_of(holds_.begin(), holds_.end(),
                            [](const auto& hold) { return hold->WriterWaiting(); }))
    return;
  Release();
  // Writers are let in between Release and Take, when the locks of the whole set are down.
  for (auto& hold : holds_) hold->LetWritersIn();
  Take();
}

}  // namespace quarix
