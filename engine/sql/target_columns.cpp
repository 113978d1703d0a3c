// The columns that INSERT and UPDATE assign and the values they assign:
// each column found in the changed table and typed from its field, the
// values counted against them, and checked against their columns' types.
#include <algorithm>

#include "engine/core/data_table.h"
#include "engine/core/format/field_desc.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"

namespace quarix {

namespace {

// The star carries no expression, which sets it apart from a named column.
bool IsStarTarget(const TUpdateField& field) {
  return field.Expression == nullptr && field.Name == "*";
}

void TypeFromField(TUpdateField& target, const TFieldDesc& field) {
  target.Name = field.Name;
  target.FieldNumber = field.FieldNo;
  target.DataType = field.FieldType;
  target.SubType = field.SubType;
  target.Size = field.Size;
  target.Scale = field.Scale;
}

bool IsDateTimeType(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftTimeStamp;
}

}  // namespace

// Appends the target's fields, without the excluded ones, in FieldNo order, which may differ from
// their position in the table. The column tokens are filled in already bound to the target, so
// they skip the binding that named columns go through in PrepareTargetColumns.
void TDataQuery::ExpandTargetColumns(std::vector<std::unique_ptr<TUpdateField>>& out) {
  TSourceTable& target = *GetFirstSourceTable();
  TDataCursor& cursor = *target.Cursor;
  std::vector<const TFieldDesc*> fields;
  for (int p = 1; p <= cursor.Table().GetFieldCount(); ++p)
    if (!cursor.GetTableFieldDesc(p).Excluded) fields.push_back(&cursor.GetTableFieldDesc(p));
  std::stable_sort(fields.begin(), fields.end(), [](const TFieldDesc* a, const TFieldDesc* b) {
    return a->FieldNo < b->FieldNo;
  });
  for (const TFieldDesc* f : fields) {
    auto column = std::make_unique<TUpdateField>(this);
    TypeFromField(*column, *f);
    column->TableQualifier = target.Alias;
    column->ItemText = f->Name;
    TExpressionPtr node(new TExpToken());
    node->kind = etColumnName;
    node->columnName = f->Name;
    node->tableName = target.Alias;
    node->text = f->Name;
    node->line = target.Line;
    node->column = target.Column;
    node->fieldNumber = static_cast<std::int16_t>(f->FieldNo);
    node->type = f->FieldType;
    node->subType = f->SubType;
    node->scale = f->Scale;
    node->SetValueSize(f->Size);
    node->source = &target;
    column->Expression = std::move(node);
    out.push_back(std::move(column));
  }
}

// Needs the target's cursor open. Replaces UpdateFields with typed columns, a star being expanded
// where it stands, and only then compares their number with the values.
void TDataQuery::PrepareTargetColumns(bool allowStar) {
  TSourceTable* target = GetFirstSourceTable();
  TExpressionVerifier& verifier = V();
  std::vector<std::unique_ptr<TUpdateField>> columns;
  for (auto& field : UpdateFields) {
    if (IsStarTarget(*field)) {
      if (!allowStar) verifier.RaiseErrorAt(target->Line, target->Column, "Invalid use of *");
      ExpandTargetColumns(columns);
      continue;
    }
    TExpToken& e = *field->Expression;
    if (!BindSourceColumn(this, e)) verifier.RaiseExpected(e, "column name");
    // Binding may find the column in another source table, which cannot be assigned to here.
    if (TableOfColumn(e) != target)
      verifier.RaiseErrorAt(e.line, e.column,
                            "Only columns from the table being updated can be assigned a value");
    const TFieldDesc& f = target->Cursor->TableFieldDescByNumber(e.fieldNumber);
    TypeFromField(*field, f);
    field->TableQualifier = target->Alias;
    columns.push_back(std::move(field));
  }
  // The named entries were moved out in the loop, so the old list must not be used after an error
  // part way.
  UpdateFields = std::move(columns);
  for (const auto& field : UpdateFields)
    if (field->DataType == ftBlob) HasBlobColumns = true;

  const std::size_t values = UpdateValues.size();
  // The error points at the last column when there are too many values, else at the first column
  // without one: 2 values for 3 columns points at UpdateFields[2], the third. With no columns
  // there is no position to report, and the check is skipped.
  if (values != UpdateFields.size() && !UpdateFields.empty()) {
    const TUpdateField& at =
        values > UpdateFields.size() ? *UpdateFields.back() : *UpdateFields[values];
    verifier.RaiseErrorAt(at.Expression->line, at.Expression->column,
                          "The number of columns must match match the number of values");
  }
}

// Types each value and checks it against its column. INSERT values are verified with no column
// callback, while an UPDATE's may refer to source columns.
void TDataQuery::VerifyValues() {
  TExpressionVerifier& verifier = V();
  const bool insertSelect = Kind == skInsert && !SubQueries.empty();
  if (Kind == skInsert)
    verifier.SetColumnCallback(nullptr, nullptr);
  else
    verifier.SetColumnCallback(this, &TDataQuery::BindSourceColumn);
  const std::size_t count = std::min(UpdateValues.size(), UpdateFields.size());
  checkedValues_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    TExpToken* value = UpdateValues[i]->Expression.get();
    const TUpdateField& column = *UpdateFields[i];
    // A lone constant or parameter has nothing below it for the walk to
    // type, and its check against the column reads types only.
    const bool single = value->kind == etConstantValue && value->left == nullptr &&
                        value->right == nullptr && value->arguments.empty() &&
                        value->foldedFrom == nullptr;
    // Taken before Verify, so a later run compares the value as it arrives. If kind, types, sizes,
    // null state and column are unchanged, the earlier check still holds.
    const TCheckedValue seen{value,           value->kind,    value->type,   value->subType,
                             value->size,     value->scale,   value->isNull, value->converted,
                             column.DataType, column.SubType, column.Size,   column.Scale};
    if (single && checkedValues_[i] == seen) continue;
    // Cleared first, so a check that raises leaves no entry that would let the value through next
    // time.
    checkedValues_[i] = TCheckedValue{};
    if (!insertSelect) verifier.Verify(value, true, false);
    // A date written as text is converted when it is stored.
    if (value->kind == etConstantValue && value->type == ftString &&
        IsDateTimeType(column.DataType))
      continue;
    // A temporary token with the column's type lets the operand check treat the assignment like an
    // expression; it takes the value's position so that errors point there.
    TExpToken target;
    target.kind = etColumnName;
    target.type = column.DataType;
    target.subType = column.SubType;
    target.size = column.Size;
    target.scale = column.Scale;
    target.line = value->line;
    target.column = value->column;
    target.text = column.Name;
    verifier.CheckOperandTypes(target, *value, true);
    if (single) checkedValues_[i] = seen;
  }
  // Restores the binding callback that was removed for INSERT.
  verifier.SetColumnCallback(this, &TDataQuery::BindSourceColumn);
}

// Makes one value per visible result column of the SELECT. Hidden aggregates are skipped, since
// they would shift the values against the target columns.
void TDataQuery::BuildInsertSelectValues() {
  TDataQuery& select = *SubQueries.front();
  UpdateValues.clear();
  for (const auto& column : select.ResultColumns) {
    if (column->HiddenAggregate) continue;
    auto value = std::make_unique<TUpdateValue>(this);
    value->ItemText = column->ItemText;
    const TExpToken* at = column->Expression.get();
    // A live result copies the column's expression; otherwise the value refers to the result
    // column. Both take the original position for error messages.
    if (select.ResultLive && column->Expression != nullptr) {
      value->Expression.reset(CopyExpression(column->Expression.get()));
    } else {
      value->Expression.reset(new TExpToken());
      MakeResultColumnReference(*value->Expression, *column);
    }
    if (at != nullptr) {
      value->Expression->line = at->line;
      value->Expression->column = at->column;
    }
    UpdateValues.push_back(std::move(value));
  }
}

// The SELECT's values must be built before PrepareTargetColumns, which counts them, and the
// columns must be typed before VerifyValues compares against them.
void TDataQuery::PrepareInsert() {
  OpenSourceTables();
  AllocateSourceBuffers();
  if (TSourceTable* target = GetFirstSourceTable()) CheckRights(target->Directory);
  if (!SubQueries.empty()) BuildInsertSelectValues();
  PrepareTargetColumns(true);
  VerifyValues();
  OpenIdentityTables();
}

}  // namespace quarix
