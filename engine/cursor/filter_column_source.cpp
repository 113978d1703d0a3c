/*
 * Answers a filter column's questions about its source from the cursor itself.
 */
#include "engine/cursor/filter_column_source.h"

#include "engine/cursor/data_cursor.h"

namespace quarix {

// Converting to the base class needs TDataCursor complete; the header only forward-declares it.
TExpressionCursor* TFilterColumnSource::SourceCursor() { return &cursor_; }

std::string TFilterColumnSource::SourceTableName() const { return cursor_.TableName(); }

}  // namespace quarix
