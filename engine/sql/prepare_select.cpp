// A SELECT prepared: its tables opened, its select list bound and checked,
// and its result made either the source table's own cursor (live) or an
// empty result table of its own (canned) with the joins and the WHERE
// split that filling it will walk.
#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// Turns "data//" into "data" but keeps a lone "/", which would otherwise become an empty path.
std::string_view WithoutTrailingDelimiter(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

void TDataQuery::PrepareSelect() {
  if (SelectIdentity) {
    ResolveTargetTable();
    CreateResultTable();
    return;
  }
  if (Distinct && !GroupBy.empty()) Distinct = false;
  OpenSourceTables();
  PrepareResultColumns();
  CheckGroupingWithoutGroupBy();
  // HasGroupBy can be set while the GroupBy list is empty; only then is the planner asked whether
  // an index can serve the aggregate.
  if (!HasGroupBy || GroupBy.empty()) {
    UseIndexForAggregate = HasGroupBy && Planner().CanUseIndexForAggregate();
  }
  if (HasOrderBy) {
    if (!ImplicitOrderBy) CheckOrderBy();
    Planner().MatchOrderByIndex();
  }
  if (CanBeLive())
    PrepareLiveResult();
  else
    PrepareCannedResult();
}

void TDataQuery::PrepareLiveResult() {
  ResultLive = true;
  ResultShared = true;
  if (Where != nullptr) {
    Planner().VerifyWhere();
    Planner().SplitWhereClause();
  }
  TSourceTable& first = *GetFirstSourceTable();
  OpenIdentityTables();
  Executor().SetLiveFieldDescriptors();
  // A sub-select of IN and an operand of a set operation are read in physical order; other live
  // results take the index matched to the ORDER BY.
  const bool physical = SubQueryRole == srInSubQuery || SetOperation != soNone;
  first.Cursor->SwitchToIndex(physical ? kPhysicalOrder : OrderByIndex);
  ResultCursor = first.Cursor.get();
}

void TDataQuery::PrepareCannedResult() {
  ResultLive = false;
  ResultShared = false;
  AllocateSourceBuffers();
  Planner().ChainSourceTables();
  Planner().AddJoinClauses();
  Planner().ResolveRightJoins();
  // A negative TopCount discards the index matched in PrepareSelect. Zero or more matches it
  // again, now that the joins are in place.
  if (TopCount < 0) {
    OrderByServed = false;
    OrderByIndex = 0;
  } else {
    Planner().MatchOrderByIndex();
  }
  if (Where != nullptr) {
    Planner().VerifyWhere();
    Planner().SplitWhereClause();
  }
  if (Having != nullptr) {
    VerifyHaving();
    BindHavingAggregates();
    VerifyHaving();
  }
  // Sorting waits for the WHERE split, which can add inner joins and move a join's target behind
  // its new owner.
  Planner().SortSourceTables();
  Planner().NumberSourceTables();
  Planner().CheckJoinTargets();
  if (!GroupBy.empty())
    CheckGroupBy();
  else if (Distinct)
    CheckDistinct();
  // Verified only now because the split above is what moves conditions into the scan expression.
  if (ScanExpression != nullptr) Planner().VerifyScanExpression();
  if (HasJoins) {
    VerifyJoinConditions();
    Planner().SplitJoinConditions();
    // The second split works on whatever WHERE remains after SplitJoinConditions; comparisons
    // already moved into joins or the scan expression are no longer in it.
    Planner().SplitWhereClause();
  }
  RefuseOwnSourceAsTarget();
  ResolveTargetTable();
  CreateResultTable();
  OpenIdentityTables();
}

// Must run before CreateResultTable. A source is refused only when both table name and database
// match, so an equally named table in another database is accepted.
void TDataQuery::RefuseOwnSourceAsTarget() {
  if (TargetTable.empty()) return;
  const TResolvedTableName target = ResolveTableName(GetDirectory(), TargetTable);
  for (const auto& table : SourceTables) {
    if (!SameTextFold(table->TableName, target.TableName)) continue;
    if (!SameTextFold(WithoutTrailingDelimiter(table->DatabaseName),
                      WithoutTrailingDelimiter(target.DatabaseName)))
      continue;
    // Creating the result would replace the table the rows are read from.
    V().RaiseErrorAt(
        IntoLine, IntoColumn,
        "The INTO table " + TargetTable + " cannot be one of the tables that the query reads");
  }
}

}  // namespace quarix
