// Join ordering: the nested loops start from the table the WHERE filters
// leave smallest, when the join conditions stay as well served by indexes
// as in the declared order; the join tree is turned around to start there.
#include <algorithm>
#include <functional>

#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "engine/sql/plan/query_planner.h"

namespace quarix {

namespace {

std::string TableWords(const TSourceTable& table) {
  return table.TableName + " table (" + table.Alias + ")";
}

const char* KindName(std::uint8_t kind) {
  return kind == jkLeftOuter ? "LEFT OUTER JOIN" : "INNER JOIN";
}

// The join that leads to the table and its owner; null for the root.
std::pair<TSourceTable*, std::size_t> ParentJoin(
    const std::vector<std::unique_ptr<TSourceTable>>& tables, const TSourceTable* table,
    bool rightJoinsFirst) {
  const std::uint8_t preference[] = {rightJoinsFirst ? jkRightOuter : jkInner, jkInner, jkLeftOuter,
                                     jkRightOuter, jkCartesian};
  for (const std::uint8_t kind : preference)
    for (const auto& owner : tables)
      for (std::size_t i = 0; i < owner->Joins.size(); ++i)
        if (owner->Joins[i]->Target == table && owner->Joins[i]->JoinKind == kind)
          return {owner.get(), i};
  return {nullptr, 0};
}

}  // namespace

void TQueryPlanner::RerootSourceTable(TSourceTable* table, bool rightJoinsFirst) {
  auto [owner, at] = ParentJoin(query_.SourceTables, table, rightJoinsFirst);
  if (owner == nullptr) return;
  // Joins that lead back round to the table would turn it around for ever.
  std::size_t above = 0;
  for (const TSourceTable* up = owner; up != nullptr;
       up = ParentJoin(query_.SourceTables, up, rightJoinsFirst).first)
    if (up == table || ++above > query_.SourceTables.size())
      query_.RaiseExecutionError("Internal error: join optimization error");
  RerootSourceTable(owner, rightJoinsFirst);
  // The owner's joins may have moved while it became the root.
  std::tie(owner, at) = ParentJoin(query_.SourceTables, table, rightJoinsFirst);
  if (owner == nullptr) query_.RaiseExecutionError("Internal error: join optimization error");
  std::unique_ptr<TJoin> join = std::move(owner->Joins[at]);
  owner->Joins.erase(owner->Joins.begin() + static_cast<std::ptrdiff_t>(at));
  join->Owner = table;
  join->Target = owner;
  join->ReverseComparisons();
  // Turned around, a right outer join keeps the rows of its new owner; a
  // left outer join's target only ever had rows with a partner, so from
  // the target's side the partner is required.
  if (join->JoinKind == jkRightOuter)
    join->JoinKind = jkLeftOuter;
  else if (join->JoinKind == jkLeftOuter)
    join->JoinKind = jkInner;
  join->DropFilter();
  const std::size_t after = table->LastJoinReferencedBy(*join);
  table->Joins.insert(table->Joins.begin() + static_cast<std::ptrdiff_t>(after), std::move(join));

  // The list follows the tree: each table after the one it is joined to.
  std::vector<std::unique_ptr<TSourceTable>> ordered;
  std::function<void(TSourceTable*)> visit = [&](TSourceTable* t) {
    auto it = std::find_if(query_.SourceTables.begin(), query_.SourceTables.end(),
                           [&](const auto& p) { return p.get() == t; });
    if (it == query_.SourceTables.end() || *it == nullptr) return;
    ordered.push_back(std::move(*it));
    for (auto& j : t->Joins) visit(j->Target);
  };
  visit(table);
  for (auto& rest : query_.SourceTables)
    if (rest != nullptr) ordered.push_back(std::move(rest));
  query_.SourceTables = std::move(ordered);
  NumberSourceTables();
}

void TQueryPlanner::ResolveRightJoins() {
  // A right outer join hangs from the root of the rows before it, not from
  // the table written before it: the CARTESIAN join of the FROM list to its
  // table goes now, as the check of join targets would drop it later, or
  // the next table turned around would follow it back in a circle.
  const auto keptByRightJoin = [&](const TSourceTable* table) {
    for (const auto& owner : query_.SourceTables)
      for (const auto& join : owner->Joins)
        if (join->Target == table && join->JoinKind == jkRightOuter) return true;
    return false;
  };
  for (auto& owner : query_.SourceTables)
    std::erase_if(owner->Joins, [&](const std::unique_ptr<TJoin>& join) {
      return join->JoinKind == jkCartesian && keptByRightJoin(join->Target);
    });
  for (bool changed = true; changed;) {
    changed = false;
    for (auto& owner : query_.SourceTables) {
      for (auto& join : owner->Joins) {
        if (join->JoinKind != jkRightOuter) continue;
        TSourceTable* target = join->Target;
        if (query_.Kind != skSelect) {
          // A change statement must start from the table it changes.
          const TSourceTable* up = owner.get();
          for (;;) {
            if (up->IsFirstSourceTable())
              V().RaiseErrorAt(
                  target->Line, target->Column,
                  target->TableName + " table cannot be the " + "target of a RIGHT OUTER JOIN");
            auto [parent, at] = ParentJoin(query_.SourceTables, up, true);
            if (parent == nullptr || parent->Joins[at]->JoinKind == jkCartesian) break;
            up = parent;
          }
        }
        RerootSourceTable(target, true);
        changed = true;
        break;
      }
      if (changed) break;
    }
  }
}

std::uint8_t TQueryPlanner::GetJoinOptimizeLevel() {
  std::uint8_t level = kOptimizeFull;
  for (auto& table : query_.SourceTables) {
    for (auto& join : table->Joins) {
      if (join->Condition == nullptr) continue;
      join->OptimizeLevel = join->GradeFilter();
      level = TDataCursor::CombineOptimizeLevels(level, join->OptimizeLevel);
    }
  }
  return level;
}

bool TQueryPlanner::JoinConditionsFollowOrder() const {
  for (const auto& table : query_.SourceTables)
    for (const auto& join : table->Joins)
      for (const TSourceTable* t : TablesOfExpression(join->GetCondition()))
        if (t->Order > join->Target->Order) return false;
  return true;
}

bool TQueryPlanner::BetterDriverExists(TSourceTable*& driver) const {
  driver = nullptr;
  if (query_.NoJoinOptimize) return false;
  for (const auto& table : query_.SourceTables)
    if (table->RowCondition != nullptr || table->SubtreeCondition != nullptr) return false;
  const TSourceTable* first = query_.GetFirstSourceTable();
  std::int32_t smallest = 0;
  for (const auto& table : query_.SourceTables) {
    TSourceTable* t = table.get();
    if (t == first && query_.Kind != skSelect) continue;
    if (std::find(triedDrivers_.begin(), triedDrivers_.end(), t) != triedDrivers_.end()) continue;
    auto [owner, at] = ParentJoin(query_.SourceTables, t, false);
    if (owner == nullptr || owner->Joins[at]->JoinKind != jkInner) continue;
    if (IsOuterJoinTarget(owner)) continue;
    if (query_.Kind != skSelect) {
      // The chain of inner joins above it must not reach the changed table.
      bool reachesFirst = false;
      for (const TSourceTable* up = owner;;) {
        if (up == first) {
          reachesFirst = true;
          break;
        }
        auto [parent, pat] = ParentJoin(query_.SourceTables, up, false);
        if (parent == nullptr || parent->Joins[pat]->JoinKind != jkInner) break;
        up = parent;
      }
      if (reachesFirst) continue;
    }
    const std::int32_t count = t->Cursor->GetRecordCount();
    if (driver == nullptr || count < smallest) {
      driver = t;
      smallest = count;
    }
  }
  // Each row of the driver costs a seek or a filter in the tables joined to
  // it, and turned around the join pays one over the larger table for every
  // row of the smaller: the order changes only for a driver of at most half
  // the rows.
  return driver != nullptr && first != nullptr &&
         std::int64_t{smallest} * 2 <= std::int64_t{first->Cursor->GetRecordCount()};
}

std::string TQueryPlanner::JoinDescription() const {
  const TSourceTable* first = query_.GetFirstSourceTable();
  std::string text = "The driver table is the " + TableWords(*first);
  for (const auto& table : query_.SourceTables) {
    for (const auto& join : table->Joins) {
      const TSourceTable& target = *join->Target;
      text += "\r\n\r\nThe " + TableWords(*table) + " is joined to the " + TableWords(target);
      if (join->GetCondition() != nullptr) {
        text += " with the " + std::string(KindName(join->JoinKind)) + " expression:\r\n\r\n" +
                ExpressionToText(join->GetCondition());
        if (target.RowCondition != nullptr)
          text += " AND " + ExpressionToText(target.RowCondition.get());
      } else if (target.RowCondition != nullptr) {
        text += " with the " + std::string(KindName(join->JoinKind)) + " expression:\r\n\r\n" +
                ExpressionToText(target.RowCondition.get());
      } else {
        text += " with a CARTESIAN JOIN";
      }
    }
  }
  return text;
}

void TQueryPlanner::OptimizeJoins() {
  const std::uint8_t before = GetJoinOptimizeLevel();
  const bool plan = query_.IsPlanRequested();
  if (plan) {
    query_.AddPlanLine("Join Ordering");
    query_.AddPlanLine("-------------");
    query_.AddPlanLine("");
    query_.AddPlanLine(JoinDescription());
    query_.AddPlanLine("");
    if (!query_.NoJoinOptimize) {
      query_.AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
      query_.AddPlanLine(
          "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer "
          "to leave the joins in their declared order");
      query_.AddPlanLine("");
    }
  }
  triedDrivers_.clear();
  bool tried = false;
  bool stayed = false;
  for (std::size_t round = 0; round < query_.SourceTables.size(); ++round) {
    TSourceTable* candidate = nullptr;
    if (!BetterDriverExists(candidate)) continue;
    tried = true;
    TSourceTable* previous = query_.GetFirstSourceTable();
    RerootSourceTable(candidate, false);
    triedDrivers_.push_back(candidate);
    const std::uint8_t after = GetJoinOptimizeLevel();
    if ((before != kOptimizeFull || after == kOptimizeFull) &&
        (before != kOptimizePartial || after != kOptimizeNone) && JoinConditionsFollowOrder()) {
      stayed = true;
      break;
    }
    RerootSourceTable(previous, false);
  }
  if (!plan) return;
  if (stayed) {
    query_.AddPlanLine("Optimized Join Ordering");
    query_.AddPlanLine("-----------------------");
    query_.AddPlanLine("");
    query_.AddPlanLine(JoinDescription());
  } else if (tried || !query_.NoJoinOptimize) {
    query_.AddPlanLine(
        "The joins are already in optimal order and cannot be optimized any further");
  } else {
    query_.AddPlanLine(
        "The joins have not been attempted to be optimized due to the inclusion of the "
        "NOJOINOPTIMIZE clause");
  }
  query_.AddPlanLine("");
}

}  // namespace quarix
