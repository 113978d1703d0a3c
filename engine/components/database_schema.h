// The database schema: a database's tables with their fields and indexes,
// the relations between tables, aggregates, triggers, enumerations and the
// numbered update scripts, held as data. The schema-aware database creates
// and restructures table files from it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/components/schema_items.h"
#include "platform/db/component.h"
#include "platform/db/filer.h"
#include "platform/db/stream.h"
#include "platform/db/string_list.h"

namespace quarix::db {
class TDataSet;
}

namespace quarix::schema {

// (Reader, Message, Handled): Handled set to true swallows the error.
using TSchemaReadErrorEvent =
    std::function<void(db::TReader* reader, const std::string& message, bool& handled)>;

class TDatabaseSchema : public db::TComponent {
 public:
  explicit TDatabaseSchema(db::TComponent* owner = nullptr);
  ~TDatabaseSchema() override;

  TDatabaseUpdates& Updates() noexcept { return *updates_; }
  const TDatabaseUpdates& Updates() const noexcept { return *updates_; }
  void SetUpdates(const TDatabaseUpdates& value) { updates_->Assign(&value); }
  TTableDefinitions& TableDefs() noexcept { return *tableDefs_; }
  const TTableDefinitions& TableDefs() const noexcept { return *tableDefs_; }
  void SetTableDefs(const TTableDefinitions& value) { tableDefs_->Assign(&value); }
  TEnumerations& Enumerations() noexcept { return *enumerations_; }
  const TEnumerations& Enumerations() const noexcept { return *enumerations_; }
  void SetEnumerations(const TEnumerations& value) { enumerations_->Assign(&value); }
  const std::string& SchemaName() const noexcept { return schemaName_; }
  void SetSchemaName(const std::string& v) { schemaName_ = v; }
  const std::string& Description() const noexcept { return description_; }
  void SetDescription(const std::string& v) { description_ = v; }
  // Sorted, duplicates ignored.
  db::TStringList& CustomFieldProps() noexcept { return customFieldProps_; }
  const db::TStringList& CustomFieldProps() const noexcept { return customFieldProps_; }

  // The greatest update version; Make(0, 0) until the updates first change.
  TSchemaVersion Version() const noexcept { return version_; }
  std::string VersionLabel() const { return VersionToStr(version_); }
  void SetVersionLabel(const std::string&) {}
  void RecomputeVersion();

  bool Prepared() const noexcept { return prepared_; }
  void Prepare();
  void Unprepare();

  // By TableName, else the dataset's table name, else the origin of its
  // first field up to the last '.'.
  TTableDefinition* FindTableDef(const db::TDataSet* dataSet,
                                 const std::string& tableName = {}) const;
  TTableDefinition* FindObjectType(const std::string& objectType) const;

  // A self-describing form through the filer. A damaged stream raises
  // "Error reading stream" (unless OnReadError handles it) and leaves the
  // schema as it was.
  virtual void SaveToStream(db::TStream& stream) const;
  virtual void LoadFromStream(db::TStream& stream);
  void Assign(const db::TPersistent* source) override;

  bool Destroying() const noexcept { return destroying_; }

  TSchemaReadErrorEvent OnReadError;

 private:
  friend class TPersistentDatabaseSchema;
  std::unique_ptr<TDatabaseUpdates> updates_;
  std::unique_ptr<TTableDefinitions> tableDefs_;
  std::unique_ptr<TEnumerations> enumerations_;
  std::string schemaName_ = "Database", description_;
  db::TStringList customFieldProps_;
  TSchemaVersion version_ = MakeVersion(0, 0);
  bool prepared_ = false;
  bool destroying_ = false;
};

// The carrier of the stream form: it borrows the schema's collections for
// one read or write and never owns them.
class TPersistentDatabaseSchema {
 public:
  explicit TPersistentDatabaseSchema(TDatabaseSchema& schema) : schema_(schema) {}
  void Write(db::TWriter& writer) const;
  // Reads into the schema's (cleared) collections.
  void Read(db::TReader& reader);

  // The mark that opens every stored schema.
  static constexpr const char* kFormatMark = "TPersistentDatabaseSchema";
  static constexpr int kFormatVersion = 1;

 private:
  TDatabaseSchema& schema_;
};

}  // namespace quarix::schema
