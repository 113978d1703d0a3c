/*
 * Checks an expression tree and gives its nodes their result type, size and scale. Verify stores
 * the options and starts VerifyNode, which sets parent links, finishes the children first and then
 * hands the node to the routine for its kind. Those routines coerce constants, run the checks and
 * derive the type from the operands, so a parent can rely on finished operands. The checks work on
 * sets of type and sub-type bits and throw a TExpressionError at a token's position. Where
 * conditions are to be wrapped, WrapBooleanValue rewrites bare values into comparisons in place.
 */
#include "engine/expr/expression_verifier.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "engine/core/data_engine.h"
#include "engine/core/util/stack_room.h"
#include "engine/expr/expression_error.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_values.h"
#include "engine/expr/value_conversion.h"
#include "platform/db/bcd.h"

namespace quarix {

namespace {

// One bit stands for one type code, so the codes used here must stay below 32; sub-types have a
// 64-bit set of their own.
constexpr std::uint32_t T(TFieldType t) { return 1u << t; }
constexpr std::uint64_t S(TFieldSubType s) { return std::uint64_t{1} << s; }

// The range test comes first because shifting by 32 or more would be undefined; a larger code
// simply belongs to no set.
bool InTypes(std::uint32_t set, TFieldType t) { return t < 32 && ((set >> t) & 1u) != 0; }
bool InSubTypes(std::uint64_t set, TFieldSubType s) { return s < 64 && ((set >> s) & 1u) != 0; }

constexpr std::uint32_t kSmallIntegers = T(ftSmallInt) | T(ftInteger) | T(ftWord);
constexpr std::uint32_t kIntegers = kSmallIntegers | T(ftLargeInt);
constexpr std::uint32_t kNumbers = kIntegers | T(ftFloat) | T(ftBCD);
constexpr std::uint32_t kDateTimes = T(ftDate) | T(ftTime) | T(ftTimeStamp);
constexpr std::uint32_t kBytes = T(ftBytes) | T(ftVarBytes);
constexpr std::uint32_t kAllTypes = 0xFFFFFFFFu;

constexpr std::uint64_t kPlain = S(fstNone);
constexpr std::uint64_t kNumberSubs = S(fstNone) | S(fstMoney) | S(fstAutoInc);
constexpr std::uint64_t kIntegerSubs = S(fstNone) | S(fstAutoInc);
constexpr std::uint64_t kTextSubs = S(fstNone) | S(fstFixed) | S(fstGUID);
constexpr std::uint64_t kAllSubs = ~std::uint64_t{0};

// Within one rule every type is paired with every sub-type, so a combination that must be kept
// apart needs a rule of its own.
constexpr TTypeRule kNumberRule{kNumbers, kNumberSubs};
constexpr TTypeRule kIntegerRule{kIntegers, kIntegerSubs};
constexpr TTypeRule kStringRule{T(ftString), kTextSubs};
constexpr TTypeRule kBooleanRule{T(ftBoolean), kPlain};
constexpr TTypeRule kDateTimeRule{kDateTimes, kPlain};

struct TTypeName {
  const char* name;
  TFieldType type;
  int subType;  // -1: the type has no sub-types
};

// The order here is the order in which TypeList names types in a message. A type with several
// named sub-types has a row for each, so Integer and AutoInc can be named separately.
constexpr TTypeName kTypeNames[] = {
    {"FixedChar", ftString, fstFixed},
    {"GUID", ftString, fstGUID},
    {"String", ftString, fstNone},
    {"Bytes", ftBytes, -1},
    {"VarBytes", ftVarBytes, -1},
    {"Boolean", ftBoolean, -1},
    {"SmallInt", ftSmallInt, -1},
    {"Word", ftWord, -1},
    {"AutoInc", ftInteger, fstAutoInc},
    {"Integer", ftInteger, fstNone},
    {"LargeInt", ftLargeInt, -1},
    {"Currency", ftFloat, fstMoney},
    {"Float", ftFloat, fstNone},
    {"BCD", ftBCD, -1},
    {"Date", ftDate, -1},
    {"Time", ftTime, -1},
    {"Timestamp", ftTimeStamp, -1},
    {"Memo", ftBlob, fstMemo},
    {"Graphic", ftBlob, fstGraphic},
    {"BLOB", ftBlob, fstNone},
};

// Indexed by the value of TExpKind, so the rows must follow that enumeration. RaiseExpectedKind
// leaves out the kinds with a null name.
constexpr std::array<const char*, 9> kKindNames = {
    nullptr,
    "unary operator",
    "binary operator",
    "compare operator",
    "extended binary operator",
    "column name",
    "constant value",
    nullptr,
    "function name",
};

constexpr TKindSet Kind(TExpKind k) { return static_cast<TKindSet>(1u << k); }

// "a, b, or c": the last separator names the choice once there are two.
std::string JoinChoices(std::span<const std::string> items, bool leadingNull) {
  std::string s = leadingNull ? "NULL" : "";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Two items give "column name, or constant value"; one item after NULL gives "NULL, Boolean".
    if (!s.empty()) s += (i + 1 == items.size() && items.size() >= 2) ? ", or " : ", ";
    s += items[i];
  }
  return s;
}

// An empty rule list matches nothing, which callers use to refuse any typed operand.
bool Matches(const TExpToken& node, std::initializer_list<TTypeRule> rules) {
  for (const TTypeRule& r : rules) {
    if (InTypes(r.types, node.type) && InSubTypes(r.subTypes, node.subType)) return true;
  }
  return false;
}

std::string TypeList(std::initializer_list<TTypeRule> rules) {
  std::vector<std::string> names;
  for (const TTypeName& n : kTypeNames) {
    for (const TTypeRule& r : rules) {
      if (InTypes(r.types, n.type) &&
          (n.subType < 0 || InSubTypes(r.subTypes, static_cast<TFieldSubType>(n.subType)))) {
        names.emplace_back(n.name);
        break;
      }
    }
  }
  return JoinChoices(names, true);
}

bool IsDateTimeType(TFieldType t) { return InTypes(kDateTimes, t); }

bool IsStringConstant(const TExpToken& n) {
  return n.kind == etConstantValue && n.type == ftString && !n.isNull;
}

bool IsNullConstant(const TExpToken& n) { return n.kind == etConstantValue && n.isNull; }

std::int32_t SizeOfType(TFieldType t) {
  switch (t) {
    case ftDate:
    case ftInteger:
    case ftTime:
      return 4;
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      return 2;
    case ftFloat:
    case ftLargeInt:
    case ftTimeStamp:
    case ftBlob:
      return 8;
    case ftBCD:
      return static_cast<std::int32_t>(34);
    // Texts and byte strings have no fixed size and give 0; their size comes from operands or a
    // declared length.
    default:
      return 0;
  }
}

// Keeps a computed size between 0 and kMaxExpressionText before it is narrowed to 32 bits.
std::int32_t ClampSize(std::int64_t size) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, kMaxExpressionText));
}

void SetType(TExpToken& node, TFieldType type, std::int32_t size, TFieldSubType subType = 0,
             std::uint8_t scale = 0) {
  node.type = type;
  node.subType = subType;
  node.SetValueSize(size);
  node.scale = scale;
}

void TypeAs(TExpToken& node, const TExpToken& from) {
  SetType(node, from.type, std::max(from.size, 0), from.subType, from.scale);
}

// A decimal literal written in the statement is exact decimal text: set
// against a DECIMAL value it is read as that text, not as the nearest
// binary double (45.67 would otherwise never equal a stored 45.67). A text
// with more decimals than the value's scale can equal none of its values
// and keeps the floating-point comparison, as does anything that is not a
// plain literal (a folded value, a parameter, a FLOAT column).
void MakeLiteralExactDecimal(TExpToken& literal, const TExpToken& other) {
  if (other.type == ftBCD && literal.kind == etUnaryOperator &&
      (literal.code == ocNegate || literal.code == ocUnaryPlus) && literal.left != nullptr &&
      literal.left->kind == etConstantValue) {
    // For -45.67 the literal below the sign is converted, and the sign node takes over its type
    // only if that worked, so the two agree.
    MakeLiteralExactDecimal(*literal.left, other);
    if (literal.left->type == ftBCD) TypeAs(literal, *literal.left);
    return;
  }
  if (other.type != ftBCD || literal.kind != etConstantValue || literal.type != ftFloat ||
      literal.isNull || literal.converted || literal.foldedFrom != nullptr)
    return;
  const std::string& text = literal.text;
  std::size_t at = 0;
  TCurrency whole = 0;
  int digits = 0;
  int decimals = -1;
  // Reads the digits as one whole number and counts the decimals: "45.670" gives 45670 with three
  // decimals. A second point, an exponent or any other character leaves the literal as floating
  // point.
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9') return;
    // TCurrency counts ten-thousandths and has no room for a fifth decimal, so even 1.50000 stays
    // floating point.
    if (decimals >= 0 && ++decimals > 4) return;
    // Fourteen digits, padded below by up to four zeros, stay within 18 digits.
    if (++digits > 14) return;
    whole = whole * 10 + (c - '0');
  }
  // Zeros after the last significant decimal change nothing.
  int places = std::max(decimals, 0);
  // For scale 2, 45670 with three places becomes 4567 with two, while 45678 with three keeps its
  // last digit and is turned away by the next test.
  for (; places > other.scale && whole % 10 == 0; --places) whole /= 10;
  if (digits == 0 || places > other.scale) return;
  // Pads to ten-thousandths: 4567 with two places becomes 456700.
  for (int i = places; i < 4; ++i) whole *= 10;
  const TBcd bcd = CurrencyToBCD(whole, other.scale);
  literal.type = ftBCD;
  literal.subType = fstNone;
  literal.scale = other.scale;
  literal.SetValueSize(static_cast<std::int32_t>(bcd.size()));
  std::memcpy(literal.Value(), bcd.data(), bcd.size());
}

// As the argument, with a BLOB taken as a memo.
void TypeAsText(TExpToken& node, const TExpToken& from) {
  TypeAs(node, from);
  if (node.type == ftBlob) node.subType = fstMemo;
}

// '+' of texts: the sum of the sizes less one terminator; an untyped
// operand joins as an empty text.
void TypeTextJoin(TExpToken& node, const TExpToken& l, const TExpToken& r) {
  TFieldType type = GetBinaryResultType(ocAdd, l.type, r.type);
  TFieldSubType subType = GetBinaryResultSubType(ocAdd, l, r);
  // The result table has no entry for an untyped operand, so the typed side alone decides type and
  // sub-type. Sizes 11 and 6 join to 16; size 11 and an untyped operand stay at 11.
  if (l.type == 0 || r.type == 0) {
    const TExpToken& text = l.type == 0 ? r : l;
    type = text.type;
    subType = text.type == ftBlob ? fstMemo : text.subType;
  }
  SetType(node, type, ClampSize(JoinedTextSize(l, r)), subType);
}

bool IsSmallIntegerCode(TFieldType t) { return InTypes(kSmallIntegers, t); }
bool IsIntegerCode(TFieldType t) { return InTypes(kIntegers, t); }
bool IsNumberCode(TFieldType t) { return InTypes(kNumbers, t); }

// One direction of the arithmetic result table; 0 for no entry.
TFieldType LookupResultType(TExpCode code, TFieldType l, TFieldType r) {
  switch (code) {
    case ocAdd:
      if (l == ftString) return r == ftString ? ftString : r == ftBlob ? ftBlob : 0;
      if (l == ftBlob) return r == ftString || r == ftBlob ? ftBlob : 0;
      // An integer added to a date, time or timestamp keeps that type, whichever side it stands
      // on.
      if (IsDateTimeType(l)) return IsIntegerCode(r) ? l : 0;
      if (IsSmallIntegerCode(l) || l == ftLargeInt) {
        if (r == ftDate || r == ftTime || r == ftTimeStamp || r == ftFloat || r == ftBCD ||
            r == ftLargeInt) {
          return r;
        }
        // Two small integers widen to INTEGER, so the sum of SMALLINT values 30000 and 30000 fits
        // the result.
        if (IsSmallIntegerCode(r)) return l == ftLargeInt ? ftLargeInt : ftInteger;
        return 0;
      }
      if (l == ftFloat) return IsNumberCode(r) ? ftFloat : 0;
      if (l == ftBCD) return IsIntegerCode(r) || r == ftBCD ? ftBCD : r == ftFloat ? ftFloat : 0;
      return 0;
    case ocSubtract:
    case ocMultiply:
      if (code == ocSubtract) {
        // The difference of two dates or two times is an INTEGER, whereas taking a date, time or
        // timestamp from a timestamp gives a FLOAT.
        if (l == ftDate) return r == ftDate ? ftInteger : IsIntegerCode(r) ? ftDate : 0;
        if (l == ftTime) return r == ftTime ? ftInteger : IsIntegerCode(r) ? ftTime : 0;
        if (l == ftTimeStamp) {
          return IsDateTimeType(r) ? ftFloat : IsIntegerCode(r) ? ftTimeStamp : 0;
        }
      }
      if (IsSmallIntegerCode(l)) {
        if (IsSmallIntegerCode(r)) return ftInteger;
        return r == ftFloat || r == ftBCD || r == ftLargeInt ? r : 0;
      }
      if (l == ftLargeInt) {
        if (IsIntegerCode(r)) return ftLargeInt;
        return r == ftFloat || r == ftBCD ? r : 0;
      }
      // Integers on the left have returned by now; FLOAT and BCD follow the same rules for '-',
      // '*' and '/'.
      [[fallthrough]];
    case ocDivide:
      if (l == ftFloat) return IsNumberCode(r) ? ftFloat : 0;
      if (l == ftBCD) return IsIntegerCode(r) || r == ftBCD ? ftBCD : r == ftFloat ? ftFloat : 0;
      if (code == ocDivide && IsIntegerCode(l)) {
        // Dividing two integers gives a FLOAT, so 7 / 2 can be held as 3.5.
        return IsIntegerCode(r) || r == ftFloat ? ftFloat : r == ftBCD ? ftBCD : 0;
      }
      return 0;
    case fcMod:
      if (IsSmallIntegerCode(l)) {
        return IsSmallIntegerCode(r) ? ftInteger : r == ftLargeInt ? ftLargeInt : 0;
      }
      if (l == ftLargeInt) return IsIntegerCode(r) ? ftLargeInt : 0;
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Comparisons, AND and OR are BOOLEAN whatever the operands. Otherwise the table is tried with the
// operands as they stand and then exchanged; with an untyped operand both tries fail and the
// result is 0, untyped.
TFieldType GetBinaryResultType(TExpCode code, TFieldType left, TFieldType right) {
  if ((code >= ocEqual && code <= ocLessEqual) || code == ocAnd || code == ocOr) return ftBoolean;
  if (const TFieldType t = LookupResultType(code, left, right)) return t;
  return LookupResultType(code, right, left);
}

TFieldSubType GetBinaryResultSubType(TExpCode code, const TExpToken& left, const TExpToken& right) {
  if (code == ocAdd && ((left.type == ftString && right.type == ftBlob) || left.type == ftBlob)) {
    return fstMemo;
  }
  // One money operand is enough to make the result money, so a CURRENCY price times an integer
  // count stays CURRENCY. The right operand must be a number.
  if ((code == ocAdd || code == ocSubtract || code == ocMultiply || code == ocDivide) &&
      (left.subType == fstMoney || right.subType == fstMoney) && IsNumberCode(right.type)) {
    return fstMoney;
  }
  return 0;
}

bool IsCaseFunction(const TExpToken* node) {
  return node != nullptr && node->kind == etFunctionName &&
         (node->code == fcUpper || node->code == fcLower);
}

// Holds for UPPER(name) but not for UPPER(name + 'x') or UPPER('x').
bool IsCaseFunctionOfColumn(const TExpToken* node) {
  return IsCaseFunction(node) && node->arguments.size() == 1 && node->arguments[0] != nullptr &&
         node->arguments[0]->kind == etColumnName;
}

bool IsTextSearchFunction(const TExpToken* node) {
  return node != nullptr && node->kind == etFunctionName && node->code == fcTextSearch;
}

// userData is handed back with each column. Without a callback columns are taken as they are, so
// their types must already be set.
void TExpressionVerifier::SetColumnCallback(void* userData, TVerifyColumnProc* callback) {
  userData_ = userData;
  callback_ = callback;
}

// ---- Errors ----

void TExpressionVerifier::RaiseErrorAt(std::int32_t line, std::int32_t column,
                                       std::string_view message) const {
  throw TExpressionError(errorCode, std::string(message) + " in " + context, line, column,
                         databaseName, tableName);
}

void TExpressionVerifier::RaiseExpected(const TExpToken& node, std::string_view what) const {
  RaiseErrorAt(node.line, node.column,
               "Expected " + std::string(what) + " but instead found " + node.text);
}

void TExpressionVerifier::RaiseExpectedKind(const TExpToken& node, TKindSet kinds) const {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < kKindNames.size(); ++k) {
    if (kKindNames[k] != nullptr && (kinds & Kind(static_cast<TExpKind>(k))) != 0) {
      names.emplace_back(kKindNames[k]);
    }
  }
  RaiseExpected(node, JoinChoices(names, false));
}

void TExpressionVerifier::RaiseErrorAfter(TExpToken& node, std::string_view message) const {
  const TExpToken* last = LastToken(&node);
  RaiseErrorAt(last->line, last->column, message);
}

// ---- Single checks ----

void TExpressionVerifier::CheckType(const TExpToken& node, std::initializer_list<TTypeRule> rules,
                                    bool allowUntyped) const {
  // An untyped operand, such as a plain NULL, passes here when the caller allows it, and no rule
  // is consulted.
  if (allowUntyped && node.type == 0) return;
  if (Matches(node, rules)) return;
  RaiseExpected(node, TypeList(rules) + " expression");
}

// Of the BLOBs only a memo counts as text; a plain or graphic one is refused.
void TExpressionVerifier::CheckTextType(const TExpToken& node, bool allowUntyped) const {
  CheckType(node, {kStringRule, {T(ftBlob), S(fstMemo)}}, allowUntyped);
}

void TExpressionVerifier::CheckBlobType(const TExpToken& node, bool allowUntyped) const {
  CheckType(node, {{T(ftBlob), S(fstNone) | S(fstMemo) | S(fstGraphic)}}, allowUntyped);
}

void TExpressionVerifier::CheckOrderableType(const TExpToken& node, bool allowUntyped) const {
  CheckType(node, {{T(ftString) | kDateTimes | kNumbers, kNumberSubs | S(fstFixed) | S(fstGUID)}},
            allowUntyped);
}

void TExpressionVerifier::CheckConditionType(const TExpToken& node, bool allowUntyped) const {
  CheckType(node, {{T(ftBoolean) | kIntegers, kIntegerSubs}}, allowUntyped);
}

void TExpressionVerifier::CheckNumericType(const TExpToken& node, bool allowUntyped) const {
  CheckType(node, {kNumberRule}, allowUntyped);
}

void TExpressionVerifier::CheckNumericOrDateTimeType(const TExpToken& node,
                                                     bool allowUntyped) const {
  CheckType(node, {{kDateTimes | kNumbers, kNumberSubs}}, allowUntyped);
}

void TExpressionVerifier::CheckIntegerType(const TExpToken& node, bool allowUntyped) const {
  CheckType(node, {kIntegerRule}, allowUntyped);
}

void TExpressionVerifier::CheckDateTimeType(const TExpToken& node, bool allowUntyped) const {
  CheckType(node, {kDateTimeRule}, allowUntyped);
}

void TExpressionVerifier::CheckColumn(const TExpToken& node) const {
  if (node.kind != etColumnName) RaiseExpectedKind(node, Kind(etColumnName));
}

void TExpressionVerifier::CheckConstant(const TExpToken& node) const {
  if (node.kind != etConstantValue) RaiseExpectedKind(node, Kind(etConstantValue));
}

void TExpressionVerifier::CheckColumnOrConstant(const TExpToken& node) const {
  if (node.kind != etColumnName && node.kind != etConstantValue) {
    RaiseExpectedKind(node, Kind(etColumnName) | Kind(etConstantValue));
  }
}

// The right operand of '=' and '<>' (and, ordering, of '<' and the like)
// by the type of the left one. The string rule: a string right operand must
// be plain, fixed or a GUID, anything else a string of those or a plain or
// memo BLOB.
void TExpressionVerifier::CheckEqualityOperand(const TExpToken& left, const TExpToken& right,
                                               bool ordering, bool untyped) const {
  switch (left.type) {
    case ftString:
      if (right.type == ftString) {
        CheckType(right, {kStringRule}, untyped);
      } else {
        CheckType(right, {kStringRule, {T(ftBlob), S(fstNone) | S(fstMemo)}}, untyped);
      }
      break;
    case ftBlob:
      if (left.subType == fstMemo) {
        if (right.type == ftString) {
          CheckType(right, {kStringRule}, untyped);
        } else {
          CheckType(right, {kStringRule, {T(ftBlob), S(fstNone) | S(fstMemo)}}, untyped);
        }
      } else {
        // The empty rule list refuses every typed right operand, so a BLOB that is not a memo
        // cannot be compared with one.
        CheckType(right, {}, untyped);
      }
      break;
    case ftDate:
    case ftTimeStamp:
      // DATE and TIMESTAMP may be compared with each other, TIME only with TIME.
      CheckType(right, {{T(ftDate) | T(ftTimeStamp), kPlain}}, untyped);
      break;
    case ftTime:
      CheckType(right, {{T(ftTime), kPlain}}, untyped);
      break;
    case ftBoolean:
      CheckType(right, {kBooleanRule, kIntegerRule}, untyped);
      break;
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt:
      // A BOOLEAN may be tested for equality with an integer, but has no order against one.
      if (ordering) {
        CheckType(right, {kNumberRule}, untyped);
      } else {
        CheckType(right, {kBooleanRule, kNumberRule}, untyped);
      }
      break;
    case ftFloat:
    case ftBCD:
      CheckType(right, {kNumberRule}, untyped);
      break;
    case ftBytes:
    case ftVarBytes:
      if (!ordering) CheckType(right, {{kBytes, kPlain}}, untyped);
      break;
    // An untyped left operand puts no demand on the right one.
    default:
      break;
  }
}

void TExpressionVerifier::CheckOperandTypes(const TExpToken& left, const TExpToken& right,
                                            bool allowUntyped) const {
  // More lenient than the equality check for BLOBs that are not memos: result branches and custom
  // arguments may put a plain, memo or graphic BLOB beside another, although such values cannot be
  // compared.
  if (left.type == ftBlob) {
    if (left.subType == fstMemo) {
      CheckType(right, {kStringRule, {T(ftBlob), S(fstMemo)}}, allowUntyped);
    } else {
      CheckType(right, {{T(ftBlob), S(fstNone) | S(fstMemo) | S(fstGraphic)}}, allowUntyped);
    }
    return;
  }
  CheckEqualityOperand(left, right, false, allowUntyped);
}

// Both operands must be present; VerifyBinary returns early otherwise. Date texts and decimal
// literals have been converted by then, so the checks see the final types.
void TExpressionVerifier::CheckBinaryOperands(const TExpToken& node) const {
  const TExpToken& l = *node.left;
  const TExpToken& r = *node.right;
  const bool untyped = allowUntyped_;
  switch (node.code) {
    case ocEqual:
    case ocNotEqual:
      CheckEqualityOperand(l, r, false, untyped);
      break;
    case ocGreater:
    case ocLess:
    case ocGreaterEqual:
    case ocLessEqual:
      CheckType(l, {{kAllTypes & ~T(ftBoolean), kAllSubs & ~S(fstGraphic)}}, untyped);
      CheckEqualityOperand(l, r, true, untyped);
      break;
    case ocAnd:
    case ocOr:
      CheckType(l, {kBooleanRule}, untyped);
      CheckType(r, {kBooleanRule}, untyped);
      break;
    case ocAdd:
      CheckType(l, {{T(ftString) | T(ftBlob) | kDateTimes | kNumbers, kAllSubs & ~S(fstGraphic)}},
                untyped);
      // What the right side may be depends on the left: a date takes an integer, a text takes a
      // text, an integer takes a date or a number. So Date + 1 and 1 + Date both pass, but Date +
      // Date does not.
      if (IsDateTimeType(l.type)) {
        CheckType(r, {kIntegerRule}, untyped);
      } else if (l.type == ftString || (l.type == ftBlob && l.subType == fstMemo)) {
        if (r.type == ftString) {
          CheckType(r, {kStringRule}, untyped);
        } else {
          CheckType(r, {kStringRule, {T(ftBlob), S(fstNone) | S(fstMemo)}}, untyped);
        }
      } else if (l.type == ftBlob) {
        CheckType(r, {}, untyped);
      } else if (IsIntegerCode(l.type)) {
        CheckType(r, {kDateTimeRule, kNumberRule}, untyped);
      } else if (l.type == ftFloat || l.type == ftBCD) {
        CheckType(r, {kNumberRule}, untyped);
      }
      break;
    case ocSubtract:
      CheckType(l, {{kDateTimes | kNumbers, kNumberSubs}}, untyped);
      // Not symmetric: Date - 5 passes, but 5 - Date fails because a numeric left side accepts
      // only numbers.
      if (l.type == ftDate) {
        CheckType(r, {{T(ftDate), kPlain}, kIntegerRule}, untyped);
      } else if (l.type == ftTime) {
        CheckType(r, {{T(ftTime), kPlain}, kIntegerRule}, untyped);
      } else if (l.type == ftTimeStamp) {
        CheckType(r, {kDateTimeRule, kIntegerRule}, untyped);
      } else if (IsNumberCode(l.type)) {
        CheckType(r, {kNumberRule}, untyped);
      }
      break;
    case ocMultiply:
    case ocDivide:
      CheckType(l, {kNumberRule}, untyped);
      CheckType(r, {kNumberRule}, untyped);
      break;
    case fcMod:
      CheckType(l, {kIntegerRule}, untyped);
      CheckType(r, {kIntegerRule}, untyped);
      break;
    default:
      break;
  }
}

// A date, time or timestamp text that stands against such a value becomes
// that value, once, here.
void TExpressionVerifier::CoerceDateTimeConstant(TExpToken& constant,
                                                 const TExpToken& other) const {
  std::array<std::uint8_t, 513> work{};
  const std::string_view text = TextOf(constant);
  // At most 512 characters are taken, which leaves the last byte as the terminator.
  const std::size_t n = std::min(text.size(), work.size() - 1);
  std::memcpy(work.data(), text.data(), n);
  const std::int32_t width = SizeOfType(other.type);
  // The conversion works in place: work holds the text before the call and the binary value after
  // it.
  if (!ConvertValue(ftString, static_cast<std::uint16_t>(n + 1), 0, other.type,
                    static_cast<std::uint16_t>(width), other.scale, work)) {
    // The constant is still a string, so this check fails and throws. The lines below run only
    // after a successful conversion, and a failed one leaves the constant unchanged.
    CheckType(constant, {kDateTimeRule}, false);
  }
  constant.type = other.type;
  constant.subType = other.subType;
  // The text had to be copied to work before this, since resizing may move the buffer that it
  // points into.
  constant.SetValueSize(std::max(other.size, width));
  constant.scale = other.scale;
  std::memcpy(constant.Value(), work.data(), static_cast<std::size_t>(width));
}

// ---- The walk ----

void TExpressionVerifier::Verify(TExpToken* tree, bool allowUntyped, bool wrapConditions) {
  allowUntyped_ = allowUntyped;
  wrap_ = wrapConditions;
  VerifyNode(tree);
}

void TExpressionVerifier::VerifyNode(TExpToken* node) {
  if (node == nullptr) return;
  // Checked at every level before going deeper, so that a very deep tree ends in an error and not
  // in a stack overflow.
  if (StackNearlyFull()) RaiseErrorAt(node->line, node->column, "Expression nested too deeply");
  for (TExpToken* child : {node->left, node->right}) {
    if (child != nullptr) {
      // The link is set before the child is verified, because WrapBooleanValue looks at the parent
      // to see whether the child stands as a condition.
      child->parent = node;
      VerifyNode(child);
    }
  }
  for (std::size_t i = 0; i < node->arguments.size(); ++i) {
    TExpToken* a = node->arguments[i];
    if (a != nullptr) {
      a->parent = node;
      VerifyNode(a);
    }
  }
  // A child that wrapped itself was rewritten in place, so the pointers held by this node remain
  // valid and now show a BOOLEAN.
  switch (node->kind) {
    case etUnaryOperator:
      VerifyUnary(*node);
      break;
    case etBinaryOperator:
      VerifyBinary(*node);
      break;
    case etExtendedOperator:
      VerifyPredicate(*node);
      break;
    case etColumnName:
      VerifyColumn(*node);
      break;
    case etConstantValue:
      WrapBooleanValue(*node);
      break;
    case etFunctionName:
      VerifyFunction(*node);
      break;
    default:
      break;
  }
}

void TExpressionVerifier::VerifyUnary(TExpToken& node) {
  const TExpToken* operand = node.left;
  if (operand == nullptr) return;
  if (node.code == ocNot) {
    // With wrapping on, an integer column under NOT has already become an '= TRUE' comparison and
    // passes as BOOLEAN; with wrapping off it is refused.
    CheckType(*operand, {kBooleanRule}, allowUntyped_);
    SetType(node, ftBoolean, 2);
  } else if (node.code == ocNegate || node.code == ocUnaryPlus) {
    CheckType(*operand, {kNumberRule}, allowUntyped_);
    TypeAs(node, *operand);
  }
}

void TExpressionVerifier::VerifyBinary(TExpToken& node) {
  TExpToken* l = node.left;
  TExpToken* r = node.right;
  if (l == nullptr || r == nullptr) return;
  // Coercion must precede the type checks, which would refuse a string beside a date.
  if (IsStringConstant(*l) && IsDateTimeType(r->type)) CoerceDateTimeConstant(*l, *r);
  if (IsStringConstant(*r) && IsDateTimeType(l->type)) CoerceDateTimeConstant(*r, *l);
  // Only comparisons read a literal as exact decimal. In arithmetic such as Price * 1.5 the
  // literal stays a FLOAT, and so does the result.
  if (node.code >= ocEqual && node.code <= ocLessEqual) {
    MakeLiteralExactDecimal(*l, *r);
    MakeLiteralExactDecimal(*r, *l);
  }
  CheckBinaryOperands(node);
  const TFieldType type = GetBinaryResultType(node.code, l->type, r->type);
  const TFieldSubType subType = GetBinaryResultSubType(node.code, *l, *r);
  // Text joins are tested first because an untyped operand would otherwise leave the result
  // without a type.
  if (node.code == ocAdd && JoinsTexts(*l, *r)) {
    TypeTextJoin(node, *l, *r);
  } else if (type == ftString) {
    SetType(node, type, std::max({l->size, r->size, 0}), subType);
  } else if (type == ftBCD) {
    // A decimal result takes the larger scale: scales 2 and 4 give 4, also for a product.
    SetType(node, type, SizeOfType(type), subType, std::max(l->scale, r->scale));
  } else {
    SetType(node, type, SizeOfType(type), subType);
  }
}

void TExpressionVerifier::VerifyPredicate(TExpToken& node) {
  switch (node.code) {
    case ocLike:
    case ocNotLike:
      for (const TExpToken* a : node.arguments) {
        if (a != nullptr) CheckTextType(*a, allowUntyped_);
      }
      break;
    case ocInList:
    case ocNotInList:
    case ocBetween:
    case ocNotBetween:
    case ocInSelect:
    case ocNotInSelect: {
      // Argument 0 is the tested value; the list items, bounds or subquery after it are each held
      // against it as '=' would be.
      TExpToken* value = node.GetArgument(0);
      if (value == nullptr) break;
      for (std::size_t i = 1; i < node.arguments.size(); ++i) {
        TExpToken* a = node.arguments[i];
        if (a == nullptr) continue;
        if (IsStringConstant(*a) && IsDateTimeType(value->type)) CoerceDateTimeConstant(*a, *value);
        if (node.code != ocInSelect && node.code != ocNotInSelect)
          MakeLiteralExactDecimal(*a, *value);
        CheckEqualityOperand(*value, *a, false, allowUntyped_);
      }
      break;
    }
    default:
      return;
  }
  SetType(node, ftBoolean, 2);
}

void TExpressionVerifier::VerifyColumn(TExpToken& node) {
  // The callback may fill in the node, so it runs before the wrapping, which depends on the type.
  // '*' is not looked up.
  if (node.columnName != "*" && callback_ != nullptr && !callback_(userData_, node)) {
    RaiseExpectedKind(node, Kind(etColumnName));
  }
  WrapBooleanValue(node);
}

void TExpressionVerifier::TypeResultArguments(TExpToken& node, std::size_t first,
                                              std::string_view name) {
  std::size_t last = node.arguments.size();
  // A verified NULLIF carries a third argument, the work node added by VerifyFunction, which must
  // not count as a branch when the tree is verified again.
  if (node.code == fcNullIf) last = std::min<std::size_t>(last, 2);
  std::vector<TExpToken*> args;
  for (std::size_t i = first; i < last; ++i) {
    if (node.arguments[i] != nullptr) args.push_back(node.arguments[i]);
  }
  if (args.empty()) return;
  if (std::none_of(args.begin(), args.end(), [](const TExpToken* a) { return !a->isNull; })) {
    RaiseErrorAfter(*args.front(), "At least one of the " + std::string(name) +
                                       " expression arguments must be a non-NULL value");
  }
  // Each branch is checked against its neighbour, not against all the others. A date text next to
  // a date, on either side, is converted first.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    TExpToken& a = *args[i];
    TExpToken& b = *args[i + 1];
    if (IsStringConstant(a) && IsDateTimeType(b.type)) CoerceDateTimeConstant(a, b);
    if (IsStringConstant(b) && IsDateTimeType(a.type)) CoerceDateTimeConstant(b, a);
    CheckOperandTypes(a, b, true);
  }
  // The widest of the branches' types holds every branch's value: a number
  // of a wider kind, a longer text, the larger scale.
  const auto numberRank = [](TFieldType t) {
    // The ranks order the number types by width, so SMALLINT, BCD and FLOAT branches together end
    // as FLOAT. Rank 0 means not a number.
    switch (t) {
      case ftSmallInt:
      case ftWord:
        return 1;
      case ftInteger:
        return 2;
      case ftLargeInt:
        return 3;
      case ftBCD:
        return 4;
      case ftFloat:
        return 5;
      default:
        return 0;
    }
  };
  TypeAs(node, *args.front());
  for (std::size_t i = 1; i < args.size(); ++i) {
    const TExpToken& a = *args[i];
    // An untyped NULL fits any result and must not replace the type found so far.
    if (a.isNull && a.type == 0) continue;
    const int rank = numberRank(a.type);
    const int held = numberRank(node.type);
    if (rank != 0 && held != 0) {
      if (rank > held) {
        TypeAs(node, a);
      } else if (rank == held && a.type == ftBCD && a.scale > node.scale) {
        // Equal rank changes only the scale: BCD branches with scales 2 and 4 give scale 4.
        node.scale = a.scale;
      }
    } else if (node.type == ftDate && a.type == ftTimeStamp) {
      TypeAs(node, a);
    } else if (a.type == node.type && (a.size > node.size || a.scale > node.scale)) {
      // Size and scale are maximised separately, since the longer branch need not have the larger
      // scale. The scale is worked out first because TypeAs overwrites it. Texts of size 11 and 21
      // give 21.
      const std::uint8_t scale = std::max(a.scale, node.scale);
      TypeAs(node, a.size > node.size ? a : node);
      node.scale = scale;
    } else if (node.type == 0 ||
               (a.type != node.type && (a.size > node.size || a.scale > node.scale))) {
      // Reached when the earlier branches were untyped, as in COALESCE(NULL, 5), or when a branch
      // of another type is larger.
      TypeAs(node, a);
    }
  }
  WrapBooleanValue(node);
}

void TExpressionVerifier::CheckCastType(const TExpToken& node) const {
  const TExpToken* source = node.GetArgument(0);
  if (source == nullptr) return;
  constexpr TTypeRule kTextSource{T(ftString), S(fstNone) | S(fstFixed)};
  switch (node.type) {
    case ftDate:
      // A DATE can come from a DATE or TIMESTAMP but not from a TIME, and a TIME not from a DATE;
      // only TIMESTAMP accepts all three.
      CheckType(*source, {kTextSource, {T(ftDate) | T(ftTimeStamp) | kBytes, kPlain}},
                allowUntyped_);
      break;
    case ftTime:
      CheckType(*source, {kTextSource, {T(ftTime) | T(ftTimeStamp) | kBytes, kPlain}},
                allowUntyped_);
      break;
    case ftTimeStamp:
      CheckType(*source, {kTextSource, {kDateTimes | kBytes, kPlain}}, allowUntyped_);
      break;
    case ftBoolean:
    case ftSmallInt:
    case ftInteger:
    case ftFloat:
    case ftBCD:
    case ftWord:
    case ftLargeInt:
      CheckType(*source,
                {{T(ftString) | T(ftBoolean) | kNumbers | kBytes, kNumberSubs | S(fstFixed)}},
                allowUntyped_);
      break;
    // Text, BLOB and byte targets accept any source.
    default:
      break;
  }
}

void TExpressionVerifier::CheckDataTypeArguments(TExpToken& node) const {
  static constexpr std::string_view kLengthMessage =
      "Length argument must be greater than 0 and less than or equal to 512";
  static constexpr std::string_view kScaleMessage =
      "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0";
  TExpToken* source = node.GetArgument(0);
  TExpToken* length = node.GetArgument(1);
  TExpToken* scale = node.GetArgument(2);
  // The whole 64-bit value counts, so that a huge length cannot wrap into
  // the accepted range.
  const auto lengthValue = [&]() -> std::int64_t {
    // A length that is not an integer is refused first, since ReadInteger would give 0 for it.
    CheckIntegerType(*length, false);
    return ReadInteger(*length);
  };
  switch (node.type) {
    case ftString:
      if (node.subType == fstGUID) {
        node.SetValueSize(39);
      } else if (length != nullptr) {
        const std::int64_t n = lengthValue();
        const std::int64_t most = node.subType == fstWide ? 256 : 512;
        if (n < 1 || n > most) RaiseErrorAfter(node, kLengthMessage);
        // One byte more for the terminator: a length of 20 gives size 21. Byte strings get none.
        node.SetValueSize(static_cast<std::int32_t>(n + 1));
      } else {
        node.SetValueSize(source != nullptr ? std::max(source->size, 0) : 10);
      }
      break;
    case ftBytes:
    case ftVarBytes: {
      const std::int64_t n = length != nullptr   ? lengthValue()
                             : source != nullptr ? source->size
                                                 : 10;
      // Also covers a size inherited from the source, so casting a value of more than 512 bytes
      // without a length is refused.
      if (n < 1 || n > 512) RaiseErrorAfter(node, kLengthMessage);
      node.SetValueSize(static_cast<std::int32_t>(n));
      break;
    }
    case ftBlob:
      node.SetValueSize(source != nullptr ? std::max(source->size, 0) : SizeOfType(ftBlob));
      break;
    case ftBCD:
      node.SetValueSize(SizeOfType(ftBCD));
      // A scale counts only together with a length; otherwise the node keeps the scale it came
      // with.
      if (length != nullptr && scale != nullptr) {
        CheckIntegerType(*scale, false);
        const std::int64_t s = ReadInteger(*scale);
        if (s < 0 || s > 4) RaiseErrorAfter(*scale, kScaleMessage);
        node.scale = static_cast<std::uint8_t>(s);
      }
      break;
    default:
      node.SetValueSize(SizeOfType(node.type));
      break;
  }
}

void TExpressionVerifier::CheckCustomArguments(const TExpToken& node) const {
  const TCustomFunctionDesc* desc = GetEngine().FindCustomFunction(node.text);
  // An unknown name is not an error here; its arguments are left unchecked.
  if (desc == nullptr) return;
  const std::size_t count = std::min<std::size_t>(desc->ParamCount, node.arguments.size());
  for (std::size_t i = 0; i < count && i < desc->Params.size(); ++i) {
    if (node.arguments[i] == nullptr) continue;
    // A temporary node with the declared type plays the left operand, so custom parameters follow
    // the same rules as result branches.
    TExpToken declared;
    declared.type = desc->Params[i].Type;
    declared.subType = desc->Params[i].SubType;
    CheckOperandTypes(declared, *node.arguments[i], allowUntyped_);
  }
}

// The arguments have been verified before this call, so their types are final apart from date
// texts converted here. A case checks them and then sets the result type; an absent argument is
// skipped, not reported.
void TExpressionVerifier::VerifyFunction(TExpToken& node) {
  TExpToken* a0 = node.GetArgument(0);
  TExpToken* a1 = node.GetArgument(1);
  TExpToken* a2 = node.GetArgument(2);
  const bool untyped = allowUntyped_;
  const TExpCode code = node.code;
  const auto typeLikeSum = [&](TExpToken* a) {
    // A sum outgrows its operands, so SMALLINT and WORD widen to INTEGER and INTEGER to LARGEINT:
    // 30000 + 30000 already exceeds SMALLINT. Without a typed argument the result is FLOAT.
    if (a == nullptr || a->type == 0) {
      SetType(node, ftFloat, 8);
    } else if (a->type == ftSmallInt || a->type == ftWord) {
      SetType(node, ftInteger, 4);
    } else if (a->type == ftInteger) {
      SetType(node, ftLargeInt, 8);
    } else {
      TypeAs(node, *a);
    }
  };
  switch (code) {
    case fcSum:
    case fcRunSum:
    case fcAvg:
      if (a0 != nullptr) {
        // AVG also accepts dates and times, which keep their type through typeLikeSum.
        if (code == fcAvg) {
          CheckNumericOrDateTimeType(*a0, untyped);
        } else {
          CheckNumericType(*a0, untyped);
        }
      }
      typeLikeSum(a0);
      return;
    case fcCount:
      SetType(node, ftInteger, 4);
      return;
    case fcMin:
    case fcMax:
      if (a0 != nullptr) CheckOrderableType(*a0, untyped);
      if (a0 == nullptr || a0->type == 0) {
        SetType(node, ftFloat, 8);
      } else {
        TypeAs(node, *a0);
        // The smallest or largest value of an AUTOINC column is an ordinary integer, so the
        // sub-type is dropped.
        if (node.subType == fstAutoInc) node.subType = 0;
      }
      return;
    case fcStdDev:
      if (a0 != nullptr) CheckNumericType(*a0, untyped);
      SetType(node, ftFloat, 8);
      return;
    case fcUpper:
    case fcLower:
      if (a0 == nullptr) return;
      CheckTextType(*a0, untyped);
      TypeAsText(node, *a0);
      node.scale = 0;
      return;
    case fcSubstring:
    case fcLeft:
    case fcRight:
    case fcRepeat:
      if (a0 == nullptr) return;
      CheckTextType(*a0, untyped);
      for (std::size_t i = 1; i < node.arguments.size(); ++i) {
        if (node.arguments[i] != nullptr) CheckIntegerType(*node.arguments[i], untyped);
      }
      TypeAsText(node, *a0);
      // With a constant count the size can be worked out: 'ab' has size 3, and four repeats need 2
      // * 4 + 1 = 9. A negative count is taken as 0 and leaves room for the terminator only. With
      // other counts the size stays that of the argument.
      if (code == fcRepeat && a1 != nullptr && a1->kind == etConstantValue) {
        const std::int64_t count = std::max<std::int64_t>(ReadInteger(*a1), 0);
        node.SetValueSize(ClampSize(std::int64_t{std::max(a0->size - 1, 0)} * count + 1));
      }
      return;
    case fcReplace:
      for (const TExpToken* a : node.arguments) {
        if (a != nullptr) CheckTextType(*a, untyped);
      }
      if (a2 != nullptr) TypeAsText(node, *a2);
      return;
    case fcPosition:
    case fcOccurs:
    case fcLength:
      for (const TExpToken* a : node.arguments) {
        if (a != nullptr) CheckTextType(*a, untyped);
      }
      SetType(node, ftInteger, 4);
      return;
    case fcTrimLeading:
    case fcTrimTrailing:
    case fcTrimBoth:
      for (const TExpToken* a : node.arguments) {
        if (a != nullptr) CheckTextType(*a, untyped);
      }
      // Argument 1 is the text; argument 0 is what gets trimmed and does not affect the result
      // type.
      if (a1 != nullptr) TypeAsText(node, *a1);
      return;
    case fcConcat:
      if (a0 == nullptr || a1 == nullptr) return;
      CheckTextType(*a0, untyped);
      CheckTextType(*a1, untyped);
      TypeTextJoin(node, *a0, *a1);
      return;
    case fcCast:
      // A NULL constant may be cast to any type, so its own type is not looked at.
      // CheckDataTypeArguments still runs, because it sets the size.
      if (a0 != nullptr && !IsNullConstant(*a0)) CheckCastType(node);
      CheckDataTypeArguments(node);
      WrapBooleanValue(node);
      return;
    // The labels count on these codes being consecutive.
    case fcYearsFromMSecs:
    case fcYearsFromMSecs + 1:
    case fcYearsFromMSecs + 2:
    case fcYearsFromMSecs + 3:
    case fcYearsFromMSecs + 4:
    case fcMSecsFromMSecs:
      if (a0 != nullptr) CheckNumericType(*a0, untyped);
      SetType(node, ftInteger, 4);
      return;
    case fcIf:
      if (a0 != nullptr) CheckConditionType(*a0, untyped);
      // Typing starts at argument 1: argument 0 is the condition and takes no part in the result.
      // IFNULL skips its first argument in the same way.
      TypeResultArguments(node, 1, "IF");
      return;
    case fcCoalesce:
      TypeResultArguments(node, 0, "COALESCE");
      return;
    case fcIfNull:
      TypeResultArguments(node, 1, "IFNULL");
      return;
    case fcNullIf:
      TypeResultArguments(node, 0, "NULLIF");
      // The count test keeps a second verification from adding another work node. The node belongs
      // to the tree and is freed with it.
      if (node.arguments.size() == 2) {
        // The work node into which the evaluation compares the two values.
        auto* work = new TExpToken();
        work->type = ftBoolean;
        work->SetValueSize(2);
        work->line = node.line;
        work->column = node.column;
        work->parent = &node;
        node.arguments.push_back(work);
      }
      return;
    case fcAbs:
      if (a0 == nullptr) return;
      CheckNumericType(*a0, untyped);
      TypeAs(node, *a0);
      return;
    case fcRound:
    case fcTruncate:
      if (a0 == nullptr) return;
      CheckNumericType(*a0, untyped);
      if (a1 != nullptr) CheckIntegerType(*a1, untyped);
      TypeAs(node, *a0);
      return;
    case fcMod: {
      if (a0 == nullptr || a1 == nullptr) return;
      CheckIntegerType(*a0, untyped);
      CheckIntegerType(*a1, untyped);
      // The function form uses the same table as the operator, so both give the same type.
      const TFieldType t = GetBinaryResultType(fcMod, a0->type, a1->type);
      SetType(node, t, SizeOfType(t));
      return;
    }
    case fcAtan2:
    case fcPower:
      for (const TExpToken* a : node.arguments) {
        if (a != nullptr) CheckNumericType(*a, untyped);
      }
      SetType(node, ftFloat, 8);
      return;
    case fcAcos:
    case fcAsin:
    case fcAtan:
    case fcCos:
    case fcCot:
    case fcDegrees:
    case fcExp:
    case fcLog:
    case fcLog10:
    case fcRadians:
    case fcSin:
    case fcSqrt:
    case fcTan:
      if (a0 != nullptr) CheckNumericType(*a0, untyped);
      SetType(node, ftFloat, 8);
      return;
    case fcCeiling:
    case fcFloor:
      if (a0 != nullptr) CheckNumericType(*a0, untyped);
      SetType(node, ftLargeInt, 8);
      return;
    case fcPi:
      SetType(node, ftFloat, 8);
      return;
    case fcRand:
      if (a0 != nullptr) CheckIntegerType(*a0, untyped);
      SetType(node, ftFloat, 8);
      return;
    case fcSign:
      if (a0 != nullptr) CheckNumericType(*a0, untyped);
      SetType(node, ftInteger, 4);
      return;
    case fcTextSearch:
    case fcTextOccurs:
      if (a0 != nullptr) CheckTextType(*a0, untyped);
      if (a1 != nullptr) {
        CheckTextType(*a1, untyped);
        // The second argument must be a bare column; a text expression is refused even if its type
        // fits.
        CheckColumn(*a1);
      }
      if (code == fcTextSearch) {
        SetType(node, ftBoolean, 2);
        WrapBooleanValue(node);
      } else {
        SetType(node, ftInteger, 4);
      }
      return;
    case fcLastAutoInc:
    case fcIdentCurrent:
      if (a0 != nullptr) {
        CheckTextType(*a0, untyped);
        // The table name must be a constant, because it is registered with the query here and not
        // during evaluation.
        CheckConstant(*a0);
      }
      SetType(node, ftInteger, 4);
      // A node that already has its source is left alone, so verifying again does not register the
      // table a second time.
      if (query_ != nullptr && node.source == nullptr && a0 != nullptr) {
        node.source = query_->AddAutoIncTable(TextOf(*a0));
      }
      return;
    case fcCustom:
      CheckCustomArguments(node);
      WrapBooleanValue(node);
      return;
    case fcCase:
      // The result list, argument 1, was verified before this node and already carries the common
      // type of the branches, ELSE included.
      if (a1 != nullptr) TypeAs(node, *a1);
      return;
    case fcCaseWhenList:
      for (const TExpToken* a : node.arguments) {
        if (a != nullptr) CheckConditionType(*a, untyped);
      }
      return;
    case fcCaseResultList:
      TypeResultArguments(node, 0, "CASE..THEN");
      return;
    default:
      break;
  }
  if (code >= fcExtractYear && code <= fcExtractMSecond) {
    if (a0 != nullptr) {
      if (IsStringConstant(*a0)) {
        // A text as a date if it is one, else as a time, else as a timestamp.
        bool done = false;
        for (const TFieldType t : {ftDate, ftTime, ftTimeStamp}) {
          TExpToken probe;
          probe.type = t;
          probe.size = SizeOfType(t);
          try {
            // A failed attempt throws before it changes the constant, so the next type starts from
            // the original text.
            CoerceDateTimeConstant(*a0, probe);
            done = true;
            break;
          } catch (const TExpressionError&) {
          }
        }
        // All three attempts failed, so the constant is still a string and this raises the error
        // naming the accepted types.
        if (!done) CheckType(*a0, {kDateTimeRule}, false);
      }
      CheckDateTimeType(*a0, untyped);
    }
    SetType(node, ftInteger, 4);
  }
}

// A bare boolean or integer that stands as a condition (the whole
// expression, or an operand of NOT, AND or OR) becomes a comparison with
// TRUE: the form the filter optimiser recognises.
void TExpressionVerifier::WrapBooleanValue(TExpToken& node) {
  if (!wrap_) return;
  if (node.type != ftBoolean && !IsIntegerCode(node.type)) return;
  const TExpToken* p = node.parent;
  // Active AND x > 1 becomes Active = TRUE AND x > 1, while Active = Other stays as it is. A
  // wrapped value has '=' as its parent, so verifying again does not wrap it twice.
  if (p != nullptr && !(p->kind == etUnaryOperator && p->code == ocNot) &&
      !(p->kind == etBinaryOperator && (p->code == ocAnd || p->code == ocOr))) {
    return;
  }
  TExpressionPtr copy(new TExpToken());
  // The copy takes over the original value together with its children, and the node itself becomes
  // the '='. That way the parent's pointer to the node stays right.
  copy->Assign(node);
  copy->line = node.line;
  copy->column = node.column;
  copy->foldedFrom = node.foldedFrom;
  copy->parent = &node;
  TExpressionPtr truth(new TExpToken());
  truth->kind = etConstantValue;
  truth->text = "TRUE";
  truth->SetBooleanValue(true);
  truth->line = node.line;
  truth->column = node.column;
  truth->query = node.query;
  truth->parent = &node;
  for (TExpToken* child : {copy->left, copy->right}) {
    // The children still name the old node as parent and must be redirected to the copy that now
    // holds them.
    if (child != nullptr) child->parent = copy.get();
  }
  for (TExpToken* a : copy->arguments) {
    if (a != nullptr) a->parent = copy.get();
  }
  node.kind = etBinaryOperator;
  node.code = ocEqual;
  node.text = "=";
  // The column data lives on in the copy; left here it would tie the comparison itself to a
  // column.
  node.columnName.clear();
  node.fieldNumber = 0;
  node.tableName.clear();
  node.source = nullptr;
  node.isNull = false;
  node.compareLength = 0;
  node.caseInsensitive = false;
  // Drops the pointers only; the arguments now belong to the copy.
  node.arguments.clear();
  SetType(node, ftBoolean, 2);
  node.height = copy->height + 1;
  // Overwrites the old left operand, which the copy owns by now, and passes ownership of both new
  // nodes to the tree.
  node.left = copy.release();
  node.right = truth.release();
}

}  // namespace quarix
