// Fields: one column of a dataset's current record, with its value in the
// dataset's native form and the text the user sees. Native buffers are the
// engine's record forms: Windows-1252 zero-terminated text, 16-bit Booleans,
// dates as day numbers (1 January of year 1 is day 1), times as milliseconds,
// date-times as milliseconds of the time stamp in a double, the 34-byte BCD.
// Text crosses into and out of a field as UTF-8.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/bcd.h"
#include "platform/db/component.h"
#include "platform/db/db_types.h"
#include "platform/db/variant.h"

namespace quarix::db {

class TDataSet;
class TStream;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Where a field's value lies in its dataset's record buffers: the flag
// byte (0 for NULL), then size bytes, as SetRecordPlace and
// SetRecordWritePlace name it. A load that reads or writes the same fields
// on many rows takes it once per field; the record comes from the dataset
// for each row (TDataSet::PlacedReadRecord, PlacedWriteRecord), which is
// nullptr whenever the values must go through GetData and SetData.
struct TValuePlace {
  int offset = -1;  // -1: no place
  int size = 0;
  bool text = false;
  bool Valid() const noexcept { return offset >= 0; }
};

class TField : public TComponent {
 public:
  using TFieldNotifyEvent = std::function<void(TField*)>;
  using TFieldGetTextEvent = std::function<void(TField*, std::string& text, bool display_text)>;
  using TFieldSetTextEvent = std::function<void(TField*, const std::string& text)>;

  TField(TComponent* owner, TFieldType data_type);
  ~TField() override;

  // Adds the field to the dataset's fields (nullptr removes it).
  void SetDataSet(TDataSet* dataset);
  TDataSet* DataSet() const noexcept { return dataset_; }

  const std::string& FieldName() const noexcept { return field_name_; }
  void SetFieldName(const std::string& name);
  int FieldNo() const noexcept { return field_no_; }
  TFieldKind FieldKind() const noexcept { return field_kind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const noexcept { return field_kind_ == fkCalculated; }
  bool Lookup() const noexcept { return field_kind_ == fkLookup; }
  TFieldType DataType() const noexcept { return data_type_; }
  int Size() const noexcept { return size_; }
  virtual void SetSize(int size);
  // Bytes of the native buffer.
  virtual int DataSize() const;
  // Place of a calculated or lookup value in the record's calculated area.
  int Offset() const noexcept { return offset_; }
  int Index() const;

  bool Required() const noexcept { return required_; }
  void SetRequired(bool v);
  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool v);
  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool v);
  std::string DisplayLabel() const { return display_label_.empty() ? field_name_ : display_label_; }
  void SetDisplayLabel(const std::string& v);
  // The label, as error messages name the field.
  std::string DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const;
  void SetDisplayWidth(int v);
  const std::string& DisplayFormat() const noexcept { return display_format_; }
  void SetDisplayFormat(const std::string& v);
  const std::string& EditFormat() const noexcept { return edit_format_; }
  void SetEditFormat(const std::string& v) { edit_format_ = v; }
  const std::string& EditMask() const noexcept { return edit_mask_; }
  void SetEditMask(const std::string& v) { edit_mask_ = v; }
  const std::string& DefaultExpression() const noexcept { return default_expression_; }
  void SetDefaultExpression(const std::string& v) { default_expression_ = v; }
  // How controls place the text: numbers to the right, the rest to the left.
  TAlignment Alignment() const noexcept { return alignment_; }
  void SetAlignment(TAlignment v);
  // Whether a typed character can be part of this field's text (digits,
  // sign and the set separators for numbers; anything for text).
  virtual bool IsValidChar(char32_t c) const;
  const std::string& Origin() const noexcept { return origin_; }
  void SetOrigin(const std::string& v) { origin_ = v; }

  // Lookup fields: the value of LookupResultField in the record of
  // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields.
  TDataSet* LookupDataSet() const noexcept { return lookup_dataset_; }
  void SetLookupDataSet(TDataSet* v);
  const std::string& LookupKeyFields() const noexcept { return lookup_key_fields_; }
  void SetLookupKeyFields(const std::string& v) {
    lookup_key_fields_ = v;
    lookup_list_.clear();
  }
  const std::string& LookupResultField() const noexcept { return lookup_result_field_; }
  void SetLookupResultField(const std::string& v) {
    lookup_result_field_ = v;
    lookup_list_.clear();
  }
  const std::string& KeyFields() const noexcept { return key_fields_; }
  void SetKeyFields(const std::string& v) { key_fields_ = v; }
  bool LookupCache() const noexcept { return lookup_cache_; }
  void SetLookupCache(bool v) {
    lookup_cache_ = v;
    lookup_list_.clear();
  }
  // Reads the lookup dataset again into the cache.
  void RefreshLookupList();

  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // Values. A NULL field reads as "", 0, false and a 0 date; Value as Null.
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& v) { SetAsVariant(v); }
  Variant AsVariant() const { return GetAsVariant(); }
  void SetAsVariant(const Variant& v);
  std::string AsString() const { return GetAsString(); }
  void SetAsString(const std::string& v) { SetAsStringImpl(v); }
  std::int32_t AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(std::int32_t v) { SetAsLargeIntImpl(v); }
  std::int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(std::int64_t v) { SetAsLargeIntImpl(v); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double v) { SetAsFloatImpl(v); }
  Currency AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(Currency v) { SetAsCurrencyImpl(v); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime v) { SetAsDateTimeImpl(v); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool v) { SetAsBooleanImpl(v); }

  virtual bool IsNull() const;
  void Clear() { SetData(nullptr); }
  bool IsBlob() const noexcept { return IsBlobType(data_type_); }
  bool CanModify() const;
  bool IsIndexField() const;

  // The text shown (DisplayFormat, OnGetText) and the text edited.
  std::string DisplayText() const;
  std::string Text() const;
  // Typed text: an amount field (float, currency, BCD) reads it by the
  // amount rule (amount_text.h) and refuses, with EConvertError, a text it
  // cannot take as it stands; other fields as SetAsString.
  void SetText(const std::string& text);
  // Why SetText would refuse an amount typed as text; empty when it would
  // take it (and for fields that are not amounts or read it themselves).
  std::string AmountTextRefusal(const std::string& text) const;
  bool IsAmount() const;
  // The decimals a typed amount may carry: cents, or more where the field's
  // pictures show more.
  int AmountDecimals() const;

  Variant OldValue() const;
  Variant NewValue() const;
  Variant CurValue() const;
  void SetNewValue(const Variant& v);

  // The native value of the current record: false when NULL. buffer may be
  // nullptr to ask only for the NULL state.
  bool GetData(void* buffer) const;
  // nullptr stores NULL.
  void SetData(const void* buffer);
  // Runs OnValidate with the pending value readable through the field.
  virtual void Validate(const void* buffer);
  // Tells OnChange; the dataset calls it after a value was written.
  virtual void Change();
  void FocusControl();

  // Dataset use.
  void SetFieldNo(int no) noexcept { field_no_ = no; }
  void SetOffset(int offset) noexcept { offset_ = offset; }
  // A concrete dataset whose record buffers hold this field's value as a
  // NULL-flag byte (0 for NULL) followed by size bytes at offset tells the
  // field so: while browsing, GetData then reads the active buffer itself
  // instead of asking the dataset. offset -1 asks the dataset again.
  void SetRecordPlace(int offset, int size) noexcept {
    record_offset_ = offset;
    record_size_ = size;
  }
  int RecordOffset() const noexcept { return record_offset_; }
  // The same dataset tells a field whose value it writes there with nothing
  // else to do: the flag set and size bytes copied (text: a zero-ended text
  // of at most size - 1 bytes, kept without its trailing blanks and NULL
  // when empty). While inserting or editing with nothing to validate, tell
  // or calculate, SetData then writes the active buffer itself. offset -1
  // leaves every write to the dataset.
  void SetRecordWritePlace(int offset, int size, bool text) noexcept {
    write_offset_ = offset;
    write_size_ = size;
    write_text_ = text;
  }
  // What SetData writes at such a place (the flag byte, then size bytes)
  // for a value of valueSize bytes, nullptr for NULL; the dataset compares
  // it with its own writes before it names a place.
  int RecordWriteOffset() const noexcept { return write_offset_; }
  // The places GetData reads and SetData writes at, as far as the field
  // alone decides it (the dataset's state decides the rest, row by row);
  // no place where SetData would validate or tell a change.
  TValuePlace ReadPlace() const noexcept {
    return {record_offset_, record_size_,
            data_type_ == ftString || data_type_ == ftFixedChar || data_type_ == ftGuid};
  }
  TValuePlace WritePlace() const noexcept {
    if (write_offset_ < 0 || read_only_ || OnValidate || OnChange) return {};
    return {write_offset_, write_size_, write_text_};
  }
  // The value's bytes at place in record, nullptr for NULL.
  static const char* ValueAt(const char* record, TValuePlace place) noexcept {
    const char* at = record + place.offset;
    return at[0] == 0 ? nullptr : at + 1;
  }
  static void WriteAtPlace(char* place, const void* value, std::size_t size, bool text,
                           std::size_t valueSize) noexcept;
  void SetDataTypeInternal(TFieldType t) noexcept { data_type_ = t; }
  // The lookup value for the current record of the owning dataset.
  void CalcLookupValue();

 protected:
  virtual Variant GetAsVariant() const;
  virtual void SetVariantValue(const Variant& v);
  virtual std::string GetAsString() const;
  virtual void SetAsStringImpl(const std::string& v);
  virtual std::int32_t GetAsInteger() const;
  virtual std::int64_t GetAsLargeInt() const;
  virtual void SetAsLargeIntImpl(std::int64_t v);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatImpl(double v);
  virtual Currency GetAsCurrency() const;
  virtual void SetAsCurrencyImpl(Currency v);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeImpl(TDateTime v);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanImpl(bool v);
  // The text of a non-NULL value; display_text selects DisplayFormat.
  virtual std::string GetText(bool display_text) const;
  virtual int DefaultDisplayWidth() const { return 10; }
  void PropertyChanged(bool layout_affected);
  // What SetData does for a text value with a place to write it at, from
  // the text itself rather than a copy padded to the field's width; false
  // (nothing written) where SetData would ask the dataset.
  bool WriteTextAtPlace(std::string_view text);
  [[noreturn]] void AccessError(const char* type_name) const;
  [[noreturn]] void RangeError(const std::string& value) const;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  TDataSet* dataset_ = nullptr;
  std::string field_name_;
  int field_no_ = 0;
  TFieldKind field_kind_ = fkData;
  TFieldType data_type_;
  int size_ = 0;
  int offset_ = 0;
  int record_offset_ = -1;
  int record_size_ = 0;
  int write_offset_ = -1;
  int write_size_ = 0;
  bool write_text_ = false;
  bool required_ = false;
  bool read_only_ = false;
  bool visible_ = true;
  std::string display_label_;
  int display_width_ = 0;
  std::string display_format_;
  std::string edit_format_;
  std::string edit_mask_;
  std::string default_expression_;
  std::string origin_;
  TAlignment alignment_ = taLeftJustify;
  TDataSet* lookup_dataset_ = nullptr;
  std::string lookup_key_fields_;
  std::string lookup_result_field_;
  std::string key_fields_;
  bool lookup_cache_ = false;
  std::vector<std::pair<Variant, Variant>> lookup_list_;
  mutable const void* validating_buffer_ = nullptr;
  mutable bool validating_ = false;
};

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner = nullptr, TFieldType type = ftString);
  int DataSize() const override { return Size() + 1; }
  // Fixed-character values come padded; reading drops the padding.
  bool FixedChar() const noexcept { return fixed_char_; }
  void SetFixedChar(bool v) { fixed_char_ = v; }
  // The stored Windows-1252 bytes; false when NULL.
  bool GetValue(std::string& cp1252) const;
  // Stores Windows-1252 bytes as SetAsString stores their UTF-8 form: cut
  // to Size characters, and NULL when empty. A copy between text fields
  // takes no conversion to UTF-8 and back.
  void SetValue(std::string_view cp1252);

 protected:
  Variant GetAsVariant() const override;
  void SetVariantValue(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& v) override;
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeIntImpl(std::int64_t v) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double v) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeImpl(TDateTime v) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanImpl(bool v) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrencyImpl(Currency v) override;
  std::string GetText(bool display_text) const override;
  int DefaultDisplayWidth() const override { return Size(); }

 private:
  bool fixed_char_ = false;
};

class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* owner = nullptr);
  void SetSize(int size) override;
};

// Whole numbers; the stored width is the class's.
class TNumericField : public TField {
 public:
  TNumericField(TComponent* owner, TFieldType data_type);
  bool IsValidChar(char32_t c) const override;

 protected:
  std::string GetText(bool display_text) const override;
  std::string GetAsString() const override;
  // The value without any picture.
  virtual std::string PlainText() const;
  Currency GetAsCurrency() const override;
  void SetAsCurrencyImpl(Currency v) override;
  TDateTime GetAsDateTime() const override { return GetAsFloat(); }
  bool GetAsBoolean() const override { return GetAsFloat() != 0; }
};

class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* owner = nullptr, TFieldType type = ftInteger);
  int DataSize() const override;
  std::int64_t MinValue() const noexcept { return min_; }
  std::int64_t MaxValue() const noexcept { return max_; }

 protected:
  Variant GetAsVariant() const override;
  void SetVariantValue(const Variant& v) override;
  std::int32_t GetAsInteger() const override;
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeIntImpl(std::int64_t v) override;
  double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
  void SetAsFloatImpl(double v) override;
  void SetAsStringImpl(const std::string& v) override;
  void SetAsBooleanImpl(bool v) override { SetAsLargeIntImpl(v ? 1 : 0); }
  std::int64_t min_;
  std::int64_t max_;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner = nullptr);
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner = nullptr);
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner = nullptr);
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* owner = nullptr);

 protected:
  int DefaultDisplayWidth() const override { return 15; }
};

class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* owner = nullptr, TFieldType type = ftFloat);
  int DataSize() const override { return 8; }
  bool IsCurrency() const noexcept { return currency_; }
  void SetCurrency(bool v);
  int Precision() const noexcept { return precision_; }
  void SetPrecision(int v) { precision_ = v; }

 protected:
  Variant GetAsVariant() const override;
  void SetVariantValue(const Variant& v) override;
  std::int32_t GetAsInteger() const override;
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeIntImpl(std::int64_t v) override { SetAsFloatImpl(static_cast<double>(v)); }
  double GetAsFloat() const override;
  void SetAsFloatImpl(double v) override;
  void SetAsStringImpl(const std::string& v) override;
  void SetAsBooleanImpl(bool v) override { SetAsFloatImpl(v ? 1 : 0); }
  std::string GetText(bool display_text) const override;

 private:
  bool currency_ = false;
  int precision_ = 15;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner = nullptr);
};

// Exact decimals: the 34-byte BCD holding up to four decimals (Size).
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(TComponent* owner = nullptr);
  int DataSize() const override { return static_cast<int>(kBcdSize); }
  int Precision() const noexcept { return precision_; }
  void SetPrecision(int v) { precision_ = v; }
  bool IsCurrency() const noexcept { return currency_; }
  void SetCurrency(bool v) { currency_ = v; }
  void SetSize(int size) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVariantValue(const Variant& v) override;
  std::int32_t GetAsInteger() const override;
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeIntImpl(std::int64_t v) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double v) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrencyImpl(Currency v) override;
  void SetAsStringImpl(const std::string& v) override;
  void SetAsBooleanImpl(bool v) override { SetAsLargeIntImpl(v ? 1 : 0); }
  std::string GetText(bool display_text) const override;
  std::string PlainText() const override;

 private:
  int precision_ = 32;
  bool currency_ = false;
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner = nullptr);
  int DataSize() const override { return 2; }
  // "true text;false text" for AsString and the display.
  const std::string& DisplayValues() const noexcept { return display_values_; }
  void SetDisplayValues(const std::string& v);

 protected:
  Variant GetAsVariant() const override;
  void SetVariantValue(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& v) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanImpl(bool v) override;
  std::int64_t GetAsLargeInt() const override { return GetAsBoolean() ? 1 : 0; }
  void SetAsLargeIntImpl(std::int64_t v) override { SetAsBooleanImpl(v != 0); }
  std::string GetText(bool display_text) const override;
  int DefaultDisplayWidth() const override;

 private:
  std::string display_values_;
  std::string true_text_ = "True";
  std::string false_text_ = "False";
};

class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner = nullptr, TFieldType type = ftDateTime);
  int DataSize() const override;

 protected:
  Variant GetAsVariant() const override;
  void SetVariantValue(const Variant& v) override;
  std::string GetAsString() const override { return IsNull() ? std::string() : GetText(false); }
  void SetAsStringImpl(const std::string& v) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeImpl(TDateTime v) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloatImpl(double v) override { SetAsDateTimeImpl(v); }
  std::string GetText(bool display_text) const override;
  int DefaultDisplayWidth() const override { return 18; }
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner = nullptr);
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner = nullptr);
};

class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* owner = nullptr, TFieldType type = ftBytes);
  int DataSize() const override;

 protected:
  Variant GetAsVariant() const override;
  void SetVariantValue(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& v) override;
  std::string GetText(bool display_text) const override;
};

// Up to Size bytes with a 16-bit length in front.
class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* owner = nullptr);
};

// BLOB values are read and written through the dataset's BLOB streams.
class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner = nullptr, TFieldType type = ftBlob);
  int DataSize() const override { return 0; }
  bool IsNull() const override;
  // The raw bytes.
  std::string AsBytesString() const;
  void SetAsBytesString(const std::string& bytes);
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  std::int64_t BlobSize() const;

 protected:
  Variant GetAsVariant() const override;
  void SetVariantValue(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& v) override;
  std::string GetText(bool display_text) const override;
};

// Text BLOB: Windows-1252 stored, UTF-8 outside.
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner = nullptr, TFieldType type = ftMemo);

 protected:
  Variant GetAsVariant() const override;
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& v) override;
  std::string GetText(bool display_text) const override;
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner = nullptr);
};

// The field class for a type: the caller owns the result.
TField* CreateFieldForType(TFieldType type, TComponent* owner = nullptr);

}  // namespace quarix::db
