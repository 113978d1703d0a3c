// The table component of a schema-aware database: every post and delete is
// one nested update of the database, so that the schema's constraints,
// triggers and change registration and the record's own write commit or
// roll back together. It also takes display properties and default texts
// from the schema, can open itself on first use, and can live as a
// temporary table file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/quarix_table.h"
#include "engine/components/schema_dataset.h"
#include "engine/components/schema_types.h"

namespace quarix::schema {
class TTableDefinition;
}

namespace quarix {

class TQuarixDatabaseExt;

class TQuarixTableExt : public TQuarixTable, public TSchemaDataSet {
 public:
  explicit TQuarixTableExt(db::TComponent* owner = nullptr);
  ~TQuarixTableExt() override;

  bool AllowAutoOpen() const noexcept { return allowAutoOpen_; }
  void SetAllowAutoOpen(bool value) { allowAutoOpen_ = value; }
  bool OptimizedLookups() const noexcept { return optimizedLookups_; }
  void SetOptimizedLookups(bool value) { optimizedLookups_ = value; }
  bool Temporary() const noexcept { return temporary_; }
  void SetTemporary(bool value) { temporary_ = value; }
  bool AutoFieldsProperties() const noexcept { return autoFieldsProperties_; }
  // Turning it on applies the properties at once.
  void SetAutoFieldsProperties(bool value);
  schema::TUpdateOptions UpdateOptions() const noexcept { return updateOptions_; }
  void SetUpdateOptions(schema::TUpdateOptions value) { updateOptions_ = value; }

  // The schema-aware database this table works through, or nullptr.
  TQuarixDatabaseExt* DatabaseExt() const;
  // With AllowAutoOpen, an operation on the closed table opens it first.
  void CheckActive() const override;
  // One definition (name, type, size, required) per data field of source
  // (this table when nullptr).
  void FieldDefsFromFields(db::TDataSet* source = nullptr);

  // For the schema machinery: the table's fields are its own.
  db::TDataSet& SchemaDataSet() override { return *this; }
  std::string SourceTableName() const override { return TableName(); }
  TDataCursor& EngineCursor() const override { return CheckCursor(); }
  const std::uint8_t* CurrentRecordBuffer() const override;
  const std::uint8_t* OldRecordBuffer() override;
  db::TField* SourceField(const std::string& tableFieldName) override {
    return FindField(tableFieldName);
  }
  std::string SourceFieldName(const db::TField& field) override;

 protected:
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalPost() override;
  void InternalDelete() override;
  void DoAfterOpen() override;
  void DoBeforeClose() override;
  void DoOnNewRecord() override;
  void DataEvent(db::TDataEvent event, std::intptr_t info) override;
  // With OptimizedLookups, lookup fields that share a lookup dataset and
  // key fields are filled by one lookup.
  void CalculateFields(char* buffer) override;

  // The checks, cascades and before-triggers of a change; answers the
  // table's definition (nullptr when the schema has none).
  virtual const schema::TTableDefinition* BeforeChange(schema::TChangeType change,
                                                       schema::TUpdateOptions options);

 private:
  bool allowAutoOpen_ = false;
  bool optimizedLookups_ = false;
  bool temporary_ = false;
  bool autoFieldsProperties_ = false;
  schema::TUpdateOptions updateOptions_ = schema::kAllUpdateOptions;
  bool propertiesApplied_ = false;
  bool generatedFieldDefs_ = false;
  mutable bool autoOpening_ = false;
};

// Display properties of the dataset's fields from the schema of a
// schema-aware database; nothing for any other database.
void ApplyFieldProperties(db::TDataSet* dataSet, TQuarixDatabase* database);

}  // namespace quarix
