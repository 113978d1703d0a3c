/*
 * Feeds report rows from a dataset by moving the dataset's own cursor, so the report and the rest
 * of the program share one position. DoSavePosition must therefore run before the walk and
 * DoRestorePosition after it. The dataset is looked up through the data source on each call, not
 * cached.
 */
#include "platform/report/dataset_pipeline.h"

#include <stdexcept>

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace quintaral::report {

using quarix::db::TDataSet;
using quarix::db::TField;

TDataSetPipeline::TDataSetPipeline(std::string name, std::string user_name,
                                   quarix::db::TDataSource* source)
    : TPipeline(std::move(name), std::move(user_name)), source_(source) {}

// Throws when there is no source, no dataset or a closed one, so callers may use the result
// unchecked.
TDataSet* TDataSetPipeline::DataSet() const {
  TDataSet* ds = source_ == nullptr ? nullptr : source_->DataSet();
  if (ds == nullptr || !ds->Active())
    throw std::runtime_error("El origen de datos " + user_name() + " no está abierto");
  return ds;
}

bool TDataSetPipeline::DoFirst() {
  TDataSet* ds = DataSet();
  ds->First();
  return !ds->Eof();
}

bool TDataSetPipeline::DoNext() {
  TDataSet* ds = DataSet();
  ds->Next();
  return !ds->Eof();
}

bool TDataSetPipeline::DoHasCurrentRow() const { return !DataSet()->IsEmpty(); }

// Returns false only for an unknown field name; a Null field returns true with an empty value.
bool TDataSetPipeline::DoValue(const std::string& name, TFieldValue* value) const {
  TField* field = DataSet()->FindField(name);
  if (field == nullptr) return false;
  if (field->IsNull()) {
    *value = {};
    return true;
  }
  switch (field->DataType()) {
    case quarix::db::ftSmallint:
    case quarix::db::ftInteger:
    case quarix::db::ftWord:
    case quarix::db::ftFloat:
    case quarix::db::ftCurrency:
    case quarix::db::ftBCD:
    case quarix::db::ftAutoInc:
    case quarix::db::ftLargeint:
    case quarix::db::ftFMTBcd:
      *value = TFieldValue::Number(field->AsFloat());
      return true;
    // Taken ahead of the blob test, so memos come out as text whatever IsBlob says.
    case quarix::db::ftMemo:
    case quarix::db::ftFmtMemo:
      *value = TFieldValue::Text(field->AsString());
      return true;
    default:
      break;
  }
  if (field->IsBlob()) {
    *value = TFieldValue::Blob(field->AsString());
    return true;
  }
  *value = TFieldValue::Text(field->DisplayText());
  return true;
}

// Goes through DoValue, so copied rows hold the same values as single reads.
void TDataSetPipeline::DoCopyRow(TRowValues* row) const {
  for (TField* field : DataSet()->Fields().List()) {
    TFieldValue v;
    if (DoValue(field->FieldName(), &v)) row->emplace_back(field->FieldName(), std::move(v));
  }
}

void TDataSetPipeline::DoSavePosition() {
  // Controls bound to the dataset keep still while the report walks it.
  TDataSet* ds = DataSet();
  ds->DisableControls();
  controls_disabled_ = true;
  // An empty dataset has no row to mark; the empty bookmark makes the restore skip the jump.
  saved_ = ds->IsEmpty() ? quarix::db::TBookmark() : ds->Bookmark();
}

// Avoids DataSet(), which throws on a closed dataset: controls must be enabled again even then.
// The flag does not count nesting, so each save needs its restore before the next save.
void TDataSetPipeline::DoRestorePosition() {
  TDataSet* ds = source_ == nullptr ? nullptr : source_->DataSet();
  if (ds == nullptr) return;
  if (ds->Active() && !saved_.empty() && ds->BookmarkValid(saved_)) ds->GotoBookmark(saved_);
  saved_.clear();
  if (controls_disabled_) ds->EnableControls();
  controls_disabled_ = false;
}

}  // namespace quintaral::report
