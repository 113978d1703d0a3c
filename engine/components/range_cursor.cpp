/*
 * Opens the records that match a key as a narrowed table. A TQuarixRangeCursor takes a table from
 * the database's cache, narrows it through SetTableRange and looks up its key fields, and the base
 * destructor gives the table back. SetTableRange uses the condition alone when there are no key
 * fields, an index range when an index fits, and otherwise a filter text made with
 * RangeFilterLiteral. Assign works on two open cursors and rewrites the target's records from the
 * source's.
 */
#include "engine/components/range_cursor.h"

#include "engine/components/database_schema.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/core/text/text_forms.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace quarix {

namespace {

[[noreturn]] void InvalidParameters() {
  throw db::EDatabaseError("Invalid parameters supplied to range cursor");
}

// Empty pieces are dropped, so "A;;B" gives A and B, and an empty list gives no names.
std::vector<std::string> SplitFields(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = list.find(';', start);
    std::string name = schema::TrimName(
        list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!name.empty()) names.push_back(name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

// The i-th of the key values: one value for one field, the array's
// elements for several.
db::Variant KeyValue(const db::Variant& keyValues, std::size_t i, std::size_t count) {
  // A lone key field takes a plain value or an array. Several fields need an array with at least
  // one element for each, and further elements are ignored.
  if (count == 1 && !keyValues.IsArray()) return keyValues;
  if (!keyValues.IsArray() || i >= keyValues.AsArray().size()) InvalidParameters();
  return keyValues.AsArray()[i];
}

}  // namespace

// The field's type, not the value's, picks the form, so the value is converted to what the column
// compares with. For a string field O'Brien becomes 'O''Brien'.
std::string RangeFilterLiteral(const db::TField& field, const db::Variant& value) {
  switch (field.DataType()) {
    case db::ftString:
    case db::ftMemo:
    case db::ftFixedChar:
    case db::ftWideString: {
      std::string out = "'";
      for (char c : value.AsString()) {
        if (c == '\'') out += '\'';
        out += c;
      }
      return out + "'";
    }
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftAutoInc:
    case db::ftLargeint:
      return std::to_string(value.AsInt64());
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftBCD:
      return AnsiFloatToStr(value.AsDouble());
    case db::ftBoolean:
      return value.AsBoolean() ? "True" : "False";
    case db::ftDate:
      return "'" + AnsiDateToStr(value.AsDateTime()) + "'";
    case db::ftTime:
      return "'" + AnsiTimeToStr(1, value.AsDateTime()) + "'";
    case db::ftDateTime:
      return "'" + AnsiDateTimeToStr(1, value.AsDateTime()) + "'";
    default:
      throw db::EDatabaseError("Unsupported data type");
  }
}

void TQuarixDatabaseExt::SetTableRange(TQuarixTableExt* table, const std::string& keyFields,
                                       const std::string& indexSuffixFields,
                                       const std::string& condition, bool caseInsensitive,
                                       const db::Variant& keyValues) {
  if (table == nullptr) InvalidParameters();
  const std::vector<std::string> names = SplitFields(keyFields);
  if (names.empty()) {
    // No key: every record, under the condition.
    if (table->IsRangeActive()) table->CancelRange();
    if (table->Filter() != condition) table->SetFilter(condition);
    table->SetFilteredProperty(!condition.empty());
    return;
  }
  std::vector<db::TField*> fields;
  for (const std::string& name : names) fields.push_back(table->FieldByName(name));

  // The suffix fields only take part in the choice of the index. Key "A;B" with suffix "C" asks
  // for an index on "A;B;C", while the range below still gets values for A and B alone.
  std::string indexFields = keyFields;
  if (!indexSuffixFields.empty()) indexFields += ";" + indexSuffixFields;
  table->IndexDefs().SetUpdated(false);
  table->UpdateIndexDefs();
  const db::TIndexDef* index = table->IndexDefs().FindIndexForFields(indexFields, caseInsensitive);

  if (index != nullptr) {
    // The filter is off while index and range change, and comes back below only when there is a
    // condition.
    table->SetFilteredProperty(false);
    table->SetIndexName(index->Name());
    std::vector<db::Variant> values;
    for (std::size_t i = 0; i < names.size(); ++i)
      values.push_back(KeyValue(keyValues, i, names.size()));
    // The same values serve as both ends, so the range holds just the records whose key equals
    // them.
    table->SetRange(values, values);
    if (table->Filter() != condition) table->SetFilter(condition);
    table->SetFilteredProperty(!condition.empty());
    table->First();
    return;
  }

  // No index fits, so the key becomes filter text. One field gives "A = 1"; two give "(A = 1) and
  // (B = 'x')".
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string comparison =
        fields[i]->FieldName() + " = " +
        RangeFilterLiteral(*fields[i], KeyValue(keyValues, i, names.size()));
    if (names.size() == 1) {
      text = comparison;
    } else {
      if (i > 0) text += " and ";
      text += "(" + comparison + ")";
    }
  }
  // The parentheses keep an "or" within the condition from mixing with the key: "(C = 1 or C = 2)
  // and (A = 1)".
  if (!condition.empty()) text = "(" + condition + ") and (" + text + ")";
  // A range still active would narrow the records on top of the filter.
  if (table->IsRangeActive()) table->CancelRange();
  // Without an index the filter option has to carry the case rule. It is set in both cases, so a
  // reused table does not keep the choice of its last user.
  table->SetFilterOptionsProperty(caseInsensitive ? db::TFilterOptions(db::foCaseInsensitive)
                                                  : db::TFilterOptions(0));
  table->SetFilter(text);
  table->SetFilteredProperty(true);
  table->First();
}

// dataSet_ is null when construction failed before or while the table was narrowed, and then there
// is nothing to give back.
TDBRangeCursor::~TDBRangeCursor() {
  keyFields_.clear();
  if (dataSet_ != nullptr && database_ != nullptr) {
    try {
      // The cache hands the table to callers that expect all its records.
      if (dataSet_->Active() && dataSet_->Filtered()) dataSet_->SetFilteredProperty(false);
      database_->ReleaseCachedTable(dataSet_);
    } catch (...) {
      // No exception may leave a destructor, so a table that could not be released is deleted
      // instead.
      delete dataSet_;
    }
  }
}

// A single record on both sides is edited in place; otherwise the target is emptied and filled
// again. Fields are matched by name, and a target field the source lacks is not written.
void TDBRangeCursor::Assign(TDBRangeCursor& source) {
  TQuarixTableExt* target = dataSet_;
  TQuarixTableExt* from = source.dataSet_;
  if (target == nullptr || from == nullptr) InvalidParameters();
  target->DisableControls();
  from->DisableControls();
  const db::TBookmark position = from->GetBookmark();
  auto copyRecord = [&](bool insert) {
    if (insert) {
      target->Append();
    } else {
      target->Edit();
    }
    try {
      for (int i = 0; i < target->Fields().Count(); ++i) {
        db::TField* field = target->Fields().Fields(i);
        // Calculated and lookup fields are not stored and so are not copied.
        if (field->FieldKind() != db::fkData) continue;
        if (db::TField* sourceField = from->FindField(field->FieldName()))
          field->SetAsVariant(sourceField->AsVariant());
      }
      target->Post();
    } catch (...) {
      // Leaves the edit or insert state before the error goes on, so the table is not left with a
      // half-written record.
      target->Cancel();
      throw;
    }
  };
  // Runs on success and on failure, since each DisableControls needs its EnableControls. It also
  // puts the source back on the record it stood on.
  auto finish = [&] {
    if (from->BookmarkValid(position)) from->GotoBookmark(position);
    from->EnableControls();
    target->EnableControls();
  };
  try {
    target->First();
    from->First();
    // Eof straight after First means there are no records.
    const bool targetEmpty = target->Eof();
    const bool sourceEmpty = from->Eof();
    if (!targetEmpty && !sourceEmpty && target->RecordCount() == 1 && from->RecordCount() == 1) {
      copyRecord(false);
    } else {
      // Delete moves on to the following record, so the loop needs no Next.
      if (!targetEmpty) {
        while (!target->Eof()) target->Delete();
      }
      for (from->First(); !from->Eof(); from->Next()) copyRecord(true);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

TQuarixRangeCursor::TQuarixRangeCursor(TQuarixDatabaseExt* database, const db::Variant& keyValues,
                                       const schema::TRelation& relation)
    : TQuarixRangeCursor(database, std::string(), keyValues, relation.CaseInsensitive(),
                         relation.ForeignCondition(), relation.ForeignKeyFields(),
                         relation.ForeignTable()) {
  // Runs after the delegated constructor has finished. The object then counts as built, so a throw
  // here runs the destructor and the table goes back to the cache.
  if (relation.ForeignTable().empty() || relation.ForeignKeyFields().empty()) InvalidParameters();
}

std::unique_ptr<TQuarixRangeCursor> TQuarixRangeCursor::CreateExplicit(
    TQuarixDatabaseExt* database, const std::string& indexSuffixFields,
    const db::Variant& keyValues, bool caseInsensitive, const std::string& condition,
    const std::string& keyFields, const std::string& tableName) {
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<TQuarixRangeCursor>(new TQuarixRangeCursor(
      database, indexSuffixFields, keyValues, caseInsensitive, condition, keyFields, tableName));
}

TQuarixRangeCursor::TQuarixRangeCursor(TQuarixDatabaseExt* database,
                                       const std::string& indexSuffixFields,
                                       const db::Variant& keyValues, bool caseInsensitive,
                                       const std::string& condition, const std::string& keyFields,
                                       const std::string& tableName)
    : TDBRangeCursor(database) {
  if (database == nullptr || tableName.empty()) InvalidParameters();
  dataSet_ = database->GetCachedTable(tableName, true, false);
  try {
    database->SetTableRange(dataSet_, keyFields, indexSuffixFields, condition, caseInsensitive,
                            keyValues);
    // The pointers belong to the table and hold only as long as the cursor keeps it.
    for (const std::string& name : SplitFields(keyFields))
      keyFields_.push_back(dataSet_->FieldByName(name));
  } catch (...) {
    database->ReleaseCachedTable(dataSet_);
    // The base destructor still runs after this throw, and a pointer left here would make it
    // release the table a second time.
    dataSet_ = nullptr;
    throw;
  }
}

}  // namespace quarix
