/*
 * Holds the values bound to a statement and turns SQL with named markers into SQL with positional
 * ones. ParseSQL writes "?" for each marker and, on request, creates one input parameter per
 * marker, so collection order matches the order of the question marks. Values are then set by name
 * or index, and a parameter without a type takes one from the value it is given. Lookups by name
 * all end in FindParam, which returns the first match.
 */
#include "platform/db/params.h"

#include "platform/db/charset.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"

namespace quarix::db {

namespace {

// Null and Unassigned match no case and give ftUnknown, so a parameter set to either stays untyped
// and can still take its type from a later value.
TFieldType TypeOfVariant(const Variant& v) {
  switch (v.VarType()) {
    case varSmallint:
    case varByte:
      return ftSmallint;
    case varInteger:
      return ftInteger;
    case varDouble:
      return ftFloat;
    case varCurrency:
      return ftBCD;
    case varDate:
      return ftDateTime;
    case varString:
      return ftString;
    case varBoolean:
      return ftBoolean;
    case varWord:
      return ftWord;
    case varInt64:
      return ftLargeint;
    default:
      return v.VarType() == (varArray | varByte) ? ftBlob : ftUnknown;
  }
}

// Bytes from 0x80 up count as name characters, which keeps multi-byte UTF-8 letters inside a name:
// ":año" is read whole instead of stopping after "a".
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

TParam::TParam(TCollection* collection) : TCollectionItem(collection) {}

TParam::TParam(TParams* params, TParamType param_type)
    : TCollectionItem(params), param_type_(param_type) {}

void TParam::SetName(const std::string& v) {
  name_ = v;
  Changed(false);
}

void TParam::SetDataType(TFieldType v) {
  data_type_ = v;
  // The old value may not fit the new type, so the parameter goes back to unassigned and unbound.
  // Set the type first and the value after it.
  value_ = Variant();
  bound_ = false;
  Changed(false);
}

void TParam::SetValue(const Variant& v) {
  bound_ = !v.IsEmpty();
  // Only an untyped parameter adopts the type of the value; a type chosen earlier stays, and the
  // value is stored without conversion.
  if (data_type_ == ftUnknown) data_type_ = TypeOfVariant(v);
  value_ = v;
}

void TParam::SetTyped(TFieldType type, const Variant& v) {
  data_type_ = type;
  value_ = v;
  bound_ = true;
}

// Sets Null but keeps the type and the bound flag, so a parameter that was bound now supplies a
// Null instead of counting as never set.
void TParam::Clear() { value_ = Variant::Null(); }

void TParam::AssignField(const TField* field) {
  if (field == nullptr) return;
  name_ = field->FieldName();
  AssignFieldValue(field, field->AsVariant());
}

void TParam::AssignFieldValue(const TField* field, const Variant& value) {
  if (field == nullptr) return;
  // The parameter only carries the number, so an auto-increment field becomes a plain integer.
  data_type_ = field->DataType() == ftAutoInc ? ftInteger : field->DataType();
  size_ = field->Size();
  value_ = value;
  bound_ = true;
}

void TParam::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TParam*>(source)) {
    name_ = other->name_;
    data_type_ = other->data_type_;
    param_type_ = other->param_type_;
    size_ = other->size_;
    precision_ = other->precision_;
    numeric_scale_ = other->numeric_scale_;
    bound_ = other->bound_;
    value_ = other->value_;
    Changed(false);
    return;
  }
  if (const auto* field = dynamic_cast<const TField*>(source)) {
    AssignField(field);
    return;
  }
  TCollectionItem::Assign(source);
}

TParams::TParams(TPersistent* owner)
    : TCollection([](TCollection* c) { return new TParam(c); }, owner) {}

TParam* TParams::CreateParam(TFieldType type, const std::string& name, TParamType param_type) {
  auto* p = new TParam(this, param_type);
  p->SetName(name);
  // With ftUnknown the type stays open, and the first SetValue with a recognised type decides it.
  if (type != ftUnknown) p->SetDataType(type);
  return p;
}

// Both names are converted to CP1252 before the case-insensitive comparison, so accented letters
// are single bytes there. When a name occurs several times the first parameter wins; the later
// ones are reached by index.
TParam* TParams::FindParam(const std::string& name) const {
  const std::string wanted = Utf8ToCp1252(name);
  for (int i = 0; i < Count(); ++i) {
    if (SameTextFold(Utf8ToCp1252(Items(i)->Name()), wanted)) return Items(i);
  }
  return nullptr;
}

TParam* TParams::ParamByName(const std::string& name) const {
  TParam* p = FindParam(name);
  if (p == nullptr) {
    DatabaseErrorFmt("Parámetro '%s' no encontrado", {name}, dynamic_cast<TComponent*>(Owner()));
  }
  return p;
}

Variant TParams::ParamValues(const std::string& names) const {
  std::vector<std::string> list;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    // Empty parts are skipped: "A;;B" gives the two names A and B.
    if (end > start) list.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  // A single name returns its bare value, not an array of one element.
  if (list.size() == 1) return ParamByName(list[0])->Value();
  Variant::Array values;
  for (const auto& n : list) values.push_back(ParamByName(n)->Value());
  return VarArrayOf(std::move(values));
}

void TParams::SetParamValues(const std::string& names, const Variant& values) {
  std::vector<std::string> list;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    if (end > start) list.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  if (list.size() == 1) {
    ParamByName(list[0])->SetValue(values);
    return;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Values pair with the names left after empty parts are dropped, so for "A;;B" element 1 goes
    // to B.
    ParamByName(list[i])->SetValue(values[static_cast<int>(i)]);
  }
}

void TParams::AssignValues(const TParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    // Assign copies type, direction, size and bound flag along with the value. Source parameters
    // with no counterpart here are skipped.
    if (TParam* p = FindParam(source.Items(i)->Name())) p->Assign(source.Items(i));
  }
}

// Compares by position, so the same parameters in another order are unequal. Names must match
// exactly here, including case, unlike in FindParam.
bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TParam* a = Items(i);
    const TParam* b = other.Items(i);
    if (a->Name() != b->Name() || a->DataType() != b->DataType() ||
        a->ParamType() != b->ParamType() || a->Bound() != b->Bound() ||
        a->Value().VarType() != b->Value().VarType() ||
        (!a->Value().IsEmpty() && !(a->Value() == b->Value()))) {
      return false;
    }
  }
  return true;
}

std::string TParams::ParseSQL(const std::string& sql, bool create) {
  std::string out;
  if (create) Clear();
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = sql.find(c, i + 1);
      // Quoted text is copied untouched, so a colon inside it starts no parameter. A doubled quote
      // needs no special case: 'it''s' is copied as two adjacent literals. An unclosed quote runs
      // to the end.
      const std::size_t stop = end == std::string::npos ? sql.size() : end + 1;
      out.append(sql, i, stop - i);
      i = stop;
      continue;
    }
    // A double colon, as in a PostgreSQL cast, must be consumed whole, or its second colon would
    // start a parameter: "x::int" would become "x:?".
    if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      out += "::";
      i += 2;
      continue;
    }
    if (c == ':' && i + 1 < sql.size() && (IsNameChar(sql[i + 1]) || sql[i + 1] == '"')) {
      std::string name;
      std::size_t j = i + 1;
      if (sql[j] == '"') {
        const std::size_t end = sql.find('"', j + 1);
        if (end == std::string::npos) {
          // Without a closing quote there is no name, so the rest is copied as it stands.
          out.append(sql, i, std::string::npos);
          break;
        }
        name = sql.substr(j + 1, end - j - 1);
        j = end + 1;
      } else {
        while (j < sql.size() && IsNameChar(sql[j])) name += sql[j++];
      }
      // Every use adds its own parameter: "a = :x OR b = :x" becomes "a = ? OR b = ?" with two
      // parameters named x.
      if (create) CreateParam(ftUnknown, name, ptInput);
      out += '?';
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace quarix::db
