// The query of a schema-aware database: named macros in its text, field
// display properties from the schema, opening itself on first use, and the
// database's open and close events.
#pragma once

#include <string>
#include <vector>

#include "engine/components/quarix_query.h"
#include "engine/components/schema_dataset.h"
#include "engine/components/schema_items.h"
#include "engine/components/schema_types.h"

namespace quarix {

class TQuarixDatabaseExt;

// The text with each reference replaced by its macro's value (nothing for
// an unknown name); an unclosed reference is left as it is.
std::string ExpandMacros(const std::string& text, const std::string& macroBegin,
                         const std::string& macroEnd, const schema::TMacros& macros);

// On a schema-aware database every post and delete through a live result
// runs the schema's work for the result's table, as the table component's
// do.
class TQuarixQueryExt : public TQuarixQuery, public TSchemaDataSet {
 public:
  explicit TQuarixQueryExt(db::TComponent* owner = nullptr);

  // The query's own text with macro references; the statements run from
  // its expansion.
  const std::string& MacroSQL() const noexcept { return macroText_; }
  void SetSQL(const std::string& text) override;
  schema::TMacros& Macros() noexcept { return macros_; }
  const std::string& MacroBegin() const noexcept { return macroBegin_; }
  void SetMacroBegin(const std::string& value);
  const std::string& MacroEnd() const noexcept { return macroEnd_; }
  void SetMacroEnd(const std::string& value);
  bool AllowMacros() const noexcept { return allowMacros_; }
  void SetAllowMacros(bool value);

  bool AllowAutoOpen() const noexcept { return allowAutoOpen_; }
  void SetAllowAutoOpen(bool value) noexcept { allowAutoOpen_ = value; }
  bool OptimizedLookups() const noexcept { return optimizedLookups_; }
  void SetOptimizedLookups(bool value) noexcept { optimizedLookups_ = value; }
  bool AutoFieldsProperties() const noexcept { return autoFieldsProperties_; }
  void SetAutoFieldsProperties(bool value);
  schema::TUpdateOptions UpdateOptions() const noexcept { return updateOptions_; }
  void SetUpdateOptions(schema::TUpdateOptions value) noexcept { updateOptions_ = value; }

  void ExecSQL() override;
  void CheckActive() const override;
  TQuarixDatabaseExt* DatabaseExt() const;

  // For the schema machinery: a live result is its table's own cursor, so
  // its buffers are the table's records; a result of another kind names
  // no table.
  db::TDataSet& SchemaDataSet() override { return *this; }
  std::string SourceTableName() const override;
  TDataCursor& EngineCursor() const override { return CheckCursor(); }
  const std::uint8_t* CurrentRecordBuffer() const override;
  const std::uint8_t* OldRecordBuffer() override;
  db::TField* SourceField(const std::string& tableFieldName) override;
  std::string SourceFieldName(const db::TField& field) override;

 protected:
  void DoBeforeOpen() override;
  void DoAfterOpen() override;
  void DoBeforeClose() override;
  void InternalOpen() override;
  void DataEvent(db::TDataEvent event, std::intptr_t info) override;
  void InternalPost() override;
  void InternalDelete() override;
  // With OptimizedLookups, lookup fields that share a lookup dataset and
  // key fields are filled by one lookup.
  void CalculateFields(char* buffer) override;

 private:
  void RefreshMacros();
  void WriteExecutedText();

  std::string macroText_;
  schema::TMacros macros_;
  std::string macroBegin_ = "<%";
  std::string macroEnd_ = "%>";
  bool allowMacros_ = false;
  bool allowAutoOpen_ = false;
  mutable bool autoOpening_ = false;
  bool optimizedLookups_ = false;
  bool autoFieldsProperties_ = false;
  bool propertiesApplied_ = false;
  schema::TUpdateOptions updateOptions_ = schema::kAllUpdateOptions;
};

}  // namespace quarix
