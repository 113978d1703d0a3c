// Parameters of statements and providers: a named, typed value with its
// direction, in a collection that finds them by name ignoring case.
#pragma once

#include <string>

#include "platform/db/collection.h"
#include "platform/db/db_types.h"
#include "platform/db/variant.h"

namespace quarix::db {

class TField;
class TParams;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam : public TCollectionItem {
 public:
  explicit TParam(TCollection* collection);
  TParam(TParams* params, TParamType param_type);

  const std::string& Name() const noexcept { return name_; }
  void SetName(const std::string& v);
  TFieldType DataType() const noexcept { return data_type_; }
  // Choosing a type drops the value.
  void SetDataType(TFieldType v);
  TParamType ParamType() const noexcept { return param_type_; }
  void SetParamType(TParamType v) { param_type_ = v; }
  int Size() const noexcept { return size_; }
  void SetSize(int v) { size_ = v; }
  int Precision() const noexcept { return precision_; }
  void SetPrecision(int v) { precision_ = v; }
  int NumericScale() const noexcept { return numeric_scale_; }
  void SetNumericScale(int v) { numeric_scale_ = v; }
  // True once a value other than Unassigned was given.
  bool Bound() const noexcept { return bound_; }
  void SetBound(bool v) { bound_ = v; }
  bool IsNull() const { return value_.IsNull() || value_.IsEmpty(); }

  const Variant& Value() const noexcept { return value_; }
  // An untyped parameter takes the type of the value.
  void SetValue(const Variant& v);
  void Clear();

  std::string AsString() const { return IsNull() ? std::string() : value_.AsString(); }
  void SetAsString(const std::string& v) { SetTyped(ftString, Variant(v)); }
  std::int32_t AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
  void SetAsInteger(std::int32_t v) { SetTyped(ftInteger, Variant(v)); }
  std::int64_t AsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
  void SetAsLargeInt(std::int64_t v) { SetTyped(ftLargeint, Variant(static_cast<long long>(v))); }
  double AsFloat() const { return IsNull() ? 0 : value_.AsDouble(); }
  void SetAsFloat(double v) { SetTyped(ftFloat, Variant(v)); }
  Currency AsCurrency() const { return IsNull() ? Currency{} : value_.AsCurrency(); }
  void SetAsCurrency(Currency v) { SetTyped(ftCurrency, Variant(v)); }
  void SetAsBCD(Currency v) { SetTyped(ftBCD, Variant(v)); }
  TDateTime AsDateTime() const { return IsNull() ? 0 : value_.AsDateTime(); }
  void SetAsDateTime(TDateTime v) { SetTyped(ftDateTime, Variant::FromDateTime(v)); }
  void SetAsDate(TDateTime v) { SetTyped(ftDate, Variant::FromDateTime(v)); }
  void SetAsTime(TDateTime v) { SetTyped(ftTime, Variant::FromDateTime(v)); }
  bool AsBoolean() const { return IsNull() ? false : value_.AsBoolean(); }
  void SetAsBoolean(bool v) { SetTyped(ftBoolean, Variant(v)); }
  void SetAsMemo(const std::string& v) { SetTyped(ftMemo, Variant(v)); }
  void SetAsBlob(const std::string& v) {
    SetTyped(ftBlob, Variant(Variant::Bytes(v.begin(), v.end())));
  }

  // Name, type and value of a field of the current record.
  void AssignField(const TField* field);
  void AssignFieldValue(const TField* field, const Variant& value);
  void Assign(const TPersistent* source) override;
  std::string DisplayName() const override { return name_; }

 private:
  void SetTyped(TFieldType type, const Variant& v);

  std::string name_;
  TFieldType data_type_ = ftUnknown;
  TParamType param_type_ = ptUnknown;
  int size_ = 0;
  int precision_ = 0;
  int numeric_scale_ = 0;
  bool bound_ = false;
  Variant value_;
};

class TParams : public TCollection {
 public:
  explicit TParams(TPersistent* owner = nullptr);
  TParam* Items(int index) const { return static_cast<TParam*>(TCollection::Items(index)); }
  TParam* operator[](int index) const { return Items(index); }
  TParam* AddParam() { return static_cast<TParam*>(Add()); }
  TParam* CreateParam(TFieldType type, const std::string& name, TParamType param_type);
  TParam* FindParam(const std::string& name) const;
  // Raises "Parámetro '%s' no encontrado".
  TParam* ParamByName(const std::string& name) const;
  // One value, or a variant array for "A;B".
  Variant ParamValues(const std::string& names) const;
  void SetParamValues(const std::string& names, const Variant& values);
  // Each parameter of source sets the equally named one here.
  void AssignValues(const TParams& source);
  bool IsEqual(const TParams& other) const;
  // Replaces each ":name" outside quotes by "?" and, with create, adds a
  // parameter per name (a name used twice gives one parameter per use, in
  // order). ":" followed by a quoted name takes the name inside the quotes.
  std::string ParseSQL(const std::string& sql, bool create);
};

}  // namespace quarix::db
