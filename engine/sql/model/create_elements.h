// The definition elements of CREATE TABLE, ALTER TABLE and CREATE INDEX:
// column definitions and actions, index and key definitions, index fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"
#include "engine/core/format/type_codes.h"
#include "engine/expr/expression_tree.h"

namespace quarix {

class TDataQuery;

// One column definition, or one column action of ALTER TABLE.
class TCreateField {
 public:
  explicit TCreateField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string Name;
  // The second name of a REDEFINE.
  std::string NewName;
  std::uint16_t FieldNumber = 0;
  TFieldType DataType = 0;
  TFieldSubType SubType = 0;
  bool TypeGiven = false;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::string Description;
  bool DescriptionGiven = false;
  bool Required = false;
  bool NullabilityGiven = false;
  TFieldCharCase CharCase = TFieldCharCase::None;
  bool CharCaseGiven = false;
  std::uint8_t Compression = 0;
  bool CompressionGiven = false;
  std::string MinimumValue;
  bool MinimumGiven = false;
  std::string MaximumValue;
  bool MaximumGiven = false;
  std::string DefaultValue;
  bool DefaultGiven = false;
  bool IsAdd = false;
  bool IsRedefine = false;
  bool IsDrop = false;
  // AT position, 1-based; 0 = none.
  std::uint16_t Position = 0;
  std::string ItemText;
  TExpressionPtr NameExpression;
  TExpressionPtr NewNameExpression;
  bool IfExists = false;
  bool IfNotExists = false;
};

class TCreateIndexField {
 public:
  explicit TCreateIndexField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string Name;
  bool Descending = false;
  std::string ItemText;
  TExpressionPtr Expression;
};

// A primary key, a unique column constraint, the index of CREATE INDEX, a
// key action of ALTER TABLE, or the text index.
class TCreateIndex {
 public:
  explicit TCreateIndex(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string Name;
  std::vector<std::unique_ptr<TCreateIndexField>> Fields;
  bool Unique = false;
  bool NoCase = false;
  TIndexCompression Compression = icNone;
  bool IsAdd = false;
  bool IsRedefine = false;
  bool IsDrop = false;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

}  // namespace quarix
