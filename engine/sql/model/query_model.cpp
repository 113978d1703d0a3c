#include "engine/sql/model/query_model.h"

#include "engine/sql/data_query.h"

namespace quarix {

// Out of line: the sub-queries it holds are complete only here.
TQueryModel::~TQueryModel() = default;

}  // namespace quarix
