/*
 * Converts between typed values and the bytes a dataset keeps for the current record. Typed
 * getters fetch raw bytes through GetData, whose false result means null, and typed setters build
 * a buffer of the field's width and hand it to SetData. Both take a short way straight into the
 * active record when the dataset has given the field a place there, and otherwise ask the dataset.
 * The base class refuses the typed conversions, so a concrete type overrides those it supports.
 * Blob contents travel through streams instead, and null there means zero length.
 */
#include "platform/db/field.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/db/amount_text.h"
#include "platform/db/charset.h"
#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"
#include "platform/db/format_routines.h"
#include "platform/db/stream.h"

namespace quarix::db {

const char* FieldTypeName(TFieldType type) noexcept {
  // The names stand in the order of TFieldType, because the ordinal is the index. A type added to
  // the enumeration needs its name at the same position here.
  static const char* const kNames[] = {
      "Unknown",     "String",    "SmallInt",  "Integer",    "Word",     "Boolean",    "Float",
      "Currency",    "BCD",       "Date",      "Time",       "DateTime", "Bytes",      "VarBytes",
      "AutoInc",     "Blob",      "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle", "DBaseOle",
      "TypedBinary", "Cursor",    "FixedChar", "WideString", "Largeint", "ADT",        "Array",
      "Reference",   "DataSet",   "OraBlob",   "OraClob",    "Variant",  "Interface",  "IDispatch",
      "Guid",        "TimeStamp", "FMTBcd"};
  const int i = static_cast<int>(type);
  // An ordinal beyond the table, such as one read from a damaged stream, gives "Unknown" rather
  // than a read past the end.
  return i < kFieldTypeCount ? kNames[i] : "Unknown";
}

bool IsBlobType(TFieldType t) noexcept {
  switch (t) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      return true;
    default:
      return false;
  }
}

// A GUID counts as a string because its field class derives from TStringField and holds its value
// as text.
bool IsStringType(TFieldType t) noexcept {
  return t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid;
}

// ---------------------------------------------------------------- TField

TField::TField(TComponent* owner, TFieldType data_type)
    : TComponent(owner), data_type_(data_type) {}

// The links in both directions are undone here: the lookup dataset must not notify a field that is
// gone, and the owning dataset must not keep it in its list.
TField::~TField() {
  BeginDestroy();
  if (lookup_dataset_ != nullptr) RemoveFreeNotification(lookup_dataset_);
  if (dataset_ != nullptr) dataset_->RemoveField(this);
}

// The dataset keeps a count of required fields. Returning early on an unchanged flag keeps that
// count right: setting true twice adds one, not two.
void TField::SetRequired(bool v) {
  if (v == required_) return;
  required_ = v;
  if (dataset_ != nullptr) dataset_->required_fields_ += v ? 1 : -1;
}

// Moves the field between datasets, each of which has to be inactive. The method doesn't assign
// dataset_ itself; it relies on RemoveField and AddField for the link.
void TField::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  if (dataset_ != nullptr) {
    dataset_->CheckInactive();
    dataset_->RemoveField(this);
  }
  // The places were those of the dataset left.
  SetRecordPlace(-1, 0);
  SetRecordWritePlace(-1, 0, false);
  if (dataset != nullptr) {
    dataset->CheckInactive();
    dataset->AddField(this);
  }
}

// A name must be unique within the dataset. Giving a field the name it already has passes, because
// the search then finds the field itself. An empty name, or a field without a dataset, is not
// checked.
void TField::SetFieldName(const std::string& name) {
  if (dataset_ != nullptr && !name.empty()) {
    TField* other = dataset_->FindField(name);
    if (other != nullptr && other != this) {
      DatabaseErrorFmt("Nombre de campo duplicado '%s'", {name}, dataset_);
    }
  }
  field_name_ = name;
  PropertyChanged(true);
}

// The check for an inactive dataset comes before the assignment, so a refusal leaves the old kind
// in place.
void TField::SetFieldKind(TFieldKind kind) {
  if (dataset_ != nullptr) dataset_->CheckInactive();
  field_kind_ = kind;
}

void TField::SetSize(int size) {
  if (dataset_ != nullptr) dataset_->CheckInactive();
  size_ = size;
}

// The base has no stored width. GetData copies this many bytes while a value is being validated,
// so a type that keeps its value in the record has to override it.
int TField::DataSize() const { return 0; }

int TField::Index() const { return dataset_ == nullptr ? -1 : dataset_->Fields().IndexOf(this); }

void TField::SetReadOnly(bool v) {
  read_only_ = v;
  PropertyChanged(false);
}

void TField::SetVisible(bool v) {
  visible_ = v;
  PropertyChanged(true);
}

// A label equal to the field name is stored as empty, so that no copy of the old name is left
// behind when the field is renamed.
void TField::SetDisplayLabel(const std::string& v) {
  display_label_ = v == field_name_ ? std::string() : v;
  PropertyChanged(true);
}

// Zero or a negative width means none was set, and the default of the type is used.
int TField::DisplayWidth() const {
  return display_width_ > 0 ? display_width_ : DefaultDisplayWidth();
}

void TField::SetDisplayWidth(int v) {
  display_width_ = v;
  PropertyChanged(true);
}

void TField::SetAlignment(TAlignment v) {
  alignment_ = v;
  PropertyChanged(false);
}

bool TField::IsValidChar(char32_t) const { return true; }

void TField::SetDisplayFormat(const std::string& v) {
  display_format_ = v;
  PropertyChanged(false);
}

// Changes the dataset that lookups search. The free notification moves along with the pointer, and
// the cached pairs are dropped because they were read from the dataset being left.
void TField::SetLookupDataSet(TDataSet* v) {
  if (v != nullptr && v == dataset_) {
    DatabaseError("Un campo de búsqueda no puede buscar en su propio conjunto de datos", dataset_);
  }
  if (lookup_dataset_ != nullptr) RemoveFreeNotification(lookup_dataset_);
  lookup_dataset_ = v;
  if (v != nullptr) FreeNotification(v);
  lookup_list_.clear();
}

// When the lookup dataset is destroyed, the pointer and the pairs read from it go together;
// otherwise the next lookup would use a dead object.
void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == lookup_dataset_) {
    lookup_dataset_ = nullptr;
    lookup_list_.clear();
  }
}

// Only an open dataset passes the change on. Changes that can alter the layout, such as label,
// width or visibility, send the layout event, and the others ask just for the data to be shown
// again.
void TField::PropertyChanged(bool layout_affected) {
  if (dataset_ != nullptr && dataset_->Active()) {
    dataset_->DataEvent(layout_affected ? deLayoutChange : deDataSetChange, 0);
  }
}

// Walks the whole lookup dataset once and keeps one pair of key and result for each record. With
// no open lookup dataset the list stays empty.
void TField::RefreshLookupList() {
  lookup_list_.clear();
  if (lookup_dataset_ == nullptr || !lookup_dataset_->Active()) return;
  std::vector<TField*> keys;
  lookup_dataset_->GetFieldList(keys, lookup_key_fields_);
  TField* result = lookup_dataset_->FieldByName(lookup_result_field_);
  // The scan moves the cursor of a dataset that others may be using, so the position is noted
  // first and restored after the loop. An empty or no longer valid bookmark is passed over.
  const TBookmark mark = lookup_dataset_->GetBookmark();
  lookup_dataset_->DisableControls();
  try {
    for (lookup_dataset_->First(); !lookup_dataset_->Eof(); lookup_dataset_->Next()) {
      lookup_list_.emplace_back(lookup_dataset_->FieldValues(lookup_key_fields_),
                                result->AsVariant());
    }
    if (!mark.empty() && lookup_dataset_->BookmarkValid(mark)) lookup_dataset_->GotoBookmark(mark);
  } catch (...) {
    // The controls are enabled again before the exception goes on, since each DisableControls
    // needs its EnableControls.
    lookup_dataset_->EnableControls();
    throw;
  }
  lookup_dataset_->EnableControls();
}

// Works out the value of a lookup field from the key fields of its own dataset. Without a match
// the value stays null, and SetAsVariant then clears the field.
void TField::CalcLookupValue() {
  if (dataset_ == nullptr) return;
  const Variant key = dataset_->FieldValues(key_fields_);
  Variant value = Variant::Null();
  if (lookup_cache_) {
    // An empty list is the only sign that nothing has been loaded, so a lookup dataset without
    // records is scanned again at each call.
    if (lookup_list_.empty()) RefreshLookupList();
    // The search is linear and the first match wins, so among duplicate keys the record met first
    // in the scan gives the result.
    for (const auto& [k, v] : lookup_list_) {
      if (k == key) {
        value = v;
        break;
      }
    }
  } else if (lookup_dataset_ != nullptr && lookup_dataset_->Active()) {
    // A key with a null part is not searched for: the pair (7, null) gives null at once. A single
    // key is tested itself, a composite one part by part.
    bool any_null = key.IsNull();
    if (key.IsArray()) {
      for (const Variant& part : key.AsArray()) any_null = any_null || part.IsNull();
    }
    if (!any_null) value = lookup_dataset_->Lookup(lookup_key_fields_, key, lookup_result_field_);
  }
  SetAsVariant(value);
}

// Copies the raw value into buffer and returns false when it is null. The buffer may be nullptr,
// in which case only the null test is made; IsNull relies on that.
bool TField::GetData(void* buffer) const {
  // While OnValidate runs, the field reads as the proposed value, which is not in the record yet.
  // A null validating buffer stands for a proposed null.
  if (validating_) {
    if (validating_buffer_ == nullptr) return false;
    if (buffer != nullptr) std::memcpy(buffer, validating_buffer_, DataSize());
    return true;
  }
  if (dataset_ == nullptr)
    DatabaseErrorFmt("El campo '%s' no tiene conjunto de datos", {DisplayName()});
  // The short way holds only in the browse state; in the other states the dataset itself has to
  // decide which buffer is meant.
  if (record_offset_ >= 0 && dataset_->state_ == dsBrowse) {
    // A scan reads every field of every record: take the value from the
    // active buffer where the dataset said it lies.
    if (dataset_->record_count_ == 0) return false;
    // The place begins with one flag byte, zero for null, and the value follows it. That is why
    // the copies below start at place + 1.
    const char* place = dataset_->ActiveBuffer() + record_offset_;
    if (place[0] == 0) return false;
    if (buffer != nullptr) {
      // The constant size lets the compiler replace the copy with a plain four-byte move, which
      // tells in a loop over many records.
      if (record_size_ == 4)
        std::memcpy(buffer, place + 1, 4);
      else
        std::memcpy(buffer, place + 1, static_cast<std::size_t>(record_size_));
    }
    return true;
  }
  // A closed dataset reads as null instead of raising an error.
  if (!dataset_->Active()) return false;
  return dataset_->GetFieldData(const_cast<TField*>(this), buffer);
}

// Stores a raw value; a null buffer stores null. Otherwise the buffer must hold as many bytes as
// the field's width, since the receiver is not told its length. A read-only field or one with
// event handlers takes the way through the dataset.
void TField::SetData(const void* buffer) {
  if (dataset_ == nullptr)
    DatabaseErrorFmt("El campo '%s' no tiene conjunto de datos", {DisplayName()});
  // A load sets every field of every record: where nothing but the bytes
  // is to be done, they go straight into the record being edited.
  if (write_offset_ >= 0 && !read_only_ && !OnValidate && !OnChange &&
      dataset_->WritesInPlace()) {
    char* place = dataset_->ActiveBuffer() + write_offset_;
    // Numbers and dates, the most of them, without a call.
    if (buffer != nullptr && !write_text_ && (write_size_ == 8 || write_size_ == 4)) {
      place[0] = 1;
      if (write_size_ == 8)
        std::memcpy(place + 1, buffer, 8);
      else
        std::memcpy(place + 1, buffer, 4);
    } else {
      // For text the source is read up to DataSize at most, as a value that fills its buffer may
      // have no closing zero.
      WriteAtPlace(place, buffer, static_cast<std::size_t>(write_size_), write_text_,
                   write_text_ ? static_cast<std::size_t>(std::max(DataSize(), 0)) : 0);
    }
    // The way through SetFieldData is skipped here, so the record has to be marked as modified by
    // hand.
    dataset_->modified_ = true;
    return;
  }
  dataset_->SetFieldData(this, buffer);
}

// Tries to write text directly into the record and returns false, with nothing written, when that
// is not possible; the caller must then go through SetData. Empty text is turned down as well,
// because the caller decides whether it means null. The text needs no closing zero, since its
// length is passed on.
bool TField::WriteTextAtPlace(std::string_view text) {
  if (text.empty() || write_offset_ < 0 || !write_text_ || dataset_ == nullptr || read_only_ ||
      OnValidate || OnChange || !dataset_->WritesInPlace())
    return false;
  WriteAtPlace(dataset_->ActiveBuffer() + write_offset_, text.data(),
               static_cast<std::size_t>(write_size_), true, text.size());
  dataset_->modified_ = true;
  return true;
}

// Fills a place of one flag byte plus size bytes. With null the value bytes are zeroed too, so no
// old data remains behind the flag.
void TField::WriteAtPlace(char* place, const void* value, std::size_t size, bool text,
                          std::size_t valueSize) noexcept {
  if (value == nullptr) {
    place[0] = 0;
    std::memset(place + 1, 0, size);
    return;
  }
  if (!text) {
    place[0] = 1;
    std::memcpy(place + 1, value, size);
    return;
  }
  const char* chars = static_cast<const char*>(value);
  // The length ends at the first zero, at valueSize or at size - 1, whichever comes first, which
  // leaves room for a closing zero. Trailing blanks are then cut: with size 11, "AB  " has length
  // 2.
  std::size_t length = size == 0 ? 0 : strnlen(chars, std::min(size - 1, valueSize));
  while (length > 0 && chars[length - 1] == ' ') --length;
  // The source may lie in the same record, for example when one field is copied to another, and
  // memmove allows for overlap.
  std::memmove(place + 1, chars, length);
  // Clears the rest of the width, 9 bytes for length 2 in size 11, so that nothing of a longer
  // earlier value survives.
  std::memset(place + 1 + length, 0, size - length);
  // Text that is empty or all blanks is stored as null.
  place[0] = length == 0 ? 0 : 1;
}

// Lets the handler judge a value before it is stored. For the length of the call GetData answers
// from the given buffer, so the handler reads the new value through the field itself. A handler
// refuses the value by throwing, and the exception goes on to the caller.
void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  validating_ = true;
  validating_buffer_ = buffer;
  try {
    OnValidate(this);
  } catch (...) {
    // The state is reset on this way out as well; otherwise later reads would go on using a buffer
    // that belongs to a finished call.
    validating_ = false;
    validating_buffer_ = nullptr;
    throw;
  }
  validating_ = false;
  validating_buffer_ = nullptr;
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

void TField::FocusControl() {
  if (dataset_ != nullptr && dataset_->Active()) {
    // The field travels as an integer in the event's argument, and the receiver has to cast it
    // back to a field pointer.
    dataset_->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(this));
  }
}

bool TField::IsNull() const { return !GetData(nullptr); }

// The order of the tests matters. While a search key is being set, lookup and calculated fields
// may be written too, and so may those of a dataset that cannot be modified; a read-only field
// stays closed even then.
bool TField::CanModify() const {
  if (read_only_ || dataset_ == nullptr) return false;
  if (dataset_->State() == dsSetKey) return true;
  if (field_kind_ == fkLookup || field_kind_ == fkCalculated) return false;
  return dataset_->CanModify();
}

bool TField::IsIndexField() const {
  return dataset_ != nullptr && field_kind_ == fkData &&
         dataset_->GetIsIndexField(const_cast<TField*>(this));
}

// The text for showing. A handler is called for null values too and its answer is final; without
// one, null gives empty text and GetText is not reached, so the GetText overrides need not test
// for null.
std::string TField::DisplayText() const {
  std::string text;
  if (OnGetText) {
    OnGetText(const_cast<TField*>(this), text, true);
    return text;
  }
  return IsNull() ? std::string() : GetText(true);
}

// The counterpart for editing: the same steps as DisplayText, but with the flag false, which makes
// GetText choose the edit format.
std::string TField::Text() const {
  std::string text;
  if (OnGetText) {
    OnGetText(const_cast<TField*>(this), text, false);
    return text;
  }
  return IsNull() ? std::string() : GetText(false);
}

namespace {

// The decimals a number picture shows: the '0' and '#' after the point of
// its first section.
int PictureDecimals(const std::string& picture) {
  // Later sections, after a semicolon, are ignored: ",0.00;-0.000" gives 2. Without a semicolon
  // the whole picture is the first section. Optional digits count too, so "0.0#" also gives 2.
  const std::string first = picture.substr(0, picture.find(';'));
  const std::size_t point = first.find('.');
  if (point == std::string::npos) return 0;
  int n = 0;
  for (std::size_t i = point + 1; i < first.size(); ++i)
    if (first[i] == '0' || first[i] == '#') ++n;
  return n;
}

}  // namespace

bool TField::IsAmount() const {
  return data_type_ == ftFloat || data_type_ == ftCurrency || data_type_ == ftBCD;
}

// The larger of the common minimum and the decimals of both formats, so a field whose picture
// shows more decimals also accepts them when typed.
int TField::AmountDecimals() const {
  return std::max({kAmountDecimals, PictureDecimals(DisplayFormat()),
                   PictureDecimals(EditFormat())});
}

// Tells why a typed amount would be refused, or returns empty text if it would not be. It reads
// with the same decimals as SetText, so the two agree. With an OnSetText handler there is no
// verdict, because the handler sets its own rules.
std::string TField::AmountTextRefusal(const std::string& text) const {
  if (OnSetText || !IsAmount()) return {};
  return ReadAmount(text, AmountDecimals()).error;
}

// Takes text typed by the user. A handler replaces the whole conversion; fields that are not
// amounts use the string conversion of their type.
void TField::SetText(const std::string& text) {
  if (OnSetText) {
    OnSetText(this, text);
    return;
  }
  if (!IsAmount()) {
    SetAsString(text);
    return;
  }
  // Typed amounts come in through here from every edit and grid cell: read
  // them by the one amount rule, so that a text that could mean two numbers
  // or that the books cannot hold never reaches the record as some number.
  const TAmountResult read = ReadAmount(text, AmountDecimals());
  // The refusal comes before any setter is called, so the record keeps its earlier value.
  if (!read.ok) throw EConvertError(read.error);
  if (read.empty)
    Clear();
  else
    SetAsFloat(read.value);
}

std::string TField::GetText(bool /*display_text*/) const { return GetAsString(); }

// The three readers differ only in the state they pass: the dataset, not the field, supplies the
// old, new and current values.
Variant TField::OldValue() const {
  return dataset_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}
Variant TField::NewValue() const {
  return dataset_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}
Variant TField::CurValue() const {
  return dataset_->GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}
void TField::SetNewValue(const Variant& v) { dataset_->SetStateFieldValue(dsNewValue, this, v); }

// Null and empty variants both clear the field, so the SetVariantValue overrides called from here
// get a real value.
void TField::SetAsVariant(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) {
    Clear();
  } else {
    SetVariantValue(v);
  }
}

// Does not return: the base conversions below call it where a value would be due.
void TField::AccessError(const char* type_name) const {
  DatabaseErrorFmt("No se puede leer ni escribir el campo '%s' como %s",
                   {DisplayName(), type_name});
}

void TField::RangeError(const std::string& value) const {
  DatabaseErrorFmt("El valor %s del campo '%s' está fuera de rango", {value, DisplayName()});
}

// The base refuses each conversion with an error that names the field and the wanted type. A
// concrete type overrides those it can perform, and a call to one it left out ends here.
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVariantValue(const Variant&) { AccessError("Variant"); }
std::string TField::GetAsString() const { AccessError("texto"); }
void TField::SetAsStringImpl(const std::string&) { AccessError("texto"); }
// Narrows the 64-bit reading and raises an error when it does not fit: 2147483648 is refused
// instead of wrapping to a negative number.
std::int32_t TField::GetAsInteger() const {
  const std::int64_t v = GetAsLargeInt();
  if (v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    RangeError(std::to_string(v));
  }
  return static_cast<std::int32_t>(v);
}
std::int64_t TField::GetAsLargeInt() const { AccessError("entero"); }
void TField::SetAsLargeIntImpl(std::int64_t) { AccessError("entero"); }
double TField::GetAsFloat() const { AccessError("número"); }
void TField::SetAsFloatImpl(double) { AccessError("número"); }
Currency TField::GetAsCurrency() const { AccessError("moneda"); }
void TField::SetAsCurrencyImpl(Currency) { AccessError("moneda"); }
TDateTime TField::GetAsDateTime() const { AccessError("fecha"); }
void TField::SetAsDateTimeImpl(TDateTime) { AccessError("fecha"); }
bool TField::GetAsBoolean() const { AccessError("lógico"); }
void TField::SetAsBooleanImpl(bool) { AccessError("lógico"); }

// ---------------------------------------------------------- TStringField

TStringField::TStringField(TComponent* owner, TFieldType type) : TField(owner, type) {
  // The base setter is named outright, so construction doesn't depend on an override in a derived
  // class. The width starts at 20 characters.
  TField::SetSize(20);
  if (type == ftFixedChar) fixed_char_ = true;
}

// Gives the stored Windows-1252 text without converting it. For null it returns false and leaves
// the string empty.
bool TStringField::GetValue(std::string& cp1252) const {
  // Read into the string itself: no buffer of its own per value.
  const int size = DataSize();
  // One byte more than the field's width, all zero, so the text is closed even when the value
  // fills its width.
  cp1252.assign(static_cast<std::size_t>(size) + 1, '\0');
  if (!GetData(cp1252.data())) {
    cp1252.clear();
    return false;
  }
  // The string was sized for the widest value; it is cut at the first zero byte.
  cp1252.resize(strnlen(cp1252.data(), static_cast<std::size_t>(size)));
  return true;
}

std::string TStringField::GetAsString() const {
  std::string raw;
  // The result can be ignored: null leaves raw empty, and empty text is what is returned for it.
  GetValue(raw);
  // Fixed-width text may be padded with blanks; they are not part of the value and are taken off
  // on reading.
  if (fixed_char_) {
    while (!raw.empty() && raw.back() == ' ') raw.pop_back();
  }
  // Plain ASCII reads the same in both code pages: no second string.
  if (std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; })) return raw;
  return Cp1252ToUtf8(raw);
}

void TStringField::SetAsStringImpl(const std::string& v) {
  // Plain ASCII that fits, the usual codes and names, is its own
  // Windows-1252 text: padded on the stack rather than converted and
  // widened in copies of its own.
  constexpr std::size_t kRoom = 256;
  const std::size_t width = static_cast<std::size_t>(std::max(DataSize(), 0));
  if (!v.empty() && width <= kRoom && v.size() <= kRoom &&
      v.size() <= static_cast<std::size_t>(std::max(Size(), 0)) &&
      std::all_of(v.begin(), v.end(), [](char c) { return (c & 0x80) == 0; })) {
    char padded[kRoom];
    std::memcpy(padded, v.data(), v.size());
    // SetData reads the full width of the field, so the bytes after the text must be set and not
    // left as they were on the stack.
    if (width > v.size()) std::memset(padded + v.size(), 0, width - v.size());
    SetData(padded);
    return;
  }
  // Conversion comes before the length check, because Size counts Windows-1252 bytes, one for each
  // character. With Size 3, "año" is 4 bytes in UTF-8 but 3 here, and fits.
  std::string raw = Utf8ToCp1252(v);
  // Empty text means null, except in a fixed-width field, which passes a buffer of zeros on to
  // SetData.
  if (raw.empty() && !fixed_char_) {
    Clear();
    return;
  }
  // Text that is too long is cut without an error. In a single-byte code page the cut cannot split
  // a character.
  if (static_cast<int>(raw.size()) > Size()) raw.resize(Size());
  // The value padded with zeros to the field's width, in the text itself.
  raw.resize(std::max(raw.size(), static_cast<std::size_t>(std::max(DataSize(), 0))), '\0');
  SetData(raw.data());
}

// Stores text that is already in Windows-1252, so nothing is converted. It follows the same rules
// as the string setter: too long is cut, and empty means null unless the field has a fixed width.
void TStringField::SetValue(std::string_view cp1252) {
  const auto size = static_cast<std::size_t>(std::max(Size(), 0));
  if (cp1252.size() > size) cp1252 = cp1252.substr(0, size);
  if (cp1252.empty() && !fixed_char_) {
    Clear();
    return;
  }
  // The direct write needs no padded copy. When it returns false nothing has been stored, and the
  // padded buffer below goes through SetData.
  if (WriteTextAtPlace(cp1252)) return;
  // The text padded with zeros to the field's width, on the stack when it
  // fits.
  constexpr std::size_t kRoom = 256;
  // At least one byte beyond the text is kept, so the buffer ends in a zero whatever the field's
  // width.
  const std::size_t width =
      std::max(static_cast<std::size_t>(std::max(DataSize(), 0)), cp1252.size() + 1);
  if (width <= kRoom) {
    char padded[kRoom];
    if (!cp1252.empty()) std::memcpy(padded, cp1252.data(), cp1252.size());
    std::memset(padded + cp1252.size(), 0, width - cp1252.size());
    SetData(padded);
    return;
  }
  std::string raw(cp1252);
  raw.resize(width, '\0');
  SetData(raw.data());
}

Variant TStringField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsString());
}

void TStringField::SetVariantValue(const Variant& v) { SetAsStringImpl(v.AsString()); }
std::string TStringField::GetText(bool) const { return GetAsString(); }

// Null reads as 0, while text that is not a whole number raises an error; a bad value is not
// mistaken for zero.
std::int64_t TStringField::GetAsLargeInt() const {
  if (IsNull()) return 0;
  std::int64_t v = 0;
  const std::string s = GetAsString();
  if (!TryStrToInt64(s, v)) throw EConvertError("'" + s + "' no es un valor entero válido");
  return v;
}
void TStringField::SetAsLargeIntImpl(std::int64_t v) { SetAsStringImpl(std::to_string(v)); }
double TStringField::GetAsFloat() const { return IsNull() ? 0 : StrToFloat(GetAsString()); }
void TStringField::SetAsFloatImpl(double v) { SetAsStringImpl(FloatToStr(v)); }
TDateTime TStringField::GetAsDateTime() const {
  return IsNull() ? 0 : StrToDateTime(GetAsString());
}
void TStringField::SetAsDateTimeImpl(TDateTime v) { SetAsStringImpl(DateTimeToStr(v)); }
// Only the first letter counts, in either case: "true", "yes" and "Sí" are true. Other text, such
// as "1", is false, and so is null.
bool TStringField::GetAsBoolean() const {
  if (IsNull()) return false;
  const std::string s = UpperCase(Utf8ToCp1252(GetAsString()));
  return !s.empty() && (s[0] == 'T' || s[0] == 'Y' || s[0] == 'S');
}
// Writes a letter that GetAsBoolean reads back as the same value.
void TStringField::SetAsBooleanImpl(bool v) { SetAsStringImpl(v ? "T" : "F"); }
Currency TStringField::GetAsCurrency() const { return Currency::FromDouble(GetAsFloat()); }
void TStringField::SetAsCurrencyImpl(Currency v) { SetAsStringImpl(CurrToStr(v.scaled)); }

// The base setter is used directly, since the width is fixed from the start; the override below
// serves only to refuse another size.
TGuidField::TGuidField(TComponent* owner) : TStringField(owner, ftGuid) { TField::SetSize(38); }

void TGuidField::SetSize(int size) {
  if (size != 38) DatabaseError("Un campo GUID tiene siempre 38 caracteres");
  TField::SetSize(size);
}

// -------------------------------------------------------- TNumericField

TNumericField::TNumericField(TComponent* owner, TFieldType data_type) : TField(owner, data_type) {
  SetAlignment(taRightJustify);
}

// Filters single keystrokes, not whole numbers: a sign is let through at any position, and the
// conversion of the finished text has to judge it.
bool TNumericField::IsValidChar(char32_t c) const {
  if ((c >= U'0' && c <= U'9') || c == U'+' || c == U'-') return true;
  const bool whole = DataType() != ftFloat && DataType() != ftCurrency && DataType() != ftBCD;
  if (whole) return false;
  // The keypad's point is a decimal separator as the set one is: typed
  // amounts read both (amount_text.h). An exponent gets through to be
  // refused with its reason: dropping the letter alone would make "1e3" 13.
  const TFormatSettings s = GetFormatSettings();
  // The cast keeps a separator above 127 from turning into a negative number, which would match no
  // character. Decimal fields take no exponent letter.
  return c == static_cast<unsigned char>(s.decimal_separator) || c == U'.' || c == U',' ||
         (DataType() != ftBCD && (c == U'e' || c == U'E'));
}

std::string TNumericField::GetAsString() const { return IsNull() ? std::string() : PlainText(); }

// Gives the text without a picture. Types other than the two floating ones pass through a whole
// number, which is why the decimal type overrides this: its fraction would be lost.
std::string TNumericField::PlainText() const {
  if (DataType() == ftFloat || DataType() == ftCurrency) return FloatToStr(GetAsFloat());
  return std::to_string(GetAsLargeInt());
}

// Without a format the plain text is used, for showing and editing alike. With one, the value
// passes through a double.
std::string TNumericField::GetText(bool display_text) const {
  const std::string& fmt = display_text ? DisplayFormat() : EditFormat();
  if (fmt.empty()) return PlainText();
  return FormatFloat(fmt, GetAsFloat());
}

Currency TNumericField::GetAsCurrency() const { return Currency::FromDouble(GetAsFloat()); }
void TNumericField::SetAsCurrencyImpl(Currency v) { SetAsFloatImpl(v.ToDouble()); }

// -------------------------------------------------------- TIntegerField

TIntegerField::TIntegerField(TComponent* owner, TFieldType type) : TNumericField(owner, type) {
  // Sets the limits that the setters test before narrowing. The default branch covers the ordinary
  // and the auto-increment integer, both 32 bits wide.
  switch (type) {
    case ftSmallint:
      min_ = std::numeric_limits<std::int16_t>::min();
      max_ = std::numeric_limits<std::int16_t>::max();
      break;
    case ftWord:
      min_ = 0;
      max_ = std::numeric_limits<std::uint16_t>::max();
      break;
    case ftLargeint:
      min_ = std::numeric_limits<std::int64_t>::min();
      max_ = std::numeric_limits<std::int64_t>::max();
      break;
    default:
      min_ = std::numeric_limits<std::int32_t>::min();
      max_ = std::numeric_limits<std::int32_t>::max();
      break;
  }
}

// These widths must agree with the bytes read in WholeFromBuffer and written in SetAsLargeIntImpl.
int TIntegerField::DataSize() const {
  switch (DataType()) {
    case ftSmallint:
    case ftWord:
      return 2;
    case ftLargeint:
      return 8;
    default:
      return 4;
  }
}

namespace {

// A whole number as the record buffer holds it, by the field's width.
std::int64_t WholeFromBuffer(TFieldType type, const std::uint8_t* buf) {
  // The bytes are copied out because the buffer need not be aligned for the type. The type also
  // decides the sign: two bytes of FF are -1 in a small integer and 65535 in a word.
  switch (type) {
    case ftSmallint: {
      std::int16_t v;
      std::memcpy(&v, buf, 2);
      return v;
    }
    case ftWord: {
      std::uint16_t v;
      std::memcpy(&v, buf, 2);
      return v;
    }
    case ftLargeint: {
      std::int64_t v;
      std::memcpy(&v, buf, 8);
      return v;
    }
    default: {
      std::int32_t v;
      std::memcpy(&v, buf, 4);
      return v;
    }
  }
}

}  // namespace

std::int64_t TIntegerField::GetAsLargeInt() const {
  // Eight bytes hold the widest of the integer types, so one buffer serves them all.
  std::uint8_t buf[8] = {};
  if (!GetData(buf)) return 0;
  return WholeFromBuffer(DataType(), buf);
}

std::int32_t TIntegerField::GetAsInteger() const {
  // Only a large integer can fall outside the range; the narrower widths
  // are read straight from the buffer.
  if (DataType() == ftLargeint) return TField::GetAsInteger();
  std::uint8_t buf[8] = {};
  if (!GetData(buf)) return 0;
  return static_cast<std::int32_t>(WholeFromBuffer(DataType(), buf));
}

void TIntegerField::SetAsLargeIntImpl(std::int64_t v) {
  // The test has to come before the narrowing casts: 40000 in a small integer field raises an
  // error, where the cast alone would store -25536.
  if (v < min_ || v > max_) RangeError(std::to_string(v));
  std::uint8_t buf[8] = {};
  switch (DataType()) {
    case ftSmallint: {
      const auto x = static_cast<std::int16_t>(v);
      std::memcpy(buf, &x, 2);
      break;
    }
    case ftWord: {
      const auto x = static_cast<std::uint16_t>(v);
      std::memcpy(buf, &x, 2);
      break;
    }
    case ftLargeint:
      std::memcpy(buf, &v, 8);
      break;
    default: {
      const auto x = static_cast<std::int32_t>(v);
      std::memcpy(buf, &x, 4);
      break;
    }
  }
  SetData(buf);
}

void TIntegerField::SetAsFloatImpl(double v) {
  // Halves are rounded away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
  const double r = std::round(v);
  // The test for a finite value is needed on its own: NaN compares false with both limits and
  // would pass them.
  if (!std::isfinite(r) || r < static_cast<double>(min_) || r > static_cast<double>(max_)) {
    RangeError(FloatToStr(v));
  }
  SetAsLargeIntImpl(static_cast<std::int64_t>(r));
}

void TIntegerField::SetAsStringImpl(const std::string& v) {
  if (v.empty()) {
    Clear();
    return;
  }
  std::int64_t n = 0;
  if (!TryStrToInt64(v, n)) throw EConvertError("'" + v + "' no es un valor entero válido");
  SetAsLargeIntImpl(n);
}

Variant TIntegerField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  const std::int64_t v = GetAsLargeInt();
  // The variant takes the width and sign of the field, so its type tells the caller how the value
  // is stored.
  switch (DataType()) {
    case ftSmallint:
      return Variant(static_cast<std::int16_t>(v));
    case ftWord:
      return Variant(static_cast<std::uint16_t>(v));
    case ftLargeint:
      return Variant(static_cast<long long>(v));
    default:
      return Variant(static_cast<int>(v));
  }
}

void TIntegerField::SetVariantValue(const Variant& v) {
  // Variants that can carry a fraction are rounded and tested as doubles; strings are parsed; the
  // rest are read as whole numbers.
  if (v.IsString()) {
    SetAsStringImpl(v.AsString());
  } else if (v.VarType() == varDouble || v.VarType() == varCurrency || v.VarType() == varDate) {
    SetAsFloatImpl(v.AsDouble());
  } else {
    SetAsLargeIntImpl(v.AsInt64());
  }
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint) {}
TWordField::TWordField(TComponent* owner) : TIntegerField(owner, ftWord) {}
TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner, ftAutoInc) {}
TLargeintField::TLargeintField(TComponent* owner) : TIntegerField(owner, ftLargeint) {}

// ---------------------------------------------------------- TFloatField

TFloatField::TFloatField(TComponent* owner, TFieldType type) : TNumericField(owner, type) {
  // The flag is about display: it makes GetText use a money picture when no format is set.
  currency_ = type == ftCurrency;
}

void TFloatField::SetCurrency(bool v) {
  currency_ = v;
  PropertyChanged(false);
}

double TFloatField::GetAsFloat() const {
  double v = 0;
  // Null reads as 0; a caller that has to tell the two apart must ask IsNull.
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloatImpl(double v) {
  // Infinity and NaN are refused before anything reaches the record.
  if (!std::isfinite(v)) RangeError(FloatToStr(v));
  SetData(&v);
}

std::int64_t TFloatField::GetAsLargeInt() const {
  const double v = std::round(GetAsFloat());
  // The limits are -2^63, which still fits, and 2^63, which no longer does, hence the strict
  // comparison above. Written as a negated condition, the test refuses NaN as well.
  if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)) RangeError(FloatToStr(v));
  return static_cast<std::int64_t>(v);
}

std::int32_t TFloatField::GetAsInteger() const { return TField::GetAsInteger(); }

void TFloatField::SetAsStringImpl(const std::string& v) {
  if (v.empty()) {
    Clear();
    return;
  }
  SetAsFloatImpl(StrToFloat(v));
}

Variant TFloatField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsFloat());
}

void TFloatField::SetVariantValue(const Variant& v) {
  if (v.IsString()) {
    SetAsStringImpl(v.AsString());
  } else {
    SetAsFloatImpl(v.AsDouble());
  }
}

// A set format comes first, then the money picture, then the plain number. The money picture is
// for showing only, so text being edited carries no thousands separators.
std::string TFloatField::GetText(bool display_text) const {
  const std::string& fmt = display_text ? DisplayFormat() : EditFormat();
  if (!fmt.empty()) return FormatFloat(fmt, GetAsFloat());
  if (currency_ && display_text) return FormatFloat(",0.00", GetAsFloat());
  return FloatToStr(GetAsFloat());
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {}

// ------------------------------------------------------------ TBCDField

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner, ftBCD) { TField::SetSize(4); }

void TBCDField::SetSize(int size) {
  // Checked before the base setter, so an invalid size leaves the earlier one in place.
  if (size < 0 || size > 32) DatabaseError("Tamaño de campo inválido");
  TField::SetSize(size);
}

// Null gives a zero amount. Bytes that do not form a decimal number raise an error with the
// field's name instead of passing as some amount.
Currency TBCDField::GetAsCurrency() const {
  TBcd bcd{};
  if (!GetData(bcd.data())) return Currency{};
  TCurrency c = 0;
  if (!BCDToCurrency(bcd, c)) {
    DatabaseErrorFmt("El campo '%s' no contiene un valor decimal válido", {DisplayName()});
  }
  return Currency{c};
}

void TBCDField::SetAsCurrencyImpl(Currency v) {
  // The decimals passed on are capped at 4: a field with Size 6 passes 4, one with Size 2 passes
  // 2.
  const TBcd bcd = CurrencyToBCD(v.scaled, Size() > 4 ? 4 : Size());
  SetData(bcd.data());
}

// This type converts by way of Currency: the float and whole-number readers start from
// GetAsCurrency, and the setters end in SetAsCurrencyImpl, so the packed form is handled in just
// those two methods.
double TBCDField::GetAsFloat() const { return GetAsCurrency().ToDouble(); }
void TBCDField::SetAsFloatImpl(double v) { SetAsCurrencyImpl(Currency::FromDouble(v)); }
std::int64_t TBCDField::GetAsLargeInt() const { return Variant(GetAsCurrency()).AsInt64(); }
std::int32_t TBCDField::GetAsInteger() const { return TField::GetAsInteger(); }
void TBCDField::SetAsLargeIntImpl(std::int64_t v) {
  SetAsCurrencyImpl(Variant(static_cast<long long>(v)).AsCurrency());
}

void TBCDField::SetAsStringImpl(const std::string& v) {
  if (v.empty()) {
    Clear();
    return;
  }
  SetAsCurrencyImpl(Currency::FromDouble(StrToFloat(v)));
}

Variant TBCDField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsCurrency());
}

void TBCDField::SetVariantValue(const Variant& v) {
  if (v.IsString()) {
    SetAsStringImpl(v.AsString());
  } else {
    SetAsCurrencyImpl(v.AsCurrency());
  }
}

// Works on the scaled amount, so the decimals are printed without passing through a double.
std::string TBCDField::PlainText() const { return CurrToStr(GetAsCurrency().scaled); }

// The same order of choices as in TFloatField, but the pictures are applied to the scaled amount
// rather than to a double.
std::string TBCDField::GetText(bool display_text) const {
  const std::string& fmt = display_text ? DisplayFormat() : EditFormat();
  if (!fmt.empty()) return FormatCurr(fmt, GetAsCurrency().scaled);
  if (currency_ && display_text) return FormatCurr(",0.00", GetAsCurrency().scaled);
  return PlainText();
}

// -------------------------------------------------------- TBooleanField

TBooleanField::TBooleanField(TComponent* owner) : TField(owner, ftBoolean) {}

// Takes the two texts as "true;false": "Sí;No" gives "Sí" and "No". A single word sets only the
// true text and leaves the false one empty, and an empty setting restores the defaults.
void TBooleanField::SetDisplayValues(const std::string& v) {
  display_values_ = v;
  const auto semi = v.find(';');
  if (v.empty()) {
    true_text_ = "True";
    false_text_ = "False";
  } else if (semi == std::string::npos) {
    true_text_ = v;
    false_text_.clear();
  } else {
    true_text_ = v.substr(0, semi);
    false_text_ = v.substr(semi + 1);
  }
  PropertyChanged(false);
}

// The value is a 16-bit number in the record, and anything other than zero is true. Null reads as
// false.
bool TBooleanField::GetAsBoolean() const {
  std::int16_t v = 0;
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBooleanImpl(bool v) {
  const std::int16_t x = v ? 1 : 0;
  SetData(&x);
}

std::string TBooleanField::GetAsString() const {
  if (IsNull()) return {};
  return GetAsBoolean() ? true_text_ : false_text_;
}

void TBooleanField::SetAsStringImpl(const std::string& v) {
  if (v.empty()) {
    Clear();
    return;
  }
  // All three texts go through the same conversion, so the comparison does not depend on case.
  const std::string up = UpperCase(Utf8ToCp1252(v));
  const std::string t = UpperCase(Utf8ToCp1252(true_text_));
  const std::string f = UpperCase(Utf8ToCp1252(false_text_));
  // The beginning of a text is enough: with "Sí;No", "s" is true and "n" is false. A shortened
  // form counts as true only if the false text does not begin the same way.
  if (up == t ||
      (!t.empty() && t.compare(0, up.size(), up) == 0 && f.compare(0, up.size(), up) != 0)) {
    SetAsBooleanImpl(true);
  } else if (up == f || (!f.empty() && f.compare(0, up.size(), up) == 0)) {
    SetAsBooleanImpl(false);
  } else {
    throw EConvertError("'" + v + "' no es un valor lógico válido para el campo '" + DisplayName() +
                        "'");
  }
}

Variant TBooleanField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsBoolean());
}

void TBooleanField::SetVariantValue(const Variant& v) {
  if (v.IsString()) {
    SetAsStringImpl(v.AsString());
  } else {
    SetAsBooleanImpl(v.AsBoolean());
  }
}

std::string TBooleanField::GetText(bool) const { return GetAsString(); }

int TBooleanField::DefaultDisplayWidth() const {
  return static_cast<int>(std::max(true_text_.size(), false_text_.size()));
}

// ------------------------------------------------------- TDateTimeField

TDateTimeField::TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type) {}

// A date or a time is a 32-bit integer in the record, a date with time is a double; reading and
// writing below copy the same widths.
int TDateTimeField::DataSize() const { return DataType() == ftDateTime ? 8 : 4; }

TDateTime TDateTimeField::GetAsDateTime() const {
  std::uint8_t buf[8] = {};
  // Null gives 0, which is also a valid date value, so IsNull has to tell them apart.
  if (!GetData(buf)) return 0;
  TDateTime v = 0;
  bool ok = false;
  if (DataType() == ftDate) {
    std::int32_t d;
    std::memcpy(&d, buf, 4);
    ok = StoredDateToDateTime(d, v);
  } else if (DataType() == ftTime) {
    std::int32_t t;
    std::memcpy(&t, buf, 4);
    ok = StoredTimeToDateTime(t, v);
  } else {
    double ts;
    std::memcpy(&ts, buf, 8);
    ok = StoredTimeStampToDateTime(ts, v);
  }
  // Stored bytes that the conversion rejects raise an error instead of showing as some date.
  if (!ok) DatabaseErrorFmt("El campo '%s' no contiene una fecha válida", {DisplayName()});
  return v;
}

void TDateTimeField::SetAsDateTimeImpl(TDateTime v) {
  std::uint8_t buf[8] = {};
  bool ok = false;
  if (DataType() == ftDate) {
    std::int32_t d = 0;
    ok = DateTimeToStoredDate(v, d);
    std::memcpy(buf, &d, 4);
  } else if (DataType() == ftTime) {
    std::int32_t t = 0;
    ok = DateTimeToStoredTime(v, t);
    std::memcpy(buf, &t, 4);
  } else {
    double ts = 0;
    ok = DateTimeToStoredTimeStamp(v, ts);
    std::memcpy(buf, &ts, 8);
  }
  // The conversion has only filled the local buffer so far. Checking it before SetData keeps the
  // record unchanged when the value is out of range.
  if (!ok) RangeError(FloatToStr(v));
  SetData(buf);
}

void TDateTimeField::SetAsStringImpl(const std::string& v) {
  if (v.empty()) {
    Clear();
    return;
  }
  if (DataType() == ftDate)
    SetAsDateTimeImpl(StrToDate(v));
  else if (DataType() == ftTime)
    SetAsDateTimeImpl(StrToTime(v));
  else
    SetAsDateTimeImpl(StrToDateTime(v));
}

Variant TDateTimeField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant::FromDateTime(GetAsDateTime());
}

void TDateTimeField::SetVariantValue(const Variant& v) {
  if (v.IsString()) {
    SetAsStringImpl(v.AsString());
  } else {
    SetAsDateTimeImpl(v.AsDateTime());
  }
}

// Only the display format is honoured. For editing, and when none is set, the text follows the
// current format settings, read once so that the picture and its separators come from the same
// set.
std::string TDateTimeField::GetText(bool display_text) const {
  const TDateTime v = GetAsDateTime();
  if (display_text && !DisplayFormat().empty()) return FormatDateTime(DisplayFormat(), v);
  const TFormatSettings s = GetFormatSettings();
  if (DataType() == ftDate) return FormatDateTime(s.short_date_format, v, s);
  if (DataType() == ftTime) return FormatDateTime(s.long_time_format, v, s);
  return FormatDateTime("c", v, s);
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}

// --------------------------------------------------------- TBytesField

TBytesField::TBytesField(TComponent* owner, TFieldType type) : TField(owner, type) {
  TField::SetSize(16);
}

// The variable form puts a 2-byte length before the data, so Size 16 takes 18 bytes in the record.
int TBytesField::DataSize() const { return DataType() == ftVarBytes ? Size() + 2 : Size(); }

std::string TBytesField::GetAsString() const {
  std::vector<char> buf(DataSize());
  if (!GetData(buf.data())) return {};
  if (DataType() == ftVarBytes) {
    std::uint16_t n = 0;
    std::memcpy(&n, buf.data(), 2);
    // The length comes from the record; holding it to Size keeps the read within the buffer even
    // if the stored number is larger.
    if (n > Size()) n = static_cast<std::uint16_t>(Size());
    return std::string(buf.data() + 2, n);
  }
  // The fixed form has no length of its own, so the full width comes back, padding zeros included.
  return std::string(buf.data(), buf.size());
}

void TBytesField::SetAsStringImpl(const std::string& v) {
  // Starts from zeros, so a short value is padded, and a long one is cut to Size. With Size 4,
  // "AB" in the variable form becomes the length 2, the two letters and two zeros, 6 bytes in all.
  std::vector<char> buf(DataSize(), 0);
  const std::size_t n = std::min<std::size_t>(v.size(), Size());
  if (DataType() == ftVarBytes) {
    const auto len = static_cast<std::uint16_t>(n);
    std::memcpy(buf.data(), &len, 2);
    std::memcpy(buf.data() + 2, v.data(), n);
  } else {
    std::memcpy(buf.data(), v.data(), n);
  }
  SetData(buf.data());
}

Variant TBytesField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  const std::string s = GetAsString();
  return Variant(Variant::Bytes(s.begin(), s.end()));
}

void TBytesField::SetVariantValue(const Variant& v) {
  // A byte array is taken as it is; any other variant is stored as the bytes of its text.
  if (v.VarType() == (varArray | varByte)) {
    const auto& b = v.AsBytes();
    SetAsStringImpl(std::string(b.begin(), b.end()));
  } else {
    SetAsStringImpl(v.AsString());
  }
}

std::string TBytesField::GetText(bool) const { return "(Bytes)"; }

TVarBytesField::TVarBytesField(TComponent* owner) : TBytesField(owner, ftVarBytes) {}

// ---------------------------------------------------------- TBlobField

TBlobField::TBlobField(TComponent* owner, TFieldType type) : TField(owner, type) {}

// Reads the whole content through a stream of the dataset. A missing or closed dataset, or one
// that gives no stream, yields an empty string.
std::string TBlobField::AsBytesString() const {
  if (DataSet() == nullptr || !DataSet()->Active()) return {};
  auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  if (!stream) return {};
  std::string out(static_cast<std::size_t>(stream->Size()), '\0');
  stream->SetPosition(0);
  const std::int64_t n = stream->Read(out.data(), static_cast<std::int64_t>(out.size()));
  // The string was sized by what the stream announced; it is cut to what was actually read.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Unlike reading, which gives empty content, writing without a dataset raises an error, since the
// data would otherwise be lost unnoticed.
void TBlobField::SetAsBytesString(const std::string& bytes) {
  if (DataSet() == nullptr)
    DatabaseErrorFmt("El campo '%s' no tiene conjunto de datos", {DisplayName()});
  auto stream = DataSet()->CreateBlobStream(this, bmWrite);
  stream->Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// Null is decided by length, so an empty blob and one never filled look the same.
bool TBlobField::IsNull() const { return BlobSize() == 0; }

// Opens a stream just to ask its size. A caller that tests IsNull and then reads, as GetAsVariant
// does, therefore opens two.
std::int64_t TBlobField::BlobSize() const {
  if (DataSet() == nullptr || !DataSet()->Active()) return 0;
  auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return stream ? stream->Size() : 0;
}

// Takes the source from its beginning, whatever its position was, and holds all of it in memory
// before storing it.
void TBlobField::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
  stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  SetAsBytesString(bytes);
}

// The target is not rewound: the bytes go in at its current position, so several blobs can be
// written one after another.
void TBlobField::SaveToStream(TStream& stream) const {
  const std::string bytes = AsBytesString();
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

std::string TBlobField::GetAsString() const { return AsBytesString(); }
void TBlobField::SetAsStringImpl(const std::string& v) { SetAsBytesString(v); }

Variant TBlobField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  const std::string s = AsBytesString();
  return Variant(Variant::Bytes(s.begin(), s.end()));
}

void TBlobField::SetVariantValue(const Variant& v) {
  if (v.VarType() == (varArray | varByte)) {
    const auto& b = v.AsBytes();
    SetAsStringImpl(std::string(b.begin(), b.end()));
  } else {
    SetAsStringImpl(v.AsString());
  }
}

std::string TBlobField::GetText(bool) const { return "(BLOB)"; }

TMemoField::TMemoField(TComponent* owner, TFieldType type) : TBlobField(owner, type) {}

// Memo text is kept in Windows-1252 and converted on the way in and out. SaveToStream and
// LoadFromStream bypass this and move the stored bytes as they are.
std::string TMemoField::GetAsString() const { return Cp1252ToUtf8(AsBytesString()); }
void TMemoField::SetAsStringImpl(const std::string& v) { SetAsBytesString(Utf8ToCp1252(v)); }

// A memo gives its variant as text, where the other blobs give an array of bytes.
Variant TMemoField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsString());
}

std::string TMemoField::GetText(bool) const { return "(MEMO)"; }

TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}

// Chooses the class for a field type. Types without one, such as ftCursor, ftADT or ftFMTBcd, give
// nullptr, which the caller must test for. The nine types IsBlobType accepts all lead to
// TBlobField or a class derived from it, and a new blob type has to be added in both places.
TField* CreateFieldForType(TFieldType type, TComponent* owner) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return new TStringField(owner, type);
    case ftGuid:
      return new TGuidField(owner);
    case ftSmallint:
      return new TSmallintField(owner);
    case ftInteger:
      return new TIntegerField(owner);
    case ftWord:
      return new TWordField(owner);
    case ftAutoInc:
      return new TAutoIncField(owner);
    case ftLargeint:
      return new TLargeintField(owner);
    case ftFloat:
      return new TFloatField(owner);
    case ftCurrency:
      return new TCurrencyField(owner);
    case ftBCD:
      return new TBCDField(owner);
    case ftBoolean:
      return new TBooleanField(owner);
    case ftDate:
      return new TDateField(owner);
    case ftTime:
      return new TTimeField(owner);
    case ftDateTime:
      return new TDateTimeField(owner);
    case ftBytes:
      return new TBytesField(owner);
    case ftVarBytes:
      return new TVarBytesField(owner);
    case ftBlob:
    case ftTypedBinary:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftOraBlob:
      return new TBlobField(owner, type);
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return new TMemoField(owner, type);
    case ftGraphic:
      return new TGraphicField(owner);
    default:
      return nullptr;
  }
}

}  // namespace quarix::db
