// The statement's source tables opened, and their columns bound and read:
// a column of an expression is bound to the table that holds it and reads
// that table's current row.
#include <algorithm>
#include <cstring>

#include "engine/core/data_directory.h"
#include "engine/core/format/field_desc.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "platform/db/charset.h"

namespace quarix {

void TDataQuery::OpenSourceTables() {
  std::uint16_t order = 0;
  for (auto& table : SourceTables) {
    table->Order = ++order;
    table->Open(LiveRequested);
    if (order == 1 && !LocaleGiven) LocaleId = table->Cursor->GetLocaleID();
  }
}

void TDataQuery::OpenIdentityTables() {
  for (auto& table : IdentityTables) table->Open(false);
}

void TDataQuery::AllocateSourceBuffers() {
  for (auto& table : SourceTables) table->AllocateBuffer();
}

TSourceTable* TDataQuery::FindSourceTable(std::string_view correlationName) const {
  for (const auto& table : SourceTables)
    if (SameTextFold(table->Alias, correlationName)) return table.get();
  return nullptr;
}

namespace {

// The size of the column's value as the evaluator holds it, so that the
// nodes typed from it (CASE, COALESCE, functions, text joins) hold the
// whole value: a text with its terminating zero, a number in its own width.
std::int32_t ColumnValueSize(const TFieldDesc& field) {
  switch (field.FieldType) {
    case ftString:
      return field.Size + 1;
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
      return field.Size;
    default:
      return field.PhysicalSize;
  }
}

}  // namespace

bool TDataQuery::BindSourceColumn(void* query, TExpToken& column) {
  auto* self = static_cast<TDataQuery*>(query);
  // An IN sub-select stands for its single result column.
  TDataQuery* sub = column.query != nullptr ? QueryFromHandle(column.query) : nullptr;
  if (sub != nullptr && sub != self && sub->ParentQuery == self &&
      sub->SubQueryRole == srInSubQuery) {
    for (const auto& c : sub->ResultColumns) {
      if (c->HiddenAggregate) continue;
      column.fieldNumber = static_cast<std::int16_t>(c->ResultFieldNumber);
      column.type = c->ResultType;
      column.subType = c->ResultSubType;
      column.SetValueSize(c->ResultType == ftString && c->ResultSize > 0 ? c->ResultSize - 1
                                                                         : c->ResultSize);
      column.scale = c->ResultScale;
      column.source = nullptr;
      return true;
    }
    return false;
  }
  TSourceTable* table = nullptr;
  const TFieldDesc* field = nullptr;
  const auto fieldOf = [&](TSourceTable& t) -> const TFieldDesc* {
    if (t.Cursor == nullptr || !t.Cursor->IsOpen()) return nullptr;
    const TFieldDesc* f = t.Cursor->TableFieldDescByName(column.columnName);
    return f != nullptr && f->FieldNo != 0 ? f : nullptr;
  };
  if (!column.tableName.empty()) {
    table = self->FindSourceTable(column.tableName);
    if (table != nullptr) field = fieldOf(*table);
  } else {
    // An unqualified name belongs to the first table that has the column.
    for (auto& t : self->SourceTables) {
      field = fieldOf(*t);
      if (field != nullptr) {
        table = t.get();
        break;
      }
    }
  }
  if (table == nullptr || field == nullptr) return false;
  column.fieldNumber = static_cast<std::int16_t>(field->FieldNo);
  column.type = field->FieldType;
  column.subType = field->SubType;
  column.SetValueSize(ColumnValueSize(*field));
  column.scale = field->Scale;
  // The correlation name stays, so that plans and messages name the table.
  column.tableName = table->Alias;
  column.source = table;
  return true;
}

void TDataQuery::GetSourceColumnValue(void* /*owner*/, const std::uint8_t* /*record*/,
                                      TExpToken& column) {
  TSourceTable* table = TableOfColumn(column);
  if (table == nullptr || table->Cursor == nullptr || !table->HasRow ||
      table->RecordBuffer.size() < table->RecordSize || table->RecordSize == 0) {
    // The missing side of an outer join reads as a stored NULL does: an
    // empty text, zero bytes. The bytes the node kept from the last row it
    // read belong to another row, and text comparisons look at them.
    column.isNull = true;
    if (column.type == ftString || (column.type == ftBlob && column.subType == fstMemo)) {
      column.SetValueSize(1);
      column.Value()[0] = 0;
    } else if (column.type == ftBlob) {
      column.SetValueSize(0);
    } else if (column.ValueCapacity() > 0) {
      std::memset(column.Value(), 0, static_cast<std::size_t>(column.ValueCapacity()));
    }
    return;
  }
  TDataCursor::GetFieldValueForEvaluation(table->Cursor.get(), table->RecordBuffer.data(), column);
}

void TDataQuery::VerifyCondition(TExpToken* tree) {
  if (tree == nullptr) return;
  TExpressionVerifier& verifier = V();
  verifier.SetColumnCallback(this, &TDataQuery::BindSourceColumn);
  verifier.Verify(tree, true, true);
  verifier.CheckConditionType(*tree, true);
}

void TDataQuery::VerifyJoinConditions() {
  for (auto& table : SourceTables)
    for (auto& join : table->Joins) VerifyCondition(join->Condition.get());
}

}  // namespace quarix
