// The join graph of a statement from its FROM list and JOIN clauses: every
// table chained to the next by a CARTESIAN join, each JOIN clause made a
// join from the table its condition relates the joined table to.
#include <algorithm>
#include <set>

#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "engine/sql/plan/query_planner.h"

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

void TQueryPlanner::ChainSourceTables() {
  for (std::size_t i = 0; i + 1 < query_.SourceTables.size(); ++i)
    query_.SourceTables[i]->AddJoin(jkCartesian, nullptr, query_.SourceTables[i + 1].get());
}

void TQueryPlanner::AddJoinClauses() {
  // The table the rows made so far start from: the first one, and after a
  // right outer join the table it keeps.
  TSourceTable* root = query_.SourceTables.empty() ? nullptr : query_.SourceTables.front().get();
  for (auto& clause : query_.JoinClauses) {
    TSourceTable* joined = clause->Table;
    TExpToken* condition = clause->Condition.get();
    query_.VerifyCondition(condition);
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
    // A right outer join keeps its table's rows against every row made so
    // far, those whose own outer side is missing too: it hangs from their
    // root, and the parts of its condition on the tables below are checked
    // on each of the root's joined rows once it is turned around.
    if (clause->JoinKind == jkRightOuter && root != nullptr) {
      found = root;
      root = joined;
    }
    found->AddJoin(clause->JoinKind, clause->Condition.release(), joined);
  }
}

void TQueryPlanner::CheckJoinTargets() {
  const auto joinedByCondition = [&](const TJoin& join) {
    for (auto& table : query_.SourceTables)
      for (auto& other : table->Joins)
        if (other.get() != &join && other->Target == join.Target && other->JoinKind != jkCartesian)
          return true;
    return false;
  };
  for (auto t = query_.SourceTables.rbegin(); t != query_.SourceTables.rend(); ++t) {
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
  HoistLaterJoins();
}

// A join written after an outer join applies to every row made so far,
// the rows whose outer side is missing too: "a LEFT OUTER JOIN b ON ...
// JOIN c ON c.x = b.y" drops a's rows without b, and "..., e" multiplies
// them by e's rows. Hung below b, the join would instead take part in b's
// match and keep a's row with NULLs. Such a join moves up to the table
// that the outer joins written before it start from, after them.
void TQueryPlanner::HoistLaterJoins() {
  const auto parentJoin = [&](const TSourceTable* table) -> TJoin* {
    for (auto& owner : query_.SourceTables)
      for (auto& join : owner->Joins)
        if (join->Target == table) return join.get();
    return nullptr;
  };
  std::vector<TJoin*> joins;
  for (auto& table : query_.SourceTables)
    for (auto& join : table->Joins) joins.push_back(join.get());
  std::stable_sort(joins.begin(), joins.end(),
                   [](const TJoin* a, const TJoin* b) { return a->Written < b->Written; });
  for (TJoin* join : joins) {
    TSourceTable* owner = join->Owner;
    TSourceTable* up = owner;
    for (TSourceTable* at = owner;;) {
      TJoin* parent = parentJoin(at);
      if (parent == nullptr) break;
      if (parent->JoinKind == jkLeftOuter) {
        // Inside an outer join written later the join belongs to its side.
        if (parent->Written > join->Written) break;
        up = parent->Owner;
      }
      at = parent->Owner;
    }
    if (up == owner) continue;
    auto& from = owner->Joins;
    auto it =
        std::find_if(from.begin(), from.end(), [&](const auto& j) { return j.get() == join; });
    std::unique_ptr<TJoin> moved = std::move(*it);
    from.erase(it);
    moved->Owner = up;
    up->Joins.push_back(std::move(moved));
  }
}

void TQueryPlanner::SplitJoinConditions() {
  OrderSiblingJoins();
  for (auto& table : query_.SourceTables)
    table->SplitJoinConditions(IsOuterJoinTarget(table.get()));
}

namespace {

// The table and every table joined below it; a table met twice is not
// walked again.
void CollectSubtree(TSourceTable* table, std::set<TSourceTable*>& tables) {
  if (!tables.insert(table).second) return;
  for (const auto& join : table->Joins) CollectSubtree(join->Target, tables);
}

// The tables the walk of a join reads: those its condition names and
// those the joins and row conditions below its target name.
void CollectReads(const TJoin& join, std::set<TSourceTable*>& reads, std::set<const TJoin*>& seen) {
  if (!seen.insert(&join).second) return;
  for (TSourceTable* t : TablesOfExpression(join.GetCondition())) reads.insert(t);
  for (TSourceTable* t : TablesOfExpression(join.Target->RowCondition.get())) reads.insert(t);
  for (TSourceTable* t : TablesOfExpression(join.Target->SubtreeCondition.get())) reads.insert(t);
  for (const auto& below : join.Target->Joins) CollectReads(*below, reads, seen);
}

bool ReadsBelow(const TJoin& reader, const TJoin& other) {
  std::set<TSourceTable*> reads;
  std::set<const TJoin*> seen;
  CollectReads(reader, reads, seen);
  std::set<TSourceTable*> below;
  CollectSubtree(other.Target, below);
  return std::any_of(below.begin(), below.end(),
                     [&](TSourceTable* t) { return reads.count(t) != 0; });
}

}  // namespace

// A join's filter is laid with the rows of the joins walked before it: one
// whose condition reads a table that another join of the same owner
// reaches (a later outer join's ON naming a table of a pair that a right
// outer join, turned around, hangs beside it) must be walked after that
// join, or it would read that table before it has its row. The table list
// follows the joins' new order.
void TQueryPlanner::OrderSiblingJoins() {
  bool moved = false;
  for (auto& table : query_.SourceTables) {
    auto& joins = table->Joins;
    // Each join moves at most once past each other one: a pair that reads
    // each other's tables keeps its order.
    for (std::size_t step = 0; step < joins.size() * joins.size(); ++step) {
      bool swapped = false;
      for (std::size_t i = 0; i < joins.size() && !swapped; ++i)
        for (std::size_t k = i + 1; k < joins.size() && !swapped; ++k) {
          if (!ReadsBelow(*joins[i], *joins[k]) || ReadsBelow(*joins[k], *joins[i])) continue;
          std::rotate(joins.begin() + static_cast<std::ptrdiff_t>(i),
                      joins.begin() + static_cast<std::ptrdiff_t>(k),
                      joins.begin() + static_cast<std::ptrdiff_t>(k) + 1);
          swapped = true;
        }
      if (!swapped) break;
      moved = true;
    }
  }
  if (!moved) return;
  std::vector<std::unique_ptr<TSourceTable>> ordered;
  std::set<TSourceTable*> placed;
  const auto take = [&](const auto& self, TSourceTable* t) -> void {
    if (!placed.insert(t).second) return;
    auto it = std::find_if(query_.SourceTables.begin(), query_.SourceTables.end(),
                           [&](const auto& p) { return p.get() == t; });
    if (it == query_.SourceTables.end()) return;
    ordered.push_back(std::move(*it));
    for (const auto& join : t->Joins) self(self, join->Target);
  };
  std::vector<TSourceTable*> roots;
  for (const auto& table : query_.SourceTables) {
    const bool target =
        std::any_of(query_.SourceTables.begin(), query_.SourceTables.end(), [&](const auto& owner) {
          return std::any_of(owner->Joins.begin(), owner->Joins.end(),
                             [&](const auto& join) { return join->Target == table.get(); });
        });
    if (!target || table == query_.SourceTables.front()) roots.push_back(table.get());
  }
  for (TSourceTable* root : roots) take(take, root);
  for (auto& rest : query_.SourceTables)
    if (rest != nullptr) ordered.push_back(std::move(rest));
  query_.SourceTables = std::move(ordered);
  NumberSourceTables();
}

void TQueryPlanner::SortSourceTables() {
  std::stable_sort(query_.SourceTables.begin(), query_.SourceTables.end(),
                   [](const auto& a, const auto& b) { return a->Order < b->Order; });
}

void TQueryPlanner::NumberSourceTables() {
  std::uint16_t order = 0;
  for (auto& table : query_.SourceTables) table->Order = ++order;
}

}  // namespace quarix
