/*
 * Keeps a table's records in memory and offers them through the TDataSet interface, with filters,
 * a master-detail range, bookmarks and BLOBs. Opening turns the field definitions into byte
 * offsets, parses the filter and builds view_, a list of indexes into records_ for the records
 * that pass; pos_ is the cursor in view_. GetRecord copies a record image into a buffer, edits
 * change that buffer, and posting copies it back. Because view_ holds indexes, it must be rebuilt
 * after any insertion into or removal from records_. The dataset state decides which image a field
 * is read from.
 */
#include "tests/support/memory_dataset.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/db/charset.h"
#include "platform/db/db_errors.h"

namespace quarix::db {

namespace {

// Bytes a value takes in the record image, without the null flag that BuildLayout puts before it.
// A BLOB takes 4 because the image holds only its id in blobs_; a type not listed gets 0, which
// leaves just the flag.
int NativeSize(TFieldType type, int size) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return (type == ftGuid ? 38 : size) + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftLargeint:
      return 8;
    case ftBCD:
      return 34;
    case ftBytes:
      return size;
    case ftVarBytes:
      return size + 2;
    default:
      return IsBlobType(type) ? 4 : 0;
  }
}

// Comparison key for case-insensitive matching: the conversion to CP1252 comes first, so that
// accented letters are single bytes when they are put in upper case.
std::string Fold(const std::string& utf8) { return UpperCase(Utf8ToCp1252(utf8)); }

}  // namespace

// A BLOB value being read or written: the bytes live here until the stream
// goes, then a written value becomes a new BLOB of the record buffer.
class TMemoryDataSet::TBlobStream : public TMemoryStream {
 public:
  // buffer is the record buffer itself, not a copy, so the stream must be destroyed while that
  // buffer and the dataset still exist, and before the post if the written value is to be part of
  // it.
  TBlobStream(TMemoryDataSet* owner, TField* field, char* buffer, bool writing)
      : owner_(owner), field_(field), buffer_(buffer), writing_(writing) {}
  ~TBlobStream() override {
    if (!writing_ || buffer_ == nullptr) return;
    try {
      // Each written value takes a fresh id instead of replacing the old bytes. The stored record
      // and old_image_ may still hold the previous id, so the earlier value stays readable until
      // the post, and after a cancel.
      const std::uint32_t id = owner_->next_blob_++;
      owner_->blobs_[id] = AsString();
      char* p = buffer_ + owner_->FieldOffset(field_->FieldNo());
      // Zero bytes written make the field null: the flag and the id are both stored as 0.
      const std::uint32_t stored = Size() > 0 ? id : 0;
      p[0] = stored != 0 ? 1 : 0;
      std::memcpy(p + 1, &stored, 4);
      owner_->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field_));
    } catch (...) {
      // A destructor must not throw; the handler of the dataset would show
      // it in the program.
    }
  }

 private:
  TMemoryDataSet* owner_;
  TField* field_;
  char* buffer_;
  bool writing_;
};

TMemoryDataSet::TMemoryDataSet(TComponent* owner) : TDataSet(owner), master_link_(this) {
  master_link_.OnMasterChange = [this](TMasterDataLink*) { OnMasterChange(); };
  master_link_.OnMasterDisable = [this](TMasterDataLink*) { OnMasterDisable(); };
}

// Close has to run here: once the base destructor starts, virtual calls no longer reach this
// class's InternalClose. The link is detached before the members its callbacks use are destroyed.
TMemoryDataSet::~TMemoryDataSet() {
  BeginDestroy();
  Close();
  master_link_.SetDataSource(nullptr);
  DestroyFields();
}

void TMemoryDataSet::SetReadOnly(bool value) {
  if (Active()) CheckBrowseMode();
  read_only_ = value;
  if (Active()) DataEvent(deUpdateState, 0);
}

void TMemoryDataSet::EmptyDataSet() {
  if (Active()) CheckBrowseMode();
  // next_id_ is not reset, so a bookmark taken before the emptying cannot match a record added
  // later.
  records_.clear();
  blobs_.clear();
  if (Active()) {
    RebuildView();
    First();
  }
}

// Layout ---------------------------------------------------------------------

void TMemoryDataSet::InternalInitFieldDefs() {
  if (FieldDefs().Count() > 0) return;
  // Persistent fields describe the store when no definitions were given.
  FieldDefs().BeginUpdate();
  try {
    for (TField* f : Fields().List()) {
      // Calculated and lookup fields have no place in the stored image; their values live in the
      // area after it.
      if (f->FieldKind() != fkData) continue;
      TFieldDef* def = FieldDefs().Add(f->FieldName(), f->DataType(),
                                       IsStringType(f->DataType()) || f->DataType() == ftBytes ||
                                               f->DataType() == ftVarBytes || f->DataType() == ftBCD
                                           ? f->Size()
                                           : 0,
                                       f->Required());
      if (auto* s = dynamic_cast<TStringField*>(f); s != nullptr && s->FixedChar()) {
        def->SetAttributes(def->Attributes() | faFixed);
      }
    }
  } catch (...) {
    FieldDefs().EndUpdate();
    throw;
  }
  FieldDefs().EndUpdate();
}

// Gives each field a flag byte followed by its value. With an ftInteger and then an ftString of
// size 10, the offsets are 0 and 5, the sizes 4 and 11, and record_size_ is 17.
void TMemoryDataSet::BuildLayout() {
  // Field numbers start at 1, so entry 0 is a filler that lets the three vectors be indexed
  // directly by field number.
  offsets_.assign(1, 0);
  sizes_.assign(1, 0);
  types_.assign(1, ftUnknown);
  std::string signature;
  int offset = 0;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    TFieldDef* def = FieldDefs().Items(i);
    def->SetFieldNo(i + 1);
    const int size = NativeSize(def->DataType(), def->Size());
    offsets_.push_back(offset);
    sizes_.push_back(size);
    types_.push_back(def->DataType());
    offset += 1 + size;
    signature +=
        def->Name() + ":" + std::to_string(def->DataType()) + ":" + std::to_string(size) + ";";
  }
  record_size_ = offset;
  // Records survive closing and reopening as long as names, types and sizes are unchanged. With
  // another layout the old images would be read at the wrong offsets, so they are dropped.
  if (signature != layout_signature_) {
    records_.clear();
    blobs_.clear();
    layout_signature_ = signature;
  }
}

int TMemoryDataSet::FieldOffset(int field_no) const { return offsets_.at(field_no); }
int TMemoryDataSet::FieldSize(int field_no) const { return sizes_.at(field_no); }

void TMemoryDataSet::InternalOpen() {
  InitFieldDefs();
  BuildLayout();
  if (DefaultFields()) CreateFields();
  try {
    BindFields(true);
    // A buffer holds, in this order, the record image, the calculated fields, kInfoSize bytes with
    // the record number and bookmark flag, and the 4-byte record id used as bookmark.
    // CalcFieldsSize is asked for after the fields are bound.
    info_offset_ = record_size_ + CalcFieldsSize();
    SetBookmarkSize(4);
    buffer_size_ = info_offset_ + kInfoSize + 4;
    old_image_.assign(record_size_, 0);
    scratch_.assign(buffer_size_, 0);
    ParseFilter();
    range_active_ = false;
    cursor_open_ = true;
    // The range must be in place before RebuildView, or the first view would show the records of
    // every master.
    if (master_link_.Active() && !master_link_.Fields().empty()) ApplyMasterRange();
    RebuildView();
  } catch (...) {
    // A dataset that failed to open keeps no fields it made for itself.
    cursor_open_ = false;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    throw;
  }
  // Before the first record, so that the first gmNext lands on index 0.
  pos_ = -1;
}

void TMemoryDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  cursor_open_ = false;
  view_.clear();
  pos_ = -1;
}

char* TMemoryDataSet::AllocRecordBuffer() {
  char* b = new char[buffer_size_];
  std::memset(b, 0, buffer_size_);
  return b;
}

void TMemoryDataSet::FreeRecordBuffer(char*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// Zero flag bytes make every stored field null. The calculated area and the bookmark data beyond
// record_size_ are left alone.
void TMemoryDataSet::InternalInitRecord(char* buffer) { std::memset(buffer, 0, record_size_); }

void TMemoryDataSet::ClearCalcFields(char* buffer) {
  std::memset(buffer + record_size_, 0, CalcFieldsSize());
}

// Visible records --------------------------------------------------------------

void TMemoryDataSet::ParseFilter() {
  conditions_.clear();
  const std::string& text = Filter();
  std::size_t i = 0;
  bool next_or = false;
  const auto skip = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  while (true) {
    skip();
    if (i >= text.size()) break;
    TCondition c;
    c.or_with_previous = next_or;
    const std::size_t name_start = i;
    while (i < text.size() && std::string("=<> ").find(text[i]) == std::string::npos) ++i;
    c.field = text.substr(name_start, i - name_start);
    skip();
    const std::size_t op_start = i;
    // The blank is part of the test so that a longer word starting with LIKE is not taken for the
    // operator. Fold makes the keyword match in either case; only four characters are skipped, and
    // skip() takes the blank.
    if (Fold(text.substr(i, 5)) == "LIKE ") {
      c.op = "LIKE";
      i += 4;
    } else {
      while (i < text.size() && std::string("=<>").find(text[i]) != std::string::npos) ++i;
      c.op = text.substr(op_start, i - op_start);
    }
    skip();
    if (c.field.empty() || c.op.empty() || i >= text.size()) {
      DatabaseErrorFmt("Filtro no válido: %s", {text}, this);
    }
    if (text[i] == '\'') {
      std::string s;
      ++i;
      while (i < text.size()) {
        if (text[i] == '\'') {
          // Two quotes in a row stand for one quote inside the text: 'O''Neil' gives O'Neil. A
          // single one ends the value.
          if (i + 1 < text.size() && text[i + 1] == '\'') {
            s += '\'';
            i += 2;
            continue;
          }
          break;
        }
        s += text[i++];
      }
      if (i >= text.size()) DatabaseErrorFmt("Filtro no válido: %s", {text}, this);
      ++i;
      // A trailing * asks for a prefix comparison unless foNoPartialCompare is set. As this is
      // settled while parsing, SetFilterOptions has to parse the text again.
      if (!s.empty() && s.back() == '*' && (FilterOptions() & foNoPartialCompare) == 0) {
        while (!s.empty() && s.back() == '*') s.pop_back();
        c.prefix = true;
      }
      c.value = Variant(s);
    } else {
      const std::size_t v_start = i;
      while (i < text.size() && text[i] != ' ') ++i;
      double d = 0;
      const std::string num = text.substr(v_start, i - v_start);
      if (num.empty() ||
          std::from_chars(num.data(), num.data() + num.size(), d).ec != std::errc()) {
        DatabaseErrorFmt("Filtro no válido: %s", {text}, this);
      }
      c.value = Variant(d);
    }
    conditions_.push_back(c);
    skip();
    if (i >= text.size()) break;
    const std::string rest = Fold(text.substr(i, 4));
    if (rest.rfind("AND ", 0) == 0) {
      next_or = false;
      i += 4;
    } else if (rest.rfind("OR ", 0) == 0) {
      next_or = true;
      i += 3;
    } else {
      DatabaseErrorFmt("Filtro no válido: %s", {text}, this);
    }
  }
}

// Reads a field from a stored record without moving the cursor: under dsFilter,
// RecordBufferForState answers filter_image_. Both the pointer and the state are put back on every
// path, because calls can nest, as when a filter handler triggers another read.
Variant TMemoryDataSet::ValueOf(const TRecord& record, TField* field) {
  const char* saved = filter_image_;
  filter_image_ = record.image.data();
  const TDataSetState state = SetTempState(dsFilter);
  Variant v;
  try {
    v = field->AsVariant();
  } catch (...) {
    RestoreState(state);
    filter_image_ = saved;
    throw;
  }
  RestoreState(state);
  filter_image_ = saved;
  return v;
}

namespace {

// '%' any run of characters, '_' one character.
bool LikeMatch(const std::string& text, const std::string& pattern) {
  // star remembers the last % seen and mark the text position tried for it. On a mismatch the %
  // takes in one more character and matching resumes after it. With "abcbd" and "a%bd", the first
  // b fails at c, the % grows to "bc", and the rest "bd" matches.
  std::size_t t = 0, p = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '_' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '%') {
      star = p++;
      mark = t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

}  // namespace

// Conditions are joined strictly from left to right, with AND and OR at the same level. For A OR B
// AND C with A true and B and C false, the steps give true, then false. The first condition has
// nothing before it, so its own outcome is the start value.
bool TMemoryDataSet::Combine(std::size_t k, const TCondition& c, bool result, bool ok) {
  return k == 0 ? ok : (c.or_with_previous ? (result || ok) : (result && ok));
}

bool TMemoryDataSet::MatchesFilterText(const TRecord& record) {
  bool result = true;
  for (std::size_t k = 0; k < conditions_.size(); ++k) {
    const TCondition& c = conditions_[k];
    Variant v = ValueOf(record, FieldByName(c.field));
    bool ok = false;
    // A null field fails its condition whatever the operator, <> included.
    if (!v.IsNull()) {
      int cmp = 0;
      if (c.value.IsString()) {
        std::string a = v.AsString();
        std::string b = c.value.AsString();
        if ((FilterOptions() & foCaseInsensitive) != 0) {
          a = Fold(a);
          b = Fold(b);
        }
        if (c.op == "LIKE") {
          result = Combine(k, c, result, LikeMatch(a, b));
          continue;
        }
        // Cutting the field value to the prefix length turns the test into an ordinary comparison:
        // "ABC" against the prefix "AB" compares "AB" with "AB". It comes after Fold, since
        // folding can change the length in bytes.
        if (c.prefix) a = a.substr(0, b.size());
        cmp = a.compare(b);
      } else {
        cmp = VarCompare(v, c.value);
      }
      cmp = cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
      if (c.op == "=")
        ok = cmp == 0;
      else if (c.op == "<>")
        ok = cmp != 0;
      else if (c.op == "<")
        ok = cmp < 0;
      else if (c.op == "<=")
        ok = cmp <= 0;
      else if (c.op == ">")
        ok = cmp > 0;
      else if (c.op == ">=")
        ok = cmp >= 0;
    }
    result = Combine(k, c, result, ok);
  }
  return result;
}

// Tests the master range first, whether or not use_filter is set, and then the filter text and the
// handler, both of which must accept.
bool TMemoryDataSet::Accepts(const TRecord& record, bool use_filter) {
  if (range_active_) {
    std::vector<TField*> fields;
    GetFieldList(fields, detail_fields_.empty() ? MasterFields() : detail_fields_);
    // Detail fields and range values are paired by position; the shorter list sets how many are
    // compared.
    for (std::size_t i = 0; i < fields.size() && i < range_values_.size(); ++i) {
      if (!(ValueOf(record, fields[i]) == range_values_[i])) return false;
    }
  }
  if (!use_filter) return true;
  if (!conditions_.empty() && !MatchesFilterText(record)) return false;
  if (OnFilterRecord()) {
    const char* saved = filter_image_;
    filter_image_ = record.image.data();
    const TDataSetState state = SetTempState(dsFilter);
    bool accept = true;
    try {
      OnFilterRecord()(this, accept);
    } catch (...) {
      // A failing filter handler counts the record as accepted.
      accept = true;
    }
    RestoreState(state);
    filter_image_ = saved;
    return accept;
  }
  return true;
}

// Walks records_ in order, so the view keeps the store order. Indexes and pos_ from before the
// call may be stale, and callers that change records_ set pos_ again afterwards.
void TMemoryDataSet::RebuildView() {
  view_.clear();
  for (int i = 0; i < static_cast<int>(records_.size()); ++i) {
    if (Accepts(*records_[i], Filtered())) view_.push_back(i);
  }
}

int TMemoryDataSet::ViewIndexOfId(std::int32_t id) const {
  for (int i = 0; i < static_cast<int>(view_.size()); ++i) {
    if (records_[view_[i]]->id == id) return i;
  }
  return -1;
}

int TMemoryDataSet::StoreIndexOfId(std::int32_t id) const {
  for (int i = 0; i < static_cast<int>(records_.size()); ++i) {
    if (records_[i]->id == id) return i;
  }
  return -1;
}

// Reading ------------------------------------------------------------------------

TGetResult TMemoryDataSet::GetRecord(char* buffer, TGetMode mode, bool do_check) {
  const int size = static_cast<int>(view_.size());
  switch (mode) {
    case gmNext:
      if (pos_ < size) ++pos_;
      if (pos_ >= size) {
        pos_ = size;
        return grEOF;
      }
      break;
    case gmPrior:
      if (pos_ >= 0) --pos_;
      if (pos_ < 0) {
        pos_ = -1;
        return grBOF;
      }
      break;
    case gmCurrent:
      if (pos_ < 0 || pos_ >= size) {
        if (do_check) DatabaseError("No hay registro actual", this);
        return grError;
      }
      break;
  }
  const TRecord& r = *records_[view_[pos_]];
  std::memcpy(buffer, r.image.data(), record_size_);
  ClearCalcFields(buffer);
  // Record number, flag and id go in before GetCalcFields, because a calculation may ask for
  // RecNo, which is then read from this buffer.
  SetRecNoOf(buffer, pos_ + 1);
  buffer[info_offset_ + 4] = static_cast<char>(bfCurrent);
  std::memcpy(buffer + info_offset_ + kInfoSize, &r.id, 4);
  GetCalcFields(buffer);
  return grOK;
}

// Picks the image that field reads use in the current state. A null answer means there is no
// record, and GetFieldData then reports the field as null.
char* TMemoryDataSet::RecordBufferForState() const {
  switch (State()) {
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return const_cast<char*>(filter_image_);
    case dsOldValue:
      return const_cast<char*>(old_image_.data());
    // The stored record is found by the id in the active buffer, so during an edit this still
    // gives the values from before the post.
    case dsCurValue: {
      const int idx = ActiveBuffer() != nullptr && BufferRecordCount() > 0 ? StoreIndexOfId([&] {
        std::int32_t id = 0;
        GetBookmarkData(ActiveBuffer(), &id);
        return id;
      }())
                                                                           : -1;
      return idx < 0 ? nullptr : const_cast<char*>(records_[idx]->image.data());
    }
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    default:
      return IsEmpty() ? nullptr : ActiveBuffer();
  }
}

bool TMemoryDataSet::GetFieldData(int field_no, void* buffer) {
  const char* rec = RecordBufferForState();
  if (rec == nullptr || field_no < 1 || field_no >= static_cast<int>(offsets_.size())) return false;
  const char* p = rec + FieldOffset(field_no);
  // A zero flag means null. With a null buffer the call only tells whether the field has a value.
  if (p[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, p + 1, FieldSize(field_no));
  return true;
}

bool TMemoryDataSet::GetFieldData(TField* field, void* buffer) {
  // A field without a positive number is calculated and lives after the stored image. Only the
  // states listed below have a buffer with that area; filter_image_ ends at record_size_, so under
  // dsFilter such a field reads as null.
  if (field->FieldNo() > 0) return GetFieldData(field->FieldNo(), buffer);
  const TDataSetState s = State();
  if (s != dsBrowse && s != dsEdit && s != dsInsert && s != dsCalcFields && s != dsBlockRead) {
    return false;
  }
  const char* rec =
      s == dsCalcFields ? CalcBuffer() : (IsEmpty() && s != dsInsert ? nullptr : ActiveBuffer());
  if (rec == nullptr) return false;
  return ReadCalcField(rec + record_size_, field, buffer);
}

void TMemoryDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState s = State();
  if (s == dsOldValue || s == dsFilter) {
    DatabaseErrorFmt("Field '%s' cannot be modified", {field->DisplayName()}, this);
  }
  // Relies on the order of TDataSetState, where the states that accept writes lie between dsEdit
  // and dsNewValue.
  if ((s < dsEdit || s > dsNewValue) && s != dsInternalCalc) {
    DatabaseError("Table is not in edit or insert mode", this);
  }
  char* rec = s == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (field->FieldNo() < 1) {
    WriteCalcField(rec + record_size_, field, buffer);
  } else {
    if (s == dsCalcFields) DatabaseError("Table is not in edit or insert mode", this);
    if (field->ReadOnly() && s != dsSetKey) {
      DatabaseErrorFmt("Field '%s' cannot be modified", {field->DisplayName()}, this);
    }
    // Validation comes before the write, so if it throws, the buffer keeps its previous value.
    field->Validate(buffer);
    char* p = rec + FieldOffset(field->FieldNo());
    p[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) {
      std::memcpy(p + 1, buffer, FieldSize(field->FieldNo()));
    } else {
      // The value bytes are cleared along with the flag, so a null BLOB field also holds id 0.
      std::memset(p + 1, 0, FieldSize(field->FieldNo()));
    }
  }
  if (s != dsCalcFields && s != dsFilter && s != dsNewValue) {
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
  }
}

bool TMemoryDataSet::GetIsIndexField(TField* field) {
  if (detail_fields_.empty()) return false;
  std::vector<TField*> list;
  GetFieldList(list, detail_fields_);
  return std::find(list.begin(), list.end(), field) != list.end();
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (!field->IsBlob())
    DatabaseErrorFmt("El campo '%s' no es un campo BLOB", {field->DisplayName()}, this);
  const bool writing = mode != bmRead;
  if (writing) {
    if (field->ReadOnly())
      DatabaseErrorFmt("Field '%s' cannot be modified", {field->DisplayName()}, this);
    if (State() != dsEdit && State() != dsInsert) {
      DatabaseError("Table is not in edit or insert mode", this);
    }
  }
  // A writer gets the active buffer, where the new id will be stored; a reader gets the image of
  // the current state, so old values and filter reads work for BLOBs too.
  char* rec = writing ? ActiveBuffer() : RecordBufferForState();
  auto stream = std::make_unique<TBlobStream>(this, field, rec, writing);
  // bmWrite starts empty, while the other modes first load the present bytes and rewind. A null
  // field, or an id not found in blobs_, leaves the stream empty.
  if (rec != nullptr && mode != bmWrite) {
    const char* p = rec + FieldOffset(field->FieldNo());
    std::uint32_t id = 0;
    std::memcpy(&id, p + 1, 4);
    if (p[0] != 0) {
      const auto it = blobs_.find(id);
      if (it != blobs_.end()) {
        stream->Write(it->second.data(), static_cast<std::int64_t>(it->second.size()));
        stream->SetPosition(0);
      }
    }
  }
  return stream;
}

// Editing ------------------------------------------------------------------------

void TMemoryDataSet::InternalEdit() {
  std::int32_t id = 0;
  GetBookmarkData(ActiveBuffer(), &id);
  const int idx = StoreIndexOfId(id);
  if (idx < 0) DatabaseError("Registro no encontrado o cambiado por otro usuario", this);
  std::memcpy(old_image_.data(), records_[idx]->image.data(), record_size_);
}

// A new record has no earlier values, so every old value reads as null.
void TMemoryDataSet::InternalInsert() { std::fill(old_image_.begin(), old_image_.end(), 0); }

void TMemoryDataSet::InternalPost() {
  TDataSet::InternalPost();
  char* buffer = ActiveBuffer();
  if (State() == dsEdit) {
    std::int32_t id = 0;
    GetBookmarkData(buffer, &id);
    const int idx = StoreIndexOfId(id);
    if (idx < 0) DatabaseError("Registro no encontrado o cambiado por otro usuario", this);
    std::memcpy(records_[idx]->image.data(), buffer, record_size_);
    RebuildView();
    const int v = ViewIndexOfId(id);
    // The edited record may no longer pass the filter or range. pos_ then keeps its place, where
    // the next visible record now sits, or goes to just after the last one.
    pos_ = v >= 0 ? v : std::min(pos_, static_cast<int>(view_.size()));
  } else {
    InternalAddRecord(buffer, GetBookmarkFlag(buffer) == bfEOF);
  }
}

// Adds a copy of the buffer as a new record with an id of its own. Ids are given in order of
// creation and say nothing about position.
void TMemoryDataSet::InternalAddRecord(char* buffer, bool append) {
  auto record = std::make_shared<TRecord>();
  record->id = next_id_++;
  record->image.assign(buffer, buffer + record_size_);
  int at = static_cast<int>(records_.size());
  if (!append) {
    // Before the record the insert started on.
    std::int32_t before = 0;
    // For an insert that is not an append, the buffer's bookmark is the id of the record it
    // started on. With records 1, 2 and 3 and the bookmark on 2, the new one goes to index 1. If
    // that id is gone, it goes to the end.
    GetBookmarkData(buffer, &before);
    const int idx = GetBookmarkFlag(buffer) == bfBOF ? 0 : StoreIndexOfId(before);
    if (idx >= 0) at = idx;
  }
  records_.insert(records_.begin() + at, record);
  RebuildView();
  const int v = ViewIndexOfId(record->id);
  pos_ = v >= 0 ? v : std::min(pos_, static_cast<int>(view_.size()));
}

void TMemoryDataSet::InternalDelete() {
  std::int32_t id = 0;
  GetBookmarkData(ActiveBuffer(), &id);
  const int idx = StoreIndexOfId(id);
  if (idx < 0) DatabaseError("Registro no encontrado o cambiado por otro usuario", this);
  records_.erase(records_.begin() + idx);
  const int keep = pos_;
  RebuildView();
  // With pos_ unchanged, the record after the deleted one takes its place. Deleting index 1 of
  // three leaves pos_ at 1, on the former third; deleting the last leaves it after the end.
  pos_ = std::min(keep, static_cast<int>(view_.size()));
}

void TMemoryDataSet::InternalRefresh() {
  std::int32_t id = 0;
  const bool has = BufferRecordCount() > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
  // The id is read before the rebuild so the cursor can follow the same record to its new index;
  // if it is no longer visible, pos_ is only limited to the new size.
  if (has) GetBookmarkData(ActiveBuffer(), &id);
  RebuildView();
  const int v = has ? ViewIndexOfId(id) : -1;
  if (v >= 0)
    pos_ = v;
  else
    pos_ = std::min(pos_, static_cast<int>(view_.size()));
}

void TMemoryDataSet::DoOnNewRecord() {
  if (master_link_.Active() && !master_link_.Fields().empty()) {
    std::vector<TField*> detail;
    GetFieldList(detail, detail_fields_.empty() ? MasterFields() : detail_fields_);
    const auto& master = master_link_.Fields();
    for (std::size_t i = 0; i < detail.size() && i < master.size(); ++i) {
      // The new detail record takes the master's key values, which lets it pass the range test
      // once it is posted.
      detail[i]->SetAsVariant(master[i]->AsVariant());
    }
  }
  TDataSet::DoOnNewRecord();
}

// Bookmarks ---------------------------------------------------------------------

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(const char* buffer) const {
  return static_cast<TBookmarkFlag>(static_cast<std::uint8_t>(buffer[info_offset_ + 4]));
}

void TMemoryDataSet::SetBookmarkFlag(char* buffer, TBookmarkFlag flag) {
  buffer[info_offset_ + 4] = static_cast<char>(flag);
}

std::int32_t TMemoryDataSet::RecNoOf(const char* buffer) const {
  std::int32_t n = 0;
  std::memcpy(&n, buffer + info_offset_, 4);
  return n;
}

void TMemoryDataSet::SetRecNoOf(char* buffer, std::int32_t rec_no) const {
  std::memcpy(buffer + info_offset_, &rec_no, 4);
}

void TMemoryDataSet::GetBookmarkData(const char* buffer, void* data) const {
  std::memcpy(data, buffer + info_offset_ + kInfoSize, 4);
}

void TMemoryDataSet::SetBookmarkData(char* buffer, const void* data) {
  std::memcpy(buffer + info_offset_ + kInfoSize, data, 4);
}

// A bookmark is the 4-byte record id, so it stays good when other records are added or removed,
// but a record that the filter or range hides is reported as not found.
void TMemoryDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  if (bookmark.size() != 4) DatabaseError("Marcador no válido", this);
  std::int32_t id = 0;
  std::memcpy(&id, bookmark.data(), 4);
  const int v = ViewIndexOfId(id);
  if (v < 0) DatabaseError("Registro no encontrado", this);
  pos_ = v;
}

void TMemoryDataSet::InternalSetToRecord(char* buffer) {
  std::int32_t id = 0;
  GetBookmarkData(buffer, &id);
  const int v = ViewIndexOfId(id);
  // A record outside the view leaves pos_ where it was, without an error.
  if (v >= 0) pos_ = v;
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!cursor_open_ || bookmark.size() != 4) return false;
  std::int32_t id = 0;
  std::memcpy(&id, bookmark.data(), 4);
  return ViewIndexOfId(id) >= 0;
}

// Orders by place in the store, since an inserted record has a higher id than those after it. An
// empty bookmark sorts after a filled one; an id no longer stored gets index -1 and sorts before
// those still there.
int TMemoryDataSet::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) {
  if (b1.empty() && b2.empty()) return 0;
  if (b1.empty()) return 1;
  if (b2.empty()) return -1;
  if (!cursor_open_ || b1.size() != 4 || b2.size() != 4) return 0;
  std::int32_t i1 = 0, i2 = 0;
  std::memcpy(&i1, b1.data(), 4);
  std::memcpy(&i2, b2.data(), 4);
  const int p1 = StoreIndexOfId(i1), p2 = StoreIndexOfId(i2);
  return p1 < p2 ? -1 : (p1 > p2 ? 1 : 0);
}

// Counting and searching ----------------------------------------------------------

int TMemoryDataSet::GetRecordCount() const {
  CheckActive();
  return static_cast<int>(view_.size());
}

int TMemoryDataSet::GetRecNo() const {
  CheckActive();
  const char* b = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (b == nullptr || (BufferRecordCount() == 0 && State() != dsCalcFields)) return 0;
  return RecNoOf(b);
}

void TMemoryDataSet::SetRecNoImpl(int value) {
  CheckBrowseMode();
  if (value == RecNo()) return;
  DoBeforeScroll();
  // Out-of-range numbers go to the nearest end: with three records, 0 gives index 0 and 10 gives
  // index 2. The inner max keeps the upper limit from falling below the lower one when the view is
  // empty.
  pos_ = std::clamp(value - 1, 0, std::max(0, static_cast<int>(view_.size()) - 1));
  Resync(rmCenter);
  DoAfterScroll();
}

// Looks through the visible records in order and gives the view index of the first match, without
// moving the cursor; Locate and Lookup both build on it.
bool TMemoryDataSet::FindMatch(const std::string& key_fields, const Variant& key_values,
                               TLocateOptions options, int& view_index) {
  std::vector<TField*> fields;
  GetFieldList(fields, key_fields);
  if (fields.empty()) DatabaseError("No fields specified for locate", this);
  for (TField* f : fields) {
    if (f->IsBlob())
      DatabaseErrorFmt("Blob field '%s' not allowed in locate or lookup", {f->FieldName()}, this);
  }
  std::vector<Variant> wanted;
  if (key_values.IsArray()) {
    for (const Variant& v : key_values.AsArray()) wanted.push_back(v);
  } else {
    wanted.push_back(key_values);
  }
  for (int i = 0; i < static_cast<int>(view_.size()); ++i) {
    const TRecord& r = *records_[view_[i]];
    bool match = true;
    for (std::size_t k = 0; k < fields.size() && match; ++k) {
      const Variant have = ValueOf(r, fields[k]);
      // Values are paired with fields by position, and a missing one counts as null, which matches
      // only a null field.
      const Variant want = k < wanted.size() ? wanted[k] : Variant::Null();
      if (have.IsNull() || want.IsNull()) {
        match = have.IsNull() && want.IsNull();
      } else if (have.IsString()) {
        std::string a = have.AsString(), b = want.AsString();
        if ((options & loCaseInsensitive) != 0) {
          a = Fold(a);
          b = Fold(b);
        }
        // A partial key applies to the last field only; those before it must match in full. With
        // "AB" wanted there, "ABC" matches.
        if ((options & loPartialKey) != 0 && k + 1 == fields.size()) a = a.substr(0, b.size());
        match = a == b;
      } else {
        try {
          match = VarCompare(have, want) == 0;
        } catch (const EConvertError&) {
          // A wanted value that can't be converted to the field's type means no match rather than
          // a failed search.
          match = false;
        }
      }
    }
    if (match) {
      view_index = i;
      return true;
    }
  }
  return false;
}

bool TMemoryDataSet::Locate(const std::string& key_fields, const Variant& key_values,
                            TLocateOptions options) {
  CheckBrowseMode();
  int index = -1;
  // A failed search returns before any scroll event and leaves pos_ alone.
  if (!FindMatch(key_fields, key_values, options, index)) return false;
  DoBeforeScroll();
  pos_ = index;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

Variant TMemoryDataSet::Lookup(const std::string& key_fields, const Variant& key_values,
                               const std::string& result_fields) {
  if (!Active()) return Variant::Null();
  int index = -1;
  if (!FindMatch(key_fields, key_values, 0, index)) return Variant::Null();
  const TRecord& r = *records_[view_[index]];
  // The found record is rebuilt in a local buffer, record number included, so calculated fields
  // can be worked out and returned while the cursor and the active buffer stay as they are.
  std::vector<char> buffer(buffer_size_, 0);
  std::memcpy(buffer.data(), r.image.data(), record_size_);
  SetRecNoOf(buffer.data(), index + 1);
  const TDataSetState state = SetTempState(dsCalcFields);
  char* saved = CalcBuffer();
  Variant result;
  try {
    CalculateFields(buffer.data());
    result = FieldValues(result_fields);
  } catch (...) {
    // CalcBuffer has to be restored on both paths, since it must not keep pointing at the local
    // buffer after the return.
    SetCalcBuffer(saved);
    RestoreState(state);
    throw;
  }
  SetCalcBuffer(saved);
  RestoreState(state);
  return result;
}

bool TMemoryDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  UpdateCursorPos();
  // The starting point lies one step outside the range searched: -1 going forward, so the loop
  // begins at 0, or the view size going back, so it begins at the last record.
  int start = restart ? (go_forward ? -1 : static_cast<int>(view_.size())) : pos_;
  if (!restart && BufferRecordCount() == 0)
    start = go_forward ? -1 : static_cast<int>(view_.size());
  // When Filtered is on, the view holds only accepted records and each one is a hit. When it is
  // off, the filter is tested here, which lets the caller step through matches while all records
  // stay visible.
  const bool use_filter = !Filtered();
  int found = -1;
  for (int i = go_forward ? start + 1 : start - 1; i >= 0 && i < static_cast<int>(view_.size());
       i += go_forward ? 1 : -1) {
    if (!use_filter || Accepts(*records_[view_[i]], true)) {
      found = i;
      break;
    }
  }
  if (found < 0) return false;
  pos_ = found;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

void TMemoryDataSet::SetFilterText(const std::string& text) {
  if (Active() && Filtered()) CheckBrowseMode();
  TDataSet::SetFilterText(text);
  if (Active()) {
    // Parsed even when Filtered is off, because FindRecord uses the conditions in that case as
    // well.
    ParseFilter();
    if (Filtered()) {
      RebuildView();
      First();
    }
  }
}

void TMemoryDataSet::SetFilterOptions(TFilterOptions options) {
  if (Active() && Filtered()) CheckBrowseMode();
  TDataSet::SetFilterOptions(options);
  if (Active()) {
    ParseFilter();
    if (Filtered()) {
      RebuildView();
      First();
    }
  }
}

void TMemoryDataSet::SetFiltered(bool value) {
  if (Active()) {
    CheckBrowseMode();
    if (Filtered() != value) {
      TDataSet::SetFiltered(value);
      // The flag is changed first because RebuildView reads Filtered().
      RebuildView();
    }
    First();
  } else {
    TDataSet::SetFiltered(value);
  }
}

void TMemoryDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (Active() && Filtered()) {
    CheckBrowseMode();
    TDataSet::SetOnFilterRecord(std::move(handler));
    RebuildView();
    First();
  } else {
    TDataSet::SetOnFilterRecord(std::move(handler));
  }
}

// Master-detail ---------------------------------------------------------------------

void TMemoryDataSet::ApplyMasterRange() {
  // Keeps a copy of the master's current values, so it has to be called again each time the master
  // moves.
  range_values_.clear();
  for (TField* f : master_link_.Fields()) range_values_.push_back(f->AsVariant());
  range_active_ = true;
}

void TMemoryDataSet::OnMasterChange() {
  CheckBrowseMode();
  ApplyMasterRange();
  RebuildView();
  First();
}

void TMemoryDataSet::OnMasterDisable() {
  CheckBrowseMode();
  // Without an active master the range is lifted, and every record that passes the filter becomes
  // visible.
  range_active_ = false;
  RebuildView();
  First();
}

}  // namespace quarix::db
