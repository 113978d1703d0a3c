// Parameters of statements, custom functions and server procedures: named,
// typed values that share one value per name, with the engine's native
// parameter form (field descriptors over one value buffer).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/format/field_desc.h"
#include "engine/core/format/field_types.h"
#include "platform/db/collection.h"
#include "platform/db/component.h"
#include "platform/db/db_types.h"
#include "platform/db/variant.h"

namespace quarix {

namespace db {
class TStream;
}

class TQuarixParams;

class TQuarixParam : public db::TCollectionItem {
 public:
  explicit TQuarixParam(db::TCollection* collection);

  const std::string& Name() const noexcept { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  std::string DisplayName() const override;

  // Type, value and the null and bound flags live in the first parameter
  // of the collection with the same name.
  db::TFieldType DataType() const { return Ref().dataType_; }
  // At run time choosing a type discards the value.
  void SetDataType(db::TFieldType type);
  const db::Variant& Value() const { return Ref().value_; }
  void SetValue(const db::Variant& value);
  bool IsNull() const { return Ref().null_; }
  bool Bound() const { return Ref().bound_; }
  void SetBound(bool bound) { Ref().bound_ = bound; }
  void Clear();

  bool AsBoolean() const;
  void SetAsBoolean(bool v) { SetTyped(db::ftBoolean, db::Variant(v)); }
  void SetAsSmallInt(std::int16_t v) { SetTyped(db::ftSmallint, db::Variant(v)); }
  void SetAsWord(std::uint16_t v) { SetTyped(db::ftWord, db::Variant(v)); }
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t v) { SetTyped(db::ftInteger, db::Variant(v)); }
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t v) {
    SetTyped(db::ftLargeint, db::Variant(static_cast<long long>(v)));
  }
  double AsFloat() const;
  void SetAsFloat(double v) { SetTyped(db::ftFloat, db::Variant(v)); }
  db::Currency AsCurrency() const;
  void SetAsCurrency(db::Currency v) { SetTyped(db::ftCurrency, db::Variant(v)); }
  db::Currency AsBCD() const { return AsCurrency(); }
  void SetAsBCD(db::Currency v) { SetTyped(db::ftBCD, db::Variant(v)); }
  TDateTime AsDateTime() const;
  void SetAsDate(TDateTime v) { SetTyped(db::ftDate, db::Variant::FromDateTime(v)); }
  void SetAsTime(TDateTime v) { SetTyped(db::ftTime, db::Variant::FromDateTime(v)); }
  void SetAsDateTime(TDateTime v) { SetTyped(db::ftDateTime, db::Variant::FromDateTime(v)); }
  void SetAsMemo(const std::string& v) { SetTyped(db::ftMemo, db::Variant(v)); }
  void SetAsBlob(const std::string& bytes);
  // "Verdadero" or "Falso" for a Boolean; otherwise the value as text.
  std::string AsString() const;
  void SetAsString(const std::string& v) { SetTyped(db::ftString, db::Variant(v)); }

  // The whole stream from its start becomes the value.
  void LoadFromStream(db::TStream& stream, db::TFieldType blobType);
  void SaveToStream(db::TStream& stream) const;

  // The native form: the engine's record form of the type. Texts are
  // Windows-1252 there.
  std::uint32_t GetDataSize() const;
  void GetData(void* buffer) const;
  // Reads at most size bytes; the type stays what it is.
  void SetData(const void* buffer, std::size_t size);

  // From another parameter, a platform parameter, a field or a string list.
  void Assign(const db::TPersistent* source) override;

 protected:
  void AssignTo(db::TPersistent* dest) const override;

 private:
  friend class TQuarixParams;
  TQuarixParam& Ref() const;
  void SetTyped(db::TFieldType type, const db::Variant& v);
  [[noreturn]] void ParamError(const char* format) const;
  // The value as Windows-1252 text, or as raw bytes for BLOB types.
  std::string NativeText() const;

  std::string name_;
  db::TFieldType dataType_ = db::ftUnknown;
  db::Variant value_;
  bool null_ = true;
  bool bound_ = false;
};

// The engine form of a collection. The BLOB copies live as long as it.
struct TParamDescriptors {
  std::vector<TFieldDesc> Descs;
  std::vector<std::uint8_t> Buffer;
  std::vector<std::unique_ptr<std::uint8_t[]>> Blobs;
};

class TQuarixParams : public db::TCollection {
 public:
  explicit TQuarixParams(db::TComponent* owner = nullptr);

  db::TComponent* OwnerComponent() const noexcept { return ownerComponent_; }
  TQuarixParam* Items(int index) const {
    return static_cast<TQuarixParam*>(db::TCollection::Items(index));
  }
  TQuarixParam* AddParam() { return static_cast<TQuarixParam*>(Add()); }
  TQuarixParam* FindParam(const std::string& name) const;
  // Raises "Parámetro '%s' no encontrado".
  TQuarixParam* ParamByName(const std::string& name) const;
  void AssignValues(const TQuarixParams& source);
  bool IsEqual(const TQuarixParams& other) const;
  void Assign(const db::TPersistent* source) override;

  void BuildDescriptors(TParamDescriptors& out) const;
  // BLOB slots are read through their addresses: in-process forms only.
  void LoadFromDescriptors(std::size_t count, const TFieldDesc* descs, const std::uint8_t* buffer,
                           std::size_t bufferSize);

  // The legacy "Data" stream: read only. A count or length that runs past
  // the stream raises the stream error and leaves the collection empty.
  void ReadData(db::TStream& stream);

  // The parameter block of a server procedure, fit for the wire: the
  // descriptors, the value buffer and then the BLOB values themselves (a
  // 4-byte length before each) in place of their addresses.
  std::vector<std::uint8_t> PackBlock() const;
  // Every count, offset and length is checked against the block; a bad
  // block raises and leaves the collection empty.
  void UnpackBlock(std::uint16_t count, const std::uint8_t* data, std::size_t size);

 protected:
  void AssignTo(db::TPersistent* dest) const override;

 private:
  db::TComponent* ownerComponent_;
};

}  // namespace quarix
