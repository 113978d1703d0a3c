// The WHERE's single-table conditions laid on the tables' cursors as
// filters ahead of the joins, at each execution: a condition an index
// serves always; one evaluated record by record only when it costs less
// than the filters laid so far, else it is checked on each candidate row
// (the post-filter), as is every condition on the target of an outer join.
#include <algorithm>

#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_prepare.h"
#include "engine/expr/expression_text.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"

namespace quarix {

namespace {

const char* const kLevelNames[] = {"UN-OPTIMIZED", "PARTIALLY-OPTIMIZED", "OPTIMIZED"};

const char* LevelName(std::uint8_t level) { return kLevelNames[std::min<std::uint8_t>(level, 2)]; }

std::string TableWords(const TSourceTable& table) {
  return table.TableName + " table (" + table.Alias + ")";
}

}  // namespace

bool TDataQuery::IsOuterJoinTarget(const TSourceTable* table) const {
  for (const auto& owner : SourceTables) {
    for (const auto& join : owner->Joins) {
      if (join->Target != table) continue;
      if (join->JoinKind == jkLeftOuter) return true;
      if (join->JoinKind == jkInner) return IsOuterJoinTarget(owner.get());
    }
  }
  return false;
}

void TDataQuery::AddWherePlanHeader() {
  if (!IsPlanRequested()) return;
  AddPlanLine("WHERE Clause Execution");
  AddPlanLine("----------------------");
  AddPlanLine("");
  if (ContainsTextSearch(Where.get())) {
    AddPlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for "
        "any I/O costs");
    AddPlanLine("");
  }
  if (ContainsNot(Where.get())) {
    AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
        "due to the need for an additional record scan to remove deleted records");
    AddPlanLine("");
  }
}

void TDataQuery::ResetWhereConditions() {
  for (auto& [table, filter] : whereFilters_)
    if (table->Cursor != nullptr && table->Cursor->IsOpen()) table->Cursor->DropFilter(filter);
  whereFilters_.clear();
  PostFilter.reset();
  HasPostFilter = false;
  FilterCostTotal = 0;
  FilterCostLaid = false;
}

void TDataQuery::ApplyWhereConditions(bool firstPass) { ApplyWhereNode(Where.get(), firstPass); }

void TDataQuery::ApplyWhereNode(TExpToken* node, bool firstPass) {
  if (node == nullptr) return;
  const std::set<TSourceTable*> tables = TablesOfExpression(node);
  if (tables.size() > 1 || MixesTables(node)) {
    if (node->kind == etBinaryOperator && node->code == ocAnd) {
      ApplyWhereNode(node->left, firstPass);
      ApplyWhereNode(node->right, firstPass);
      return;
    }
    // An OR or NOT over several tables cannot be taken apart into filters
    // without changing its meaning: it is checked on each candidate row.
    if (!firstPass || ResultLive) AddToPostFilter(node);
    return;
  }
  TSourceTable* table = tables.empty() ? GetFirstSourceTable() : *tables.begin();
  if (table == nullptr) return;
  ApplyTableCondition(node, *table, firstPass);
}

void TDataQuery::AddToPostFilter(const TExpToken* condition) {
  TExpToken* post = PostFilter.release();
  AddAndCondition(post, CopyExpression(condition));
  PostFilter.reset(post);
  HasPostFilter = true;
}

TFilter* TDataQuery::AddWhereFilter(TSourceTable& table, TExpToken* prepared) {
  return table.Cursor->AddFilter(nullptr, nullptr, true, false, true, false, nullptr, true,
                                 prepared, TFilterPlacement::AheadOfJoins);
}

void TDataQuery::ActivateWhereFilter(TSourceTable& table, TFilter* filter,
                                     const TExpToken* condition) {
  whereFilters_.emplace_back(&table, filter);
  FilterCostTotal += filter->estimatedCost;
  FilterCostLaid = true;
  if (IsPlanRequested()) {
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(ExpressionToText(condition));
    AddPlanLine("");
    AddPlanLine(std::string(filter->rewritten ? "has been rewritten and is " : "is ") +
                LevelName(filter->optimizeLevel) + ", covers " +
                std::to_string(filter->estimatedRecords) + " rows or index keys, costs " +
                std::to_string(filter->estimatedCost) + " bytes, and will be applied to the " +
                TableWords(table) + " before any joins");
    AddPlanLine("");
  }
  table.Cursor->ActivateFilter(filter);
}

void TDataQuery::ApplyTableCondition(TExpToken* condition, TSourceTable& table, bool firstPass) {
  const auto prepare = [&] {
    return TExpressionPtr(PrepareExpression(condition, table.Cursor.get(),
                                            &TDataCursor::GetFieldValueForEvaluation, true, false,
                                            LocaleId));
  };
  const auto postFilter = [&](std::string why) {
    AddToPostFilter(condition);
    if (!IsPlanRequested()) return;
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(ExpressionToText(condition));
    AddPlanLine("");
    AddPlanLine(why);
    AddPlanLine("");
  };
  const std::string outerWhy =
      "will be applied to each candidate row in the result set as the result set is generated "
      "due to the " +
      TableWords(table) + " being the target of an OUTER join";
  const auto scanWhy = [&](std::uint8_t level) {
    return std::string("is ") + LevelName(level) +
           " and will be applied to each candidate row in the " + TableWords(table) +
           " as the result set is generated";
  };

  if (ResultLive || UseIndexForAggregate) {
    if (!firstPass) return;
    ActivateWhereFilter(table, AddWhereFilter(table, prepare().release()), condition);
    return;
  }
  // Added (inactive) to learn its level and cost as the cursor grades it;
  // dropped again where it is not wanted.
  TFilter* filter = AddWhereFilter(table, prepare().release());
  const std::uint8_t level = filter->optimizeLevel;
  const bool outer = HasJoins && IsOuterJoinTarget(&table);
  const auto notLaid = [&](const std::string& why) {
    table.Cursor->DropFilter(filter);
    if (!why.empty()) postFilter(why);
  };
  if (level != kOptimizeNone) {
    if (!firstPass) return notLaid("");
    if (outer) return notLaid(outerWhy);
    return ActivateWhereFilter(table, filter, condition);
  }
  if (firstPass) return notLaid("");
  if (!HasJoins) return notLaid(scanWhy(level));
  if (outer) return notLaid(outerWhy);
  // An unindexed scan dearer than everything laid before it is better
  // checked on the candidate rows.
  if (FilterCostLaid && filter->estimatedCost > FilterCostTotal) return notLaid(scanWhy(level));
  ActivateWhereFilter(table, filter, condition);
}

}  // namespace quarix
