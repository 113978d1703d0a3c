// Running a prepared statement: its sub-queries and set operands first,
// then the statement by kind, timed and framed in the plan text; the
// transaction statements; and what every run does before it reads a
// table (reset, identity tables, "Tables Involved").
#include <charconv>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/text/data_locale.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/os/os_time.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_text.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"

namespace quarix {

namespace {

const std::string kEqualRule(80, '=');
const std::string kDashRule(80, '-');

std::string TrimRight(std::string_view text) {
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return std::string(text);
}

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
  // The buffer needs no overflow check: 15 digits with sign, point and exponent stay far below 64
  // characters. The text has no terminating zero, so its end comes from r.ptr. With a comma as
  // separator, 0.25 becomes "0,25".
  const auto r = std::to_chars(text, text + sizeof text, seconds, std::chars_format::general, 15);
  std::string out(text, r.ptr);
  for (char& c : out)
    if (c == '.') c = decimalSeparator;
  return out;
}

}  // namespace

// Only a top-level statement outside any set operation gets the heavy rule. A set operand is
// titled by its operator even when it is also part of a sub-query. AddPlanFooter repeats the same
// test, and the two must agree for the frame to match.
void TDataQuery::AddPlanHeader() {
  if (SubQueryRole == srStatement && SetOperation == soNone) {
    AddPlanLine(kEqualRule);
    AddPlanLine("SQL statement (Executed with 4.26 Build 1)");
    AddPlanLine(kEqualRule);
  } else {
    AddPlanLine(kDashRule);
    AddPlanLine(SetOperation != soNone ? std::string(OperatorName(SetOperation)) + " query"
                                       : std::string("Sub-query"));
    AddPlanLine(kDashRule);
  }
  AddPlanLine("");
  AddPlanLine(TrimRight(StatementText));
  AddPlanLine("");
}

char TDataQuery::DecimalSeparatorOfEngine() const {
  TLocaleSettings settings;
  GetSession().Engine().SaveFormatSettings(settings);
  return settings.DecimalSeparator;
}

// Only the top-level statement reports rows and time, so RowsAffected and ExecutionTime must both
// be set before this is called; nested queries just close their frame.
void TDataQuery::AddPlanFooter() {
  if (SubQueryRole == srStatement && SetOperation == soNone) {
    AddPlanLine(kEqualRule);
    AddPlanLine(">>>>> " + std::to_string(RowsAffected) + " rows affected in " +
                SecondsText(ExecutionTime, DecimalSeparatorOfEngine()) + " seconds");
    AddPlanLine(kEqualRule);
  } else {
    AddPlanLine(kDashRule);
    AddPlanLine("");
  }
}

// Runs nested queries through their own Execute, then dispatches on Kind. If a nested query
// returns false, this returns at once: the caller's resultCursor is left as it was, and no time or
// footer is recorded.
bool TDataQuery::Execute(TDataCursor*& resultCursor) {
  const std::uint32_t start = OSGetTickCount();
  const bool plan = IsPlanRequested();
  // An IN sub-select lays its filter again over this run's rows.
  DropSubQueryFilter();
  if (plan) AddPlanHeader();
  for (auto& sub : SubQueries) {
    // The cursor handed back is not needed here, since a SELECT also keeps it in its own
    // ResultCursor.
    TDataCursor* ignored = nullptr;
    if (!sub->Execute(ignored)) return false;
  }
  for (auto& operand : SetOperands) {
    TDataCursor* ignored = nullptr;
    if (!operand->Execute(ignored)) return false;
  }
  resultCursor = nullptr;
  bool result = true;
  switch (Kind) {
    case skSelect:
      result = ExecuteSelect();
      resultCursor = ResultCursor;
      break;
    case skInsert:
      ResetSourceTables();
      // Having sub-queries is what tells INSERT from a SELECT apart from INSERT with VALUES; the
      // SELECT has already run in the loop above.
      if (SubQueries.empty()) {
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
      RaiseExecutionError("Statements of this kind cannot be run by this engine build");
  }
  // The start was read before the nested queries ran, so their time is included. Ticks are
  // milliseconds: a start of 4294967000 and an end of 204 span the wrap and give 500, or 0.5
  // seconds.
  const std::uint32_t end = OSGetTickCount();
  // The tick count may wrap between the two readings.
  ExecutionTime = TickDifference(start, end) / 1000.0;
  if (plan) AddPlanFooter();
  return result;
}

// The node's own text is only its operator's; the plan shows it whole.
void TDataQuery::AddScanExpressionPlan() {
  if (ScanExpression == nullptr || !IsPlanRequested()) return;
  AddPlanLine("Scan Expression Execution");
  AddPlanLine("-------------------------");
  AddPlanLine("");
  AddPlanLine("The expression:");
  AddPlanLine("");
  AddPlanLine(ExpressionToText(ScanExpression.get()));
  AddPlanLine("");
  AddPlanLine(
      "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the "
      "result set is generated");
  AddPlanLine("");
}

// Clears what the previous run left behind, so a prepared statement can run again: join filters,
// row positions and WHERE conditions.
void TDataQuery::ResetSourceTables() {
  for (auto& table : SourceTables) {
    for (auto& join : table->Joins) join->DropFilter();
    table->AtEnd = false;
    table->AtStart = false;
    table->HasRow = false;
  }
  // The old conditions are reset before the expressions are verified again. That second step does
  // nothing for a statement without parameters; with them, the WHERE, scan expression and join
  // conditions are bound anew for this run.
  Planner().ResetWhereConditions();
  Planner().VerifyWithParameters();
}

// Refreshed on each run that reads tables, so the identity functions do not rely on what was
// current at preparation. A table that is missing its cursor or has been closed raises an error.
void TDataQuery::RefreshIdentityTables() {
  for (auto& table : IdentityTables) {
    if (table->Cursor == nullptr || !table->Cursor->IsOpen())
      RaiseExecutionError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->Cursor->Refresh();
  }
}

void TDataQuery::AddTablesInvolved() {
  // The refresh comes before the plan test because the run needs it even when no plan is
  // requested; the row counts printed below are also read after it.
  for (auto& table : SourceTables) table->Cursor->Refresh();
  if (!IsPlanRequested()) return;
  AddPlanLine("Tables Involved");
  AddPlanLine("---------------");
  AddPlanLine("");
  for (auto& table : SourceTables) {
    TDataCursor& cursor = *table->Cursor;
    AddPlanLine(table->TableName + " (" + table->Alias + ") table opened " +
                (cursor.Exclusive() ? "exclusive" : "shared") + ", has " +
                std::to_string(cursor.GetTotalRecordCount()) + " rows");
  }
  AddPlanLine("");
}

void TDataQuery::ExecuteTransactionStatement() {
  TDataDirectory& directory = GetDirectory();
  // Used only in the error messages: the directory's own name if it has one, otherwise the name
  // GetDatabaseName supplies.
  const std::string database =
      directory.DatabaseName().empty() ? directory.GetDatabaseName() : directory.DatabaseName();
  switch (Kind) {
    case skStartTransaction:
      if (directory.InTransaction())
        RaiseExecutionError("Transaction already in progress for " + database + " database");
      // An empty table list is passed as null, not as a list naming no tables.
      directory.StartTransaction(false, TransactionTables.empty() ? nullptr : &TransactionTables);
      break;
    case skRollback:
      if (!directory.InTransaction())
        RaiseExecutionError("No transaction in progress for " + database + " database");
      directory.Rollback();
      break;
    // Execute sends only three kinds here, so this branch is COMMIT.
    default:
      if (!directory.InTransaction())
        RaiseExecutionError("No transaction in progress for " + database + " database");
      directory.Commit(CommitFlush, true);
      break;
  }
}

// A live result copies no rows: ResultCursor is the first source table's own cursor, and the WHERE
// is applied directly to it. The canned form takes its own path before any of this.
bool TDataQuery::ExecuteSelect() {
  if (!ResultLive) return ExecuteCannedSelect();
  ResetSourceTables();
  AddTablesInvolved();
  RefreshIdentityTables();
  if (IsPlanRequested()) {
    AddPlanLine("Result Set Generation");
    AddPlanLine("---------------------");
    AddPlanLine("");
    AddPlanLine("Result set will be live");
    AddPlanLine("");
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine("");
    // Zero is passed when no index serves the ORDER BY, whatever OrderByIndex still holds.
    AddIndexOrderPlanLines(OrderByServed ? OrderByIndex : 0);
  }
  if (Where != nullptr) {
    Planner().AddWherePlanHeader();
    Planner().ApplyWhereConditions(true);
  }
  // Positioning and counting follow the WHERE, so RowsAffected is read from the cursor with its
  // conditions in place.
  ResultCursor->SetToBegin();
  RowsAffected = ResultCursor->GetRecordCount();
  Executed = true;
  return true;
}

}  // namespace quarix
