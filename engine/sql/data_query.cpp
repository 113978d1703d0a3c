// The query's life, its accessors, target-table resolution and the plan
// lines. The grammar is in the sql_parser_*.cpp files.
#include "engine/sql/data_query.h"

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/os/path_routines.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_parser.h"
#include "engine/sql/join.h"
#include "engine/sql/parse/query_parser.h"
#include "platform/db/charset.h"

namespace quarix {

// Manages what a query owns and routes its preparation by statement kind. PrepareStatement works
// through the nested queries first, then either resolves the target table or calls the step for
// the kind; ResolveTargetTable leaves an open directory and a cursor that the query keeps until
// the next resolution or its destructor. The session, directory, verifier and plan lines are
// reached through the TQueryStatement, which must therefore outlive any use of them. The two
// handle functions convert through TExpressionSubQuery in both directions, so the pointer comes
// back correctly adjusted wherever that base lies in the object.
void* QueryHandle(TDataQuery* query) noexcept {
  return query == nullptr ? nullptr : static_cast<void*>(static_cast<TExpressionSubQuery*>(query));
}

// Accepts only null or a pointer typed as TExpressionSubQuery before it became void, as
// QueryHandle makes it; a plain TDataQuery pointer cast to void could be misread.
TDataQuery* QueryFromHandle(void* handle) noexcept {
  return handle == nullptr ? nullptr
                           : static_cast<TDataQuery*>(static_cast<TExpressionSubQuery*>(handle));
}

TDataQuery::TDataQuery(TQueryStatement* statement) : TQueryModel(statement) {}

// The members are released by hand because the order matters: joins before source tables, and the
// result cursor before the directory it was built on.
TDataQuery::~TDataQuery() {
  StopWords.clear();
  TransactionTables.clear();
  Columns.reset();
  ConditionTables.clear();
  JoinClauses.clear();
  // Joins drop their filters from their targets' cursors, so every join
  // goes before any table does.
  for (auto& table : SourceTables) table->Joins.clear();
  SourceTables.clear();
  IdentityTables.clear();
  // A shared result cursor belongs to someone else, so the query only forgets it.
  if (!ResultShared) delete ResultCursor;
  ResultCursor = nullptr;
  if (TargetDirectory != nullptr) {
    TargetDirectory->Session().CloseDataDirectory(TargetDirectory);
    TargetDirectory = nullptr;
  }
  ResultColumns.clear();
  HiddenAggregates.clear();
  UpdateFields.clear();
  UpdateValues.clear();
  CreateFields.clear();
  CreateIndexes.clear();
  TextIndex.reset();
  FieldDescs.clear();
  IndexDescs.clear();
  OrderBy.clear();
  GroupBy.clear();
  Where.reset();
  Having.reset();
  SubQueries.clear();
  SetOperands.clear();
}

void TDataQuery::ParseStatement(TDataQuery* parentQuery) {
  TQueryParser(*this).ParseStatement(parentQuery);
}

void TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> query) {
  SubQueries.push_back(std::move(query));
}

void TDataQuery::AddSetOperand(std::unique_ptr<TDataQuery> query) {
  SetOperands.push_back(std::move(query));
}

TDataSession& TDataQuery::GetSession() const { return GetDirectory().Session(); }

TDataDirectory& TDataQuery::GetDirectory() const { return Statement->Directory(); }

TSourceTable* TDataQuery::GetFirstSourceTable() const {
  return SourceTables.empty() ? nullptr : SourceTables.front().get();
}

bool TDataQuery::IsPlanRequested() const { return Statement->PlanRequested(); }

std::uint16_t TDataQuery::GetProgressStep() const { return Statement->GetProgressStep(); }

void TDataQuery::RaiseExecutionError(std::string_view message) const {
  Statement->RaiseExecutionError(message);
}

// Gives the number of the database right a statement kind needs, or -1 when none is checked. Kinds
// that do the same sort of work share a number: importing needs the same right as INSERT, and
// emptying a table the same as DELETE.
int TDataQuery::RightOfKind(std::uint8_t kind) noexcept {
  switch (kind) {
    case skSelect:
    case skExportTable:
      return 0;
    case skInsert:
    case skImportTable:
      return 1;
    case skUpdate:
      return 2;
    case skDelete:
    case skEmptyTable:
      return 3;
    case skCreateTable:
    case skCreateIndex:
      return 4;
    case skAlterTable:
      return 5;
    case skDropTable:
    case skDropIndex:
      return 6;
    case skRenameTable:
      return 7;
    case skOptimizeTable:
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable:
      return 8;
    default:
      return -1;
  }
}

// Only server sessions are checked; elsewhere, and for kinds without a right, this returns without
// asking the session.
void TDataQuery::CheckRights(TDataDirectory* directory) const {
  TDataSession& session = GetSession();
  if (!session.IsServerSession()) return;
  const int right = RightOfKind(Kind);
  if (right < 0) return;
  session.CheckRights(directory, static_cast<std::uint8_t>(right));
}

// The query keeps ownership. The returned pointer stays valid as more tables are added, since the
// list holds pointers and not the tables themselves.
TExpressionSource* TDataQuery::AddAutoIncTable(std::string_view tableName) {
  auto table = std::make_unique<TSourceTable>(this);
  table->SetTableName(tableName);
  IdentityTables.push_back(std::move(table));
  return IdentityTables.back().get();
}

// Can be called again: the previous cursor and directory are released first, cursor before
// directory. On return ResultCursor is set and owned by the query, but not yet opened. If a step
// throws after the directory is opened, TargetDirectory still holds it, so the next call or the
// destructor closes it.
void TDataQuery::ResolveTargetTable() {
  TDataSession& session = GetSession();
  TDataDirectory& statementDirectory = GetDirectory();
  if (!ResultShared) delete ResultCursor;
  ResultCursor = nullptr;
  ResultShared = false;
  if (TargetDirectory != nullptr) {
    session.CloseDataDirectory(TargetDirectory);
    TargetDirectory = nullptr;
  }

  // Without a target name the result goes to a uniquely named temporary table in the session's
  // private directory.
  if (TargetTable.empty()) {
    TargetDirectory = session.OpenDataDirectory("", session.GetPrivateDir());
    const std::string name =
        RemoveFileExt(TargetDirectory->MakeTempTableName(), session.Engine().TableDataExtension);
    auto cursor = std::make_unique<TDataCursor>(*TargetDirectory);
    cursor->SetTableName(name);
    cursor->SetDisplayName("query (" + name + ")");
    ResultCursor = cursor.release();
    return;
  }

  const TResolvedTableName r = ResolveTableName(statementDirectory, TargetTable);
  const bool keepOpen = statementDirectory.KeepTablesOpen();
  if (r.ServerDatabase) {
    std::string path;
    // The statement's own database needs no lookup, as its path is already known.
    if (SameTextFold(r.DatabaseName, statementDirectory.DatabaseName())) {
      path = statementDirectory.DirectoryPath();
    } else {
      session.ResolveDatabaseDirectory(r.DatabaseName, path);
    }
    // An empty path would open the server's current folder under the
    // client's name for it.
    if (path.empty()) RaiseError(QUARIX_REMOTENODB, {.DatabaseName = r.DatabaseName});
    TargetDirectory = session.OpenDataDirectory(r.DatabaseName, path, true, false, keepOpen);
    std::uint32_t rights = TargetDirectory->Rights();
    session.GetDatabaseRights(r.DatabaseName, rights);
    // The rights are stored on the directory before the check, because CheckRights hands the
    // session only the directory and the right's number. Memory tables and plain directories skip
    // this step.
    TargetDirectory->SetRights(rights);
    CheckRights(TargetDirectory);
  } else if (r.Memory) {
    TargetDirectory = session.OpenDataDirectory("Memory", "", false, false, keepOpen);
  } else {
    TargetDirectory = session.OpenDataDirectory("", r.DatabaseName, false, false, keepOpen);
  }
  auto cursor = std::make_unique<TDataCursor>(*TargetDirectory);
  cursor->SetTableName(r.TableName);
  ResultCursor = cursor.release();
}

// Sub-queries and set operands are prepared before the query that contains them, to any depth. In
// a syntax-only run the definition kinds still resolve their target but skip their own step, while
// SELECT, INSERT, UPDATE and DELETE do nothing here.
void TDataQuery::PrepareStatement() {
  for (auto& sub : SubQueries) sub->PrepareStatement();
  for (auto& operand : SetOperands) operand->PrepareStatement();
  switch (Kind) {
    case skEmptyTable:
    case skOptimizeTable:
    case skExportTable:
    case skImportTable:
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable:
    case skDropTable:
    case skRenameTable:
    case skDropIndex:
      ResolveTargetTable();
      break;
    case skCreateTable:
      if (Statement->SyntaxOnly())
        ResolveTargetTable();
      else
        PrepareCreateTable();
      break;
    case skAlterTable:
      if (Statement->SyntaxOnly())
        ResolveTargetTable();
      else
        PrepareAlterTable();
      break;
    case skCreateIndex:
      if (Statement->SyntaxOnly())
        ResolveTargetTable();
      else
        PrepareCreateIndex();
      break;
    case skSelect:
      if (!Statement->SyntaxOnly()) PrepareSelect();
      break;
    case skInsert:
      if (!Statement->SyntaxOnly()) PrepareInsert();
      break;
    case skUpdate:
      if (!Statement->SyntaxOnly()) PrepareUpdate();
      break;
    case skDelete:
      if (!Statement->SyntaxOnly()) PrepareDelete();
      break;
    default:
      // Transactions need nothing; queries, changes and definitions are
      // prepared by their own steps.
      break;
  }
}

void TDataQuery::AddPlanLine(std::string_view text) {
  Statement->PlanLines().push_back(WrapPlanLine(text));
}

// Index 0 is the primary index and is described without a name. The query must have a source
// table, as the first one is used unchecked.
void TDataQuery::AddIndexOrderPlanLines(std::uint8_t index) {
  const TSourceTable& first = *GetFirstSourceTable();
  if (index != 0)
    AddPlanLine("Result set will be ordered by the secondary index " +
                first.Cursor->Table().GetIndexDesc(index).Name + " for the table " +
                first.TableName);
  else
    AddPlanLine("Result set will be ordered by the primary index for the table " + first.TableName);
  AddPlanLine("");
}

// Breaks text after a space, comma or hyphen so that lines stay within width where a break point
// allows. With width 6, "aaa bbb ccc" becomes "aaa ", "bbb " and "ccc": at the third b the column
// is 6, so the line break goes in after the first space and the count restarts at 2 for "bb". Line
// ends already in the text restart the count.
std::string WrapPlanLine(std::string_view text, std::size_t width) {
  std::string out;
  // The size is an estimate of one two-byte line break per width characters; width must not be
  // zero, as it divides here.
  out.reserve(text.size() + text.size() / width * 2 + 2);
  std::size_t column = 0;
  std::size_t lastBreak = std::string::npos;
  char quote = 0;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      out.push_back(c);
      column = 0;
      lastBreak = std::string::npos;
      continue;
    }
    // The test comes before the character is added, so a line may hold exactly width characters.
    if (column == width && lastBreak != std::string::npos) {
      out.insert(lastBreak, "\r\n");
      column = out.size() - (lastBreak + 2);
      lastBreak = std::string::npos;
    }
    out.push_back(c);
    ++column;
    // No break point is recorded inside quotes, which keeps quoted text in one piece. Only the
    // quote character that opened the text closes it, so an apostrophe within double quotes
    // changes nothing.
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ' ' || c == ',' || c == '-') {
      lastBreak = out.size();
    }
  }
  return out;
}

TExpressionVerifier& TDataQuery::V() const { return Statement->Verifier(); }

}  // namespace quarix
