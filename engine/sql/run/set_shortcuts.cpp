#include "engine/sql/run/set_shortcuts.h"

#include <algorithm>
#include <cstring>

#include "engine/core/format/field_desc.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_values.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"

namespace quarix {

namespace {

bool IsSmallType(TFieldType type) {
  return type == ftSmallInt || type == ftInteger || type == ftWord;
}

}  // namespace

void TSetShortcuts::Plan(const TDataQuery& query, const TSourceTable& target) {
  const std::size_t count = std::min(query.UpdateFields.size(), query.UpdateValues.size());
  items_.assign(count, TItem{});
  const TDataCursor* cursor = target.Cursor.get();
  // Without the row's values in the table's buffer the general path reads
  // every column as NULL; joined rows bring columns of other tables.
  if (cursor == nullptr || query.HasJoins || target.RecordSize == 0 ||
      target.RecordBuffer.size() < target.RecordSize)
    return;
  for (std::size_t i = 0; i < count; ++i) {
    TItem& item = items_[i];
    const TExpToken* value = query.UpdateValues[i]->Expression.get();
    if (value == nullptr) continue;
    const TFieldDesc& field = cursor->TableFieldDescByNumber(query.UpdateFields[i]->FieldNumber);
    // A BLOB value is written through a handle of the row's own.
    if (field.FieldType == ftBlob) continue;
    item.FieldNo = static_cast<std::uint16_t>(field.FieldNo);
    // A constant linked to an expression is folded again as other rows
    // come: its value is not the run's.
    if (value->kind == etConstantValue && value->foldedFrom == nullptr) {
      item.Kind = TKind::Fixed;
      continue;
    }
    // A column of the changed table and a constant, summed in the column's
    // type, which is the changed field's too: nothing to convert.
    if (value->kind != etBinaryOperator || (value->code != ocAdd && value->code != ocSubtract))
      continue;
    const TExpToken* column = value->left;
    const TExpToken* constant = value->right;
    if (value->code == ocAdd && column != nullptr && column->kind == etConstantValue)
      std::swap(column, constant);
    if (column == nullptr || constant == nullptr || column->kind != etColumnName ||
        constant->kind != etConstantValue || constant->foldedFrom != nullptr || constant->isNull ||
        column->source != static_cast<const TExpressionSource*>(&target))
      continue;
    const TFieldDesc& source = cursor->TableFieldDescByNumber(column->fieldNumber);
    const TFieldType type = field.FieldType;
    if (source.FieldType != type || column->type != type || value->type != type) continue;
    if ((type == ftInteger || type == ftDate) && IsSmallType(constant->type)) {
      item.Sum = TSum::Whole;
      item.WholeDelta = static_cast<std::uint32_t>(ReadInteger(*constant));
    } else if (type == ftFloat && (IsSmallType(constant->type) || constant->type == ftLargeInt ||
                                   constant->type == ftFloat)) {
      item.Sum = TSum::Float;
      item.FloatDelta = NumericValueAsFloat(*constant);
    } else {
      continue;
    }
    item.Kind = TKind::Column;
    item.SourceNo = static_cast<std::uint16_t>(source.FieldNo);
    item.SourceType = type;
    item.Subtract = value->code == ocSubtract;
  }
}

bool TSetShortcuts::Store(std::size_t i, TDataCursor& cursor, std::span<const std::uint8_t> old,
                          std::span<std::uint8_t> record) {
  if (i >= items_.size()) return false;
  TItem& item = items_[i];
  switch (item.Kind) {
    case TKind::General:
      return false;
    case TKind::Fixed:
      if (!item.Learnt) return false;
      cursor.PutTableFieldValue(item.FieldNo, record, item.Null ? nullptr : item.Bytes.data());
      return true;
    case TKind::Column:
      break;
  }
  const TFieldValue value = cursor.GetTableFieldValue(item.SourceNo, old);
  if (value.IsNull) {
    cursor.PutTableFieldValue(item.FieldNo, record, nullptr);
    return true;
  }
  // The evaluator's own arithmetic: whole numbers wrap in 32 bits, a float
  // is summed in long double and rounded once to double.
  if (item.Sum == TSum::Whole) {
    std::int32_t whole = 0;
    if (value.Bytes.size() < sizeof whole) return false;
    std::memcpy(&whole, value.Bytes.data(), sizeof whole);
    const auto bits = static_cast<std::uint32_t>(whole);
    whole =
        static_cast<std::int32_t>(item.Subtract ? bits - item.WholeDelta : bits + item.WholeDelta);
    std::uint8_t bytes[sizeof whole];
    std::memcpy(bytes, &whole, sizeof whole);
    cursor.PutTableFieldValue(item.FieldNo, record, bytes);
    return true;
  }
  if (value.Bytes.size() < sizeof(double)) return false;
  const long double number = NumericValueAsFloat(item.SourceType, value.Bytes);
  const auto sum =
      static_cast<double>(item.Subtract ? number - item.FloatDelta : number + item.FloatDelta);
  std::uint8_t bytes[sizeof sum];
  std::memcpy(bytes, &sum, sizeof sum);
  cursor.PutTableFieldValue(item.FieldNo, record, bytes);
  return true;
}

void TSetShortcuts::Learn(std::size_t i, const TDataCursor& cursor,
                          std::span<const std::uint8_t> record) {
  if (i >= items_.size()) return;
  TItem& item = items_[i];
  if (item.Kind != TKind::Fixed || item.Learnt) return;
  const TFieldValue value = cursor.GetTableFieldValue(item.FieldNo, record);
  item.Null = value.IsNull;
  item.Bytes.assign(value.Bytes.begin(), value.Bytes.end());
  // The store reads the field's whole size from what it is given.
  if (!item.Null && item.Bytes.empty()) return;
  item.Learnt = true;
}

}  // namespace quarix
