// The WHERE's single-table conditions laid on the tables' cursors as
// filters ahead of the joins, at each execution: a condition an index
// serves always; one evaluated record by record only when it costs less
// than the filters laid so far, else it is checked on each candidate row
// (the post-filter), as is every condition on the target of an outer join.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/format/field_desc.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_prepare.h"
#include "engine/expr/expression_text.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "engine/sql/plan/query_planner.h"
#include "engine/sql/whole_numbers.h"

namespace quarix {

namespace {

std::string TableWords(const TSourceTable& table) {
  return table.TableName + " table (" + table.Alias + ")";
}

// The table a condition's columns name (null for none) and whether they
// name more than one, found without building a set at every run.
void NamedTables(const TExpToken* node, TSourceTable*& one, bool& several) {
  if (node == nullptr || several) return;
  if (node->kind == etColumnName) {
    TSourceTable* table = TableOfColumn(*node);
    if (table == nullptr || table == one) return;
    if (one == nullptr)
      one = table;
    else
      several = true;
    return;
  }
  NamedTables(node->left, one, several);
  NamedTables(node->right, one, several);
  for (const TExpToken* argument : node->arguments) NamedTables(argument, one, several);
}

// Over one table or none, only an IN (SELECT ...) brings another in.
bool ContainsSubSelect(const TExpToken* node) {
  if (node == nullptr || node->kind == etColumnName || node->kind == etConstantValue) return false;
  if (node->code == ocInSelect || node->code == ocNotInSelect) return true;
  if (ContainsSubSelect(node->left) || ContainsSubSelect(node->right)) return true;
  return std::any_of(node->arguments.begin(), node->arguments.end(),
                     [](const TExpToken* argument) { return ContainsSubSelect(argument); });
}

// The AND-ed conditions of a WHERE tree, in the order they are laid.
void Conjuncts(const TExpToken* node, std::vector<const TExpToken*>& out) {
  if (node == nullptr) return;
  if (node->kind == etBinaryOperator && node->code == ocAnd) {
    Conjuncts(node->left, out);
    Conjuncts(node->right, out);
    return;
  }
  out.push_back(node);
}

bool IsKeyRangeType(TFieldType type) {
  switch (type) {
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt:
    case ftDate:
    case ftTime:
      return true;
    default:
      return false;
  }
}

// The constant as the column stores it: of its own type, or a whole
// number of another width that the column holds exactly.
bool StoredValueOf(const TExpToken& constant, const TFieldDesc& field, std::int64_t& value) {
  if (constant.kind != etConstantValue || constant.isNull || constant.converted) return false;
  if (constant.type == field.FieldType) {
    const std::size_t size = field.FieldType == ftLargeInt                                  ? 8
                             : (field.FieldType == ftSmallInt || field.FieldType == ftWord) ? 2
                                                                                            : 4;
    if (constant.ValueCapacity() < static_cast<std::int32_t>(size)) return false;
    value = LoadWholeNumber(field.FieldType, constant.Value());
    return true;
  }
  const std::size_t given = WholeNumberSize(constant.type);
  if (!IsWholeNumber(field.FieldType) || given == 0 ||
      static_cast<std::size_t>(constant.ValueCapacity()) < given)
    return false;
  value = LoadWholeNumber(constant.type, constant.Value());
  std::array<std::uint8_t, 8> stored{};
  return StoreWholeNumber(field.FieldType, value, stored.data());
}

// The smallest and largest values of a key range on one whole-number or
// date column, both included; NULL lies in no such range.
struct TKeyBounds {
  std::int16_t FieldNo = 0;
  bool HasLow = false;
  bool HasHigh = false;
  std::int64_t Low = 0;
  std::int64_t High = 0;
  void AtLeast(std::int64_t v) {
    if (!HasLow || v > Low) Low = v;
    HasLow = true;
  }
  void AtMost(std::int64_t v) {
    if (!HasHigh || v < High) High = v;
    HasHigh = true;
  }
};

// "column BETWEEN constant AND constant" or "column <, <=, >, >= constant"
// narrows the bounds on the column; false, changing nothing, for any
// other form. A strict bound is the next stored value, which a whole
// number, a day or a millisecond has; past the type's end nothing is left.
bool NarrowBounds(const TExpToken& node, const TDataCursor& cursor, TKeyBounds& bounds) {
  if (node.caseInsensitive || node.compareLength != 0) return false;
  const TExpToken* column = nullptr;
  const TExpToken* low = nullptr;
  const TExpToken* high = nullptr;
  bool strictLow = false;
  bool strictHigh = false;
  if (node.code == ocBetween && node.kind != etBinaryOperator && node.arguments.size() == 3) {
    column = node.arguments[0];
    low = node.arguments[1];
    high = node.arguments[2];
  } else if ((node.kind == etBinaryOperator || node.kind == etCompareOperator) &&
             node.left != nullptr && node.right != nullptr) {
    column = node.left;
    if (node.code == ocGreater || node.code == ocGreaterEqual) {
      low = node.right;
      strictLow = node.code == ocGreater;
    } else if (node.code == ocLess || node.code == ocLessEqual) {
      high = node.right;
      strictHigh = node.code == ocLess;
    } else {
      return false;
    }
  } else {
    return false;
  }
  if (column == nullptr || column->kind != etColumnName) return false;
  if (bounds.FieldNo != 0 && column->fieldNumber != bounds.FieldNo) return false;
  const TFieldDesc* field = cursor.FindTableFieldByNumber(column->fieldNumber);
  if (field == nullptr || !IsKeyRangeType(field->FieldType)) return false;
  std::int64_t lowValue = 0;
  std::int64_t highValue = 0;
  if (low != nullptr && !StoredValueOf(*low, *field, lowValue)) return false;
  if (high != nullptr && !StoredValueOf(*high, *field, highValue)) return false;
  bounds.FieldNo = column->fieldNumber;
  // An empty range is one whose low bound lies above its high one.
  if (low != nullptr) {
    if (strictLow && lowValue == std::numeric_limits<std::int64_t>::max()) {
      bounds.AtLeast(lowValue);
      bounds.AtMost(lowValue - 1);
    } else {
      bounds.AtLeast(strictLow ? lowValue + 1 : lowValue);
    }
  }
  if (high != nullptr) {
    if (strictHigh && highValue == std::numeric_limits<std::int64_t>::min()) {
      bounds.AtMost(highValue);
      bounds.AtLeast(highValue + 1);
    } else {
      bounds.AtMost(strictHigh ? highValue - 1 : highValue);
    }
  }
  return true;
}

// The smallest and largest values a field of the type stores.
std::int64_t LowestStored(TFieldType type) {
  switch (type) {
    case ftSmallInt:
      return INT16_MIN;
    case ftWord:
      return 0;
    case ftLargeInt:
      return std::numeric_limits<std::int64_t>::min();
    default:
      return INT32_MIN;
  }
}
std::int64_t HighestStored(TFieldType type) {
  switch (type) {
    case ftSmallInt:
      return INT16_MAX;
    case ftWord:
      return UINT16_MAX;
    case ftLargeInt:
      return std::numeric_limits<std::int64_t>::max();
    default:
      return INT32_MAX;
  }
}

}  // namespace

bool TQueryPlanner::IsOuterJoinTarget(const TSourceTable* table) const {
  // Up the joins that lead to the table, at most once past each table.
  for (std::size_t up = 0; table != nullptr && up < query_.SourceTables.size(); ++up) {
    // Until CheckJoinTargets drops it, the CARTESIAN join that chained a
    // table to the one before it stays beside the join that a condition
    // made to it, which alone says how the table is reached.
    const TJoin* reaching = nullptr;
    for (const auto& owner : query_.SourceTables)
      for (const auto& join : owner->Joins)
        if (join->Target == table && (reaching == nullptr || (reaching->JoinKind == jkCartesian &&
                                                              join->JoinKind != jkCartesian)))
          reaching = join.get();
    if (reaching == nullptr) return false;
    if (reaching->JoinKind == jkLeftOuter) return true;
    // A table reached by an inner or a CARTESIAN join goes missing with
    // the table it hangs from.
    if (reaching->JoinKind != jkInner && reaching->JoinKind != jkCartesian) return false;
    table = reaching->Owner;
  }
  return false;
}

void TQueryPlanner::AddWherePlanHeader() {
  if (!query_.IsPlanRequested()) return;
  query_.AddPlanLine("WHERE Clause Execution");
  query_.AddPlanLine("----------------------");
  query_.AddPlanLine("");
  if (ContainsTextSearch(query_.Where.get())) {
    query_.AddPlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for "
        "any I/O costs");
    query_.AddPlanLine("");
  }
  if (ContainsNot(query_.Where.get())) {
    query_.AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
        "due to the need for an additional record scan to remove deleted records");
    query_.AddPlanLine("");
  }
}

void TQueryPlanner::ResetWhereConditions() {
  for (auto& [table, filter] : whereFilters_)
    if (table->Cursor != nullptr && table->Cursor->IsOpen()) table->Cursor->DropFilter(filter);
  whereFilters_.clear();
  // The index a key was read by stays until the next run's conditions are
  // laid when that run asks so: a lookup run again takes the same index
  // without switching away and back.
  for (auto& [table, index] : whereRanges_) {
    if (table->Cursor == nullptr || !table->Cursor->IsOpen()) continue;
    if (table->Cursor->RangeActive()) table->Cursor->ResetRange();
    staleRoads_.emplace_back(table, index);
  }
  whereRanges_.clear();
  if (!keepRoadsOnReset_) RestoreStaleRoads();
  rangeConditions_.clear();
  pointTable_ = nullptr;
  query_.PostFilter.reset();
  query_.HasPostFilter = false;
  query_.FilterCostTotal = 0;
  query_.FilterCostLaid = false;
}

void TQueryPlanner::ApplyWhereConditions(bool firstPass) {
  ApplyWhereNode(query_.Where.get(), firstPass);
}

void TQueryPlanner::ApplyWhereNode(TExpToken* node, bool firstPass) {
  if (node == nullptr) return;
  // A condition read through an index key this run is done with.
  if (!query_.ResultLive && !query_.UseIndexForAggregate &&
      std::find(rangeConditions_.begin(), rangeConditions_.end(), node) != rangeConditions_.end())
    return;
  TSourceTable* one = nullptr;
  bool several = false;
  NamedTables(node, one, several);
  if (several || ContainsSubSelect(node)) {
    if (node->kind == etBinaryOperator && node->code == ocAnd) {
      ApplyWhereNode(node->left, firstPass);
      ApplyWhereNode(node->right, firstPass);
      return;
    }
    // An OR or NOT over several tables cannot be taken apart into filters
    // without changing its meaning: it is checked on each candidate row.
    if (!firstPass || query_.ResultLive) AddToPostFilter(node);
    return;
  }
  TSourceTable* table = one == nullptr ? query_.GetFirstSourceTable() : one;
  if (table == nullptr) return;
  ApplyTableCondition(node, *table, firstPass);
}

void TQueryPlanner::AddToPostFilter(const TExpToken* condition) {
  TExpToken* post = query_.PostFilter.release();
  AddAndCondition(post, CopyExpression(condition));
  query_.PostFilter.reset(post);
  query_.HasPostFilter = true;
}

TFilter* TQueryPlanner::AddWhereFilter(TSourceTable& table, TExpToken* prepared) {
  return table.Cursor->AddFilter(nullptr, nullptr, true, false, true, false, nullptr, true,
                                 prepared, TFilterPlacement::AheadOfJoins);
}

void TQueryPlanner::RestoreStaleRoads(const TSourceTable* only) {
  for (auto it = staleRoads_.begin(); it != staleRoads_.end();) {
    if (only != nullptr && it->first != only) {
      ++it;
      continue;
    }
    TSourceTable& table = *it->first;
    const std::uint8_t index = it->second;
    it = staleRoads_.erase(it);
    if (table.Cursor != nullptr && table.Cursor->IsOpen()) table.Cursor->SwitchToIndex(index);
  }
}

void TQueryPlanner::AddWhereFilterPlan(TSourceTable& table, const TFilter& filter,
                                       const TExpToken* condition) {
  if (!query_.IsPlanRequested()) return;
  query_.AddPlanLine("The expression:");
  query_.AddPlanLine("");
  query_.AddPlanLine(ExpressionToText(condition));
  query_.AddPlanLine("");
  query_.AddPlanLine(FilterStateWords(filter) + ", covers " +
                     std::to_string(filter.estimatedRecords) + " rows or index keys, costs " +
                     std::to_string(filter.estimatedCost) + " bytes, and will be applied to the " +
                     TableWords(table) + " before any joins");
  query_.AddPlanLine("");
}

void TQueryPlanner::ActivateWhereFilter(TSourceTable& table, TFilter* filter,
                                        const TExpToken* condition) {
  whereFilters_.emplace_back(&table, filter);
  query_.FilterCostTotal += filter->estimatedCost;
  query_.FilterCostLaid = true;
  AddWhereFilterPlan(table, *filter, condition);
  table.Cursor->ActivateFilter(filter);
}

// Plain rows of one table, taken whole (no TOP, row limit, DISTINCT,
// grouping or set operation), in a result ordered by something the
// candidate order cannot change: the source RecordIDs the rows keep, or
// every key field of the table's primary index.
bool TQueryPlanner::CandidateOrderIsFree() const {
  if (query_.HasJoins) return JoinedCandidateOrderIsFree();
  if (query_.ResultLive || query_.SourceTables.size() != 1 || query_.HasOrderBy ||
      query_.HasGroupBy || query_.Distinct || query_.TopCount >= 0 || !query_.SetOperands.empty() ||
      query_.SelectIdentity || query_.Statement->MaxRowCount() >= 0 ||
      query_.ResultCursor == nullptr)
    return false;
  const TSourceTable& table = *query_.SourceTables.front();
  if (table.Cursor == nullptr || !table.Cursor->IsOpen()) return false;
  const TIndexDesc& resultKey = query_.ResultCursor->Table().GetIndexDesc(0);
  if (resultKey.FieldCount == 1 && resultKey.FieldNumbers[0] == kRecordIDFieldNo) return true;
  const TIndexDesc& key = table.Cursor->Table().GetIndexDesc(0);
  if (key.FieldCount == 0) return false;
  for (std::size_t k = 0; k < key.FieldCount && k < key.FieldNumbers.size(); ++k) {
    const bool selected =
        std::any_of(query_.ResultColumns.begin(), query_.ResultColumns.end(), [&](auto& c) {
          return !c->Calculated && c->AggregateKind == akNone && c->SourceTable == &table &&
                 static_cast<std::int16_t>(c->SourceFieldNumber) == key.FieldNumbers[k];
        });
    if (!selected) return false;
  }
  return true;
}

// Joined rows ordered by the unique primary key of the first table, every
// field of it selected: the rows of one driver record keep the order its
// joins give them whatever order the driver's records come in. Ranges are
// then laid on the first table alone (RangeTableAllowed).
bool TQueryPlanner::JoinedCandidateOrderIsFree() const {
  if (query_.ResultLive || query_.HasOrderBy || query_.HasGroupBy || query_.Distinct ||
      query_.TopCount >= 0 || !query_.SetOperands.empty() || query_.SelectIdentity ||
      query_.Statement->MaxRowCount() >= 0 || query_.ResultCursor == nullptr)
    return false;
  const TSourceTable* first = query_.GetFirstSourceTable();
  if (first == nullptr || first->Cursor == nullptr || !first->Cursor->IsOpen() ||
      IsOuterJoinTarget(first))
    return false;
  const TIndexDesc& key = first->Cursor->Table().GetIndexDesc(0);
  if (key.FieldCount == 0 || !key.Unique) return false;
  for (std::size_t k = 0; k < key.FieldCount && k < key.FieldNumbers.size(); ++k) {
    if (key.FieldNumbers[k] <= 0) return false;
    const bool selected =
        std::any_of(query_.ResultColumns.begin(), query_.ResultColumns.end(), [&](auto& c) {
          return !c->Calculated && c->AggregateKind == akNone && c->SourceTable == first &&
                 static_cast<std::int16_t>(c->SourceFieldNumber) == key.FieldNumbers[k];
        });
    if (!selected) return false;
  }
  return true;
}

bool TQueryPlanner::RangeTableAllowed(const TSourceTable& table) const {
  return !query_.HasJoins || &table == query_.GetFirstSourceTable();
}

// "column = constant" over a whole-number or date column led by an
// ascending index, the constant of the column's own type and not NULL: the
// index's key range holds exactly the rows the condition takes, found
// without a pass over the table.
bool TQueryPlanner::SetWhereRange(TSourceTable& table, const TExpToken& node) {
  TDataCursor& cursor = *table.Cursor;
  // One key range a table: a second condition is a filter beside it.
  for (const auto& laid : whereRanges_)
    if (laid.first == &table) return false;
  const TExpToken* column = nullptr;
  const TExpToken* low = nullptr;
  if (node.caseInsensitive || node.compareLength != 0) return false;
  // Only equality: a wider range read in index order visits the records
  // out of their order in the file, which on a large table costs more than
  // the filter's pass in record order (measured with a 1 % range of
  // 1,000,000 records).
  if ((node.kind == etBinaryOperator || node.kind == etCompareOperator) && node.code == ocEqual &&
      node.left != nullptr && node.right != nullptr) {
    column = node.left;
    low = node.right;
  } else {
    return false;
  }
  if (column == nullptr || column->kind != etColumnName) return false;
  const TFieldDesc* field = cursor.FindTableFieldByNumber(column->fieldNumber);
  if (field == nullptr) return false;
  switch (field->FieldType) {
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt:
    case ftDate:
    case ftTime:
      break;
    default:
      return false;
  }
  // The constant as the column stores it: of its own type, or a whole
  // number of another width that the column holds exactly.
  const TExpToken& constant = *low;
  if (constant.kind != etConstantValue || constant.isNull || constant.converted) return false;
  std::array<std::uint8_t, 8> value{};
  const std::size_t size = WholeNumberSize(field->FieldType);
  if (constant.type == field->FieldType) {
    if (constant.ValueCapacity() < field->PhysicalSize || field->PhysicalSize > value.size())
      return false;
    std::memcpy(value.data(), constant.Value(), field->PhysicalSize);
  } else {
    const std::size_t given = WholeNumberSize(constant.type);
    if (size == 0 || given == 0 || static_cast<std::size_t>(constant.ValueCapacity()) < given)
      return false;
    if (!StoreWholeNumber(field->FieldType, LoadWholeNumber(constant.type, constant.Value()),
                          value.data()))
      return false;
  }
  const TDataTable& data = cursor.Table();
  std::int32_t index = -1;
  bool unique = false;
  for (std::uint32_t slot = 0; slot <= data.GetIndexCount(); ++slot) {
    const TIndexDesc& desc = data.GetIndexDesc(slot);
    if (desc.FieldCount == 0 || desc.FieldNumbers[0] != column->fieldNumber || desc.Descending ||
        (!desc.DescendingFields.empty() && desc.DescendingFields[0] != 0))
      continue;
    index = static_cast<std::int32_t>(slot);
    unique = desc.Unique && desc.FieldCount == 1;
    break;
  }
  if (index < 0) return false;
  std::uint8_t previous = cursor.GetIndexNo();
  for (auto it = staleRoads_.begin(); it != staleRoads_.end(); ++it) {
    if (it->first != &table) continue;
    previous = it->second;
    staleRoads_.erase(it);
    break;
  }
  // The point key's buffer is kept from run to run.
  // A point stands for the driver's whole walk, which joined rows go past.
  const bool point = unique && pointTable_ == nullptr && !query_.HasJoins;
  std::vector<std::uint8_t> rangeKey;
  std::vector<std::uint8_t>& keyRecord = point ? pointKey_ : rangeKey;
  keyRecord.assign(cursor.GetRecordSize(), 0);
  cursor.PutTableFieldValue(field->FieldNo, keyRecord, value.data());
  cursor.SwitchToIndex(static_cast<std::uint8_t>(index));
  whereRanges_.emplace_back(&table, previous);
  if (point) {
    pointTable_ = &table;
    return true;
  }
  cursor.SetRange(false, keyRecord, 1, keyRecord, 1);
  return true;
}

// Laid where the key range holds at most this share of the table (1 in
// n): wider, the filter's pass in record order reads fewer pages than the
// walk in key order, which meets each record's page once per record.
constexpr std::int32_t kBoundedRangeShare = 16;

bool TQueryPlanner::SetWhereBoundedRange(TSourceTable& table, const TExpToken* condition,
                                         const TExpToken& node) {
  TDataCursor& cursor = *table.Cursor;
  for (const auto& laid : whereRanges_)
    if (laid.first == &table) return false;
  // A filter laid before would hide the range's size from the cursor.
  for (const auto& laid : whereFilters_)
    if (laid.first == &table) return false;
  TKeyBounds bounds;
  if (!NarrowBounds(node, cursor, bounds)) return false;
  // The other bounds the WHERE gives the same column join the range.
  std::vector<const TExpToken*> used{condition};
  std::vector<const TExpToken*> conjuncts;
  Conjuncts(query_.Where.get(), conjuncts);
  for (const TExpToken* other : conjuncts) {
    if (other == condition || std::find(rangeConditions_.begin(), rangeConditions_.end(), other) !=
                                  rangeConditions_.end())
      continue;
    const TExpToken* column =
        other->kind == etExtendedOperator
            ? (other->code == ocBetween && other->arguments.size() == 3 ? other->arguments[0]
                                                                        : nullptr)
            : other->left;
    if (column == nullptr || column->kind != etColumnName ||
        column->fieldNumber != bounds.FieldNo || TableOfColumn(*column) != &table)
      continue;
    TKeyBounds narrowed = bounds;
    bool taken = NarrowBounds(*other, cursor, narrowed);
    if (!taken) {
      // Its constant may take the column's type only when prepared.
      TExpressionPtr prepared(PrepareExpression(const_cast<TExpToken*>(other), table.Cursor.get(),
                                                &TDataCursor::GetFieldValueForEvaluation, true,
                                                false, query_.LocaleId));
      taken = prepared != nullptr && NarrowBounds(*prepared, cursor, narrowed);
    }
    if (!taken) continue;
    bounds = narrowed;
    used.push_back(other);
  }
  const TFieldDesc* field = cursor.FindTableFieldByNumber(bounds.FieldNo);
  if (field == nullptr) return false;
  const TDataTable& data = cursor.Table();
  std::int32_t index = -1;
  for (std::uint32_t slot = 0; slot <= data.GetIndexCount(); ++slot) {
    const TIndexDesc& desc = data.GetIndexDesc(slot);
    if (desc.FieldCount == 0 || desc.FieldNumbers[0] != bounds.FieldNo || desc.Descending ||
        (!desc.DescendingFields.empty() && desc.DescendingFields[0] != 0))
      continue;
    index = static_cast<std::int32_t>(slot);
    break;
  }
  if (index < 0) return false;
  // Both ends as stored values of the field: NULL keys, which sort below
  // every value, stay below the low end.
  const std::int64_t low = std::max(bounds.HasLow ? bounds.Low : LowestStored(field->FieldType),
                                    LowestStored(field->FieldType));
  const std::int64_t high = std::min(bounds.HasHigh ? bounds.High : HighestStored(field->FieldType),
                                     HighestStored(field->FieldType));
  std::vector<std::uint8_t> lowRecord(cursor.GetRecordSize(), 0);
  std::vector<std::uint8_t> highRecord(cursor.GetRecordSize(), 0);
  std::array<std::uint8_t, 8> value{};
  const bool empty = low > high;
  StoreWholeNumber(field->FieldType, empty ? HighestStored(field->FieldType) : low, value.data());
  cursor.PutTableFieldValue(field->FieldNo, lowRecord, value.data());
  StoreWholeNumber(field->FieldType, empty ? LowestStored(field->FieldType) : high, value.data());
  cursor.PutTableFieldValue(field->FieldNo, highRecord, value.data());
  std::uint8_t previous = cursor.GetIndexNo();
  auto stale = std::find_if(staleRoads_.begin(), staleRoads_.end(),
                            [&](const auto& road) { return road.first == &table; });
  if (stale != staleRoads_.end()) previous = stale->second;
  cursor.SwitchToIndex(static_cast<std::uint8_t>(index));
  cursor.SetRange(false, lowRecord, 1, highRecord, 1);
  if (std::int64_t{cursor.GetRecordCount()} * kBoundedRangeShare >
      std::int64_t{cursor.GetTotalRecordCount()}) {
    cursor.ResetRange();
    cursor.SwitchToIndex(previous);
    return false;
  }
  if (stale != staleRoads_.end()) staleRoads_.erase(stale);
  whereRanges_.emplace_back(&table, previous);
  rangeConditions_.insert(rangeConditions_.end(), used.begin() + 1, used.end());
  return true;
}

void TQueryPlanner::ApplyTableCondition(TExpToken* condition, TSourceTable& table, bool firstPass) {
  const auto prepare = [&] {
    return TExpressionPtr(PrepareExpression(condition, table.Cursor.get(),
                                            &TDataCursor::GetFieldValueForEvaluation, true, false,
                                            query_.LocaleId));
  };
  const auto postFilter = [&](std::string why) {
    AddToPostFilter(condition);
    if (!query_.IsPlanRequested()) return;
    query_.AddPlanLine("The expression:");
    query_.AddPlanLine("");
    query_.AddPlanLine(ExpressionToText(condition));
    query_.AddPlanLine("");
    query_.AddPlanLine(why);
    query_.AddPlanLine("");
  };
  const auto outerWhy = [&] {
    return "will be applied to each candidate row in the result set as the result set is "
           "generated due to the " +
           TableWords(table) + " being the target of an OUTER join";
  };
  const auto scanWhy = [&](std::uint8_t level) {
    return std::string("is ") + FilterLevelName(level) +
           " and will be applied to each candidate row in the " + TableWords(table) +
           " as the result set is generated";
  };

  if (query_.ResultLive || query_.UseIndexForAggregate) {
    if (!firstPass) return;
    ActivateWhereFilter(table, AddWhereFilter(table, prepare().release()), condition);
    return;
  }
  if (std::find(rangeConditions_.begin(), rangeConditions_.end(), condition) !=
      rangeConditions_.end())
    return;
  // A plain "column = value" of the column's own or another whole-number
  // type gives its key straight from the condition: the prepared copy,
  // made again at every run, would give the same key.
  if (firstPass && whereRangesAllowed_ && !query_.IsPlanRequested() && RangeTableAllowed(table) &&
      (SetWhereRange(table, *condition) || SetWhereBoundedRange(table, condition, *condition))) {
    rangeConditions_.push_back(condition);
    return;
  }
  TExpressionPtr prepared = prepare();
  if (firstPass && whereRangesAllowed_ && RangeTableAllowed(table) &&
      (SetWhereRange(table, *prepared) || SetWhereBoundedRange(table, condition, *prepared))) {
    rangeConditions_.push_back(condition);
    if (query_.IsPlanRequested()) {
      // Graded as a filter only for the plan's figures.
      TFilter* graded = AddWhereFilter(table, prepared.release());
      AddWhereFilterPlan(table, *graded, condition);
      table.Cursor->DropFilter(graded);
    }
    return;
  }
  RestoreStaleRoads(&table);
  // Added (inactive) to learn its level and cost as the cursor grades it;
  // dropped again where it is not wanted.
  TFilter* filter = AddWhereFilter(table, prepared.release());
  const std::uint8_t level = filter->optimizeLevel;
  const bool outer = query_.HasJoins && IsOuterJoinTarget(&table);
  const auto notLaid = [&](const std::string& why) {
    table.Cursor->DropFilter(filter);
    if (!why.empty()) postFilter(why);
  };
  if (level != kOptimizeNone) {
    if (!firstPass) return notLaid("");
    if (outer) return notLaid(outerWhy());
    return ActivateWhereFilter(table, filter, condition);
  }
  if (firstPass) return notLaid("");
  if (!query_.HasJoins) return notLaid(scanWhy(level));
  if (outer) return notLaid(outerWhy());
  // An unindexed scan dearer than everything laid before it is better
  // checked on the candidate rows.
  if (query_.FilterCostLaid && filter->estimatedCost > query_.FilterCostTotal)
    return notLaid(scanWhy(level));
  ActivateWhereFilter(table, filter, condition);
}

}  // namespace quarix
