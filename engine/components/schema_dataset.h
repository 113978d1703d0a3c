// What the schema's post and delete work sees of the dataset that writes a
// record: a schema-aware table, or a live query result over one table.
// Both give the dataset itself (its state and old values), the table the
// record belongs to, and the engine cursor over that table with the
// record's buffers in the table's own layout. A query may show the table's
// fields under other names or leave some out, so the work reaches them by
// the table's field names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/variant.h"

namespace quarix::db {
class TDataSet;
class TField;
}  // namespace quarix::db

namespace quarix {

class TDataCursor;

class TSchemaDataSet {
 public:
  virtual ~TSchemaDataSet() = default;

  virtual db::TDataSet& SchemaDataSet() = 0;
  // The table the record is written to, as the schema names it.
  virtual std::string SourceTableName() const = 0;
  virtual TDataCursor& EngineCursor() const = 0;
  // The record being written, and the copy taken when editing began
  // (nullptr while inserting: there is no old record).
  virtual const std::uint8_t* CurrentRecordBuffer() const = 0;
  virtual const std::uint8_t* OldRecordBuffer() = 0;
  // The dataset's field that shows the table's field of this name, or
  // nullptr when the dataset does not show it.
  virtual db::TField* SourceField(const std::string& tableFieldName) = 0;
  // The name under which the table knows one of the dataset's fields;
  // empty for a field that shows no table field.
  virtual std::string SourceFieldName(const db::TField& field) = 0;
};

// The dataset's fields for a ';' list of the table's field names; "Campo
// '%s' no encontrado" for a field the dataset does not show.
std::vector<db::TField*> SourceFieldList(TSchemaDataSet& dataSet, const std::string& fields);
// The current values of those fields: one value, or an array for several.
db::Variant SourceFieldValues(TSchemaDataSet& dataSet, const std::string& fields);

}  // namespace quarix
