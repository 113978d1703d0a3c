// Splitting the WHERE clause: a comparison between columns of two tables
// becomes (part of) an INNER JOIN between them, what combines several tables
// in another way is left to the scan expression over the joined candidate
// rows, and single-table conditions stay for the tables' filters.
#include <algorithm>

#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "engine/sql/plan/query_planner.h"

namespace quarix {

namespace {

bool IsAndNode(const TExpToken* n) {
  return n != nullptr && n->kind == etBinaryOperator && n->code == ocAnd;
}
bool IsOrNode(const TExpToken* n) {
  return n != nullptr && n->kind == etBinaryOperator && n->code == ocOr;
}
bool IsNotNode(const TExpToken* n) {
  return n != nullptr && n->kind == etUnaryOperator && n->code == ocNot;
}

bool CombinesTables(const TExpToken* node) {
  return MixesTables(node) || TablesOfExpression(node).size() > 1;
}

const TJoin* FindJoin(const TSourceTable* from, const TSourceTable* to, std::uint8_t kind) {
  for (const auto& j : from->Joins)
    if (j->Target == to && j->JoinKind == kind) return j.get();
  return nullptr;
}

bool ReachableByJoins(const TSourceTable* from, const TSourceTable* to) {
  for (const auto& j : from->Joins) {
    if (j->JoinKind == jkCartesian) continue;
    if (j->Target == to || ReachableByJoins(j->Target, to)) return true;
  }
  return false;
}

}  // namespace

void TQueryPlanner::VerifyWhere() { query_.VerifyCondition(query_.Where.get()); }

void TQueryPlanner::VerifyScanExpression() { query_.VerifyCondition(query_.ScanExpression.get()); }

void TQueryPlanner::VerifyWithParameters() {
  if (query_.Statement == nullptr || query_.Statement->Params().empty()) return;
  if (query_.Kind == skInsert || query_.Kind == skUpdate) query_.VerifyValues();
  if (query_.Kind != skSelect && query_.Kind != skUpdate && query_.Kind != skDelete) return;
  VerifyWhere();
  VerifyScanExpression();
  query_.VerifyJoinConditions();
}

void TQueryPlanner::MoveToScanExpression(TExpToken*& slot) {
  TExpToken* node = slot;
  slot = nullptr;
  node->parent = nullptr;
  TExpToken* scan = query_.ScanExpression.release();
  AddAndCondition(scan, node);
  query_.ScanExpression.reset(scan);
  query_.HasScanExpression = true;
}

void TQueryPlanner::SplitWhereClause() {
  TExpToken* root = query_.Where.release();
  if (root != nullptr) root->parent = nullptr;
  ClassifyWhereNode(root);
  query_.Where.reset(root);
  query_.HasWhere = query_.Where != nullptr;
}

bool TQueryPlanner::ClassifyWhereNode(TExpToken*& slot, bool oneTable) {
  TExpToken* node = slot;
  if (node == nullptr) return false;
  if (IsNotNode(node)) {
    if (!oneTable && (CombinesTables(node->left) || ContainsJoinComparison(node->left))) {
      MoveToScanExpression(slot);
      return true;
    }
    ClassifyWhereNode(node->left, true);
    return false;
  }
  if (IsOrNode(node) && !oneTable) {
    if (CombinesTables(node) || ContainsJoinComparison(node->left) ||
        ContainsJoinComparison(node->right)) {
      MoveToScanExpression(slot);
      return true;
    }
    oneTable = true;
  }
  if (IsAndNode(node) || IsOrNode(node)) {
    const bool leftMoved = ClassifyWhereNode(node->left, oneTable);
    const bool rightMoved = ClassifyWhereNode(node->right, oneTable);
    if (leftMoved && rightMoved) {
      FreeExpression(slot);
      return true;
    }
    if (leftMoved || rightMoved) {
      TExpToken*& keptSlot = leftMoved ? node->right : node->left;
      TExpToken* kept = keptSlot;
      keptSlot = nullptr;
      kept->parent = node->parent;
      FreeExpression(slot);
      slot = kept;
    }
    return false;
  }
  if (!IsComparisonNode(node)) {
    if ((node->kind == etFunctionName || node->kind == etExtendedOperator) && MixesTables(node)) {
      MoveToScanExpression(slot);
      return true;
    }
    return false;
  }
  const bool leftColumns = ReferencesColumns(node->left);
  const bool rightColumns = ReferencesColumns(node->right);
  if (!leftColumns || !rightColumns) {
    if (rightColumns) ReverseComparison(node);
    if (MixesTables(node)) {
      MoveToScanExpression(slot);
      return true;
    }
    return false;
  }
  if (MixesTables(node)) {
    MoveToScanExpression(slot);
    return true;
  }
  const auto leftTables = TablesOfExpression(node->left);
  const auto rightTables = TablesOfExpression(node->right);
  if (leftTables == rightTables) return false;
  if (leftTables.size() != 1 || rightTables.size() != 1) {
    MoveToScanExpression(slot);
    return true;
  }
  TSourceTable* l = *leftTables.begin();
  TSourceTable* r = *rightTables.begin();
  if (l == nullptr || r == nullptr)
    V().RaiseErrorAt(node->line, node->column,
                     "Internal error: cannot validate table correlation names involved in join");
  if (r->Order < l->Order) {
    ReverseComparison(node);
    std::swap(l, r);
  }
  const auto moveInto = [&](TSourceTable* owner, TSourceTable* target) {
    slot = nullptr;
    node->parent = nullptr;
    owner->AddJoin(jkInner, node, target);
    query_.HasJoins = true;
    return true;
  };
  // A table that an outer join may leave without a row: the comparison
  // holds for the whole candidate row, the missing side's NULLs included,
  // and as a join it would become part of that side's match.
  if (IsOuterJoinTarget(l) || IsOuterJoinTarget(r)) {
    MoveToScanExpression(slot);
    return true;
  }
  if (FindJoin(l, r, jkInner) != nullptr) return moveInto(l, r);
  if (FindJoin(l, r, jkLeftOuter) != nullptr || FindJoin(r, l, jkLeftOuter) != nullptr) {
    MoveToScanExpression(slot);
    return true;
  }
  if (FindJoin(r, l, jkInner) != nullptr) {
    ReverseComparison(node);
    return moveInto(r, l);
  }
  const auto innerTarget = [&](const TSourceTable* t) {
    for (const auto& table : query_.SourceTables)
      if (FindJoin(table.get(), t, jkInner) != nullptr) return true;
    return false;
  };
  if (innerTarget(r)) {
    if (ReachableByJoins(l, r) || innerTarget(l)) {
      MoveToScanExpression(slot);
      return true;
    }
    if (query_.Kind != skSelect && l->IsFirstSourceTable()) {
      // A change statement walks from the table it changes, which can
      // therefore be no join's target: r starts its own chain instead,
      // and the changed table stays first.
      RerootSourceTable(r, false);
      auto first = std::find_if(query_.SourceTables.begin(), query_.SourceTables.end(),
                                [&](const auto& t) { return t.get() == l; });
      std::rotate(query_.SourceTables.begin(), first, first + 1);
      NumberSourceTables();
    } else {
      // Turned around: the new target follows its new owner, and the
      // tables it joins follow it.
      ReverseComparison(node);
      std::swap(l, r);
      r->Order = static_cast<std::uint16_t>(l->Order + 1);
      r->PropagateJoinOrder();
    }
  }
  if (node->right->kind != etConstantValue && ContainsConstant(node->right)) {
    MoveToScanExpression(slot);
    return true;
  }
  return moveInto(l, r);
}

}  // namespace quarix
