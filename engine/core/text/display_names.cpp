/*
 * Turns numeric codes into fixed display texts for plan lines and field types. Each function is a
 * plain lookup without state, and a code it does not know gives an empty string rather than an
 * error, so a caller can test for that.
 */
#include "engine/core/text/display_names.h"

#include "engine/core/format/type_codes.h"

namespace quarix {

std::string OptimizeLevelName(int level) {
  switch (level) {
    case 0:
      return "UN-OPTIMIZED";
    case 1:
      return "PARTIALLY-OPTIMIZED";
    case 2:
      return "OPTIMIZED";
    default:
      return {};
  }
}

std::string JoinTypeName(int join_type) {
  switch (join_type) {
    case 0:
      return "CARTESIAN JOIN";
    case 1:
      return "INNER JOIN";
    case 2:
      return "LEFT OUTER JOIN";
    default:
      return {};
  }
}

std::string SetOperatorName(int set_operator) {
  // These codes start at 1, so 0 gives an empty name, unlike the join types, where 0 is the
  // Cartesian join.
  switch (set_operator) {
    case 1:
      return "UNION";
    case 2:
      return "UNION ALL";
    case 3:
      return "INTERSECT";
    case 4:
      return "INTERSECT ALL";
    case 5:
      return "EXCEPT";
    case 6:
      return "EXCEPT ALL";
    default:
      return {};
  }
}

// The type picks the branch and the subtype refines it. A subtype without a case of its own falls
// back to the general name of the type, such as VARCHAR, BLOB or INTEGER.
std::string SQLTypeName(std::uint8_t type, std::uint8_t sub_type, std::uint32_t size, int scale) {
  // The character types show one less than the field size, so size 21 gives VARCHAR(20). The test
  // for 0 keeps the unsigned subtraction from wrapping to 4294967295.
  const std::string n = std::to_string(size == 0 ? 0 : size - 1);
  switch (type) {
    case ftString:
      if (sub_type == fstFixed) return "CHAR(" + n + ")";
      if (sub_type == fstWide) return "WIDECHAR(" + n + ")";
      if (sub_type == fstGUID) return "GUID";
      return "VARCHAR(" + n + ")";
    case ftDate:
      return "DATE";
    case ftBlob:
      if (sub_type == fstMemo) return "MEMO";
      if (sub_type == fstGraphic) return "GRAPHIC";
      return "BLOB";
    case ftBoolean:
      return "BOOLEAN";
    case ftSmallInt:
      return "SMALLINT";
    case ftInteger:
      return sub_type == fstAutoInc ? "AUTOINC" : "INTEGER";
    case ftFloat:
      return sub_type == fstMoney ? "MONEY" : "FLOAT";
    case ftBCD:
      // The first number is a constant 0 and only the scale comes from the field: scale 4 gives
      // DECIMAL(0,4).
      return "DECIMAL(0," + std::to_string(scale) + ")";
    case ftBytes:
      // The byte types show the full size, without the subtraction made for character types.
      return "BYTES(" + std::to_string(size) + ")";
    case ftTime:
      return "TIME";
    case ftTimeStamp:
      return "TIMESTAMP";
    case ftWord:
      return "WORD";
    case ftVarBytes:
      return "VARBYTES(" + std::to_string(size) + ")";
    case ftLargeInt:
      return "LARGEINT";
    default:
      return {};
  }
}

}  // namespace quarix
