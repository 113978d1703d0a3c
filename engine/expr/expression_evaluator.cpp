/*
 * Computes the value of an expression tree for one record. TEvaluator walks down the tree,
 * evaluates a node's operands and writes the result into the node's own buffer, where its parent
 * reads it. Operators choose their formula from the types of both operands; a pair that no branch
 * handles gets no value written. Column values come from the caller's callback, and functions go
 * to EvaluateFunction. Since results live in the tree itself, a tree must not be evaluated by two
 * threads at once, and its values last until the next evaluation.
 */
#include "engine/expr/expression_evaluator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "platform/db/bcd.h"
#include "engine/core/format/byte_routines.h"
#include "engine/core/engine_error.h"
#include "engine/core/text/like_match.h"
#include "engine/expr/expression_functions.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/expression_values.h"

namespace quarix {

namespace {

using Int128 = __int128;

// How an operand takes part in arithmetic and comparisons.
enum class TOperand { Small, Large, Float, Bcd, Date, Time, Stamp, Other };

// Texts, booleans and byte strings fall under Other: the numeric branches pass them by, and
// CompareValues handles them by field type before it looks at this class.
TOperand OperandOf(TFieldType type) {
  switch (type) {
    case ftSmallInt:
    case ftInteger:
    case ftWord:
      return TOperand::Small;
    case ftLargeInt:
      return TOperand::Large;
    case ftFloat:
      return TOperand::Float;
    case ftBCD:
      return TOperand::Bcd;
    case ftDate:
      return TOperand::Date;
    case ftTime:
      return TOperand::Time;
    case ftTimeStamp:
      return TOperand::Stamp;
    default:
      return TOperand::Other;
  }
}

bool IsWhole(TOperand k) { return k == TOperand::Small || k == TOperand::Large; }
bool IsNumberButBcd(TOperand k) { return IsWhole(k) || k == TOperand::Float; }

// Dates count days while timestamps count milliseconds, so a date is multiplied by this before the
// two meet.
constexpr long double kMSecsPerDayF = static_cast<long double>(kMSecsPerDay);
// BCD amounts are computed as whole numbers of ten-thousandths: 12.5 is 125,000.
constexpr long double kCurrencyScaleF = static_cast<long double>(kCurrencyScale);

double ReadFloat(const TExpToken& n) { return ReadValue<double>(n); }
std::int32_t ReadInt32(const TExpToken& n) { return ReadValue<std::int32_t>(n); }
std::int32_t ReadSmall(const TExpToken& n) { return static_cast<std::int32_t>(ReadInteger(n)); }
// Of a LARGEINT its low 32 bits.
std::uint32_t Low32(const TExpToken& n) { return static_cast<std::uint32_t>(ReadInteger(n)); }

// Amounts outside the currency range are a floating-point error, as the
// conversion of such a value would be.
TCurrency CheckedCurrency(Int128 v) {
  // Callers compute in 128 bits, so a sum or product of two 64-bit amounts reaches this test
  // without having wrapped.
  if (v < std::numeric_limits<TCurrency>::min() || v > std::numeric_limits<TCurrency>::max()) {
    throw EFloatRangeError();
  }
  return static_cast<TCurrency>(v);
}

// n / d rounded to the nearest integer, halves to even; d is not 0.
Int128 DivideHalfEven(Int128 n, Int128 d) {
  Int128 q = n / d;
  const Int128 r = n % d;
  if (r != 0) {
    const Int128 twice = r < 0 ? -2 * r : 2 * r;
    const Int128 magnitude = d < 0 ? -d : d;
    // Integer division cuts toward zero, so a correction moves away from zero, in the direction of
    // the quotient's sign. 35 / 10 gives 3 and then 4, -35 / 10 gives -3 and then -4, and 25 / 10
    // stays at the even 2.
    if (twice > magnitude || (twice == magnitude && q % 2 != 0)) q += (n < 0) == (d < 0) ? 1 : -1;
  }
  return q;
}

void WriteFloat(TExpToken& result, long double v) {
  WriteValue<double>(result, static_cast<double>(v));
}
// Takes an unsigned value so that 32-bit arithmetic wraps instead of being undefined on overflow:
// 2147483647 + 1 is stored as -2147483648.
void WriteInt32(TExpToken& result, std::uint32_t v) {
  WriteValue<std::int32_t>(result, static_cast<std::int32_t>(v));
}
// The 64-bit counterpart of WriteInt32, with the same wrapping.
void WriteInt64(TExpToken& result, std::uint64_t v) {
  WriteValue<std::int64_t>(result, static_cast<std::int64_t>(v));
}

template <class T>
int Sign(T a, T b) {
  if (a < b) return -1;
  if (a > b) return 1;
  if (a == b) return 0;
  return 2;  // a NaN: no order
}

// Relies on the four ordering codes being consecutive, 5 to 8.
bool IsOrdering(TExpCode code) { return code >= ocGreater && code <= ocLessEqual; }

// An untyped NULL (the constant NULL, or what an untyped expression made
// of it) stands for an empty text next to a text: '' is written NULL.
bool IsUntypedNull(const TExpToken& n) { return n.type == 0 && n.isNull; }

// -1, 0 or 1 (2 for values without order) for the pairs the engine
// compares; nothing for the others, which leave the result as it was.
std::optional<int> CompareValues(TExpCode code, const TExpToken& l, const TExpToken& r,
                                 TLocaleId locale) {
  const bool ordering = IsOrdering(code);
  // The left operand's type picks the rule. A text on the left is compared with another text or an
  // untyped NULL, and a number on the right gives no result.
  if (IsTextType(l.type)) {
    const bool emptyRight = IsUntypedNull(r);
    if (!IsTextType(r.type) && !emptyRight) return std::nullopt;
    const TZeroText a(l);
    if (emptyRight) return LocaleCompareText(locale, a.c_str(), "", false);
    const TZeroText b(r);
    return LocaleCompareText(locale, a.c_str(), b.c_str(), false);
  }
  const TOperand kl = OperandOf(l.type);
  const TOperand kr = OperandOf(r.type);
  switch (l.type) {
    case ftDate:
    case ftTimeStamp: {
      if (r.type != ftDate && r.type != ftTimeStamp) return std::nullopt;
      if (l.type == ftDate && r.type == ftDate) return Sign(ReadInt32(l), ReadInt32(r));
      // Two dates were compared as day numbers above; in a mixed pair the date becomes the
      // millisecond count of its midnight.
      const auto ms = [](const TExpToken& n) {
        return n.type == ftDate ? static_cast<long double>(ReadInt32(n)) * kMSecsPerDayF
                                : static_cast<long double>(ReadFloat(n));
      };
      return Sign(ms(l), ms(r));
    }
    case ftTime:
      if (r.type != ftTime) return std::nullopt;
      return Sign(ReadInt32(l), ReadInt32(r));
    case ftBoolean:
      // Booleans have equality but no order. An integer on the right counts as true when it is not
      // 0, so TRUE = 5 holds.
      if (ordering || (r.type != ftBoolean && !IsIntegerType(r.type))) return std::nullopt;
      return Sign(ReadWord(l) != 0, r.type == ftBoolean ? ReadWord(r) != 0 : ReadInteger(r) != 0);
    case ftBytes:
    case ftVarBytes: {
      if (ordering || (r.type != ftBytes && r.type != ftVarBytes)) return std::nullopt;
      // The count is held within both buffers, so neither is read past its end.
      const std::int32_t n = std::clamp(l.size, 0, std::min(l.ValueCapacity(), r.ValueCapacity()));
      if (n == 0) return 0;
      return CompareBytes(l.Value(), r.Value(), static_cast<std::size_t>(n), false);
    }
    default:
      break;
  }
  if (kl == TOperand::Other) return std::nullopt;
  // The mirror of the boolean case above, for an integer on the left.
  if (IsWhole(kl) && r.type == ftBoolean && !ordering) {
    return Sign(ReadInteger(l) != 0, ReadWord(r) != 0);
  }
  const bool numberLeft = IsWhole(kl) || kl == TOperand::Float || kl == TOperand::Bcd;
  const bool numberRight = IsWhole(kr) || kr == TOperand::Float || kr == TOperand::Bcd;
  if (!numberLeft || !numberRight) return std::nullopt;
  if (IsWhole(kl) && IsWhole(kr)) return Sign(ReadInteger(l), ReadInteger(r));
  if (kl == TOperand::Bcd || kr == TOperand::Bcd) {
    // The amount in ten-thousandths against the other value times 10,000.
    const auto scaled = [](const TExpToken& n, TOperand k) -> long double {
      if (k == TOperand::Bcd) return static_cast<long double>(ReadCurrency(n));
      if (k == TOperand::Float) return static_cast<long double>(ReadFloat(n)) * kCurrencyScaleF;
      return static_cast<long double>(ReadInteger(n)) * kCurrencyScaleF;
    };
    // Without a float the comparison stays exact. It needs 128 bits because a LARGEINT times
    // 10,000 can exceed 64. BCD 2.5 against the integer 2 compares 25,000 with 20,000.
    if (kl != TOperand::Float && kr != TOperand::Float) {
      const auto exact = [](const TExpToken& n, TOperand k) -> Int128 {
        return k == TOperand::Bcd ? static_cast<Int128>(ReadCurrency(n))
                                  : static_cast<Int128>(ReadInteger(n)) * kCurrencyScale;
      };
      return Sign(exact(l, kl), exact(r, kr));
    }
    return Sign(scaled(l, kl), scaled(r, kr));
  }
  // What is left here has no BCD and at least one float.
  return Sign(NumericValueAsFloat(l), NumericValueAsFloat(r));
}

// The sign 2 of a NaN matches none of the tests except ocNotEqual, so a NaN differs from every
// number and is neither above nor below it.
bool IsTrueSign(TExpCode code, int sign) {
  switch (code) {
    case ocEqual:
      return sign == 0;
    case ocNotEqual:
      return sign != 0;
    case ocGreater:
      return sign == 1;
    case ocLess:
      return sign == -1;
    case ocGreaterEqual:
      return sign == 1 || sign == 0;
    default:
      return sign == -1 || sign == 0;
  }
}

// A comparison with NULL gives plain true or false. Two NULLs are equal, so =, >= and <= hold
// between them; with a single NULL only <> holds. Orderings with a text on the left skip this rule
// and go to CompareValues, where an untyped NULL on the right stands for an empty text.
void Compare(TExpCode code, const TExpToken& l, const TExpToken& r, TLocaleId locale,
             TExpToken& result) {
  const bool textLeft = IsTextType(l.type);
  const bool anyNull = l.isNull || r.isNull;
  const bool bothNull = l.isNull && r.isNull;
  std::optional<bool> value;
  switch (code) {
    case ocEqual:
      if (anyNull) value = bothNull;
      break;
    case ocNotEqual:
      if (anyNull) value = !bothNull;
      break;
    case ocGreater:
    case ocLess:
      if (!textLeft && anyNull) value = false;
      break;
    default:
      if (!textLeft && anyNull) value = bothNull;
      break;
  }
  if (!value) {
    if (const auto sign = CompareValues(code, l, r, locale)) value = IsTrueSign(code, *sign);
  }
  // A pair of types that cannot be compared leaves the result's value unwritten.
  if (value) WriteCondition(result, *value);
}

void AddTexts(const TExpToken& l, const TExpToken& r, TExpToken& result) {
  // An untyped operand adds nothing: 'abc' + NULL gives 'abc'.
  const std::string_view a = l.type == 0 ? std::string_view() : TextOf(l);
  const std::string_view b = r.type == 0 ? std::string_view() : TextOf(r);
  // The sum is made in 64 bits, with one byte more for the terminator: texts of 3 and 4 characters
  // need 8.
  CheckTextSize(static_cast<std::int64_t>(a.size()) + static_cast<std::int64_t>(b.size()) + 1);
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a).append(b);
  WriteTextValue(result, joined);
}

// The scale a BCD result is written with: the BCD operand's, the left
// one's when both are.
int BcdScale(const TExpToken& l, const TExpToken& r) { return l.type == ftBCD ? l.scale : r.scale; }

// Expects a BCD or an integer type; the integer 3 becomes 30,000, the same unit as a BCD amount.
Int128 AmountOf(const TExpToken& n) {
  return n.type == ftBCD ? static_cast<Int128>(ReadCurrency(n))
                         : static_cast<Int128>(ReadInteger(n)) * kCurrencyScale;
}

long double ValueOf(const TExpToken& n) { return NumericValueAsFloat(n); }

// Tests for texts first, then goes by the classes of both operands. The branch also fixes the
// stored width: two small integers give 32 bits, a LARGEINT among whole numbers gives 64, and a
// float gives a double.
void Add(const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const TOperand kl = OperandOf(l.type);
  const TOperand kr = OperandOf(r.type);
  if (JoinsTexts(l, r)) {
    AddTexts(l, r, result);
  } else if (kl == TOperand::Small && kr == TOperand::Small) {
    WriteInt32(result,
               static_cast<std::uint32_t>(ReadSmall(l)) + static_cast<std::uint32_t>(ReadSmall(r)));
  } else if ((IsWhole(kl) && kr == TOperand::Large) || (kl == TOperand::Large && IsWhole(kr))) {
    WriteInt64(result, static_cast<std::uint64_t>(ReadInteger(l)) +
                           static_cast<std::uint64_t>(ReadInteger(r)));
  } else if ((kl == TOperand::Date || kl == TOperand::Time) && IsWhole(kr)) {
    // Adds days to a date or milliseconds to a time. A LARGEINT on the right contributes its low
    // 32 bits, since the result keeps the 4-byte form.
    WriteInt32(result, static_cast<std::uint32_t>(ReadInt32(l)) + Low32(r));
  } else if (kl == TOperand::Small && (kr == TOperand::Date || kr == TOperand::Time)) {
    WriteInt32(result,
               static_cast<std::uint32_t>(ReadSmall(l)) + static_cast<std::uint32_t>(ReadInt32(r)));
  } else if (kl == TOperand::Large && (kr == TOperand::Date || kr == TOperand::Time)) {
    // With the LARGEINT on the left the sum is stored in 64 bits, so the order of the operands
    // matters to the width.
    WriteInt64(result, static_cast<std::uint64_t>(ReadInteger(l)) +
                           static_cast<std::uint64_t>(static_cast<std::int64_t>(ReadInt32(r))));
  } else if (kl == TOperand::Stamp && IsWhole(kr)) {
    // A timestamp is a millisecond count held as a double, so the whole number is added as
    // milliseconds, not days.
    WriteFloat(result, static_cast<long double>(ReadFloat(l)) + ValueOf(r));
  } else if (IsWhole(kl) && kr == TOperand::Stamp) {
    WriteFloat(result, ValueOf(l) + static_cast<long double>(ReadFloat(r)));
  } else if ((IsNumberButBcd(kl) && kr == TOperand::Float) ||
             (kl == TOperand::Float && IsNumberButBcd(kr))) {
    WriteFloat(result, ValueOf(l) + ValueOf(r));
  } else if ((kl == TOperand::Float && kr == TOperand::Bcd) ||
             (kl == TOperand::Bcd && kr == TOperand::Float)) {
    const TExpToken& bcd = kl == TOperand::Bcd ? l : r;
    const TExpToken& flt = kl == TOperand::Bcd ? r : l;
    // The float is raised to ten-thousandths and the sum scaled back once: 12.5 + 0.5 is (125,000
    // + 5,000) / 10,000, or 13.
    WriteFloat(result, (static_cast<long double>(ReadCurrency(bcd)) +
                        static_cast<long double>(ReadFloat(flt)) * kCurrencyScaleF) /
                           kCurrencyScaleF);
  } else if ((kl == TOperand::Bcd && (IsWhole(kr) || kr == TOperand::Bcd)) ||
             (IsWhole(kl) && kr == TOperand::Bcd)) {
    // Stays in exact integers: 1.25 + 2 is 12,500 + 20,000 = 32,500, which is 3.25. An amount
    // outside the currency range throws.
    WriteCurrency(result, CheckedCurrency(AmountOf(l) + AmountOf(r)), BcdScale(l, r));
  }
}

// Unlike Add this is not symmetric: a date, time or timestamp can lose a whole number, but a whole
// number minus one of them matches no branch.
void Subtract(const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const TOperand kl = OperandOf(l.type);
  const TOperand kr = OperandOf(r.type);
  if ((kl == TOperand::Date && kr == TOperand::Date) ||
      (kl == TOperand::Time && kr == TOperand::Time)) {
    // The difference of two dates is a number of days, and that of two times a number of
    // milliseconds.
    WriteInt32(result,
               static_cast<std::uint32_t>(ReadInt32(l)) - static_cast<std::uint32_t>(ReadInt32(r)));
  } else if ((kl == TOperand::Date || kl == TOperand::Time) && IsWhole(kr)) {
    WriteInt32(result, static_cast<std::uint32_t>(ReadInt32(l)) - Low32(r));
  } else if (kl == TOperand::Stamp && kr == TOperand::Date) {
    WriteFloat(result, static_cast<long double>(ReadFloat(l)) -
                           static_cast<long double>(ReadInt32(r)) * kMSecsPerDayF);
  } else if (kl == TOperand::Stamp &&
             (kr == TOperand::Time || kr == TOperand::Stamp || IsWhole(kr))) {
    // Times, timestamps and whole numbers are all taken as milliseconds here; just the date in the
    // branch above had to be converted.
    const long double right = kr == TOperand::Time    ? static_cast<long double>(ReadInt32(r))
                              : kr == TOperand::Stamp ? static_cast<long double>(ReadFloat(r))
                                                      : ValueOf(r);
    WriteFloat(result, static_cast<long double>(ReadFloat(l)) - right);
  } else if (kl == TOperand::Small && kr == TOperand::Small) {
    WriteInt32(result,
               static_cast<std::uint32_t>(ReadSmall(l)) - static_cast<std::uint32_t>(ReadSmall(r)));
  } else if ((IsWhole(kl) && kr == TOperand::Large) || (kl == TOperand::Large && IsWhole(kr))) {
    WriteInt64(result, static_cast<std::uint64_t>(ReadInteger(l)) -
                           static_cast<std::uint64_t>(ReadInteger(r)));
  } else if ((IsNumberButBcd(kl) && kr == TOperand::Float) ||
             (kl == TOperand::Float && IsNumberButBcd(kr))) {
    WriteFloat(result, ValueOf(l) - ValueOf(r));
  } else if ((kl == TOperand::Float && kr == TOperand::Bcd) ||
             (kl == TOperand::Bcd && kr == TOperand::Float)) {
    // Scales by type and not by position, so that left minus right keeps its order whichever side
    // holds the BCD.
    const auto scaled = [](const TExpToken& n) {
      return n.type == ftBCD ? static_cast<long double>(ReadCurrency(n))
                             : static_cast<long double>(ReadFloat(n)) * kCurrencyScaleF;
    };
    WriteFloat(result, (scaled(l) - scaled(r)) / kCurrencyScaleF);
  } else if ((kl == TOperand::Bcd && (IsWhole(kr) || kr == TOperand::Bcd)) ||
             (IsWhole(kl) && kr == TOperand::Bcd)) {
    WriteCurrency(result, CheckedCurrency(AmountOf(l) - AmountOf(r)), BcdScale(l, r));
  }
}

void Multiply(const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const TOperand kl = OperandOf(l.type);
  const TOperand kr = OperandOf(r.type);
  if (kl == TOperand::Small && kr == TOperand::Small) {
    WriteInt32(result,
               static_cast<std::uint32_t>(ReadSmall(l)) * static_cast<std::uint32_t>(ReadSmall(r)));
  } else if ((IsWhole(kl) && kr == TOperand::Large) || (kl == TOperand::Large && IsWhole(kr))) {
    WriteInt64(result, static_cast<std::uint64_t>(ReadInteger(l)) *
                           static_cast<std::uint64_t>(ReadInteger(r)));
  } else if ((IsNumberButBcd(kl) && kr == TOperand::Float) ||
             (kl == TOperand::Float && IsNumberButBcd(kr))) {
    WriteFloat(result, ValueOf(l) * ValueOf(r));
  } else if ((kl == TOperand::Float && kr == TOperand::Bcd) ||
             (kl == TOperand::Bcd && kr == TOperand::Float)) {
    const TExpToken& bcd = kl == TOperand::Bcd ? l : r;
    const TExpToken& flt = kl == TOperand::Bcd ? r : l;
    // Only the BCD side carries the factor 10,000, so one division removes it: 1.5 * 2.0 is 15,000
    // * 2 / 10,000 = 3.
    WriteFloat(result, static_cast<long double>(ReadCurrency(bcd)) *
                           static_cast<long double>(ReadFloat(flt)) / kCurrencyScaleF);
  } else if ((IsWhole(kl) && kr == TOperand::Bcd) || (kl == TOperand::Bcd && IsWhole(kr))) {
    const TExpToken& bcd = kl == TOperand::Bcd ? l : r;
    const TExpToken& whole = kl == TOperand::Bcd ? r : l;
    // A plain integer brings no scale, so the product is already in ten-thousandths and needs no
    // rounding.
    WriteCurrency(result,
                  CheckedCurrency(static_cast<Int128>(ReadCurrency(bcd)) * ReadInteger(whole)),
                  bcd.scale);
  } else if (kl == TOperand::Bcd && kr == TOperand::Bcd) {
    const Int128 product = static_cast<Int128>(ReadCurrency(l)) * ReadCurrency(r);
    // Both factors carry the scale, so one is divided out with rounding: 1.5 * 2.5 is 15,000 *
    // 25,000 = 375,000,000, then 37,500, which is 3.75.
    WriteCurrency(result, CheckedCurrency(DivideHalfEven(product, kCurrencyScale)), l.scale);
  }
}

// Division by zero makes the result NULL and raises no error. Two integers are divided as floats,
// so 7 / 2 is 3.5; pairs of a BCD with a BCD or an integer stay exact up to the final rounding to
// ten-thousandths.
void Divide(const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const TOperand kl = OperandOf(l.type);
  const TOperand kr = OperandOf(r.type);
  if (IsNumberButBcd(kl) && IsNumberButBcd(kr)) {
    const long double divisor = ValueOf(r);
    if (divisor == 0) {
      result.isNull = true;
      return;
    }
    WriteFloat(result, ValueOf(l) / divisor);
  } else if (IsWhole(kl) && kr == TOperand::Bcd) {
    const TCurrency amount = ReadCurrency(r);
    if (amount == 0) {
      result.isNull = true;
      return;
    }
    // Scaled twice, because dividing by an amount in ten-thousandths takes one scale away again:
    // 10 / 2.5 is 1,000,000,000 / 25,000 = 40,000, which is 4.
    const Int128 scaled = static_cast<Int128>(ReadInteger(l)) * kCurrencyScale * kCurrencyScale;
    WriteCurrency(result, CheckedCurrency(DivideHalfEven(scaled, amount)), r.scale);
  } else if ((kl == TOperand::Float && kr == TOperand::Bcd) ||
             (kl == TOperand::Bcd && kr == TOperand::Float)) {
    const long double divisor = ValueOf(r);
    if (divisor == 0) {
      result.isNull = true;
      return;
    }
    WriteFloat(result, ValueOf(l) / divisor);
  } else if (kl == TOperand::Bcd && IsWhole(kr)) {
    const std::int64_t divisor = ReadInteger(r);
    if (divisor == 0) {
      result.isNull = true;
      return;
    }
    // The divisor has no scale, so the quotient keeps the amount's: 10 / 3 is 100,000 / 3 =
    // 33,333, which is 3.3333.
    WriteCurrency(result, CheckedCurrency(DivideHalfEven(ReadCurrency(l), divisor)), l.scale);
  } else if (kl == TOperand::Bcd && kr == TOperand::Bcd) {
    const TCurrency divisor = ReadCurrency(r);
    if (divisor == 0) {
      result.isNull = true;
      return;
    }
    // The scales of two amounts cancel, so the left one is scaled once more first: 1 / 3 is
    // 100,000,000 / 30,000, rounded to 3,333, which is 0.3333.
    const Int128 scaled = static_cast<Int128>(ReadCurrency(l)) * kCurrencyScale;
    WriteCurrency(result, CheckedCurrency(DivideHalfEven(scaled, divisor)), l.scale);
  }
}

// Works on whole numbers alone and gives NULL for a divisor of 0. The remainder takes the sign of
// the dividend: -7 modulo 3 is -1.
void Modulo(const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const TOperand kl = OperandOf(l.type);
  const TOperand kr = OperandOf(r.type);
  if (!IsWhole(kl) || !IsWhole(kr)) return;
  const std::int64_t divisor = ReadInteger(r);
  if (divisor == 0) {
    result.isNull = true;
    return;
  }
  const std::int64_t dividend = ReadInteger(l);
  // The one quotient that overflows: its remainder is 0.
  const std::int64_t rest = divisor == -1 ? 0 : dividend % divisor;
  // The width follows the operands: a LARGEINT on either side makes the result 64 bits wide.
  if (kl == TOperand::Small && kr == TOperand::Small) {
    WriteValue<std::int32_t>(result, static_cast<std::int32_t>(rest));
  } else {
    WriteValue<std::int64_t>(result, rest);
  }
}

// Keeps what is the same for the whole walk: the record, the callback with its owner, and the
// locale. Results are kept in the nodes, not here.
class TEvaluator {
 public:
  TEvaluator(const std::uint8_t* record, void* owner, TLocaleId locale,
             TColumnValueProc* columnValue)
      : record_(record), owner_(owner), locale_(locale), columnValue_(columnValue) {}

  // Visits operands before the node itself. A constant falls to the default branch and keeps its
  // value and NULL flag, while the handled kinds clear the flag first, because it still holds the
  // result for the previous record.
  void Evaluate(TExpToken* n) {
    if (n == nullptr) return;
    n->converted = false;
    switch (n->kind) {
      case etUnaryOperator:
        n->isNull = false;
        Evaluate(n->left);
        if (n->left != nullptr) EvaluateUnary(n->code, *n->left, *n);
        break;
      case etBinaryOperator:
        n->isNull = false;
        EvaluateBinary(*n);
        break;
      case etCompareOperator:
        n->isNull = false;
        Evaluate(n->left);
        Evaluate(n->right);
        if (n->left == nullptr || n->right == nullptr) break;
        // A text on the left takes the comparison that honours the node's compare length and case
        // flag; other types go through the general operator.
        if (IsTextType(n->left->type)) {
          const auto length =
              static_cast<std::uint16_t>(std::clamp<std::int32_t>(n->compareLength, 0, UINT16_MAX));
          EvaluateStringCompare(n->code, *n->left, *n->right, length, n->caseInsensitive, locale_,
                                *n);
        } else {
          EvaluateOperator(n->code, *n->left, *n->right, locale_, *n);
        }
        break;
      case etExtendedOperator:
        n->isNull = false;
        EvaluatePredicate(*n);
        break;
      case etColumnName:
        n->isNull = false;
        // Without a callback the expression has no record to read from, so a column in it is an
        // error.
        if (columnValue_ == nullptr) {
          const std::string message =
              "Internal error: Column \"" + n->columnName + "\" specified illegally";
          RaiseError(QUARIX_SQLPARSE, {.Message = message});
        }
        columnValue_(owner_, record_, *n);
        break;
      case etFunctionName:
        n->isNull = false;
        EvaluateFunction(*n, record_, owner_, locale_, columnValue_);
        break;
      default:
        break;
    }
  }

 private:
  void EvaluateBinary(TExpToken& n) {
    TExpToken* l = n.left;
    TExpToken* r = n.right;
    // AND and OR evaluate the right side only when the left does not settle the result. A skipped
    // operand keeps whatever value it had, so it must not be read afterwards.
    if (n.code == ocAnd || n.code == ocOr) {
      Evaluate(l);
      if (l == nullptr || r == nullptr) return;
      const std::uint16_t w = ReadWord(*l);
      // A left side of 0 settles AND, a non-zero one settles OR, and that word becomes the result.
      if (n.code == ocAnd ? w == 0 : w != 0) {
        WriteValue<std::uint16_t>(n, w);
        return;
      }
      Evaluate(r);
      EvaluateOperator(n.code, *l, *r, locale_, n);
      return;
    }
    Evaluate(l);
    Evaluate(r);
    if (l == nullptr || r == nullptr) return;
    if (n.code == ocAdd && JoinsTexts(*l, *r)) {
      const std::int64_t size = JoinedTextSize(*l, *r);
      CheckTextSize(size);
      // The length of a join differs from record to record, so the size is set anew from the
      // current texts, with at least one byte for the terminator.
      n.SetValueSize(static_cast<std::int32_t>(std::max<std::int64_t>(size, 1)));
      n.scale = 0;
    }
    EvaluateOperator(n.code, *l, *r, locale_, n);
  }

  // Argument 0 is the tested value; the following ones are the pattern and escape, the list items,
  // the two bounds or the sub-query. Except for LIKE and sub-queries, the node itself serves as
  // the scratch result of the inner comparisons.
  void EvaluatePredicate(TExpToken& n) {
    TExpToken* value = n.GetArgument(0);
    switch (n.code) {
      case ocLike:
      case ocNotLike: {
        TExpToken* pattern = n.GetArgument(1);
        TExpToken* escape = n.GetArgument(2);
        Evaluate(value);
        Evaluate(pattern);
        // An escape written as an expression gets its value like any
        // operand; a constant is left as it is.
        Evaluate(escape);
        if (value == nullptr || pattern == nullptr) return;
        char escapeChar = 0;
        if (escape != nullptr && !escape->isNull && escape->ValueCapacity() > 0) {
          // Only the first byte of the escape text is used; a missing or NULL escape leaves 0.
          escapeChar = static_cast<char>(escape->Value()[0]);
        }
        bool match = false;
        // A NULL value or pattern never matches, so LIKE is false and NOT LIKE is true for it.
        if (!value->isNull && !pattern->isNull) {
          match = MatchLikeZ(locale_, TextOf(*value), TextOf(*pattern), escapeChar);
        }
        WriteCondition(n, n.code == ocLike ? match : !match);
        break;
      }
      case ocInList:
      case ocNotInList:
        Evaluate(value);
        if (value == nullptr) return;
        for (std::size_t i = 1; i < n.arguments.size(); ++i) {
          TExpToken* item = n.arguments[i];
          if (item == nullptr) continue;
          Evaluate(item);
          EvaluateOperator(ocEqual, *value, *item, locale_, n);
          // Stops at the first equal item, so the later ones are not evaluated for this record.
          if (ReadWord(n) != 0) break;
        }
        // The loop has left the outcome of IN in the node; NOT IN turns it round.
        if (n.code == ocNotInList) WriteCondition(n, ReadWord(n) == 0);
        break;
      case ocBetween:
      case ocNotBetween: {
        TExpToken* low = n.GetArgument(1);
        TExpToken* high = n.GetArgument(2);
        Evaluate(value);
        Evaluate(low);
        Evaluate(high);
        if (value == nullptr || low == nullptr || high == nullptr) return;
        EvaluateOperator(ocGreaterEqual, *value, *low, locale_, n);
        // The upper bound is compared only if the lower one holds. With the bounds reversed, as in
        // 5 BETWEEN 10 AND 1, the first test fails and the result is false.
        if (ReadWord(n) != 0) EvaluateOperator(ocLessEqual, *value, *high, locale_, n);
        if (n.code == ocNotBetween) WriteCondition(n, ReadWord(n) == 0);
        break;
      }
      case ocInSelect:
      case ocNotInSelect: {
        TExpToken* select = n.GetArgument(1);
        Evaluate(value);
        // The query field is an untyped pointer, so this cast holds only if a TExpressionSubQuery
        // pointer was stored there; one to a derived class must be converted before it is stored.
        auto* subQuery =
            select != nullptr ? static_cast<TExpressionSubQuery*>(select->query) : nullptr;
        if (subQuery == nullptr) {
          RaiseError(QUARIX_SQLPARSE, {.Message = "Internal error: Sub-query specified illegally"});
        }
        // The sub-query receives the predicate node itself, whose argument 0 has just been
        // evaluated, and a count above 0 means found.
        const bool found = subQuery->ExecuteSubQuery(n) > 0;
        WriteCondition(n, n.code == ocInSelect ? found : !found);
        break;
      }
      default:
        return;
    }
    NormalizeBooleanNode(n);
  }

  const std::uint8_t* record_;
  void* owner_;
  TLocaleId locale_;
  TColumnValueProc* columnValue_;
};

}  // namespace

// The evaluator lives for this one call. The result is found in the root node afterwards, and a
// null tree does nothing.
void EvaluateExpression(TExpToken* tree, const std::uint8_t* record, void* owner, TLocaleId locale,
                        TColumnValueProc* columnValue) {
  TEvaluator(record, owner, locale, columnValue).Evaluate(tree);
}

void EvaluateUnary(TExpCode code, const TExpToken& operand, TExpToken& result) {
  if (code == ocNot) {
    result.isNull = false;
    // NOT looks at the operand's first word and not at its NULL flag.
    WriteCondition(result, ReadWord(operand) == 0);
  } else if (code == ocNegate || code == ocUnaryPlus) {
    if (operand.isNull) {
      result.isNull = true;
      return;
    }
    const bool negate = code == ocNegate;
    switch (operand.type) {
      case ftDate:
      case ftInteger:
      case ftTime: {
        const auto v = static_cast<std::uint32_t>(ReadInt32(operand));
        // Unsigned subtraction wraps, so the smallest integer, -2147483648, negates to itself.
        WriteInt32(result, negate ? 0u - v : v);
        break;
      }
      case ftSmallInt:
      case ftWord: {
        const auto v = ReadValue<std::uint16_t>(operand);
        // Works on the 16-bit pattern, whatever the sign: a SMALLINT of -5 is read as 65531 and
        // comes out as 5.
        WriteValue<std::uint16_t>(result, static_cast<std::uint16_t>(negate ? 0u - v : v));
        break;
      }
      case ftFloat:
      case ftTimeStamp: {
        const double v = ReadFloat(operand);
        WriteValue<double>(result, negate ? -v : v);
        break;
      }
      case ftLargeInt: {
        const auto v = static_cast<std::uint64_t>(ReadInteger(operand));
        WriteInt64(result, negate ? 0 - v : v);
        break;
      }
      case ftBCD: {
        const TCurrency v = ReadCurrency(operand);
        // Negated in 128 bits, so the smallest amount, which has no positive counterpart, raises
        // the range error instead of wrapping.
        WriteCurrency(result, negate ? CheckedCurrency(-static_cast<Int128>(v)) : v, operand.scale);
        break;
      }
      default:
        break;
    }
  }
  NormalizeBooleanNode(result);
}

// Applies an operator to two operands that already have their values; it evaluates nothing itself.
// Besides serving the tree walk, it does the single comparisons inside IN and BETWEEN, which pass
// their own node as the result.
void EvaluateOperator(TExpCode code, const TExpToken& left, const TExpToken& right,
                      TLocaleId locale, TExpToken& result) {
  switch (code) {
    case ocEqual:
    case ocNotEqual:
    case ocGreater:
    case ocLess:
    case ocGreaterEqual:
    case ocLessEqual:
      Compare(code, left, right, locale, result);
      break;
    case ocAnd:
      WriteCondition(result, ReadWord(left) != 0 && ReadWord(right) != 0);
      break;
    case ocOr:
      WriteCondition(result, ReadWord(left) != 0 || ReadWord(right) != 0);
      break;
    case ocAdd:
      // A text on either side goes to Add before the NULL test, so joining a text with NULL is not
      // turned into NULL here, whereas a numeric sum with NULL is.
      if (IsTextType(left.type) || IsTextType(right.type)) {
        Add(left, right, result);
      } else if (left.isNull || right.isNull) {
        SetNullValue(result);
      } else {
        Add(left, right, result);
      }
      break;
    case ocSubtract:
    case ocMultiply:
    case ocDivide:
    case fcMod:
      // The arithmetic routines do not look at the NULL flags themselves, so NULL operands have to
      // be caught here.
      if (left.isNull || right.isNull) {
        SetNullValue(result);
      } else if (code == ocSubtract) {
        Subtract(left, right, result);
      } else if (code == ocMultiply) {
        Multiply(left, right, result);
      } else if (code == ocDivide) {
        Divide(left, right, result);
      } else {
        Modulo(left, right, result);
      }
      break;
    default:
      break;
  }
  NormalizeBooleanNode(result);
}

// Tests equality only: every code other than ocEqual is answered as ocNotEqual, so orderings of
// texts have to go through EvaluateOperator.
void EvaluateStringCompare(TExpCode code, const TExpToken& left, const TExpToken& right,
                           std::uint16_t compareLength, bool caseInsensitive, TLocaleId locale,
                           TExpToken& result) {
  bool value;
  if (left.isNull || right.isNull) {
    const bool bothNull = left.isNull && right.isNull;
    // Two NULLs are equal and a single NULL is unequal, the same rule as in Compare.
    value = code == ocEqual ? bothNull : !bothNull;
  } else if (IsTextType(left.type) && IsTextType(right.type)) {
    const TZeroText a(left);
    const TZeroText b(right);
    const int c = LocaleCompareText(locale, a.c_str(), b.c_str(), caseInsensitive, compareLength);
    value = code == ocEqual ? c == 0 : c != 0;
  } else {
    // A text and a value that is not text are simply unequal.
    value = code != ocEqual;
  }
  WriteCondition(result, value);
  NormalizeBooleanNode(result);
}

long double NumericValueAsFloat(TFieldType type, std::span<const std::uint8_t> value) noexcept {
  const auto read = [&](auto v) -> decltype(v) {
    // A buffer too short for the type reads as 0. The copy through memcpy also avoids any demand
    // on the alignment of the bytes.
    if (value.size() < sizeof v) return decltype(v){};
    std::memcpy(&v, value.data(), sizeof v);
    return v;
  };
  switch (type) {
    case ftSmallInt:
      return read(std::int16_t{});
    case ftWord:
      return read(std::uint16_t{});
    case ftInteger:
      return read(std::int32_t{});
    case ftLargeInt:
      return static_cast<long double>(read(std::int64_t{}));
    case ftFloat:
      return read(double{});
    case ftBCD: {
      TCurrency amount = 0;
      // A BCD that is too short or cannot be converted counts as 0, as do the types not listed
      // here.
      if (value.size() < kBcdSize || !BCDToCurrency(value.data(), amount)) return 0;
      return static_cast<long double>(amount) / kCurrencyScaleF;
    }
    default:
      return 0;
  }
}

// Covers the integer types alone: a float or BCD gives 0 and is not rounded. A LARGEINT keeps its
// low 32 bits, so 4294967297 gives 1.
std::int32_t NumericValueAsInteger(TFieldType type, std::span<const std::uint8_t> value) noexcept {
  const auto read = [&](auto v) -> decltype(v) {
    if (value.size() < sizeof v) return decltype(v){};
    std::memcpy(&v, value.data(), sizeof v);
    return v;
  };
  switch (type) {
    case ftSmallInt:
      return read(std::int16_t{});
    case ftWord:
      return read(std::uint16_t{});
    case ftInteger:
      return read(std::int32_t{});
    case ftLargeInt:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(read(std::uint64_t{})));
    default:
      return 0;
  }
}

// Passes the whole buffer, not just size bytes, so the length test inside fails only when the
// buffer itself is too small.
long double NumericValueAsFloat(const TExpToken& node) noexcept {
  return NumericValueAsFloat(
      node.type, std::span<const std::uint8_t>(
                     node.Value(), static_cast<std::size_t>(std::max(node.ValueCapacity(), 0))));
}

std::int32_t NumericValueAsInteger(const TExpToken& node) noexcept {
  return NumericValueAsInteger(
      node.type, std::span<const std::uint8_t>(
                     node.Value(), static_cast<std::size_t>(std::max(node.ValueCapacity(), 0))));
}

}  // namespace quarix
