// CREATE TABLE and CREATE INDEX prepared: the field and index descriptors
// that the table cursor creates the table or the index from. What a
// descriptor cannot hold is refused where it was written, never cut.
#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

constexpr std::size_t kMaxColumns = 1024;
// The primary index and the secondary ones.
constexpr std::size_t kMaxIndexes = 31;
// Must stay at 255 or below, because BuildIndexDesc stores the number of fields in a single byte.
constexpr std::size_t kMaxIndexFields = 128;
constexpr std::size_t kMaxNameLength = 60;
constexpr std::size_t kMaxTextLength = 100;

}  // namespace

// A text exactly as long as the limit passes: a name of 60 characters is accepted, one of 61
// raises the error at the given place of the statement.
void TDataQuery::CheckDefinitionText(const std::string& text, std::size_t limit,
                                     std::string_view what, std::int32_t line,
                                     std::int32_t column) const {
  if (text.size() <= limit) return;
  V().RaiseErrorAt(line, column,
                   "The " + std::string(what) + " " + text + " is longer than " +
                       std::to_string(limit) + " characters");
}

TFieldDesc TDataQuery::FieldDescOf(const TCreateField& c) const {
  const TExpToken* at = c.NameExpression.get();
  const std::int32_t line = at != nullptr ? at->line : 0;
  const std::int32_t column = at != nullptr ? at->column : 0;
  CheckDefinitionText(c.Name, kMaxNameLength, "column name", line, column);
  CheckDefinitionText(c.Description, kMaxTextLength, "description", line, column);
  CheckDefinitionText(c.DefaultValue, kMaxTextLength, "default value", line, column);
  CheckDefinitionText(c.MinimumValue, kMaxTextLength, "minimum value", line, column);
  CheckDefinitionText(c.MaximumValue, kMaxTextLength, "maximum value", line, column);
  TFieldDesc f;
  f.Name = c.Name;
  SetFieldType(f, c);
  f.Description = c.Description;
  f.CharCase = c.CharCase;
  f.Required = c.Required;
  f.DefaultValue = c.DefaultValue;
  f.MinValue = c.MinimumValue;
  f.MaxValue = c.MaximumValue;
  f.CompressionLevel = c.Compression;
  return f;
}

// Size is kept for strings and byte fields and Scale for BCD. For other types both are 0, whatever
// was written with the type.
void TDataQuery::SetFieldType(TFieldDesc& f, const TCreateField& c) {
  f.FieldType = c.DataType;
  f.SubType = c.SubType;
  f.Size = 0;
  f.Scale = 0;
  if (c.DataType == ftString || c.DataType == ftBytes || c.DataType == ftVarBytes) f.Size = c.Size;
  if (c.DataType == ftBCD) f.Scale = c.Scale;
}

// Turns field names into field numbers, ignoring case. The descriptors in `fields` must already
// have their FieldNo, as the numbers are taken from there and not from the position in the list.
// Both the written name and the number of fields are checked before anything is stored.
TIndexDesc TDataQuery::BuildIndexDesc(const TCreateIndex& index,
                                      const std::vector<TFieldDesc>& fields) const {
  if (index.Fields.size() > kMaxIndexFields)
    RaiseError(QUARIX_INDEXLIMIT,
               {.DatabaseName = GetDirectory().GetDatabaseName(), .IndexName = index.Name});
  CheckDefinitionText(index.Name, kMaxNameLength, "index name", index.Line, index.Column);
  TIndexDesc desc;
  desc.Name = index.Name;
  desc.Unique = index.Unique;
  desc.CaseInsensitive = index.NoCase;
  desc.Compression = index.Compression;
  desc.FieldCount = static_cast<std::uint8_t>(index.Fields.size());
  for (std::size_t k = 0; k < index.Fields.size(); ++k) {
    const TCreateIndexField& key = *index.Fields[k];
    // 0 stands for "not found", which works because the columns are numbered from 1. RecordID and
    // RecordHash are tried first, so these names always mean the system fields, even if a column
    // has the same name.
    std::int16_t number = 0;
    if (SameTextFold(key.Name, "RecordID")) {
      number = kRecordIDFieldNo;
    } else if (SameTextFold(key.Name, "RecordHash")) {
      number = kRecordHashFieldNo;
    } else {
      for (const TFieldDesc& f : fields)
        if (SameTextFold(f.Name, key.Name)) number = static_cast<std::int16_t>(f.FieldNo);
    }
    if (number == 0) {
      // The key's own expression gives the more exact place for the error; without one, the place
      // of the whole index is used.
      if (key.Expression != nullptr) V().RaiseExpected(*key.Expression, "column name");
      V().RaiseErrorAt(index.Line, index.Column,
                       "Expected column name but instead found " + key.Name);
    }
    desc.FieldNumbers[k] = number;
    if (key.Descending) {
      // The direction is kept per key field, and the flag for the whole index is set as soon as
      // one field descends. For fields A, B DESC only entry 1 is marked, yet Descending is true.
      desc.DescendingFields[k] = 1;
      desc.Descending = true;
    }
  }
  return desc;
}

// Fills FieldDescs, IndexDescs and TextIndexDesc for BuildTableDefinition. They are cleared first
// so that preparing the statement again does not append to the earlier lists. The columns come
// before the indexes, because BuildIndexDesc looks up their numbers.
void TDataQuery::PrepareCreateTable() {
  FieldDescs.clear();
  IndexDescs.clear();
  TextIndexDesc = TIndexDesc();
  ResolveTargetTable();
  if (CreateFields.size() > kMaxColumns)
    RaiseError(QUARIX_FLDLIMIT, {.DatabaseName = GetDirectory().GetDatabaseName()});

  std::uint16_t number = 0;
  for (const auto& c : CreateFields) {
    TFieldDesc f = FieldDescOf(*c);
    f.FieldNo = ++number;
    FieldDescs.push_back(f);
  }

  // A PRIMARY KEY takes the primary slot wherever it was written; UNIQUE
  // columns become unique secondary indexes named after the column.
  const TCreateIndex* primary = nullptr;
  // These pointers only borrow from CreateIndexes, which keeps owning the definitions.
  std::vector<const TCreateIndex*> secondaries;
  for (const auto& index : CreateIndexes) {
    // An index without a name is the PRIMARY KEY; this is the only mark that tells it from the
    // secondary ones.
    if (!index->Name.empty()) {
      secondaries.push_back(index.get());
      continue;
    }
    if (primary != nullptr)
      V().RaiseErrorAt(index->Line, index->Column, "A table cannot have more than one PRIMARY KEY");
    primary = index.get();
  }
  // The primary index is counted even if none was written, since a default one is added below. 30
  // secondary indexes give 31 and pass, 31 give 32 and are refused. The text index is not counted.
  if (secondaries.size() + 1 > kMaxIndexes)
    RaiseError(QUARIX_INDEXLIMIT, {.DatabaseName = GetDirectory().GetDatabaseName()});
  if (primary != nullptr) {
    TIndexDesc desc = BuildIndexDesc(*primary, FieldDescs);
    // The primary index is known by its empty name, the one ExecuteDropIndex passes to delete it,
    // and it is unique however it was written.
    desc.Name.clear();
    desc.Unique = true;
    IndexDescs.push_back(desc);
  } else {
    IndexDescs.push_back(DefaultPrimaryIndexDesc());
  }
  for (const TCreateIndex* index : secondaries)
    IndexDescs.push_back(BuildIndexDesc(*index, FieldDescs));

  if (TextIndex != nullptr) {
    TextIndexDesc = BuildIndexDesc(*TextIndex, FieldDescs);
    // Only the fields and their directions come from the statement; name, uniqueness, case rule
    // and compression are fixed here and replace what BuildIndexDesc copied.
    TextIndexDesc.Name = "Sys Text";
    TextIndexDesc.Unique = false;
    TextIndexDesc.CaseInsensitive = false;
    TextIndexDesc.Compression = icFull;
  }
}

// The names can be resolved only against the existing table, so it is opened for a moment and
// closed again on both paths. ExecuteCreateIndex later opens the same cursor itself. FieldDescs
// stays empty, because the fields are needed only while the descriptor is built.
void TDataQuery::PrepareCreateIndex() {
  FieldDescs.clear();
  IndexDescs.clear();
  ResolveTargetTable();
  TDataCursor& cursor = *ResultCursor;
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  try {
    std::vector<TFieldDesc> fields;
    for (int p = 1; p <= cursor.Table().GetFieldCount(); ++p)
      fields.push_back(cursor.GetTableFieldDesc(p));
    IndexDescs.push_back(BuildIndexDesc(*CreateIndexes.front(), fields));
  } catch (...) {
    // An unknown field name makes BuildIndexDesc throw; without this the table would stay open
    // exclusively after the failed preparation.
    cursor.CloseCursor(false);
    throw;
  }
  cursor.CloseCursor(false);
}

}  // namespace quarix
