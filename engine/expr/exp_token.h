// The node of every expression tree: parsed filters, SQL clauses and
// computed values all share it, as do the verifier, the evaluator and the
// wire form of a tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/format/type_codes.h"

namespace quarix {

class TExpressionSource;

// Node kinds. The numbers travel on the wire, so they are fixed.
using TExpKind = std::uint8_t;
inline constexpr TExpKind etNone = 0;
inline constexpr TExpKind etUnaryOperator = 1;
inline constexpr TExpKind etBinaryOperator = 2;
inline constexpr TExpKind etCompareOperator = 3;
inline constexpr TExpKind etExtendedOperator = 4;
inline constexpr TExpKind etColumnName = 5;
inline constexpr TExpKind etConstantValue = 6;
inline constexpr TExpKind etUnnamed = 7;
inline constexpr TExpKind etFunctionName = 8;

// Operator and function codes share one numbering.
using TExpCode = std::uint8_t;
inline constexpr TExpCode ocNone = 0;
inline constexpr TExpCode ocEqual = 3;
inline constexpr TExpCode ocNotEqual = 4;
inline constexpr TExpCode ocGreater = 5;
inline constexpr TExpCode ocLess = 6;
inline constexpr TExpCode ocGreaterEqual = 7;
inline constexpr TExpCode ocLessEqual = 8;
inline constexpr TExpCode ocNot = 9;
inline constexpr TExpCode ocAnd = 10;
inline constexpr TExpCode ocOr = 11;
inline constexpr TExpCode ocNegate = 15;
inline constexpr TExpCode ocUnaryPlus = 16;
inline constexpr TExpCode ocAdd = 17;  // also ||
inline constexpr TExpCode ocSubtract = 18;
inline constexpr TExpCode ocMultiply = 19;
inline constexpr TExpCode ocDivide = 20;
inline constexpr TExpCode fcSum = 21;
inline constexpr TExpCode fcRunSum = 22;
inline constexpr TExpCode fcCount = 23;
inline constexpr TExpCode fcMin = 24;
inline constexpr TExpCode fcMax = 25;
inline constexpr TExpCode fcAvg = 26;
inline constexpr TExpCode fcStdDev = 27;
inline constexpr TExpCode ocLike = 28;
inline constexpr TExpCode ocInList = 29;
inline constexpr TExpCode ocInSelect = 30;
inline constexpr TExpCode fcUpper = 31;
inline constexpr TExpCode fcLower = 32;
inline constexpr TExpCode ocBetween = 33;
inline constexpr TExpCode ocNotBetween = 34;
inline constexpr TExpCode ocNotLike = 35;
inline constexpr TExpCode ocNotInList = 36;
inline constexpr TExpCode ocNotInSelect = 37;
inline constexpr TExpCode fcSubstring = 38;
inline constexpr TExpCode fcReplace = 39;
inline constexpr TExpCode fcPosition = 40;
inline constexpr TExpCode fcOccurs = 41;
inline constexpr TExpCode fcTrimLeading = 42;
inline constexpr TExpCode fcTrimTrailing = 43;
inline constexpr TExpCode fcTrimBoth = 44;
inline constexpr TExpCode fcLength = 45;
inline constexpr TExpCode fcLeft = 46;
inline constexpr TExpCode fcRight = 47;
inline constexpr TExpCode fcRepeat = 48;
inline constexpr TExpCode fcConcat = 49;
inline constexpr TExpCode fcCast = 50;
inline constexpr TExpCode fcExtractYear = 51;  // 51..60 in the order of the parts
inline constexpr TExpCode fcExtractMSecond = 60;
inline constexpr TExpCode fcYearsFromMSecs = 61;  // 61..66
inline constexpr TExpCode fcMSecsFromMSecs = 66;
inline constexpr TExpCode fcIf = 67;
inline constexpr TExpCode fcCoalesce = 68;
inline constexpr TExpCode fcIfNull = 69;
inline constexpr TExpCode fcAbs = 70;
inline constexpr TExpCode fcRound = 71;
inline constexpr TExpCode fcMod = 72;  // operator and function
inline constexpr TExpCode fcAcos = 73;
inline constexpr TExpCode fcAsin = 74;
inline constexpr TExpCode fcAtan = 75;
inline constexpr TExpCode fcAtan2 = 76;
inline constexpr TExpCode fcCeiling = 77;
inline constexpr TExpCode fcCos = 78;
inline constexpr TExpCode fcCot = 79;
inline constexpr TExpCode fcDegrees = 80;
inline constexpr TExpCode fcExp = 81;
inline constexpr TExpCode fcFloor = 82;
inline constexpr TExpCode fcLog = 83;
inline constexpr TExpCode fcLog10 = 84;
inline constexpr TExpCode fcPi = 85;
inline constexpr TExpCode fcPower = 86;
inline constexpr TExpCode fcRadians = 87;
inline constexpr TExpCode fcRand = 88;
inline constexpr TExpCode fcSign = 89;
inline constexpr TExpCode fcSin = 90;
inline constexpr TExpCode fcSqrt = 91;
inline constexpr TExpCode fcTan = 92;
inline constexpr TExpCode fcTruncate = 93;
inline constexpr TExpCode fcTextSearch = 94;
inline constexpr TExpCode fcTextOccurs = 95;
inline constexpr TExpCode fcLastAutoInc = 96;
inline constexpr TExpCode fcIdentCurrent = 97;
inline constexpr TExpCode fcCustom = 98;
inline constexpr TExpCode fcCurrentDate = 99;
inline constexpr TExpCode fcCurrentTime = 100;
inline constexpr TExpCode fcCurrentTimestamp = 101;
inline constexpr TExpCode fcCurrentGuid = 102;
inline constexpr TExpCode fcNullIf = 105;
inline constexpr TExpCode fcCase = 106;
inline constexpr TExpCode fcCaseWhenList = 107;
inline constexpr TExpCode fcCaseResultList = 108;

// Values live in their record form; the buffer never drops below this so
// that a value can be rewritten in place without reallocating.
inline constexpr std::int32_t kMinValueCapacity = 1016;

class TExpToken {
 public:
  TExpToken();
  ~TExpToken() = default;
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  // Copies the node's own fields; the operands and the argument list refer
  // to the same nodes as `other`. Line, column, folded-from and the wire
  // positions stay.
  void Assign(const TExpToken& other);
  void AssignValue(const TExpToken& other);

  void ReserveValue(std::int32_t bytes);
  void SetValueSize(std::int32_t bytes);
  std::int32_t ValueCapacity() const { return static_cast<std::int32_t>(value_.size()); }
  std::uint8_t* Value() { return value_.data(); }
  const std::uint8_t* Value() const { return value_.data(); }

  // Record-form setters used for constants; each sets type and size.
  void SetStringValue(std::string_view s);
  void SetInt32Value(std::int32_t v);
  void SetInt64Value(std::int64_t v);
  void SetFloatValue(double v);
  void SetBooleanValue(bool v);
  // The zero-terminated text of a string value (empty when there is none).
  std::string StringValue() const;

  TExpToken* GetArgument(std::size_t index) const;
  void SetArgument(std::size_t index, TExpToken* node);

  // The value as a custom function receives it: a text longer than 512
  // characters or a BLOB goes as a memo BLOB parameter whose value is the
  // text's length (4 bytes) and the address of its characters (8 bytes).
  TFieldType GetParamType() const;
  TFieldSubType GetParamSubType() const;
  std::int32_t GetParamSize() const;
  // Writes GetParamSize() bytes.
  void GetParamValue(std::uint8_t* target) const;

  // Compares the nodes' own fields only, not their operands.
  static bool SameNode(const TExpToken& a, const TExpToken& b);

  // The node's record on the wire: nineteen items, each a 4-byte
  // little-endian length and that many bytes. Table name, line, column,
  // estimates and the flags that only matter locally are not carried.
  std::size_t RecordSize() const;
  // Writes the record at `position`, growing the buffer as needed; returns
  // the position after it. A column name over 255 characters or a value
  // size outside the value buffer raises an engine error.
  std::size_t WriteRecord(std::vector<std::uint8_t>& buffer, std::size_t position);
  // Reads a record at `position`; returns the position after it. The
  // argument list gets the record's number of (empty) entries. A record
  // that is cut short, has an item of the wrong length or a value out of
  // range raises QUARIX_REMOTEINVREQUEST and leaves the node unchanged.
  std::size_t ReadRecord(std::span<const std::uint8_t> buffer, std::size_t position);

  std::string text;
  TExpKind kind = etNone;
  TExpCode code = ocNone;
  std::uint8_t optimizeLevel = 0;
  std::int32_t estimatedRecords = 0;
  std::int64_t estimatedCost = 0;
  std::int32_t optimizeOrder = 0;
  std::string columnName;
  std::int16_t fieldNumber = 0;
  std::string tableName;
  TExpressionSource* source = nullptr;
  void* query = nullptr;
  bool isNull = false;
  bool converted = false;
  std::int32_t compareLength = 0;
  bool caseInsensitive = false;
  std::uint8_t reserved = 0;
  TFieldType type = 0;
  TFieldSubType subType = 0;
  std::int32_t size = 0;
  std::uint8_t scale = 0;
  std::int32_t line = 0;
  std::int32_t column = 0;
  TExpToken* parent = nullptr;
  TExpToken* left = nullptr;
  TExpToken* right = nullptr;
  TExpToken* foldedFrom = nullptr;
  std::vector<TExpToken*> arguments;
  std::int32_t leftPosition = 0;
  std::int32_t rightPosition = 0;
  std::int32_t argumentsPosition = 0;
  std::int32_t writePosition = 0;
  std::int32_t readPosition = 0;
  // Levels of the sub-tree headed by this node as the parser built it; the
  // parser refuses trees deeper than the tree walks can safely recurse.
  std::int32_t height = 1;

 private:
  std::vector<std::uint8_t> value_;
};

}  // namespace quarix
