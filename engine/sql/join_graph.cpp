// The join graph of a statement from its FROM list and JOIN clauses: every
// table chained to the next by a CARTESIAN join, each JOIN clause made a
// join from the table its condition relates the joined table to.
#include <algorithm>

#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"

namespace quarix {

namespace {

bool IsAndOrNode(const TExpToken* n) {
  return n != nullptr && n->kind == etBinaryOperator && (n->code == ocAnd || n->code == ocOr);
}

TSourceTable* FirstTableOf(const TExpToken* node, const TSourceTable* except) {
  for (TSourceTable* t : TablesOfExpression(node))
    if (t != except) return t;
  return nullptr;
}

// The table the condition relates the joined table to.
TSourceTable* RelatedTable(TExpToken* node, TSourceTable* joined) {
  if (node == nullptr) return nullptr;
  if (IsAndOrNode(node)) {
    TSourceTable* l = RelatedTable(node->left, joined);
    TSourceTable* r = RelatedTable(node->right, joined);
    if (l == nullptr) return r;
    if (r == nullptr) return l;
    return l->Order > r->Order ? l : r;
  }
  if (IsComparisonNode(node) && ReferencesColumns(node->left) && ReferencesColumns(node->right)) {
    const auto left = TablesOfExpression(node->left);
    if (left.count(joined) != 0 && TablesOfExpression(node->right).count(joined) == 0)
      ReverseComparison(node);
    TSourceTable* other = FirstTableOf(node->left, joined);
    return other != nullptr ? other : FirstTableOf(node->right, joined);
  }
  std::vector<TExpToken*> parts;
  if (node->left != nullptr) parts.push_back(node->left);
  if (node->right != nullptr) parts.push_back(node->right);
  parts.insert(parts.end(), node->arguments.begin(), node->arguments.end());
  for (TExpToken* p : parts)
    if (TSourceTable* t = FirstTableOf(p, joined)) return t;
  return nullptr;
}

// The node that stands first in the text: binary operators are written
// between their operands.
const TExpToken* FirstToken(const TExpToken* node) {
  while (node != nullptr && node->left != nullptr &&
         (node->kind == etBinaryOperator || node->kind == etCompareOperator))
    node = node->left;
  return node;
}

}  // namespace

void TDataQuery::ChainSourceTables() {
  for (std::size_t i = 0; i + 1 < SourceTables.size(); ++i)
    SourceTables[i]->AddJoin(jkCartesian, nullptr, SourceTables[i + 1].get());
}

void TDataQuery::AddJoinClauses() {
  for (auto& clause : JoinClauses) {
    TSourceTable* joined = clause->Table;
    TExpToken* condition = clause->Condition.get();
    VerifyCondition(condition);
    const TExpToken* at = FirstToken(condition);
    const std::int32_t line = at != nullptr ? at->line : joined->Line;
    const std::int32_t column = at != nullptr ? at->column : joined->Column;
    TSourceTable* found = RelatedTable(condition, joined);
    if (found == nullptr)
      V().RaiseErrorAt(line, column,
                       "JOIN clause expression for table " + joined->Alias + " is invalid");
    bool valid = found->Order < joined->Order;
    for (TSourceTable* t : TablesOfExpression(condition))
      if (t->Order > joined->Order) valid = false;
    if (!valid)
      V().RaiseErrorAt(
          line, column,
          "Table correlation name " + found->Alias + " in JOIN clause " + "expression is invalid");
    found->AddJoin(clause->JoinKind, clause->Condition.release(), joined);
  }
}

void TDataQuery::CheckJoinTargets() {
  const auto joinedByCondition = [&](const TJoin& join) {
    for (auto& table : SourceTables)
      for (auto& other : table->Joins)
        if (other.get() != &join && other->Target == join.Target && other->JoinKind != jkCartesian)
          return true;
    return false;
  };
  for (auto t = SourceTables.rbegin(); t != SourceTables.rend(); ++t) {
    auto& joins = (*t)->Joins;
    for (std::size_t i = joins.size(); i-- > 0;) {
      TJoin& join = *joins[i];
      if (joinedByCondition(join)) {
        if (join.JoinKind != jkCartesian)
          V().RaiseErrorAt(join.Target->Line, join.Target->Column,
                           "Table correlation name " + join.Target->Alias +
                               " is the target of multiple " +
                               "join conditions in the WHERE or JOIN clause");
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (join.JoinKind == jkCartesian && join.Target->IsFirstSourceTable()) {
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  HoistCartesianJoins();
}

// A FROM item after an outer join ("a LEFT OUTER JOIN b ON ..., e") is
// chained to the table before it, here b. Below the outer join it would
// take part in b's match: no row of e would make b unmatched and keep a's
// row with NULLs, where the FROM list means every row so far times the
// rows of e. Such a join moves up to the table that the outer joins above
// it start from.
void TDataQuery::HoistCartesianJoins() {
  const auto parentOf = [&](const TSourceTable* table) -> TSourceTable* {
    for (auto& owner : SourceTables)
      for (auto& join : owner->Joins)
        if (join->Target == table && join->JoinKind != jkCartesian) return owner.get();
    return nullptr;
  };
  for (auto& table : SourceTables) {
    if (!IsOuterJoinTarget(table.get())) continue;
    TSourceTable* up = parentOf(table.get());
    while (up != nullptr && IsOuterJoinTarget(up)) up = parentOf(up);
    if (up == nullptr) continue;
    auto& joins = table->Joins;
    for (std::size_t i = 0; i < joins.size();) {
      if (joins[i]->JoinKind != jkCartesian) {
        ++i;
        continue;
      }
      std::unique_ptr<TJoin> join = std::move(joins[i]);
      joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
      join->Owner = up;
      up->Joins.push_back(std::move(join));
    }
  }
}

void TDataQuery::SortSourceTables() {
  std::stable_sort(SourceTables.begin(), SourceTables.end(),
                   [](const auto& a, const auto& b) { return a->Order < b->Order; });
}

void TDataQuery::NumberSourceTables() {
  std::uint16_t order = 0;
  for (auto& table : SourceTables) table->Order = ++order;
}

}  // namespace quarix
