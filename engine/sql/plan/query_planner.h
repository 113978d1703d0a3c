// The plan of a query: the join graph and the order the joins are walked
// in, the WHERE split into join conditions, per-table conditions and the
// scan expression, the filters and key ranges laid for those conditions on
// each run, and the indexes that serve ORDER BY and a lone aggregate.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/expression_tree.h"

namespace quarix {

class TDataQuery;
class TExpressionVerifier;
class TFilter;
class TSourceTable;

class TQueryPlanner {
 public:
  explicit TQueryPlanner(TDataQuery& query) : query_(query) {}
  TQueryPlanner(const TQueryPlanner&) = delete;
  TQueryPlanner& operator=(const TQueryPlanner&) = delete;

  // ---- The join graph (join_graph.cpp) ----
  void ChainSourceTables();
  void AddJoinClauses();
  void CheckJoinTargets();
  // Splits every join's condition between the join, the target's row
  // condition and the WHERE (TJoin::SplitCondition), each told whether its
  // owner may be missing.
  void SplitJoinConditions();
  // Walks each table's joins after the joins whose tables they read.
  void OrderSiblingJoins();
  void HoistLaterJoins();
  void SortSourceTables();
  void NumberSourceTables();
  // Turns every RIGHT OUTER JOIN into a LEFT OUTER JOIN from its target,
  // which becomes the root of its chain.
  void ResolveRightJoins();

  // ---- Join ordering (join_order.cpp) ----
  std::uint8_t GetJoinOptimizeLevel();
  // Starts the joins from a smaller table when that keeps the join
  // conditions as well served; writes the join ordering plan lines.
  void OptimizeJoins();
  // Makes the table the root of the join tree: the joins that lead to it
  // are turned around, and the table list follows the new tree.
  void RerootSourceTable(TSourceTable* table, bool rightJoinsFirst);
  std::string JoinDescription() const;

  // ---- The WHERE clause (where_split.cpp, where_conditions.cpp) ----
  void VerifyWhere();
  void VerifyScanExpression();
  // Before each run of a statement with parameters: its conditions and
  // values verified again with the parameters' values and types known.
  void VerifyWithParameters();
  // Moves the join comparisons of the WHERE into INNER JOINs and what
  // combines several tables into the scan expression.
  void SplitWhereClause();
  void AddWherePlanHeader();
  // Lays the WHERE's single-table conditions on the tables' cursors, or
  // into the post-filter where a filter would not serve.
  void ApplyWhereConditions(bool firstPass);
  // Drops the filters laid by ApplyWhereConditions and empties the
  // post-filter, before the statement runs again.
  void ResetWhereConditions();
  // Whether the table is the target of a LEFT OUTER JOIN, directly or
  // through the inner and CARTESIAN joins above it: whether an outer join
  // may leave it without a row.
  bool IsOuterJoinTarget(const TSourceTable* table) const;

  // ---- Index choice (index_choice.cpp) ----
  // One source table, one result column, and that column COUNT(*) or MIN
  // or MAX of a column that leads an index; records the index.
  bool CanUseIndexForAggregate();
  // Looks for an index of the first source table that gives the ORDER BY.
  void MatchOrderByIndex();

 private:
  // The canned result's run decides whether key ranges may serve and
  // walks the point key the conditions found.
  friend class TQueryExecutor;

  TExpressionVerifier& V() const;

  bool BetterDriverExists(TSourceTable*& driver) const;
  bool JoinConditionsFollowOrder() const;
  std::vector<TSourceTable*> triedDrivers_;
  // `oneTable`: an AND/OR/NOT above the node was found to read one table
  // at most and to hold no join comparison, which then holds for every
  // part below it too; not asking again keeps a long chain linear.
  bool ClassifyWhereNode(TExpToken*& slot, bool oneTable = false);
  void MoveToScanExpression(TExpToken*& slot);
  void ApplyWhereNode(TExpToken* node, bool firstPass);
  void ApplyTableCondition(TExpToken* condition, TSourceTable& table, bool firstPass);
  void AddToPostFilter(const TExpToken* condition);
  // Takes the prepared tree over.
  TFilter* AddWhereFilter(TSourceTable& table, TExpToken* prepared);
  void ActivateWhereFilter(TSourceTable& table, TFilter* filter, const TExpToken* condition);
  void AddWhereFilterPlan(TSourceTable& table, const TFilter& filter, const TExpToken* condition);
  // A canned result whose rows do not depend on the order the candidates
  // come in may read a table through a key range instead of a filter.
  bool CandidateOrderIsFree() const;
  bool JoinedCandidateOrderIsFree() const;
  bool RangeTableAllowed(const TSourceTable& table) const;
  bool SetWhereRange(TSourceTable& table, const TExpToken& prepared);
  // A small key range from BETWEEN or a pair of bounds on an indexed
  // column; `condition` is the WHERE's own node, `node` it or its
  // prepared copy. The other bounds taken into the range are marked done.
  bool SetWhereBoundedRange(TSourceTable& table, const TExpToken* condition, const TExpToken& node);
  // The filters laid by ApplyWhereConditions.
  std::vector<std::pair<TSourceTable*, TFilter*>> whereFilters_;
  // The key ranges laid instead, with the index each table had before, and
  // the conditions they answer.
  bool whereRangesAllowed_ = false;
  std::vector<std::pair<TSourceTable*, std::uint8_t>> whereRanges_;
  std::vector<const TExpToken*> rangeConditions_;
  // An equality on a unique single-field index: the table's one candidate
  // is found by its key instead of walking a range.
  TSourceTable* pointTable_ = nullptr;
  std::vector<std::uint8_t> pointKey_;
  // Indexes to return to, left switched by the last run's keys while the
  // next run lays its conditions (keepRoadsOnReset_).
  bool keepRoadsOnReset_ = false;
  std::vector<std::pair<TSourceTable*, std::uint8_t>> staleRoads_;
  void RestoreStaleRoads(const TSourceTable* only = nullptr);

  TDataQuery& query_;
};

}  // namespace quarix
