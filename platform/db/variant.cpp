/*
 * Converts, compares and combines variant values by switching on the index of the stored
 * alternative. The numeric conversions lean on one another: AsDouble hands integers, Booleans and
 * Unassigned to AsInt64, while AsInt64 takes doubles and dates from AsDouble and rounds them.
 * VarCompare and the arithmetic operators first look for a pair of kinds they can treat exactly
 * and fall back to double for the rest. A process-wide flag decides whether Null raises or reads
 * as zero in the numeric, date-time and Boolean conversions, so changing it affects every variant.
 */
#include "platform/db/variant.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "platform/db/db_errors.h"
#include "platform/db/format_routines.h"

namespace quarix::db {

namespace {
// Atomic because any thread may convert a value while another sets the flag. AsString does not
// consult it: Null as text is empty in both modes.
std::atomic<bool> g_null_strict_convert{true};
}  // namespace

void SetNullStrictConvert(bool strict) { g_null_strict_convert = strict; }
bool NullStrictConvert() { return g_null_strict_convert; }

namespace {

// The order must match the alternatives of Variant::Storage, since these constants are compared
// with value_.index(). The header also tests the indexes 0, 1 and 12 directly, and IsIntegral and
// IsNumeric rely on contiguous ranges, so a new kind has to be placed with all of these in mind.
enum Kind {
  kEmpty,
  kNull,
  kBool,
  kByte,
  kInt16,
  kWord,
  kInt32,
  kInt64,
  kDouble,
  kCurrency,
  kDate,
  kBytes,
  kString,
  kArray
};

[[noreturn]] void CannotConvert(const Variant& v, const char* target) {
  throw EConvertError("No se puede convertir el valor de tipo " + std::to_string(v.VarType()) +
                      " a " + target);
}

// Boolean counts as integral here, though IsNumeric leaves it out. Unassigned and Null lie below
// the range.
bool IsIntegral(std::size_t k) { return k >= kBool && k <= kInt64; }

}  // namespace

Currency Currency::FromDouble(double value) {
  const double scaled = value * kCurrencyScale;
  // The limit lies a little under 2^63, so neither the cast nor the rounding step below can
  // overflow. NaN and infinities are rejected here as well, since casting them to an integer is
  // undefined.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) {
    throw EConvertError("Valor de moneda fuera de rango");
  }
  // Half away from zero, as llround rounds, without its library call: a
  // load converts every amount it reads. Below 2^53 the whole part and the
  // fraction of a double are both exact; above it every double is whole.
  auto whole = static_cast<TCurrency>(scaled);
  const double fraction = scaled - static_cast<double>(whole);
  if (fraction >= 0.5)
    ++whole;
  else if (fraction <= -0.5)
    --whole;
  return Currency{whole};
}

TVarType Variant::VarType() const noexcept {
  switch (value_.index()) {
    case kEmpty:
      return varEmpty;
    case kNull:
      return varNull;
    case kBool:
      return varBoolean;
    case kByte:
      return varByte;
    case kInt16:
      return varSmallint;
    case kWord:
      return varWord;
    case kInt32:
      return varInteger;
    case kInt64:
      return varInt64;
    case kDouble:
      return varDouble;
    case kCurrency:
      return varCurrency;
    case kDate:
      return varDate;
    case kBytes:
      // Byte strings carry the varArray bit too, so IsArray is true for them although AsArray
      // accepts only the kArray kind.
      return varArray | varByte;
    case kString:
      return varString;
    default:
      return varArray | varVariant;
  }
}

bool Variant::IsNumeric() const noexcept {
  const auto k = value_.index();
  return (k >= kByte && k <= kCurrency);
}

std::string Variant::AsString() const {
  switch (value_.index()) {
    case kEmpty:
    case kNull:
      return {};
    case kBool:
      return std::get<bool>(value_) ? "True" : "False";
    case kDouble:
      return FloatToStr(std::get<double>(value_));
    case kCurrency:
      return CurrToStr(std::get<Currency>(value_).scaled);
    case kDate:
      return DateTimeToStr(std::get<DateTimeValue>(value_).value);
    case kString:
      return std::get<std::string>(value_);
    case kBytes: {
      const auto& b = std::get<Bytes>(value_);
      // The bytes are copied one for one into the string, with no change of encoding.
      return std::string(b.begin(), b.end());
    }
    case kArray:
      CannotConvert(*this, "texto");
    default:
      return std::to_string(AsInt64());
  }
}

// Strict Null, byte strings and arrays end in the default branch and raise; Unassigned gives 0 in
// either mode.
std::int64_t Variant::AsInt64() const {
  if (value_.index() == kNull && !g_null_strict_convert) return 0;
  switch (value_.index()) {
    case kEmpty:
      return 0;
    case kBool:
      // True is -1, not 1, and this carries into AsDouble, AsCurrency, comparison and arithmetic:
      // True compares below 0.
      return std::get<bool>(value_) ? -1 : 0;
    case kByte:
      return std::get<std::uint8_t>(value_);
    case kInt16:
      return std::get<std::int16_t>(value_);
    case kWord:
      return std::get<std::uint16_t>(value_);
    case kInt32:
      return std::get<std::int32_t>(value_);
    case kInt64:
      return std::get<std::int64_t>(value_);
    case kDouble:
    case kDate: {
      // The rounded value serves only for the range check; the result comes from llround, which
      // takes halves away from zero (2.5 gives 3). The upper bound is 2^63, which no longer fits,
      // while -2^63 itself does, hence >= on one side and < on the other.
      const double d = std::nearbyint(AsDouble());
      if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) {
        throw EConvertError("Valor fuera del rango de los enteros");
      }
      return static_cast<std::int64_t>(std::llround(AsDouble()));
    }
    case kCurrency: {
      const TCurrency c = std::get<Currency>(value_).scaled;
      // Halves away from zero, like every other rounding of money here.
      const TCurrency half = kCurrencyScale / 2;
      // The magnitude is taken in unsigned arithmetic because the lowest 64-bit value has no
      // positive counterpart. For 2.5 the count is 25000, and (25000 + 5000) / 10000 gives 3; -2.5
      // gives -3.
      const std::uint64_t m =
          c >= 0 ? static_cast<std::uint64_t>(c) : 0 - static_cast<std::uint64_t>(c);
      const auto whole = static_cast<std::int64_t>((m + half) / kCurrencyScale);
      return c >= 0 ? whole : -whole;
    }
    case kString: {
      std::int64_t v = 0;
      // Integer text is tried first so that large values keep every digit; text that only reads as
      // a float is rounded by the double branch above.
      if (TryStrToInt64(std::get<std::string>(value_), v)) return v;
      double d = 0;
      if (TryStrToFloat(std::get<std::string>(value_), d)) return Variant(d).AsInt64();
      throw EConvertError("'" + std::get<std::string>(value_) + "' no es un valor entero válido");
    }
    default:
      CannotConvert(*this, "entero");
  }
}

std::int32_t Variant::AsInteger() const {
  const std::int64_t v = AsInt64();
  if (v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    throw EConvertError("Valor fuera del rango de los enteros");
  }
  return static_cast<std::int32_t>(v);
}

double Variant::AsDouble() const {
  if (value_.index() == kNull && !g_null_strict_convert) return 0;
  switch (value_.index()) {
    case kDouble:
      return std::get<double>(value_);
    case kDate:
      return std::get<DateTimeValue>(value_).value;
    case kCurrency:
      return std::get<Currency>(value_).ToDouble();
    case kString:
      return StrToFloat(std::get<std::string>(value_));
    // Listed apart so that the error names a number as the target; through the default branch
    // AsInt64 would raise it as an integer.
    case kNull:
    case kBytes:
    case kArray:
      CannotConvert(*this, "número");
    default:
      return static_cast<double>(AsInt64());
  }
}

Currency Variant::AsCurrency() const {
  if (value_.index() == kNull && !g_null_strict_convert) return Currency{};
  switch (value_.index()) {
    case kCurrency:
      return std::get<Currency>(value_);
    case kDouble:
    case kDate:
    case kString:
      return Currency::FromDouble(AsDouble());
    case kNull:
    case kBytes:
    case kArray:
      CannotConvert(*this, "moneda");
    default: {
      const std::int64_t v = AsInt64();
      // Checked before multiplying: whole amounts beyond 922337203685477 in either direction would
      // overflow the scaled count.
      if (v > std::numeric_limits<TCurrency>::max() / kCurrencyScale ||
          v < std::numeric_limits<TCurrency>::min() / kCurrencyScale) {
        throw EConvertError("Valor de moneda fuera de rango");
      }
      return Currency{v * kCurrencyScale};
    }
  }
}

// Only text is parsed as a date. Other kinds go through AsDouble, so a plain number is taken as
// the date-time value itself and Null follows the strict flag.
TDateTime Variant::AsDateTime() const {
  if (value_.index() == kString) return StrToDateTime(std::get<std::string>(value_));
  return AsDouble();
}

bool Variant::AsBoolean() const {
  if (value_.index() == kNull && !g_null_strict_convert) return false;
  switch (value_.index()) {
    case kBool:
      return std::get<bool>(value_);
    case kEmpty:
      return false;
    case kString: {
      std::string s = std::get<std::string>(value_);
      // Upper-cases ASCII letters only, which is enough to match the two words in any case. Other
      // text must read as a number, where anything but zero is true.
      for (auto& c : s) c = static_cast<char>((c >= 'a' && c <= 'z') ? c - 32 : c);
      if (s == "TRUE") return true;
      if (s == "FALSE") return false;
      double d = 0;
      if (TryStrToFloat(s, d)) return d != 0;
      throw EConvertError("'" + std::get<std::string>(value_) + "' no es un valor lógico válido");
    }
    case kNull:
    case kBytes:
    case kArray:
      CannotConvert(*this, "lógico");
    default:
      return AsDouble() != 0;
  }
}

// Demands the exact kind and converts nothing. The reference points into this variant, so it lasts
// only while the variant lives and keeps its value.
const Variant::Bytes& Variant::AsBytes() const {
  if (value_.index() != kBytes) CannotConvert(*this, "matriz de bytes");
  return std::get<Bytes>(value_);
}

const Variant::Array& Variant::AsArray() const {
  if (value_.index() != kArray) CannotConvert(*this, "matriz");
  return std::get<Array>(value_);
}

const Variant& Variant::operator[](int index) const {
  const Array& a = AsArray();
  if (index < 0 || index >= static_cast<int>(a.size())) {
    throw EConvertError("Índice de matriz fuera de los límites");
  }
  return a[index];
}

bool Variant::operator==(const Variant& other) const {
  // Null and Unassigned are settled before VarCompare, which would call them equal to each other;
  // here they differ.
  if (IsNull() || other.IsNull()) return IsNull() && other.IsNull();
  if (IsEmpty() || other.IsEmpty()) return IsEmpty() && other.IsEmpty();
  if (value_.index() == kArray || other.value_.index() == kArray) {
    if (value_.index() != other.value_.index()) return false;
    // Compares lengths and then elements, each through this same operator, so nested arrays work
    // and an element 1 equals an element 1.0.
    return std::get<Array>(value_) == std::get<Array>(other.value_);
  }
  if (value_.index() == kBytes || other.value_.index() == kBytes) {
    return value_.index() == other.value_.index() &&
           std::get<Bytes>(value_) == std::get<Bytes>(other.value_);
  }
  try {
    return VarCompare(*this, other) == 0;
  } catch (const EConvertError&) {
    // Values that cannot be converted for comparison are simply unequal, so this operator does not
    // pass on the conversion error VarCompare raises.
    return false;
  }
}

int VarCompare(const Variant& a, const Variant& b) {
  const bool a_none = a.IsNull() || a.IsEmpty();
  const bool b_none = b.IsNull() || b.IsEmpty();
  if (a_none || b_none) {
    if (a_none && b_none) return 0;
    return a_none ? -1 : 1;
  }
  const auto ka = a.Raw().index(), kb = b.Raw().index();
  // Text against text goes byte by byte, so "10" sorts before "9"; text against a number is
  // compared as numbers below, where "10" is greater than 9.
  if (ka == kString && kb == kString) {
    const int c = a.AsString().compare(b.AsString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Currency and integer pairs compare their 64-bit counts, since a double cannot tell apart all
  // values above 2^53.
  if (ka == kCurrency && kb == kCurrency) {
    const auto x = a.AsCurrency().scaled, y = b.AsCurrency().scaled;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (IsIntegral(ka) && IsIntegral(kb)) {
    const auto x = a.AsInt64(), y = b.AsInt64();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (ka == kString && (kb == kDate)) {
    const double x = a.AsDateTime(), y = b.AsDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // The swapped call lands in the branch above, so this recurses once only.
  if (kb == kString && ka == kDate) return -VarCompare(b, a);
  const double x = a.AsDouble(), y = b.AsDouble();
  return x < y ? -1 : (x > y ? 1 : 0);
}

namespace {

enum Op { kAdd, kSub, kMul };

Variant Arith(const Variant& a0, const Variant& b0, Op op) {
  if (a0.IsNull() || b0.IsNull()) return Variant::Null();
  const auto ka0 = a0.Raw().index(), kb0 = b0.Raw().index();
  // Joins text only when both sides are strings or one is Unassigned. A string plus a number falls
  // through to numeric addition.
  if (op == kAdd && (ka0 == kString || kb0 == kString) && (ka0 == kString || ka0 == kEmpty) &&
      (kb0 == kString || kb0 == kEmpty)) {
    return Variant(a0.AsString() + b0.AsString());
  }
  const Variant a = a0.IsEmpty() ? Variant(0) : a0;
  const Variant b = b0.IsEmpty() ? Variant(0) : b0;
  const auto ka = a.Raw().index(), kb = b.Raw().index();
  if (IsIntegral(ka) && IsIntegral(kb)) {
    std::int64_t r = 0;
    bool overflow = false;
    switch (op) {
      case kAdd:
        overflow = __builtin_add_overflow(a.AsInt64(), b.AsInt64(), &r);
        break;
      case kSub:
        overflow = __builtin_sub_overflow(a.AsInt64(), b.AsInt64(), &r);
        break;
      case kMul:
        overflow = __builtin_mul_overflow(a.AsInt64(), b.AsInt64(), &r);
        break;
    }
    // An overflowing integer result is dropped and the operation is redone in double at the end.
    if (!overflow) {
      // Narrow operands give a 32-bit result when it fits: bytes 200 + 100 give the integer 300,
      // while 2000000000 + 2000000000 widens to 64 bits. One 64-bit operand keeps the result at 64
      // bits.
      if (ka != kInt64 && kb != kInt64 && r >= std::numeric_limits<std::int32_t>::min() &&
          r <= std::numeric_limits<std::int32_t>::max()) {
        return Variant(static_cast<int>(r));
      }
      return Variant(static_cast<long long>(r));
    }
  }
  // Stays in currency only beside currency, integers, Booleans or Unassigned; a double, date or
  // string operand moves the operation to double.
  if ((ka == kCurrency || kb == kCurrency) && ka != kDouble && kb != kDouble && ka != kDate &&
      kb != kDate && ka != kString && kb != kString) {
    const TCurrency x = a.AsCurrency().scaled, y = b.AsCurrency().scaled;
    TCurrency r = 0;
    bool overflow = false;
    if (op == kAdd) overflow = __builtin_add_overflow(x, y, &r);
    if (op == kSub) overflow = __builtin_sub_overflow(x, y, &r);
    if (op == kMul) {
      // Both counts carry the scale, so the product is divided by it once: 1.5 * 2 is 15000 *
      // 20000 / 10000 = 30000, that is 3. Going through long double avoids overflowing the
      // intermediate product.
      const long double p = static_cast<long double>(x) * y / kCurrencyScale;
      overflow = !(std::fabs(p) < 9.2e18L);
      if (!overflow) r = static_cast<TCurrency>(std::llround(static_cast<double>(p)));
    }
    // Unlike integers, currency does not fall back to double on overflow.
    if (overflow) throw EConvertError("Desbordamiento en una operación con moneda");
    return Variant::FromCurrency(r);
  }
  const double x = a.AsDouble(), y = b.AsDouble();
  const double r = op == kAdd ? x + y : (op == kSub ? x - y : x * y);
  // A date plus or minus a number is a date, but the difference of two dates is a plain number.
  if ((ka == kDate) != (kb == kDate) && op != kMul) return Variant::FromDateTime(r);
  return Variant(r);
}

}  // namespace

Variant operator+(const Variant& a, const Variant& b) { return Arith(a, b, kAdd); }
Variant operator-(const Variant& a, const Variant& b) { return Arith(a, b, kSub); }
Variant operator*(const Variant& a, const Variant& b) { return Arith(a, b, kMul); }

std::string VarToStr(const Variant& v) { return VarToStrDef(v, ""); }

// The default replaces only Null and Unassigned; an empty string is returned as it is, and an
// array still raises.
std::string VarToStrDef(const Variant& v, const std::string& def) {
  if (v.IsNull() || v.IsEmpty()) return def;
  return v.AsString();
}

Variant VarArrayOf(Variant::Array values) { return Variant(std::move(values)); }

}  // namespace quarix::db
