/*
 * Translates field types between the engine's type and subtype numbers and the data-access layer's
 * enumeration, and builds a component-side description from an engine field descriptor. The two
 * type functions are separate switches that must be kept in step: a type added to one usually
 * needs its counterpart in the other. They are not exact inverses, because several types on one
 * side share a single type on the other. GetFieldDescAttributes relies on the first switch for its
 * DataType.
 */
#include "engine/components/field_type_map.h"

#include "platform/db/charset.h"

namespace quarix {

// The type number picks the family and the subtype refines it for strings, blobs, integers and
// floats; a subtype not tested falls back to the family's plain type. Unlisted type numbers give
// ftUnknown.
db::TFieldType EngineToFieldType(std::uint8_t engineType, std::uint8_t subType) noexcept {
  switch (engineType) {
    case 1:
      if (subType == fstFixed) return db::ftFixedChar;
      if (subType == fstWide) return db::ftWideString;
      if (subType == fstGUID) return db::ftGuid;
      return db::ftString;
    case 2:
      return db::ftDate;
    case 3:
      if (subType == fstMemo || subType == 24 || subType == 33) return db::ftMemo;
      if (subType == fstGraphic) return db::ftGraphic;
      return db::ftBlob;
    case 4:
      return db::ftBoolean;
    case 5:
      return db::ftSmallint;
    case 6:
      return subType == fstAutoInc ? db::ftAutoInc : db::ftInteger;
    case 7:
      return subType == fstMoney ? db::ftCurrency : db::ftFloat;
    case 8:
      return db::ftBCD;
    case 9:
      return db::ftBytes;
    case 10:
      return db::ftTime;
    case 11:
      return db::ftDateTime;
    case 12:
      return db::ftWord;
    // Shares ftInteger with type 6, so the trip back through FieldTypeToEngine gives 6, not 13.
    case 13:
      return db::ftInteger;
    case 15:
      return db::ftVarBytes;
    case 18:
    // Types 18 and 19 both become ftLargeint, which maps back to 18 only.
    case 19:
      return db::ftLargeint;
    case 20:
      return db::ftADT;
    case 21:
      return db::ftArray;
    case 22:
      return db::ftReference;
    case 23:
      return db::ftDataSet;
    default:
      return db::ftUnknown;
  }
}

void FieldTypeToEngine(db::TFieldType type, std::uint8_t& engineType,
                       std::uint8_t& subType) noexcept {
  // Cleared first, so that cases without a subtype need not set it and the caller's old value
  // never remains.
  subType = 0;
  switch (type) {
    case db::ftString:
      engineType = 1;
      break;
    case db::ftSmallint:
      engineType = 5;
      break;
    case db::ftInteger:
      engineType = 6;
      break;
    case db::ftWord:
      engineType = 12;
      break;
    case db::ftBoolean:
      engineType = 4;
      break;
    case db::ftFloat:
      engineType = 7;
      break;
    case db::ftCurrency:
      engineType = 7;
      subType = fstMoney;
      break;
    case db::ftBCD:
      engineType = 8;
      break;
    case db::ftDate:
      engineType = 2;
      break;
    case db::ftTime:
      engineType = 10;
      break;
    case db::ftDateTime:
      engineType = 11;
      break;
    case db::ftBytes:
      engineType = 9;
      break;
    case db::ftVarBytes:
      engineType = 15;
      break;
    case db::ftAutoInc:
      engineType = 6;
      subType = fstAutoInc;
      break;
    case db::ftBlob:
      engineType = 3;
      break;
    case db::ftMemo:
    // Formatted memos are stored as plain memos and therefore read back as ftMemo.
    case db::ftFmtMemo:
      engineType = 3;
      subType = fstMemo;
      break;
    case db::ftGraphic:
      engineType = 3;
      subType = fstGraphic;
      break;
    case db::ftParadoxOle:
    case db::ftDBaseOle:
    case db::ftTypedBinary:
    case db::ftOraBlob:
    // These blob kinds keep no subtype, so which of them the field was cannot be told from the
    // stored type.
    case db::ftOraClob:
      engineType = 3;
      break;
    case db::ftCursor:
      engineType = 17;
      break;
    case db::ftFixedChar:
      engineType = 1;
      subType = fstFixed;
      break;
    case db::ftWideString:
      engineType = 1;
      subType = fstWide;
      break;
    case db::ftLargeint:
      engineType = 18;
      break;
    case db::ftADT:
      engineType = 20;
      break;
    case db::ftArray:
      engineType = 21;
      break;
    case db::ftReference:
      engineType = 22;
      break;
    case db::ftDataSet:
      engineType = 23;
      break;
    case db::ftGuid:
      engineType = 1;
      subType = fstGUID;
      break;
    default:
      // Type 0 has no case in EngineToFieldType, so it reads back as ftUnknown.
      engineType = 0;
      break;
  }
}

TFieldDescAttributes GetFieldDescAttributes(const TFieldDesc& desc) {
  TFieldDescAttributes a;
  a.FieldNo = desc.FieldNo;
  // The descriptor's texts are Windows-1252 and grow when converted: an "é" is one byte there and
  // two in UTF-8.
  a.Name = Cp1252ToUtf8(desc.Name);
  a.DataType = EngineToFieldType(desc.FieldType, desc.SubType);
  // Size depends on the engine type: a string of size 20 gives 20, a BCD field with scale 4 gives
  // 4, and an integer keeps the default 0 whatever its descriptor says.
  if (desc.FieldType == 1 || desc.FieldType == 9 || desc.FieldType == 15)
    a.Size = desc.Size;
  else if (desc.FieldType == 8)
    a.Size = desc.Scale;
  a.Required = desc.Required;
  a.DefaultValue = Cp1252ToUtf8(desc.DefaultValue);
  a.MinValue = Cp1252ToUtf8(desc.MinValue);
  a.MaxValue = Cp1252ToUtf8(desc.MaxValue);
  a.Description = Cp1252ToUtf8(desc.Description);
  switch (desc.CharCase) {
    case TFieldCharCase::Upper:
      a.CharCase = fcUpperCase;
      break;
    case TFieldCharCase::Lower:
      a.CharCase = fcLowerCase;
      break;
    // Any value other than Upper or Lower means the text's case is left alone.
    default:
      a.CharCase = fcNoChange;
      break;
  }
  a.Compression = desc.CompressionLevel;
  return a;
}

}  // namespace quarix
