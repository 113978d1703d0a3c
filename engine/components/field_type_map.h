// The two-way mapping between the engine's field types and the data-access
// layer's, and the attributes of an engine field descriptor as the dataset
// components describe a field.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/format/field_desc.h"
#include "platform/db/db_types.h"

namespace quarix {

db::TFieldType EngineToFieldType(std::uint8_t engineType, std::uint8_t subType) noexcept;
// Engine type 0 for a field type the engine has no column of.
void FieldTypeToEngine(db::TFieldType type, std::uint8_t& engineType,
                       std::uint8_t& subType) noexcept;

enum TFieldCharCaseKind : std::uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

// One field as the components see it. Texts are UTF-8.
struct TFieldDescAttributes {
  int FieldNo = 0;
  std::string Name;
  db::TFieldType DataType = db::ftUnknown;
  int Size = 0;
  bool Required = false;
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  TFieldCharCaseKind CharCase = fcNoChange;
  std::uint8_t Compression = 0;
};

// Size is the descriptor's for strings and byte arrays, its scale for BCD
// and 0 otherwise.
TFieldDescAttributes GetFieldDescAttributes(const TFieldDesc& desc);

}  // namespace quarix
