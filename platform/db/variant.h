// The variant value of the data-access layer: what fields, parameters,
// Locate and Lookup exchange. Text is UTF-8; currency is a 64-bit count of
// ten-thousandths, so four decimals are kept exactly.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/db/date_time.h"
#include "platform/db/rounding.h"

namespace quarix::db {

using TVarType = std::uint16_t;
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varTypeMask = 0x0FFF;

// A currency value as its own type, so that it never mixes with int64.
struct Currency {
  TCurrency scaled = 0;  // ten-thousandths
  static Currency FromDouble(double value);
  double ToDouble() const noexcept { return static_cast<double>(scaled) / kCurrencyScale; }
  bool operator==(const Currency&) const = default;
};

// A date-time as its own type, so that it never mixes with double.
struct DateTimeValue {
  TDateTime value = 0;
  bool operator==(const DateTimeValue&) const = default;
};

class Variant {
 public:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  using Bytes = std::vector<std::uint8_t>;
  using Array = std::vector<Variant>;

  Variant() = default;  // Unassigned
  Variant(NullTag) : value_(NullTag{}) {}
  Variant(bool v) : value_(v) {}
  Variant(std::uint8_t v) : value_(v) {}
  Variant(std::int16_t v) : value_(v) {}
  Variant(std::uint16_t v) : value_(v) {}
  Variant(int v) : value_(static_cast<std::int32_t>(v)) {}
  Variant(long v) : value_(static_cast<std::int64_t>(v)) {}
  Variant(long long v) : value_(static_cast<std::int64_t>(v)) {}
  Variant(double v) : value_(v) {}
  Variant(Currency v) : value_(v) {}
  Variant(DateTimeValue v) : value_(v) {}
  Variant(const char* v) : value_(std::string(v)) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(Bytes v) : value_(std::move(v)) {}
  Variant(Array v) : value_(std::move(v)) {}

  static Variant Null() { return Variant(NullTag{}); }
  static Variant FromDateTime(TDateTime v) { return Variant(DateTimeValue{v}); }
  static Variant FromCurrency(TCurrency scaled) { return Variant(Currency{scaled}); }

  TVarType VarType() const noexcept;
  bool IsEmpty() const noexcept { return value_.index() == 0; }
  bool IsNull() const noexcept { return value_.index() == 1; }
  bool IsArray() const noexcept { return (VarType() & varArray) != 0; }
  bool IsNumeric() const noexcept;
  bool IsString() const noexcept { return value_.index() == 12; }

  // Conversions; Null and Unassigned read as 0, false or "" only where the
  // caller asks through the Var* helpers, else they raise EConvertError.
  std::string AsString() const;
  std::int64_t AsInt64() const;
  std::int32_t AsInteger() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  const Bytes& AsBytes() const;
  const Array& AsArray() const;
  int ArrayHighBound() const { return static_cast<int>(AsArray().size()) - 1; }
  const Variant& operator[](int index) const;

  // Equal when both are Null, both Unassigned, or the values compare equal
  // after the usual conversion; Null equals nothing else.
  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }

  using Storage = std::variant<std::monostate, NullTag, bool, std::uint8_t, std::int16_t,
                               std::uint16_t, std::int32_t, std::int64_t, double, Currency,
                               DateTimeValue, Bytes, std::string, Array>;
  const Storage& Raw() const noexcept { return value_; }

 private:
  Storage value_;
};

// -1, 0 or 1 after the usual conversion; Unassigned and Null sort before
// every value. Raises EConvertError for values that do not compare.
int VarCompare(const Variant& a, const Variant& b);
// Null when either side is Null; Unassigned counts as 0 (or "" beside a
// string); two strings concatenate; currency stays currency; a date plus a
// number stays a date.
Variant operator+(const Variant& a, const Variant& b);
Variant operator-(const Variant& a, const Variant& b);
Variant operator*(const Variant& a, const Variant& b);

inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline bool VarIsArray(const Variant& v) { return v.IsArray(); }
inline TVarType VarType(const Variant& v) { return v.VarType(); }
// "" for Null and Unassigned.
std::string VarToStr(const Variant& v);
std::string VarToStrDef(const Variant& v, const std::string& def);
// Builds a one-dimensional variant array.
Variant VarArrayOf(Variant::Array values);

// Whether reading a Null variant as a number, date-time or Boolean raises
// (the default) or gives 0 and false, as the program asks at start; Null
// read as text is always empty.
void SetNullStrictConvert(bool strict);
bool NullStrictConvert();

}  // namespace quarix::db
