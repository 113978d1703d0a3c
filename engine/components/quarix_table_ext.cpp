/*
 * Ties a table to its schema-aware database through the hooks the dataset calls on open, close,
 * new record, calculation, post and delete. Opening may first create a temporary file, then fills
 * in field properties; closing deletes that file again. A post or delete is handed to the schema
 * code as a set of steps, in which the base class's own write is one step. Without a schema-aware
 * database, writes fall back to the plain table behaviour.
 */
#include "engine/components/quarix_table_ext.h"

#include <algorithm>
#include <vector>

#include "engine/components/database_schema.h"
#include "engine/components/lookup_batch.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/schema_post.h"
#include "engine/components/schema_update.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"

namespace quarix {

using namespace schema;

TQuarixTableExt::TQuarixTableExt(db::TComponent* owner) : TQuarixTable(owner) {}

// Close runs here because, once this body ends, virtual calls no longer reach this class's
// overrides, such as the CloseCursor that deletes a temporary file.
TQuarixTableExt::~TQuarixTableExt() {
  BeginDestroy();
  try {
    Close();
  } catch (...) {
    // The component goes whatever its close says.
  }
}

TQuarixDatabaseExt* TQuarixTableExt::DatabaseExt() const {
  return dynamic_cast<TQuarixDatabaseExt*>(Database());
}

void TQuarixTableExt::SetAutoFieldsProperties(bool value) {
  autoFieldsProperties_ = value;
  // On a closed table only the flag is set, and InternalOpen applies the properties later. Turning
  // it off leaves properties already applied in place.
  if (value && Active()) {
    ApplyFieldProperties(this, Database());
    propertiesApplied_ = true;
  }
}

void TQuarixTableExt::CheckActive() const {
  // The autoOpening_ flag stops recursion: a CheckActive made while Open is running goes straight
  // to the base check. It must be reset on failure too, or later calls would no longer open the
  // table.
  if (allowAutoOpen_ && !Active() && !autoOpening_ && State() == db::dsInactive &&
      !HasState(db::csDestroying)) {
    autoOpening_ = true;
    try {
      const_cast<TQuarixTableExt*>(this)->Open();
    } catch (...) {
      autoOpening_ = false;
      throw;
    }
    autoOpening_ = false;
  }
  TQuarixTable::CheckActive();
}

void TQuarixTableExt::FieldDefsFromFields(db::TDataSet* source) {
  db::TDataSet* from = source != nullptr ? source : this;
  FieldDefs().BeginUpdate();
  FieldDefs().Clear();
  for (int i = 0; i < from->Fields().Count(); ++i) {
    const db::TField* field = from->Fields().Fields(i);
    // Calculated and lookup fields have no column in the table file, so they get no definition.
    if (field->FieldKind() != db::fkData) continue;
    FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
  }
  FieldDefs().EndUpdate();
}

// ---- Open and close ----

void TQuarixTableExt::OpenCursor(bool infoQuery) {
  // An information query creates no file, and a temporary table whose file already exists is
  // opened as it stands.
  if (temporary_ && !infoQuery && !Exists()) {
    if (FieldDefs().Count() == 0) {
      FieldDefsFromFields();
      // Remembered so that closing clears only definitions generated here, not ones the caller
      // supplied.
      generatedFieldDefs_ = true;
    }
    CreateTable();
  }
  TQuarixTable::OpenCursor(infoQuery);
}

void TQuarixTableExt::CloseCursor() {
  // The cursor must let go of the file before DeleteTable can take the table for itself.
  TQuarixTable::CloseCursor();
  if (!temporary_) return;
  try {
    if (Exists()) DeleteTable();
  } catch (...) {
    // A temporary file that cannot go now is left for the folder's upkeep.
  }
  if (generatedFieldDefs_) {
    FieldDefs().Clear();
    generatedFieldDefs_ = false;
  }
}

void TQuarixTableExt::InternalOpen() {
  TQuarixTable::InternalOpen();
  // The properties survive a close and reopen; a dePropertyChange event clears the flag, so the
  // next open applies them again.
  if ((DefaultFields() || autoFieldsProperties_) && !propertiesApplied_) {
    ApplyFieldProperties(this, Database());
    propertiesApplied_ = true;
  }
}

void TQuarixTableExt::DoAfterOpen() {
  if (TQuarixDatabaseExt* db = DatabaseExt()) db->DoDataSetAfterOpen(this);
  TQuarixTable::DoAfterOpen();
}

void TQuarixTableExt::DoBeforeClose() {
  if (TQuarixDatabaseExt* db = DatabaseExt()) db->DoDataSetBeforeClose(this);
  TQuarixTable::DoBeforeClose();
}

void TQuarixTableExt::DataEvent(db::TDataEvent event, std::intptr_t info) {
  if (event == db::dePropertyChange) propertiesApplied_ = false;
  TQuarixTable::DataEvent(event, info);
}

void TQuarixTableExt::DoOnNewRecord() {
  TQuarixTable::DoOnNewRecord();
  for (int i = 0; i < Fields().Count(); ++i) {
    db::TField* field = Fields().Fields(i);
    // Runs after the base class's new-record work, so a value already set there is kept.
    if (!field->DefaultExpression().empty() && field->IsNull())
      field->SetAsString(field->DefaultExpression());
  }
}

// ---- Lookups ----

void TQuarixTableExt::CalculateFields(char* buffer) {
  if (!optimizedLookups_ || State() == db::dsInternalCalc) {
    TQuarixTable::CalculateFields(buffer);
    return;
  }
  SetCalcBuffer(buffer);
  // Order matters: the buffer is cleared, then lookups are filled, so the calculation handler can
  // read their values.
  ClearCalcFields(buffer);
  FillLookupsTogether(*this);
  DoOnCalcFields();
}

// ---- Post and delete as nested updates ----

void TQuarixTableExt::InternalPost() {
  TQuarixDatabaseExt* db = DatabaseExt();
  if (db == nullptr) {
    TQuarixTable::InternalPost();
    return;
  }
  TSchemaWriteSteps steps;
  steps.Before = [this](TChangeType change, TUpdateOptions options) {
    return BeforeChange(change, options);
  };
  // The qualified call is needed: a plain InternalPost would dispatch back to this override and
  // recurse.
  steps.Write = [this] { TQuarixTable::InternalPost(); };
  steps.Restore = [this] { RelockEditedRecord(*this); };
  SchemaPost(*db, *this, updateOptions_, steps);
}

void TQuarixTableExt::InternalDelete() {
  TQuarixDatabaseExt* db = DatabaseExt();
  // With no update options set, a delete skips the schema steps altogether.
  if (db == nullptr || updateOptions_ == 0) {
    TQuarixTable::InternalDelete();
    return;
  }
  TSchemaWriteSteps steps;
  steps.Before = [this](TChangeType change, TUpdateOptions options) {
    return BeforeChange(change, options);
  };
  steps.Write = [this] { TQuarixTable::InternalDelete(); };
  steps.Restore = [this] { Refresh(); };
  SchemaDelete(*db, *this, updateOptions_, steps);
}

const schema::TTableDefinition* TQuarixTableExt::BeforeChange(TChangeType change,
                                                              TUpdateOptions options) {
  TQuarixDatabaseExt* db = DatabaseExt();
  if (db == nullptr) return nullptr;
  return ApplyUpdateOptions(*db, *this, change, options);
}

// ---- Field properties from the schema ----

void ApplyFieldProperties(db::TDataSet* dataSet, TQuarixDatabase* database) {
  auto* db = dynamic_cast<TQuarixDatabaseExt*>(database);
  if (dataSet == nullptr || db == nullptr || db->Schema() == nullptr) return;
  std::string lastTable;
  // Needed because lastTable starts empty: a first field with an empty table part would otherwise
  // match it and skip the search.
  bool first = true;
  const schema::TTableDefinition* def = nullptr;
  for (int i = 0; i < dataSet->Fields().Count(); ++i) {
    db::TField* field = dataSet->Fields().Fields(i);
    std::string tablePart, fieldPart = field->FieldName();
    const std::string& origin = field->Origin();
    // Split at the first dot: "orders.total" gives table "orders" and field "total".
    if (const auto dot = origin.find('.'); dot != std::string::npos) {
      tablePart = origin.substr(0, dot);
      fieldPart = origin.substr(dot + 1);
    } else if (auto* table = dynamic_cast<TQuarixTable*>(dataSet)) {
      // A table's fields carry no origin: they are the table's own.
      tablePart = table->TableName();
    }
    if (first || !SameName(tablePart, lastTable)) {
      def = db->Schema()->FindTableDef(nullptr, tablePart);
      lastTable = tablePart;
      first = false;
    }
    if (def == nullptr) continue;
    const TFieldDefinition* fd = def->FieldDefs().Find(fieldPart);
    if (fd == nullptr) continue;
    // A label that differs from the field name counts as customised and is kept.
    if (!fd->DisplayLabel().empty() && field->DisplayLabel() == field->FieldName())
      field->SetDisplayLabel(fd->DisplayLabel());
    if (fd->DisplayWidth() != 0) {
      const int current = field->DisplayWidth();
      // Width 0 reveals the default width. If 10 stays 10, the width was not customised and the
      // schema's is used; if 20 becomes 10, 20 is put back.
      field->SetDisplayWidth(0);
      if (field->DisplayWidth() == current) {
        field->SetDisplayWidth(fd->DisplayWidth());
      } else {
        field->SetDisplayWidth(current);
      }
    }
    if (!fd->DisplayFormat().empty() && field->DisplayFormat().empty())
      field->SetDisplayFormat(fd->DisplayFormat());
    if (!fd->DefaultExpression().empty() && field->DefaultExpression().empty())
      field->SetDefaultExpression(fd->DefaultExpression());
    if (!fd->EditMask().empty() && field->EditMask().empty()) field->SetEditMask(fd->EditMask());
  }
}

}  // namespace quarix

namespace quarix {

const std::uint8_t* TQuarixTableExt::CurrentRecordBuffer() const { return ActiveRecordBytes(); }

std::string TQuarixTableExt::SourceFieldName(const db::TField& field) {
  return field.FieldKind() == db::fkData ? field.FieldName() : std::string();
}

const std::uint8_t* TQuarixTableExt::OldRecordBuffer() { return OldRecordBytes(); }

}  // namespace quarix
