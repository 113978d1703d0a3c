/*
 * Reaches the query's own verifier here, where TDataQuery is a complete type.
 */
#include "engine/sql/plan/query_planner.h"

#include "engine/sql/data_query.h"

namespace quarix {

TExpressionVerifier& TQueryPlanner::V() const { return query_.V(); }

}  // namespace quarix
