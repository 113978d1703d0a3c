// A join from one source table (its owner) to another (its target): the
// condition that relates them, and the filter that the join keeps on the
// target's cursor so that only the target's records matching the owner's
// current row are read.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/expr/expression_tree.h"
#include "engine/sql/point_rows.h"

namespace quarix {

class TDataCursor;
class TFilter;
class TSourceTable;

// Join kinds; 1 to 3 are those of the JOIN clauses (query_elements.h).
inline constexpr std::uint8_t jkCartesian = 0;

// The source tables whose columns the tree reads.
std::set<TSourceTable*> TablesOfExpression(const TExpToken* tree);
// The table of a column bound to a source table; null otherwise.
TSourceTable* TableOfColumn(const TExpToken& column);
bool IsComparisonNode(const TExpToken* node);
// How far an index answers a filter, as the plan words it.
const char* FilterLevelName(std::uint8_t level);
// "is OPTIMIZED", or "has been rewritten and is OPTIMIZED", for the plan.
std::string FilterStateWords(const TFilter& filter);
// Whether the node combines parts over different sets of tables (neither
// set holding the other), or holds an IN sub-select. A comparison of a
// column of one table with a column of another does not by itself.
bool MixesTables(const TExpToken* node);
// Whether an AND/OR/NOT tree holds a comparison between columns of two
// different tables.
bool ContainsJoinComparison(const TExpToken* node);

class TJoin {
 public:
  // Takes the condition over.
  TJoin(TSourceTable* owner, TSourceTable* target, TExpToken* condition, std::uint8_t kind);
  ~TJoin();
  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  TExpToken* GetCondition() const noexcept { return Condition.get(); }
  // ANDs the condition (taken over; null changes nothing) into this join's
  // and gives the join the kind.
  void AddCondition(std::uint8_t kind, TExpToken* condition);
  // Swaps the sides of every comparison, for a join turned around.
  void ReverseComparisons();
  // Moves the parts of the condition that no filter on the target can
  // evaluate to the target's row condition, and for an inner join the
  // conditions on one table to the query's WHERE, unless the owner may be
  // missing (it lies on the kept side of an outer join): there the WHERE
  // would drop the rows the outer join keeps with NULLs, so they stay in
  // the join.
  void SplitCondition(bool ownerMayBeMissing);
  bool ReferencesTable(const TSourceTable* table) const;

  // Lays or refreshes the filter, then the target's first joined row (its
  // last when walking backwards). True when the target has one, and always
  // for a LEFT OUTER JOIN.
  bool Open(bool fromEnd = false);
  void ApplyFilter();
  void DropFilter();
  // How far the target's indexes would serve the filter this join lays.
  std::uint8_t GradeFilter();

  TSourceTable* Owner;
  std::uint8_t JoinKind;
  TSourceTable* Target;
  TExpressionPtr Condition;
  TFilter* Filter = nullptr;
  // Where the FROM clause wrote the join: the place of the table it was
  // written for. It stays when the join is turned around.
  std::uint16_t Written = 0;
  bool RowConditionNoted = false;
  std::uint8_t OptimizeLevel = 0;

 private:
  // A condition "target column = value of the rows before" over a whole
  // number or date that an index of the target leads with, on a target
  // without filters of its own: each owner row seeks the value's keys in
  // that index instead of rebuilding a filter over the whole target.
  // Builds the key of the owner row's value; false when the column cannot
  // hold it. A unique key of one field is found straight away (its one row
  // is the target's whole walk), any other is laid as a key range.
  bool SeekByKey();
  // The key record of the value SeekByKey found, for the index's seek.
  void BuildSeekRecord();
  bool KeyedJoinUsable();
  // -1 not judged yet, 0 no, 1 yes.
  std::int8_t keyed_ = -1;
  // Whether SplitCondition hands the conditions on one table to the WHERE.
  bool oneTablePartsToWhere_ = false;
  bool rangeLaid_ = false;
  bool pointSeek_ = false;
  std::uint8_t previousIndex_ = 0;
  std::int16_t keyField_ = 0;
  TFieldType keyFieldType_ = 0;
  TExpToken* keyValue_ = nullptr;
  // The table whose plain column keyValue_ is, read where its null flag
  // lies in that table's row; null to evaluate keyValue_ instead.
  TSourceTable* keySource_ = nullptr;
  std::size_t keySourceOffset_ = 0;
  std::size_t keySourceEnd_ = 0;
  std::vector<std::uint8_t> keyRecord_;
  // The key SeekByKey built, as a whole number; unset for NULL.
  bool keyNull_ = true;
  std::int64_t keyValue64_ = 0;
  // The target's rows in memory, once the seeks of one hold of the read
  // locks come to a good share of them (point seeks of a SELECT only).
  const TPointRows* PointRowsWorthReading();
  TPointRows pointRows_;
  bool pointRowsRefused_ = false;
  std::uint32_t pointSeeks_ = 0;
  std::uint32_t pointHolds_ = 0;
  // The target's table and its change counters when its rows were read.
  std::array<std::uintptr_t, 4> pointCounters_{};
  static std::array<std::uintptr_t, 4> ChangeCountersOf(const TDataCursor& cursor);
  // True when the node left the condition. `settled`: an OR or NOT above
  // the node was found to read no table below the target and to mix no
  // tables, which then holds for every part below it too; not asking again
  // keeps a long chain linear.
  bool DistributeCondition(TExpToken*& slot, bool belowOr, bool settled = false);
  // The table joined below the target, named by the node, that the walk
  // reaches last; null for none.
  TSourceTable* LastTableBelowTarget(const TExpToken* node) const;
  void MoveToRowCondition(TExpToken*& slot);
  void MoveToWhere(TExpToken*& slot);
  TExpToken* BuildFilterExpression(TExpToken* node);
  TExpToken* LinkedConstant(const TExpToken& reference, TExpToken* expression);
  TExpToken* PrepareForTarget(TExpToken* node);
  void AddFilterPlanLines();
};

}  // namespace quarix
