#include "engine/sql/run/set_shortcuts.h"

#include <algorithm>
#include <cstring>

#include "engine/core/format/field_desc.h"
#include "engine/core/format/record_layout.h"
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

// A stored field of the record whose value is its physical bytes, and
// whose null byte and value lie inside the record.
bool LiesInRecord(const TFieldDesc& field, std::size_t recordSize) {
  return !field.Computed && field.FieldType != ftBlob &&
         static_cast<std::int16_t>(field.FieldNo) > 0 && field.RecordOffset >= kRecordHeaderSize &&
         std::size_t{field.RecordOffset} + 1 + field.PhysicalSize <= recordSize;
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
    // A computed field is found again from every value stored.
    item.Direct = !cursor->HasComputedFields() && LiesInRecord(field, target.RecordSize);
    item.At = field.RecordOffset;
    item.Size = field.PhysicalSize;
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
    const std::uint32_t width = type == ftFloat ? sizeof(double) : sizeof(std::int32_t);
    if (!LiesInRecord(source, target.RecordSize) || source.PhysicalSize != width ||
        field.PhysicalSize != width)
      continue;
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
    item.SourceAt = source.RecordOffset;
    item.Subtract = value->code == ocSubtract;
  }
}

void TSetShortcuts::WriteDirect(const TItem& item, std::span<std::uint8_t> record,
                                const std::uint8_t* bytes) {
  std::uint8_t* const value = record.data() + item.At + 1;
  if (bytes == nullptr)
    std::memset(value, 0, item.Size);
  else
    std::memcpy(value, bytes, item.Size);
  record[item.At] = bytes == nullptr ? 0 : 1;
}

bool TSetShortcuts::Store(std::size_t i, TDataCursor& cursor, std::span<const std::uint8_t> old,
                          std::span<std::uint8_t> record) {
  if (i >= items_.size()) return false;
  TItem& item = items_[i];
  // Planned against the table's record size, which both records have.
  const bool direct = item.Direct && record.size() > std::size_t{item.At} + item.Size;
  const auto put = [&](const std::uint8_t* bytes) {
    if (direct)
      WriteDirect(item, record, bytes);
    else
      cursor.PutTableFieldValue(item.FieldNo, record, bytes);
  };
  switch (item.Kind) {
    case TKind::General:
      return false;
    case TKind::Fixed:
      if (!item.Learnt) return false;
      put(item.Null ? nullptr : item.Bytes.data());
      return true;
    case TKind::Column:
      break;
  }
  // The source field lies inside the table's record (see Plan).
  const std::size_t width = item.Sum == TSum::Whole ? sizeof(std::int32_t) : sizeof(double);
  if (old.size() < std::size_t{item.SourceAt} + 1 + width) return false;
  if (old[item.SourceAt] == 0) {
    put(nullptr);
    return true;
  }
  const std::uint8_t* const source = old.data() + item.SourceAt + 1;
  // The evaluator's own arithmetic: whole numbers wrap in 32 bits, a float
  // is summed in long double and rounded once to double.
  if (item.Sum == TSum::Whole) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, source, sizeof bits);
    bits = item.Subtract ? bits - item.WholeDelta : bits + item.WholeDelta;
    std::uint8_t bytes[sizeof bits];
    std::memcpy(bytes, &bits, sizeof bits);
    put(bytes);
    return true;
  }
  double number = 0;
  std::memcpy(&number, source, sizeof number);
  const long double wide = number;
  const auto sum =
      static_cast<double>(item.Subtract ? wide - item.FloatDelta : wide + item.FloatDelta);
  std::uint8_t bytes[sizeof sum];
  std::memcpy(bytes, &sum, sizeof sum);
  put(bytes);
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
  if (!item.Null && item.Bytes.size() != item.Size) item.Direct = false;
  item.Learnt = true;
}

}  // namespace quarix
