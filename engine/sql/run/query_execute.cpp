// Running a prepared statement: its sub-queries and set operands first,
// then the statement by kind, timed and framed in the plan text; the
// transaction statements; and what every run does before it reads a
// table (reset, identity tables, "Tables Involved").
#include <charconv>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/os/os_time.h"
#include "engine/core/text/data_locale.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_text.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "engine/sql/run/query_executor.h"

namespace quarix {

namespace {

const std::string kEqualRule(80, '=');
const std::string kDashRule(80, '-');

// Text made up only of blanks and line ends comes back empty.
std::string TrimRight(std::string_view text) {
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return std::string(text);
}

// An operation outside the six gives an empty string rather than null, so the caller can append to
// the result.
const char* OperatorName(std::uint8_t operation) {
  switch (operation) {
    case soUnion:
      return "UNION";
    case soUnionAll:
      return "UNION ALL";
    case soIntersect:
      return "INTERSECT";
    case soIntersectAll:
      return "INTERSECT ALL";
    case soExcept:
      return "EXCEPT";
    case soExceptAll:
      return "EXCEPT ALL";
    default:
      return "";
  }
}

// Seconds as a general number of up to 15 significant digits, with the
// engine's own decimal separator: the C library's would follow whatever
// locale the process set.
std::string SecondsText(double seconds, char decimalSeparator) {
  char text[64];
  // The buffer has ample room for 15 digits with sign, point and exponent, which is why the error
  // code is not looked at. With a comma as separator, 0.016 becomes "0,016".
  const auto r = std::to_chars(text, text + sizeof text, seconds, std::chars_format::general, 15);
  std::string out(text, r.ptr);
  for (char& c : out)
    if (c == '.') c = decimalSeparator;
  return out;
}

}  // namespace

// Both conditions are needed to recognise the outermost statement: a sub-query differs by its
// role, a set operand by its operation. Those two get the lighter dashed frame.
void TQueryExecutor::AddPlanHeader() {
  if (query_.SubQueryRole == srStatement && query_.SetOperation == soNone) {
    query_.AddPlanLine(kEqualRule);
    query_.AddPlanLine("SQL statement (Executed with 4.26 Build 1)");
    query_.AddPlanLine(kEqualRule);
  } else {
    query_.AddPlanLine(kDashRule);
    query_.AddPlanLine(query_.SetOperation != soNone
                           ? std::string(OperatorName(query_.SetOperation)) + " query"
                           : std::string("Sub-query"));
    query_.AddPlanLine(kDashRule);
  }
  query_.AddPlanLine("");
  // Trailing line ends are trimmed so that exactly one blank line follows the statement.
  query_.AddPlanLine(TrimRight(query_.StatementText));
  query_.AddPlanLine("");
}

char TQueryExecutor::DecimalSeparatorOfEngine() const {
  TLocaleSettings settings;
  query_.GetSession().Engine().SaveFormatSettings(settings);
  return settings.DecimalSeparator;
}

// Must test the same condition as AddPlanHeader so that the frames match. Only the outermost
// statement reports rows and time.
void TQueryExecutor::AddPlanFooter() {
  if (query_.SubQueryRole == srStatement && query_.SetOperation == soNone) {
    query_.AddPlanLine(kEqualRule);
    query_.AddPlanLine(">>>>> " + std::to_string(query_.RowsAffected) + " rows affected in " +
                       SecondsText(query_.ExecutionTime, DecimalSeparatorOfEngine()) + " seconds");
    query_.AddPlanLine(kEqualRule);
  } else {
    query_.AddPlanLine(kDashRule);
    query_.AddPlanLine("");
  }
}

// Runs recursively, since sub-queries and set operands go through this same method on their own
// executors. A false result from one of them ends the run at once, without a footer, a new
// ExecutionTime or a change to resultCursor.
bool TQueryExecutor::Execute(TDataCursor*& resultCursor) {
  // Read before the nested runs, so the reported time includes them.
  const std::uint32_t start = OSGetTickCount();
  forwardKept_ = false;
  // Read once, so header and footer are either both written or both left out.
  const bool plan = query_.IsPlanRequested();
  // An IN sub-select lays its filter again over this run's rows.
  DropSubQueryFilter();
  if (plan) AddPlanHeader();
  for (auto& sub : query_.SubQueries) {
    // The nested cursor is not passed to the caller; only success or failure counts here.
    TDataCursor* ignored = nullptr;
    if (!sub->Execute(ignored)) return false;
  }
  for (auto& operand : query_.SetOperands) {
    TDataCursor* ignored = nullptr;
    if (!operand->Execute(ignored)) return false;
  }
  // Cleared only after the nested runs have succeeded. SELECT is the one kind that fills it, so
  // the others hand back null.
  resultCursor = nullptr;
  bool result = true;
  switch (query_.Kind) {
    case skSelect:
      // The only branch that can turn the result false; the others leave it true.
      result = ExecuteSelect();
      resultCursor = query_.ResultCursor;
      break;
    case skInsert:
      ResetSourceTables();
      // Without a sub-query the rows come from a VALUES list. Otherwise the sub-query has already
      // run in the loop above by the time ExecuteInsertSelect is called.
      if (query_.SubQueries.empty()) {
        ExecuteInsertValues();
      } else {
        AddTablesInvolved();
        RefreshIdentityTables();
        ExecuteInsertSelect();
      }
      break;
    case skUpdate:
    case skDelete:
      ResetSourceTables();
      AddTablesInvolved();
      RefreshIdentityTables();
      ExecuteChange();
      break;
    case skStartTransaction:
    case skRollback:
    case skCommit:
      ExecuteTransactionStatement();
      break;
    case skCreateTable:
    case skAlterTable:
    case skCreateIndex:
    case skEmptyTable:
    case skOptimizeTable:
    case skDropTable:
    case skRenameTable:
    case skDropIndex:
    case skExportTable:
    case skImportTable:
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable:
      ExecuteDefinition();
      break;
    default:
      query_.RaiseExecutionError("Statements of this kind cannot be run by this engine build");
  }
  const std::uint32_t end = OSGetTickCount();
  // The tick count may wrap between the two readings.
  query_.ExecutionTime = TickDifference(start, end) / 1000.0;
  if (plan) AddPlanFooter();
  return result;
}

// The node's own text is only its operator's; the plan shows it whole.
void TQueryExecutor::AddScanExpressionPlan() {
  if (query_.ScanExpression == nullptr || !query_.IsPlanRequested()) return;
  query_.AddPlanLine("Scan Expression Execution");
  query_.AddPlanLine("-------------------------");
  query_.AddPlanLine("");
  query_.AddPlanLine("The expression:");
  query_.AddPlanLine("");
  query_.AddPlanLine(ExpressionToText(query_.ScanExpression.get()));
  query_.AddPlanLine("");
  query_.AddPlanLine(
      "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the "
      "result set is generated");
  query_.AddPlanLine("");
}

// A prepared statement can run repeatedly, so join filters and row positions left by the previous
// run are cleared before tables are read again.
void TQueryExecutor::ResetSourceTables() {
  for (auto& table : query_.SourceTables) {
    for (auto& join : table->Joins) join->DropFilter();
    table->AtEnd = false;
    table->AtStart = false;
    table->HasRow = false;
  }
  query_.Planner().ResetWhereConditions();
  // Comes after the reset, so the check works on cleared conditions with the parameters of this
  // run.
  query_.Planner().VerifyWithParameters();
}

// Refreshes the tables behind LASTAUTOINC() and IDENT_CURRENT(), so that these functions see
// current values. A table without an open cursor raises an error.
void TQueryExecutor::RefreshIdentityTables() {
  for (auto& table : query_.IdentityTables) {
    if (table->Cursor == nullptr || !table->Cursor->IsOpen())
      query_.RaiseExecutionError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->Cursor->Refresh();
  }
}

void TQueryExecutor::AddTablesInvolved() {
  // The refresh is needed on every run, so it stands before the plan test; moving it below would
  // leave tables unrefreshed whenever no plan is requested.
  for (auto& table : query_.SourceTables) table->Cursor->Refresh();
  if (!query_.IsPlanRequested()) return;
  query_.AddPlanLine("Tables Involved");
  query_.AddPlanLine("---------------");
  query_.AddPlanLine("");
  for (auto& table : query_.SourceTables) {
    TDataCursor& cursor = *table->Cursor;
    query_.AddPlanLine(table->TableName + " (" + table->Alias + ") table opened " +
                       (cursor.Exclusive() ? "exclusive" : "shared") + ", has " +
                       std::to_string(cursor.GetTotalRecordCount()) + " rows");
  }
  query_.AddPlanLine("");
}

void TQueryExecutor::ExecuteTransactionStatement() {
  TDataDirectory& directory = query_.GetDirectory();
  // Used only in the error messages; when DatabaseName() is empty, GetDatabaseName() supplies the
  // name instead.
  const std::string database =
      directory.DatabaseName().empty() ? directory.GetDatabaseName() : directory.DatabaseName();
  switch (query_.Kind) {
    case skStartTransaction:
      if (directory.InTransaction())
        query_.RaiseExecutionError("Transaction already in progress for " + database + " database");
      // An empty table list is passed as null rather than as a list with no entries.
      directory.StartTransaction(
          false, query_.TransactionTables.empty() ? nullptr : &query_.TransactionTables);
      break;
    case skRollback:
      if (!directory.InTransaction())
        query_.RaiseExecutionError("No transaction in progress for " + database + " database");
      directory.Rollback();
      break;
    // Only COMMIT reaches this branch, because Execute sends just the three transaction kinds
    // here.
    default:
      if (!directory.InTransaction())
        query_.RaiseExecutionError("No transaction in progress for " + database + " database");
      directory.Commit(query_.CommitFlush, true);
      break;
  }
}

// A result that is not live is left entirely to ExecuteCannedSelect. For a live one no rows are
// copied: the source table's cursor is refreshed, filtered and positioned, and then serves as the
// result.
bool TQueryExecutor::ExecuteSelect() {
  if (!query_.ResultLive) return ExecuteCannedSelect();
  ResetSourceTables();
  AddTablesInvolved();
  RefreshIdentityTables();
  if (query_.IsPlanRequested()) {
    query_.AddPlanLine("Result Set Generation");
    query_.AddPlanLine("---------------------");
    query_.AddPlanLine("");
    query_.AddPlanLine("Result set will be live");
    query_.AddPlanLine("");
    query_.AddPlanLine("Result set will consist of one or more rows");
    query_.AddPlanLine("");
    // Passes 0 when no index serves the ORDER BY.
    query_.AddIndexOrderPlanLines(query_.OrderByServed ? query_.OrderByIndex : 0);
  }
  // The filter has to be in place before the cursor is positioned and counted, or the first row
  // and RowsAffected would ignore the WHERE clause.
  if (query_.Where != nullptr) {
    query_.Planner().AddWherePlanHeader();
    query_.Planner().ApplyWhereConditions(true);
  }
  query_.ResultCursor->SetToBegin();
  query_.RowsAffected = query_.ResultCursor->GetRecordCount();
  query_.Executed = true;
  return true;
}

}  // namespace quarix
