#include "engine/components/quarix_table_ext.h"

#include <algorithm>
#include <vector>

#include "engine/components/change_tracking.h"
#include "engine/components/database_schema.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/schema_update.h"
#include "engine/components/trigger_scripts.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"

namespace quarix {

using namespace schema;

TQuarixTableExt::TQuarixTableExt(db::TComponent* owner) : TQuarixTable(owner) {}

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
  if (value && Active()) {
    ApplyFieldProperties(this, Database());
    propertiesApplied_ = true;
  }
}

void TQuarixTableExt::CheckActive() const {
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
    if (field->FieldKind() != db::fkData) continue;
    FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
  }
  FieldDefs().EndUpdate();
}

// ---- Open and close ----

void TQuarixTableExt::OpenCursor(bool infoQuery) {
  if (temporary_ && !infoQuery && !Exists()) {
    if (FieldDefs().Count() == 0) {
      FieldDefsFromFields();
      generatedFieldDefs_ = true;
    }
    CreateTable();
  }
  TQuarixTable::OpenCursor(infoQuery);
}

void TQuarixTableExt::CloseCursor() {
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
  ClearCalcFields(buffer);
  struct TGroup {
    db::TField* first = nullptr;
    std::vector<db::TField*> fields;
  };
  std::vector<std::pair<std::string, TGroup>> groups;
  for (db::TField* field : std::vector<db::TField*>(Fields().List())) {
    if (field->FieldKind() != db::fkLookup) continue;
    if (field->LookupCache()) {
      field->CalcLookupValue();
      continue;
    }
    db::TDataSet* lookup = field->LookupDataSet();
    if (lookup == nullptr || !lookup->Active()) continue;
    const std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(lookup)) + "|" +
                            field->LookupKeyFields() + "|" + field->KeyFields();
    auto it =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (it == groups.end()) {
      groups.push_back({key, TGroup{}});
      it = std::prev(groups.end());
    }
    it->second.fields.push_back(field);
  }
  for (auto& [key, group] : groups) {
    db::TField* first = group.fields.front();
    const db::Variant keyValues = FieldValues(first->KeyFields());
    bool anyNull = keyValues.IsNull();
    if (keyValues.IsArray())
      for (const db::Variant& part : keyValues.AsArray()) anyNull = anyNull || part.IsNull();
    if (anyNull) continue;
    std::string resultFields;
    for (db::TField* field : group.fields) {
      if (!resultFields.empty()) resultFields += ";";
      resultFields += field->LookupResultField();
    }
    const db::Variant result =
        first->LookupDataSet()->Lookup(first->LookupKeyFields(), keyValues, resultFields);
    if (group.fields.size() == 1) {
      first->SetAsVariant(result);
    } else if (!result.IsNull() && result.IsArray()) {
      for (std::size_t i = 0; i < group.fields.size() && i < result.AsArray().size(); ++i)
        group.fields[i]->SetAsVariant(result.AsArray()[i]);
    }
  }
  DoOnCalcFields();
}

// ---- Post and delete as nested updates ----

const schema::TTableDefinition* TQuarixTableExt::BeforeChange(TChangeType change,
                                                              TUpdateOptions options) {
  TQuarixDatabaseExt* db = DatabaseExt();
  if (db == nullptr) return nullptr;
  return ApplyUpdateOptions(*db, *this, change, options);
}

bool TQuarixTableExt::AfterStepCanWrite(const schema::TTableDefinition* def, TChangeType change,
                                        TUpdateOptions options) const {
  if (def == nullptr) return false;
  if (change == ctInserted && RegistersChanges(*DatabaseExt(), options)) return true;
  if (!InSet(options, uoEnableTriggers)) return false;
  const TTriggerDefinitions& triggers = def->Triggers();
  for (int i = 0; i < triggers.Count(); ++i) {
    const TTriggerDefinition* t = triggers.Items(i);
    if (t->TriggerType() == ttBefore) continue;
    const bool fires = InSet(t->TriggerWhen(), change) ||
                       (change == ctModified && (InSet(t->TriggerWhen(), ctModifiedContent) ||
                                                 InSet(t->TriggerWhen(), ctModifiedReference)));
    if (fires) return true;
  }
  return false;
}

void TQuarixTableExt::InternalPost() {
  TQuarixDatabaseExt* db = DatabaseExt();
  if (db == nullptr) {
    TQuarixTable::InternalPost();
    return;
  }
  const bool inserting = State() == db::dsInsert;
  const TChangeType change = inserting ? ctInserted : ctModified;
  bool committing = false;
  db->BeginNestedUpdate();
  try {
    const schema::TTableDefinition* def = BeforeChange(change, db->UpdateOptions());
    const TUpdateOptions options = db->UpdateOptions() & updateOptions_;
    // A write after the record's own would otherwise leave the record
    // stored when that later step fails.
    if (AfterStepCanWrite(def, change, options) && !db->InTransaction()) db->StartTransaction();
    TQuarixTable::InternalPost();
    if (def != nullptr) {
      if (InSet(options, uoEnableTriggers)) RunTriggers(*db, *this, change, *def, ttAfter);
      if (inserting && RegistersChanges(*db, options))
        RegisterObjectChange(*db, *this, change, def);
    }
    committing = true;
    db->Commit(true);
  } catch (...) {
    try {
      db->Rollback();
    } catch (...) {
      // The first failure is the one the user must see.
    }
    if (committing && !inserting) {
      // The rolled-back write let the record's lock go: the edit takes it
      // again on the stored record and keeps the user's values.
      try {
        std::vector<std::uint8_t> stored(static_cast<std::size_t>(GetRecordSize()));
        CheckCursor().GetCurRecord(stored, false);
        CheckCursor().GetCurRecord(stored, true);
      } catch (...) {
        // The commit's failure is the one the user must see.
      }
    }
    throw;
  }
}

void TQuarixTableExt::InternalDelete() {
  TQuarixDatabaseExt* db = DatabaseExt();
  if (db == nullptr || updateOptions_ == 0) {
    TQuarixTable::InternalDelete();
    return;
  }
  bool committing = false;
  db->BeginNestedUpdate();
  try {
    const schema::TTableDefinition* def = BeforeChange(ctDeleted, updateOptions_);
    const TUpdateOptions options = db->UpdateOptions() & updateOptions_;
    if (AfterStepCanWrite(def, ctDeleted, options) && !db->InTransaction()) db->StartTransaction();
    const bool triggers = def != nullptr && InSet(options, uoEnableTriggers);
    db::Variant key = db::Variant::Null();
    if (triggers && !def->PrimaryKeyFields().empty()) key = FieldValues(def->PrimaryKeyFields());
    TQuarixTable::InternalDelete();
    if (triggers) RunKeyTriggers(*db, key, ctDeleted, *def, ttAfter);
    committing = true;
    db->Commit(true);
  } catch (...) {
    try {
      db->Rollback();
    } catch (...) {
      // The first failure is the one the user must see.
    }
    if (committing) {
      try {
        Refresh();
      } catch (...) {
      }
    }
    throw;
  }
}

// ---- Field properties from the schema ----

void ApplyFieldProperties(db::TDataSet* dataSet, TQuarixDatabase* database) {
  auto* db = dynamic_cast<TQuarixDatabaseExt*>(database);
  if (dataSet == nullptr || db == nullptr || db->Schema() == nullptr) return;
  std::string lastTable;
  bool first = true;
  const schema::TTableDefinition* def = nullptr;
  for (int i = 0; i < dataSet->Fields().Count(); ++i) {
    db::TField* field = dataSet->Fields().Fields(i);
    std::string tablePart, fieldPart = field->FieldName();
    const std::string& origin = field->Origin();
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
    if (!fd->DisplayLabel().empty() && field->DisplayLabel() == field->FieldName())
      field->SetDisplayLabel(fd->DisplayLabel());
    if (fd->DisplayWidth() != 0) {
      const int current = field->DisplayWidth();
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

const std::uint8_t* TQuarixTableExt::CurrentRecordBuffer() const {
  return reinterpret_cast<const std::uint8_t*>(ActiveBuffer());
}

const std::uint8_t* TQuarixTableExt::OldRecordBuffer() {
  if (State() == db::dsInsert) return nullptr;
  // A record about to be deleted is its own old version.
  if (State() != db::dsEdit) return CurrentRecordBuffer();
  const db::TDataSetState saved = SetTempState(db::dsOldValue);
  std::uint8_t* buffer = nullptr;
  GetActiveRecordBuffer(buffer);
  RestoreState(saved);
  return buffer;
}

}  // namespace quarix
