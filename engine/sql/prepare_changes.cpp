// UPDATE and DELETE prepared: their tables opened with buffers, the join
// graph and the WHERE split built as for a canned SELECT, and the right to
// change the target table checked on a server session.
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"

namespace quarix {

namespace {

// The WHERE is bound before it is split, since the split asks which tables
// each comparison reads.
void PrepareChangeJoins(TDataQuery& q) {
  q.OpenSourceTables();
  q.AllocateSourceBuffers();
  q.Planner().ChainSourceTables();
  q.Planner().AddJoinClauses();
  q.Planner().ResolveRightJoins();
  if (q.Where != nullptr) {
    q.Planner().VerifyWhere();
    q.Planner().SplitWhereClause();
  }
  q.Planner().SortSourceTables();
  q.Planner().NumberSourceTables();
  if (TSourceTable* target = q.GetFirstSourceTable()) q.CheckRights(target->Directory);
  q.NoteChangeTarget();
  q.Planner().CheckJoinTargets();
}

void FinishChangeJoins(TDataQuery& q) {
  if (q.ScanExpression != nullptr) q.Planner().VerifyScanExpression();
  if (q.HasJoins) {
    q.VerifyJoinConditions();
    q.Planner().SplitJoinConditions();
    q.Planner().SplitWhereClause();
  }
  q.OpenIdentityTables();
}

}  // namespace

void TDataQuery::PrepareUpdate() {
  PrepareChangeJoins(*this);
  PrepareTargetColumns(false);
  VerifyValues();
  FinishChangeJoins(*this);
}

void TDataQuery::PrepareDelete() {
  PrepareChangeJoins(*this);
  FinishChangeJoins(*this);
}

}  // namespace quarix
