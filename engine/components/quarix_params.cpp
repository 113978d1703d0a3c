/*
 * Holds typed parameter values and converts them between variants, the engine's native byte form
 * and two serialized forms. Reads and writes of type, value and flags go through Ref(), so
 * parameters with equal names act as one. Going out, BuildDescriptors sizes and writes each value
 * with GetDataSize and GetData, and PackBlock then replaces the BLOB addresses with the bytes
 * themselves. Coming in, UnpackBlock restores addresses and hands over to LoadFromDescriptors,
 * which decodes most values through SetData; ReadData does the same from a stream. A parameter
 * needs its type before SetData, since the type decides how the bytes are read.
 */
#include "engine/components/quarix_params.h"

#include "engine/components/quarix_dataset.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>

#include "engine/components/field_type_map.h"
#include "engine/components/quarix_dataset.h"
#include "platform/db/bcd.h"
#include "platform/db/charset.h"
#include "platform/db/date_time.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/db/stream.h"
#include "platform/db/string_list.h"

namespace quarix {

namespace {

// Values of these types are converted to Windows-1252 and end with a zero byte in native form;
// those of IsRawBlobType pass through byte for byte. A type in neither group needs its own case in
// GetDataSize, GetData and SetData, or it is rejected there.
bool IsTextType(db::TFieldType t) {
  return t == db::ftString || t == db::ftFixedChar || t == db::ftWideString || t == db::ftMemo ||
         t == db::ftGuid;
}

bool IsRawBlobType(db::TFieldType t) {
  return t == db::ftBlob || t == db::ftGraphic || t == db::ftFmtMemo || t == db::ftParadoxOle ||
         t == db::ftDBaseOle || t == db::ftTypedBinary;
}

// Used by SetValue only while the type is still ftUnknown. Currency maps to ftBCD here, although
// SetAsCurrency gives ftCurrency, so an inferred currency goes out as packed decimal and not as a
// double.
db::TFieldType InferType(const db::Variant& v) {
  switch (v.VarType()) {
    case db::varSmallint:
    case db::varByte:
      return db::ftSmallint;
    case db::varInteger:
      return db::ftInteger;
    case db::varDouble:
      return db::ftFloat;
    case db::varCurrency:
      return db::ftBCD;
    case db::varDate:
      return db::ftDateTime;
    case db::varString:
      return db::ftString;
    case db::varBoolean:
      return db::ftBoolean;
    case db::varWord:
      return db::ftWord;
    case db::varInt64:
      return db::ftLargeint;
    default:
      return db::ftUnknown;
  }
}

// Byte arrays are copied unchanged, embedded zeros included. Null and empty values give an empty
// string before AsString is reached.
std::string BytesOf(const db::Variant& v) {
  if (const auto* b = std::get_if<db::Variant::Bytes>(&v.Raw()))
    return std::string(b->begin(), b->end());
  if (v.IsNull() || v.IsEmpty()) return {};
  return v.AsString();
}

// Copies through memcpy because values in the parameter buffer follow a one-byte flag and are
// often unaligned; a direct typed store there would be undefined. Bytes keep the order of the
// host.
template <typename T>
void Put(void* buffer, T value) {
  std::memcpy(buffer, &value, sizeof value);
}

template <typename T>
T Get(const void* buffer) {
  T value{};
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

// A reader that refuses to go past the end of what it was given.
class TBlockReader {
 public:
  TBlockReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Left() const { return size_ - pos_; }
  const std::uint8_t* Take(std::size_t n) {
    // Comparing with Left() instead of adding n to pos_ avoids wraparound for huge lengths. It
    // also keeps pos_ at or below size_, so Left() cannot underflow.
    if (n > Left()) throw db::EStreamError("Parameter block ends before its contents");
    // The pointer leads into the caller's block, not to a copy, so it is valid only as long as
    // that block.
    const std::uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  std::uint32_t U32() { return Get<std::uint32_t>(Take(4)); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

// ---- TQuarixParam ----

TQuarixParam::TQuarixParam(db::TCollection* collection) : db::TCollectionItem(collection) {}

std::string TQuarixParam::DisplayName() const {
  return name_.empty() ? db::TCollectionItem::DisplayName() : name_;
}

// Finds the parameter that holds the shared state: the first one in collection order whose name
// matches. With items A, B, A, the third resolves to the first. An unnamed parameter, or one
// outside a collection, holds its own state. Each call scans the collection from the start, so
// accessors cost more as it grows.
TQuarixParam& TQuarixParam::Ref() const {
  auto* self = const_cast<TQuarixParam*>(this);
  db::TCollection* c = Collection();
  if (c == nullptr || name_.empty()) return *self;
  for (int i = 0; i < c->Count(); ++i) {
    auto* p = static_cast<TQuarixParam*>(c->Items(i));
    // Reaching itself first means no earlier item has this name, so this parameter is the holder.
    if (p == self) return *self;
    if (SameTextFold(Utf8ToCp1252(p->name_), Utf8ToCp1252(name_))) return *p;
  }
  return *self;
}

// The owner stays null when the parameter is not inside a TQuarixParams; the error is then raised
// without a component.
void TQuarixParam::ParamError(const char* format) const {
  db::TComponent* owner = nullptr;
  if (auto* params = dynamic_cast<TQuarixParams*>(Collection())) owner = params->OwnerComponent();
  db::DatabaseErrorFmt(format, {name_}, owner);
}

// Choosing the type already set discards the value too, so callers must set the type first and the
// value after it. The bound flag is left as it was.
void TQuarixParam::SetDataType(db::TFieldType type) {
  TQuarixParam& r = Ref();
  r.dataType_ = type;
  r.value_ = db::Variant();
  r.null_ = true;
}

void TQuarixParam::SetValue(const db::Variant& value) {
  TQuarixParam& r = Ref();
  // An empty variant unbinds the parameter, while a null one leaves it bound with a null value.
  r.bound_ = !value.IsEmpty();
  r.null_ = value.IsEmpty() || value.IsNull();
  // Only an unknown type is inferred; a known one stays. After an integer has made the type
  // ftInteger, a later SetValue with a double keeps ftInteger, and GetData then writes it through
  // AsInteger.
  if (r.dataType_ == db::ftUnknown) r.dataType_ = InferType(value);
  r.value_ = value;
}

// Unlike SetValue, this replaces the type and marks the parameter bound even when the value is
// null or empty.
void TQuarixParam::SetTyped(db::TFieldType type, const db::Variant& v) {
  TQuarixParam& r = Ref();
  r.dataType_ = type;
  r.value_ = v;
  r.null_ = v.IsEmpty() || v.IsNull();
  r.bound_ = true;
}

// Keeps the type and the bound flag, so a cleared parameter can still be sent as a typed null.
void TQuarixParam::Clear() {
  TQuarixParam& r = Ref();
  r.null_ = true;
  r.value_ = db::Variant();
}

void TQuarixParam::SetAsBlob(const std::string& bytes) {
  SetTyped(db::ftBlob, db::Variant(db::Variant::Bytes(bytes.begin(), bytes.end())));
}

// The typed getters return zero or false for a null parameter, so a caller that must tell null
// from zero has to ask IsNull().
bool TQuarixParam::AsBoolean() const { return IsNull() ? false : Value().AsBoolean(); }
std::int32_t TQuarixParam::AsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }
std::int64_t TQuarixParam::AsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }
double TQuarixParam::AsFloat() const { return IsNull() ? 0 : Value().AsDouble(); }
db::Currency TQuarixParam::AsCurrency() const {
  return IsNull() ? db::Currency{} : Value().AsCurrency();
}
TDateTime TQuarixParam::AsDateTime() const { return IsNull() ? 0 : Value().AsDateTime(); }

std::string TQuarixParam::AsString() const {
  if (IsNull()) return {};
  if (DataType() == db::ftBoolean) return Value().AsBoolean() ? "Verdadero" : "Falso";
  // Byte values are returned raw, before VarToStr could render them as text. AssignTo relies on
  // this to get a table stream back intact.
  if (std::get_if<db::Variant::Bytes>(&Value().Raw()) != nullptr) return BytesOf(Value());
  return db::VarToStr(Value());
}

void TQuarixParam::LoadFromStream(db::TStream& stream, db::TFieldType blobType) {
  stream.SetPosition(0);
  const std::int64_t size = stream.Size();
  // A negative size counts as zero, so the cast cannot turn it into a huge allocation.
  db::Variant::Bytes bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  SetTyped(blobType, db::Variant(std::move(bytes)));
}

// Writes the AsString form, so texts go out without the Windows-1252 conversion that NativeText
// applies. A null or empty value writes nothing.
void TQuarixParam::SaveToStream(db::TStream& stream) const {
  const std::string text = AsString();
  stream.SetPosition(0);
  if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

std::string TQuarixParam::NativeText() const {
  if (IsNull()) return {};
  const db::TFieldType t = DataType();
  if (IsRawBlobType(t)) return BytesOf(Value());
  return Utf8ToCp1252(AsString());
}

// Gives the exact number of bytes GetData writes, so the two must change together;
// BuildDescriptors reserves its slots from this result.
std::uint32_t TQuarixParam::GetDataSize() const {
  const db::TFieldType t = DataType();
  switch (t) {
    case db::ftSmallint:
    case db::ftWord:
    case db::ftBoolean:
      return 2;
    case db::ftInteger:
    case db::ftAutoInc:
    case db::ftDate:
    case db::ftTime:
      return 4;
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftDateTime:
    case db::ftLargeint:
      return 8;
    case db::ftBCD:
      return kBcdSize;
    case db::ftBytes:
    case db::ftVarBytes: {
      const auto* b = std::get_if<db::Variant::Bytes>(&Value().Raw());
      return b == nullptr ? 0 : static_cast<std::uint32_t>(b->size());
    }
    default:
      break;
  }
  // One byte more than the converted text for the terminating zero: "abc" needs 4, and a null text
  // needs 1. The length is taken after conversion, because a character can take several bytes in
  // UTF-8 but one in Windows-1252.
  if (IsTextType(t)) return static_cast<std::uint32_t>(NativeText().size() + 1);
  if (IsRawBlobType(t)) return static_cast<std::uint32_t>(NativeText().size());
  if (t == db::ftUnknown) ParamError("El campo '%s' es de tipo desconocido");
  ParamError("El campo '%s' es de un tipo no soportado");
}

// The buffer must hold at least GetDataSize() bytes. A null number or date is written as zero, so
// the bytes alone do not show null; BuildDescriptors records that in the flag before the value.
void TQuarixParam::GetData(void* buffer) const {
  const db::TFieldType t = DataType();
  const bool null = IsNull();
  const db::Variant& v = Value();
  switch (t) {
    case db::ftSmallint:
    case db::ftWord:
      // Words share the signed store because only the bit pattern matters: 40000 is written as
      // -25536, and SetData reads the same two bytes back as an unsigned 40000.
      Put<std::int16_t>(buffer, static_cast<std::int16_t>(null ? 0 : v.AsInteger()));
      return;
    case db::ftBoolean:
      Put<std::int16_t>(buffer, static_cast<std::int16_t>(!null && v.AsBoolean() ? 1 : 0));
      return;
    case db::ftInteger:
    case db::ftAutoInc:
      Put<std::int32_t>(buffer, AsInteger());
      return;
    case db::ftDate: {
      std::int32_t stored = 0;
      if (!null) DateTimeToStoredDate(v.AsDateTime(), stored);
      Put(buffer, stored);
      return;
    }
    case db::ftTime: {
      std::int32_t stored = 0;
      if (!null) DateTimeToStoredTime(v.AsDateTime(), stored);
      Put(buffer, stored);
      return;
    }
    case db::ftFloat:
    case db::ftCurrency:
      Put<double>(buffer, AsFloat());
      return;
    case db::ftDateTime: {
      double stored = 0;
      if (!null) DateTimeToStoredTimeStamp(v.AsDateTime(), stored);
      Put(buffer, stored);
      return;
    }
    case db::ftLargeint:
      Put<std::int64_t>(buffer, AsLargeInt());
      return;
    case db::ftBCD: {
      // The scaled integer carries four decimals, so 123400 stands for 12.34. BuildDescriptors
      // gives the same scale of 4 in the descriptor.
      const TBcd bcd = CurrencyToBCD(AsCurrency().scaled, 4);
      std::memcpy(buffer, bcd.data(), bcd.size());
      return;
    }
    case db::ftBytes:
    case db::ftVarBytes: {
      if (const auto* b = std::get_if<db::Variant::Bytes>(&v.Raw()); b && !b->empty())
        std::memcpy(buffer, b->data(), b->size());
      return;
    }
    default:
      break;
  }
  if (IsTextType(t)) {
    const std::string text = NativeText();
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return;
  }
  if (IsRawBlobType(t)) {
    const std::string bytes = NativeText();
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    return;
  }
  GetDataSize();  // raises for the types without a native form
}

// Decodes into a local variant and stores it only at the end, so a short buffer or an unsupported
// type raises with the old value still in place. ftBytes and ftVarBytes have no case here; the
// loaders store those values directly.
void TQuarixParam::SetData(const void* buffer, std::size_t size) {
  const db::TFieldType t = DataType();
  auto need = [&](std::size_t n) {
    if (size < n) throw db::EStreamError("Parameter value is shorter than its type");
  };
  db::Variant v;
  switch (t) {
    case db::ftSmallint:
      need(2);
      v = db::Variant(Get<std::int16_t>(buffer));
      break;
    case db::ftWord:
      need(2);
      v = db::Variant(Get<std::uint16_t>(buffer));
      break;
    case db::ftBoolean:
      need(2);
      v = db::Variant(Get<std::int16_t>(buffer) != 0);
      break;
    case db::ftInteger:
    case db::ftAutoInc:
      need(4);
      v = db::Variant(static_cast<int>(Get<std::int32_t>(buffer)));
      break;
    case db::ftDate: {
      need(4);
      TDateTime d = 0;
      StoredDateToDateTime(Get<std::int32_t>(buffer), d);
      v = db::Variant::FromDateTime(d);
      break;
    }
    case db::ftTime: {
      need(4);
      TDateTime d = 0;
      StoredTimeToDateTime(Get<std::int32_t>(buffer), d);
      v = db::Variant::FromDateTime(d);
      break;
    }
    case db::ftFloat:
      need(8);
      v = db::Variant(Get<double>(buffer));
      break;
    case db::ftCurrency:
      need(8);
      v = db::Variant(db::Currency::FromDouble(Get<double>(buffer)));
      break;
    case db::ftDateTime: {
      need(8);
      TDateTime d = 0;
      StoredTimeStampToDateTime(Get<double>(buffer), d);
      v = db::Variant::FromDateTime(d);
      break;
    }
    case db::ftLargeint:
      need(8);
      v = db::Variant(static_cast<long long>(Get<std::int64_t>(buffer)));
      break;
    case db::ftBCD: {
      need(kBcdSize);
      TCurrency c = 0;
      // Digits that do not convert become zero instead of raising an error.
      if (!BCDToCurrency(static_cast<const std::uint8_t*>(buffer), c)) c = 0;
      v = db::Variant(db::Currency{c});
      break;
    }
    default:
      if (IsTextType(t)) {
        const char* chars = static_cast<const char*>(buffer);
        // Text ends at the first zero byte or at size, whichever comes first, so an unterminated
        // value is not read past its end.
        v = db::Variant(Cp1252ToUtf8(std::string_view(chars, strnlen(chars, size))));
      } else if (IsRawBlobType(t)) {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        v = db::Variant(db::Variant::Bytes(bytes, bytes + size));
      } else if (t == db::ftUnknown) {
        ParamError("El campo '%s' es de tipo desconocido");
      } else {
        ParamError("El campo '%s' es de un tipo no soportado");
      }
  }
  SetTyped(t, v);
}

// In the parameter and field branches the order matters: type first because setting it clears the
// value, bound flag after the value because SetValue overwrites it, and name last. Until the name
// changes, the writes go to the holder of the old name; a fresh, unnamed parameter therefore fills
// its own state.
void TQuarixParam::Assign(const db::TPersistent* source) {
  if (const auto* p = dynamic_cast<const TQuarixParam*>(source)) {
    SetDataType(p->DataType());
    if (p->IsNull())
      Clear();
    else
      SetValue(p->Value());
    SetBound(p->Bound());
    name_ = p->name_;
    return;
  }
  if (const auto* p = dynamic_cast<const db::TParam*>(source)) {
    SetDataType(p->DataType());
    if (p->IsNull())
      Clear();
    else
      SetValue(p->Value());
    SetBound(p->Bound());
    name_ = p->Name();
    return;
  }
  if (const auto* f = dynamic_cast<const db::TField*>(source)) {
    db::TFieldType type = f->DataType();
    if (const auto* s = dynamic_cast<const db::TStringField*>(f); s && s->FixedChar())
      type = db::ftFixedChar;
    if (type == db::ftMemo && f->Size() > static_cast<int>(kMaxStringParamLength))
      type = db::ftString;
    SetDataType(type);
    const db::Variant v = f->Value();
    if (v.IsNull() || v.IsEmpty())
      Clear();
    else
      SetValue(v);
    // A value taken from a field counts as bound even when the field is null.
    SetBound(true);
    name_ = f->FieldName();
    return;
  }
  if (const auto* list = dynamic_cast<const db::TStrings*>(source)) {
    SetAsMemo(list->Text());
    return;
  }
  if (const auto* table = dynamic_cast<const TQuarixDataSet*>(source)) {
    // A whole table travels as its table stream.
    db::TMemoryStream stream;
    const_cast<TQuarixDataSet*>(table)->SaveToStream(stream);
    SetAsBlob(stream.AsString());
    return;
  }
  db::TCollectionItem::Assign(source);
}

void TQuarixParam::AssignTo(db::TPersistent* dest) const {
  if (auto* f = dynamic_cast<db::TField*>(dest)) {
    // A null parameter is passed on as an explicit Null, since after Clear() its stored variant is
    // merely empty.
    f->SetValue(IsNull() ? db::Variant::Null() : Value());
    return;
  }
  if (auto* p = dynamic_cast<db::TParam*>(dest)) {
    if (p->Collection() != nullptr) p->Collection()->BeginUpdate();
    p->SetDataType(DataType());
    if (IsNull())
      p->Clear();
    else
      p->SetValue(Value());
    p->SetBound(Bound());
    p->SetName(name_);
    if (p->Collection() != nullptr) p->Collection()->EndUpdate();
    return;
  }
  if (auto* table = dynamic_cast<TQuarixDataSet*>(dest)) {
    db::TMemoryStream stream;
    const std::string bytes = AsString();
    stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // Writing leaves the position at the end, so it must go back to the start before the table
    // reads the stream.
    stream.SetPosition(0);
    table->LoadFromStream(stream);
    return;
  }
  db::TCollectionItem::AssignTo(dest);
}

// ---- TQuarixParams ----

TQuarixParams::TQuarixParams(db::TComponent* owner)
    : db::TCollection([](db::TCollection* c) { return new TQuarixParam(c); }, owner),
      ownerComponent_(owner) {}

// Uses the same folded Windows-1252 comparison and the same order as Ref(), so for a repeated name
// it returns the parameter that holds the shared value.
TQuarixParam* TQuarixParams::FindParam(const std::string& name) const {
  const std::string key = Utf8ToCp1252(name);
  for (int i = 0; i < Count(); ++i)
    if (SameTextFold(Utf8ToCp1252(Items(i)->Name()), key)) return Items(i);
  return nullptr;
}

TQuarixParam* TQuarixParams::ParamByName(const std::string& name) const {
  TQuarixParam* p = FindParam(name);
  if (p == nullptr) db::DatabaseErrorFmt("Parámetro '%s' no encontrado", {name}, ownerComponent_);
  return p;
}

// Copies type, value, flags and the source's spelling of the name to the matching parameters.
// Source names not found here are skipped, and parameters without a counterpart keep their values.
void TQuarixParams::AssignValues(const TQuarixParams& source) {
  for (int i = 0; i < source.Count(); ++i)
    if (TQuarixParam* p = FindParam(source.Items(i)->Name())) p->Assign(source.Items(i));
}

// Compares by position, so the same parameters in another order are not equal. Names must match
// exactly here, unlike in FindParam.
bool TQuarixParams::IsEqual(const TQuarixParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TQuarixParam* a = Items(i);
    const TQuarixParam* b = other.Items(i);
    // Checking the variant kinds first keeps an integer 1 from equalling a double 1.0 through
    // conversion.
    if (a->Value().VarType() != b->Value().VarType()) return false;
    if (!a->Value().IsEmpty() && a->Value() != b->Value()) return false;
    if (a->Name() != b->Name() || a->DataType() != b->DataType() || a->IsNull() != b->IsNull() ||
        a->Bound() != b->Bound())
      return false;
  }
  return true;
}

void TQuarixParams::Assign(const db::TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQuarixParams*>(source)) {
    BeginUpdate();
    Clear();
    // Each new item is unnamed while Assign fills it, so repeated names each get a copy of the
    // shared state instead of overwriting an earlier item.
    for (int i = 0; i < other->Count(); ++i) AddParam()->Assign(other->Items(i));
    EndUpdate();
    return;
  }
  db::TCollection::Assign(source);
}

void TQuarixParams::AssignTo(db::TPersistent* dest) const {
  if (auto* other = dynamic_cast<TQuarixParams*>(dest)) {
    other->Assign(this);
    return;
  }
  db::TCollection::AssignTo(dest);
}

// Works in two passes: the first settles type and size for each parameter and checks the limits,
// the second writes into a buffer that no longer grows. Each value takes one presence byte plus
// its size, so an integer and a smallint use (4+1)+(2+1) = 8 bytes, at offsets 0 and 5.
void TQuarixParams::BuildDescriptors(TParamDescriptors& out) const {
  out.Descs.clear();
  out.Buffer.clear();
  out.Blobs.clear();
  struct TPlan {
    std::uint8_t Type, SubType;
    std::uint32_t Size;
    bool AsBlob;
  };
  std::vector<TPlan> plan;
  std::size_t total = 0;
  for (int i = 0; i < Count(); ++i) {
    const TQuarixParam* p = Items(i);
    TPlan step{};
    FieldTypeToEngine(p->DataType(), step.Type, step.SubType);
    if (step.Type == 0)
      db::DatabaseErrorFmt("No parameter type for parameter '%s'", {p->Name()}, ownerComponent_);
    // The limit applies to the converted text, not its UTF-8 length. Longer text switches to a
    // BLOB slot and so takes only a fixed size in the value buffer.
    if (step.Type == 1 && p->NativeText().size() > kMaxStringParamLength) {
      step.Type = 3;
      step.SubType = fstMemo;
    }
    step.AsBlob = step.Type == 3;
    step.Size = step.AsBlob ? kMemoParamSlotSize : p->GetDataSize();
    if (step.Size > std::numeric_limits<std::uint16_t>::max())
      db::DatabaseErrorFmt("El campo '%s' es de un tipo no soportado", {p->Name()},
                           ownerComponent_);
    plan.push_back(step);
    total += step.Size + 1;
  }
  // Descriptors store offsets and sizes in 16 bits, so the whole buffer may not exceed 65535
  // bytes; without this check later offsets would be cut off silently.
  if (total > std::numeric_limits<std::uint16_t>::max())
    db::DatabaseError("Parameter values are too large", ownerComponent_);
  out.Buffer.assign(total, 0);
  std::size_t offset = 0;
  for (int i = 0; i < Count(); ++i) {
    const TQuarixParam* p = Items(i);
    const TPlan& step = plan[static_cast<std::size_t>(i)];
    TFieldDesc d;
    d.FieldNo = static_cast<std::uint16_t>(i + 1);
    d.Name = Utf8ToCp1252(p->Name()).substr(0, kMaxFieldNameLength);
    d.FieldType = step.Type;
    d.SubType = step.SubType;
    d.Size = static_cast<std::uint16_t>(step.Size);
    // A value slot is exactly its size; statements copy values by it.
    d.PhysicalSize = d.Size;
    d.Scale = p->DataType() == db::ftBCD ? 4 : 0;
    d.RecordOffset = static_cast<std::uint16_t>(offset);
    std::uint8_t* value = out.Buffer.data() + offset + 1;
    bool present = !p->IsNull();
    if (step.AsBlob) {
      const std::string bytes = p->NativeText();
      // The extra zeroed byte ends the contents and gives even an empty BLOB a real address. It is
      // not counted in the length stored in the slot.
      auto copy = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
      if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
      Put<std::int32_t>(value, static_cast<std::int32_t>(bytes.size()));
      const std::uint8_t* address = copy.get();
      std::memcpy(value + 4, &address, sizeof address);
      // Moving the owner does not move the heap block, so the address already written to the slot
      // stays valid while out.Blobs holds it.
      out.Blobs.push_back(std::move(copy));
    } else {
      p->GetData(value);
      if (present && step.Type == 1 && step.SubType != fstFixed) {
        // Trailing blanks are no part of a text, and blanks alone are none.
        std::size_t n = strnlen(reinterpret_cast<const char*>(value), step.Size);
        while (n > 0 && value[n - 1] == ' ') value[--n] = 0;
        if (n == 0) present = false;
      }
    }
    out.Buffer[offset] = present ? 1 : 0;
    out.Descs.push_back(std::move(d));
    offset += step.Size + 1;
  }
}

void TQuarixParams::LoadFromDescriptors(std::size_t count, const TFieldDesc* descs,
                                        const std::uint8_t* buffer, std::size_t bufferSize) {
  BeginUpdate();
  try {
    Clear();
    for (std::size_t i = 0; i < count; ++i) {
      const TFieldDesc& d = descs[i];
      TQuarixParam* p = AddParam();
      p->SetName(Cp1252ToUtf8(d.Name));
      // Sets the item's own field because SetDataType would go through Ref() and, for a repeated
      // name, wipe the value already loaded into the first parameter.
      p->dataType_ = EngineToFieldType(d.FieldType, d.SubType);
      const std::size_t at = d.RecordOffset;
      // The first test keeps the subtraction from wrapping. In an 8-byte buffer, offset 5 leaves
      // 8-5-1 = 2 bytes for the value: size 2 passes and size 3 raises.
      if (at >= bufferSize || d.Size > bufferSize - at - 1)
        throw db::EStreamError("Parameter value lies outside its buffer");
      if (buffer[at] == 0) {
        p->Clear();
        continue;
      }
      const std::uint8_t* value = buffer + at + 1;
      if (d.FieldType == 3) {
        if (d.Size < kMemoParamSlotSize) throw db::EStreamError("BLOB parameter slot too short");
        const auto length = Get<std::int32_t>(value);
        const std::uint8_t* address = nullptr;
        std::memcpy(&address, value + 4, sizeof address);
        if (length < 0 || (length > 0 && address == nullptr))
          throw db::EStreamError("BLOB parameter slot is not valid");
        p->SetData(address, static_cast<std::size_t>(length));
      } else if (p->dataType_ == db::ftBytes || p->dataType_ == db::ftVarBytes) {
        // Stored directly because SetData rejects byte types.
        p->value_ = db::Variant(db::Variant::Bytes(value, value + d.Size));
        p->null_ = false;
        p->bound_ = true;
      } else {
        p->SetData(value, d.Size);
      }
    }
  } catch (...) {
    // A failure midway drops the parameters read so far, and EndUpdate must still match
    // BeginUpdate before the exception goes on.
    Clear();
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TQuarixParams::ReadData(db::TStream& stream) {
  BeginUpdate();
  try {
    Clear();
    auto left = [&] { return stream.Size() - stream.Position(); };
    auto u32 = [&] {
      std::uint32_t v = 0;
      stream.ReadBuffer(&v, 4);
      return v;
    };
    auto u8 = [&] {
      std::uint8_t v = 0;
      stream.ReadBuffer(&v, 1);
      return v;
    };
    const std::uint32_t count = u32();
    // Every entry holds at least its name length, type and two flags.
    if (count > static_cast<std::uint64_t>(left()) / 7)
      throw db::EStreamError("Parameter count runs past the end of the stream");
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t nameLength = u32();
      if (nameLength > left())
        throw db::EStreamError("Parameter name runs past the end of the stream");
      std::string name(nameLength, '\0');
      if (nameLength > 0) stream.ReadBuffer(name.data(), nameLength);
      const std::uint8_t type = u8();
      if (type >= db::kFieldTypeCount) throw db::EStreamError("Parameter type is not valid");
      TQuarixParam* p = AddParam();
      p->SetName(Cp1252ToUtf8(name));
      p->dataType_ = static_cast<db::TFieldType>(type);
      // An entry of unknown type has no value length or value; its two flags follow the type at
      // once.
      if (type != db::ftUnknown) {
        const std::uint32_t valueLength = u32();
        if (valueLength > left())
          throw db::EStreamError("Parameter value runs past the end of the stream");
        std::vector<std::uint8_t> value(valueLength);
        if (valueLength > 0) stream.ReadBuffer(value.data(), valueLength);
        if (p->dataType_ == db::ftBytes || p->dataType_ == db::ftVarBytes)
          p->value_ = db::Variant(db::Variant::Bytes(value.begin(), value.end()));
        else
          p->SetData(value.data(), value.size());
      }
      // The null flag comes after the value, so the value is always read first to keep the stream
      // position right, and then discarded if the flag is set.
      if (u8() != 0) p->value_ = db::Variant::Null();
      p->null_ = p->value_.IsNull() || p->value_.IsEmpty();
      p->bound_ = u8() != 0;
    }
  } catch (...) {
    Clear();
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Turns the in-process form into one that can leave the process. The form must outlive the loop
// over the BLOBs, because the addresses in the copied values point into its Blobs.
std::vector<std::uint8_t> TQuarixParams::PackBlock() const {
  TParamDescriptors form;
  BuildDescriptors(form);
  std::vector<std::uint8_t> block;
  std::array<std::uint8_t, kFieldDescSize> image{};
  for (const TFieldDesc& d : form.Descs) {
    SaveFieldDesc(d, image);
    block.insert(block.end(), image.begin(), image.end());
  }
  std::vector<std::uint8_t> values = form.Buffer;
  std::vector<std::uint8_t> blobs;
  for (const TFieldDesc& d : form.Descs) {
    if (d.FieldType != 3) continue;
    std::uint8_t* slot = values.data() + d.RecordOffset + 1;
    const auto length = Get<std::int32_t>(slot);
    const std::uint8_t* address = nullptr;
    std::memcpy(&address, slot + 4, sizeof address);
    // The address means nothing to a receiver, so it is zeroed; the length before it stays in the
    // slot.
    std::memset(slot + 4, 0, sizeof address);
    const std::size_t at = blobs.size();
    // Each BLOB adds its length plus 4 bytes, so 5 bytes of content take 9. Null BLOBs still add a
    // zero length, because UnpackBlock expects one entry for each descriptor of type 3.
    blobs.resize(at + 4 + static_cast<std::size_t>(length));
    Put<std::uint32_t>(blobs.data() + at, static_cast<std::uint32_t>(length));
    if (length > 0) std::memcpy(blobs.data() + at + 4, address, static_cast<std::size_t>(length));
  }
  std::uint8_t size[4];
  Put<std::uint32_t>(size, static_cast<std::uint32_t>(values.size()));
  block.insert(block.end(), size, size + 4);
  block.insert(block.end(), values.begin(), values.end());
  block.insert(block.end(), blobs.begin(), blobs.end());
  return block;
}

void TQuarixParams::UnpackBlock(std::uint16_t count, const std::uint8_t* data, std::size_t size) {
  try {
    TBlockReader reader(data, size);
    // Checked before the loop so that a count too large for the block fails before any descriptor
    // is decoded.
    if (count > reader.Left() / kFieldDescSize)
      throw db::EStreamError("Parameter block ends before its descriptors");
    std::vector<TFieldDesc> descs;
    for (std::uint16_t i = 0; i < count; ++i)
      descs.push_back(LoadFieldDesc(std::span<const std::uint8_t, kFieldDescSize>(
          reader.Take(kFieldDescSize), kFieldDescSize)));
    const std::uint32_t valuesSize = reader.U32();
    const std::uint8_t* valueBytes = reader.Take(valuesSize);
    std::vector<std::uint8_t> values(valueBytes, valueBytes + valuesSize);
    std::vector<std::vector<std::uint8_t>> blobs;
    for (const TFieldDesc& d : descs) {
      if (d.FieldType != 3) continue;
      // The slot is written to below, before LoadFromDescriptors makes its own checks, so its
      // bounds must be proved here.
      if (d.RecordOffset >= values.size() ||
          values.size() - d.RecordOffset - 1 < kMemoParamSlotSize)
        throw db::EStreamError("BLOB parameter slot lies outside its buffer");
      const std::uint32_t length = reader.U32();
      const std::uint8_t* bytes = reader.Take(length);
      blobs.emplace_back(bytes, bytes + length);
      std::uint8_t* slot = values.data() + d.RecordOffset + 1;
      // The length in front of the BLOB bytes replaces the one in the slot, so length and address
      // describe the same data.
      Put<std::int32_t>(slot, static_cast<std::int32_t>(length));
      // Growth of the outer vector moves the inner ones without moving their bytes, so addresses
      // taken in earlier rounds stay valid. They are needed only until LoadFromDescriptors has
      // copied the values.
      const std::uint8_t* address = blobs.back().data();
      std::memcpy(slot + 4, &address, sizeof address);
    }
    LoadFromDescriptors(descs.size(), descs.data(), values.data(), values.size());
  } catch (...) {
    // An error before LoadFromDescriptors is called would otherwise leave the previous parameters
    // in place.
    Clear();
    throw;
  }
}

}  // namespace quarix
