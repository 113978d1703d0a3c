// The indexes a query's result can be read through: one of the first
// table's that gives the ORDER BY, and one that gives a lone MIN, MAX or
// COUNT(*) without reading the rows.
#include <cstdint>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/plan/query_planner.h"

namespace quarix {

bool TQueryPlanner::CanUseIndexForAggregate() {
  if (!query_.SubQueries.empty() || query_.SourceTables.size() != 1 ||
      query_.ResultColumns.size() != 1)
    return false;
  const TResultField& c = *query_.ResultColumns.front();
  TSourceTable& table = *query_.SourceTables.front();
  if (c.CountAll) {
    query_.AggregateIndex = 0;
    return true;
  }
  if ((c.AggregateKind != akMin && c.AggregateKind != akMax) || c.Calculated ||
      c.SourceTable != &table || table.Cursor == nullptr || !table.Cursor->IsOpen())
    return false;
  const TDataTable& t = table.Cursor->Table();
  for (std::uint32_t slot = 0; slot <= t.GetIndexCount() && slot < kIndexSlotCount; ++slot) {
    const TIndexDesc& desc = t.GetIndexDesc(slot);
    if (desc.FieldCount == 0 ||
        desc.FieldNumbers[0] != static_cast<std::int16_t>(c.SourceFieldNumber))
      continue;
    // A case-insensitive index does not give the smallest or largest text.
    if (c.SourceType == ftString && desc.CaseInsensitive) continue;
    query_.AggregateIndex = static_cast<std::uint8_t>(slot);
    return true;
  }
  return false;
}

void TQueryPlanner::MatchOrderByIndex() {
  query_.OrderByServed = false;
  query_.OrderByCalculated = false;
  query_.OrderByIndex = 0;
  if (!query_.HasOrderBy || query_.OrderBy.empty()) return;
  TSourceTable* first = query_.GetFirstSourceTable();
  if (first == nullptr || first->Cursor == nullptr || !first->Cursor->IsOpen()) return;
  struct TWanted {
    std::int16_t Field;
    bool Descending;
  };
  std::vector<TWanted> wanted;
  bool anyDescending = false;
  bool anyString = false;
  for (const auto& item : query_.OrderBy) {
    const int index = item->ColumnNumber - 1;
    if (index < 0 || static_cast<std::size_t>(index) >= query_.ResultColumns.size()) return;
    const TResultField& column = *query_.ResultColumns[static_cast<std::size_t>(index)];
    if (column.Calculated || column.AggregateKind != akNone) {
      query_.OrderByCalculated = true;
      return;
    }
    // A column of another table cannot be ordered by this table's index.
    if (column.SourceTable != first) return;
    wanted.push_back({static_cast<std::int16_t>(column.SourceFieldNumber), item->Descending});
    anyDescending = anyDescending || item->Descending;
    anyString = anyString || column.SourceType == ftString;
  }
  if (!query_.SetOperands.empty()) return;
  const TDataTable& table = first->Cursor->Table();
  for (std::uint32_t slot = 0; slot <= table.GetIndexCount() && slot < kIndexSlotCount; ++slot) {
    const TIndexDesc& desc = table.GetIndexDesc(slot);
    if (desc.FieldCount < wanted.size()) continue;
    if (anyString && desc.CaseInsensitive != query_.OrderByNoCase) continue;
    bool match = true;
    for (std::size_t k = 0; k < wanted.size() && match; ++k) {
      match = desc.FieldNumbers[k] == wanted[k].Field;
      // The order an IN sub-select is given only serves its look-ups.
      if (match && !query_.ImplicitOrderBy)
        match = (desc.DescendingFields[k] != 0) == wanted[k].Descending;
    }
    if (match && !query_.ImplicitOrderBy) match = desc.Descending == anyDescending;
    if (!match) continue;
    query_.OrderByServed = true;
    query_.OrderByIndex = static_cast<std::uint8_t>(slot);
    return;
  }
}

}  // namespace quarix
