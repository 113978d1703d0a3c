/*
 * Holds the field and index definitions from which engine tables are described, adding
 * engine-specific values to those of the data-access layer. The collections create their own
 * definition classes through a factory passed to the base, which is what lets the typed accessors
 * cast without a check. New definitions are filled inside an update block through the setters,
 * where order matters, and are deleted again if a value is refused. Copying uses the base setters
 * instead, so that values arrive unchanged by defaults and size checks. Index lookup first
 * refreshes the definitions through a callback supplied by the owner.
 */
#include "engine/components/quarix_defs.h"

#include "platform/db/charset.h"
#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"

namespace quarix {

namespace {

// Names are compared as the engine stores them, in Windows-1252 with its
// case fold.
bool SameName(std::string_view a, std::string_view b) {
  // Both sides are converted before folding, so accented letters are compared by the Windows-1252
  // fold and not byte by byte in UTF-8.
  return SameTextFold(Utf8ToCp1252(std::string(a)), Utf8ToCp1252(std::string(b)));
}

// Sizes given to a definition when only its type is set; types without a size of their own get 0.
int DefaultSize(db::TFieldType type) {
  switch (type) {
    case db::ftString:
    case db::ftFixedChar:
    case db::ftWideString:
      return 20;
    case db::ftBytes:
    case db::ftVarBytes:
      return 16;
    case db::ftBCD:
      return 4;
    case db::ftArray:
      return 10;
    case db::ftGuid:
      return 38;
    default:
      return 0;
  }
}

// Yields null for a null collection or one that is not a definition collection, so error calls can
// pass the result on as it is.
const db::TComponent* DataSetOf(const db::TCollection* c) {
  const auto* defs = dynamic_cast<const db::TDefCollection*>(c);
  return defs == nullptr ? nullptr : defs->DataSet();
}

// The collection's update block, ended however the block is left.
class TUpdateBlock {
 public:
  // A null collection is accepted, because a definition may stand alone outside any collection.
  explicit TUpdateBlock(db::TCollection* c) : c_(c) {
    if (c_ != nullptr) c_->BeginUpdate();
  }
  ~TUpdateBlock() {
    if (c_ != nullptr) c_->EndUpdate();
  }
  TUpdateBlock(const TUpdateBlock&) = delete;
  TUpdateBlock& operator=(const TUpdateBlock&) = delete;

 private:
  db::TCollection* c_;
};

}  // namespace

// Text, GUID and byte types take 1 to 512, BCD takes 0 to 32, and other types take only 0. A
// string of 512 passes and one of 513 raises, as does an integer with size 4.
void CheckFieldSize(db::TFieldType type, int size, const db::TComponent* component) {
  bool valid;
  switch (type) {
    case db::ftString:
    case db::ftFixedChar:
    case db::ftWideString:
    case db::ftGuid:
    case db::ftBytes:
    case db::ftVarBytes:
      valid = size >= 1 && size <= 512;
      break;
    case db::ftBCD:
      valid = size >= 0 && size <= 32;
      break;
    default:
      valid = size == 0;
      break;
  }
  if (!valid) db::DatabaseError("Tamaño de archivo inválido", component);
}

// ---- TQuarixFieldDef ----

const db::TComponent* TQuarixFieldDef::Owner() const { return DataSetOf(Collection()); }

// Replaces whatever size was set before, so the type must be set ahead of the size. The base
// SetSize is called to skip the check, which would refuse the default of 10 for ftArray.
void TQuarixFieldDef::SetDataType(db::TFieldType type) {
  db::TFieldDef::SetDataType(type);
  db::TFieldDef::SetSize(DefaultSize(type));
}

void TQuarixFieldDef::SetSize(int size) {
  db::TFieldDef::SetSize(size);
  // Size 0 is not checked, and neither is any size while the type is unknown. The check runs after
  // the store, so a caller that catches the error still finds the refused value in the definition.
  if (DataType() != db::ftUnknown && size != 0) CheckFieldSize(DataType(), size, Owner());
}

void TQuarixFieldDef::SetDefaultValue(const std::string& v) {
  defaultValue_ = v;
  Changed(false);
}

void TQuarixFieldDef::SetMinValue(const std::string& v) {
  minValue_ = v;
  Changed(false);
}

void TQuarixFieldDef::SetMaxValue(const std::string& v) {
  maxValue_ = v;
  Changed(false);
}

void TQuarixFieldDef::SetDescription(const std::string& v) {
  description_ = v;
  Changed(false);
}

void TQuarixFieldDef::SetCharCase(TFieldCharCaseKind v) {
  charCase_ = v;
  Changed(false);
}

void TQuarixFieldDef::SetCompression(std::uint8_t v) {
  compression_ = v;
  Changed(false);
}

// A source that is a plain field definition fills only the shared values and leaves this
// definition's texts, character case and compression as they were. Other kinds of source go to the
// base.
void TQuarixFieldDef::Assign(const db::TPersistent* source) {
  const auto* plain = dynamic_cast<const db::TFieldDef*>(source);
  if (plain == nullptr) {
    db::TFieldDef::Assign(source);
    return;
  }
  TUpdateBlock block(Collection());
  SetFieldNo(plain->FieldNo());
  SetName(plain->Name());
  // The base versions are named on purpose: the overrides would put in the default size and then
  // check the copied one. A string of size 50 thus arrives as 50 with no stop at 20.
  db::TFieldDef::SetDataType(plain->DataType());
  db::TFieldDef::SetSize(plain->Size());
  SetAttributes(plain->Attributes());
  if (const auto* other = dynamic_cast<const TQuarixFieldDef*>(source)) {
    defaultValue_ = other->defaultValue_;
    minValue_ = other->minValue_;
    maxValue_ = other->maxValue_;
    description_ = other->description_;
    charCase_ = other->charCase_;
    compression_ = other->compression_;
    Changed(false);
  }
}

// Copies towards a plain definition, so the engine's own values are dropped.
void TQuarixFieldDef::AssignTo(db::TFieldDef& target) const {
  TUpdateBlock block(target.Collection());
  target.SetFieldNo(FieldNo());
  target.SetName(Name());
  // The qualified calls bypass the overrides even when the target is itself an engine definition,
  // keeping the size exactly as it is here.
  target.db::TFieldDef::SetDataType(DataType());
  target.db::TFieldDef::SetSize(Size());
  // Precision and the internal calculated mark are not taken from this definition but reset, so
  // nothing remains of the target's earlier use.
  target.SetPrecision(0);
  target.SetAttributes(Attributes());
  target.SetInternalCalcField(false);
}

// ---- TQuarixFieldDefs ----

TQuarixFieldDefs::TQuarixFieldDefs(db::TDataSet* dataset, db::TPersistent* owner)
    : db::TFieldDefs([](db::TCollection* c) { return new TQuarixFieldDef(c); }, dataset, owner) {}

// Expects a definition already placed in the collection, and either returns it complete or deletes
// it and rethrows. Callers must not touch def after an exception.
TQuarixFieldDef* TQuarixFieldDefs::Fill(TQuarixFieldDef* def, int fieldNo,
                                        const std::string& name, db::TFieldType type, int size,
                                        bool required, const TFieldDescAttributes& texts) {
  // A value refused halfway takes the new definition away again.
  try {
    def->SetFieldNo(fieldNo);
    def->SetName(name);
    // The type comes before the size because SetDataType overwrites the size: ftString first
    // stores 20, then a requested 50 replaces it. In the other order the 50 would be lost.
    def->SetDataType(type);
    def->SetSize(size);
    def->SetRequired(required);
    def->SetDefaultValue(texts.DefaultValue);
    def->SetMinValue(texts.MinValue);
    def->SetMaxValue(texts.MaxValue);
    def->SetDescription(texts.Description);
    def->SetCharCase(texts.CharCase);
    def->SetCompression(texts.Compression);
  } catch (...) {
    delete def;
    throw;
  }
  return def;
}

TQuarixFieldDef* TQuarixFieldDefs::Add(const std::string& name, db::TFieldType type, int size,
                                       bool required, const std::string& defaultValue,
                                       const std::string& minValue, const std::string& maxValue,
                                       const std::string& description,
                                       TFieldCharCaseKind charCase, std::uint8_t compression) {
  // Passes field number 0 for callers that do not choose one.
  return Add(0, name, type, size, required, defaultValue, minValue, maxValue, description,
             charCase, compression);
}

TQuarixFieldDef* TQuarixFieldDefs::Add(int fieldNo, const std::string& name, db::TFieldType type,
                                       int size, bool required, const std::string& defaultValue,
                                       const std::string& minValue, const std::string& maxValue,
                                       const std::string& description,
                                       TFieldCharCaseKind charCase, std::uint8_t compression) {
  // Inserting at Count() appends the definition at the end.
  return Insert(Count(), fieldNo, name, type, size, required, defaultValue, minValue, maxValue,
                description, charCase, compression);
}

TQuarixFieldDef* TQuarixFieldDefs::Insert(int index, int fieldNo, const std::string& name,
                                          db::TFieldType type, int size, bool required,
                                          const std::string& defaultValue,
                                          const std::string& minValue,
                                          const std::string& maxValue,
                                          const std::string& description,
                                          TFieldCharCaseKind charCase, std::uint8_t compression) {
  // Tested before anything is inserted, so a missing name leaves the collection untouched.
  if (name.empty()) db::DatabaseError("Falta el nombre del campo", DataSet());
  // The block outlives the call to Fill, so both the insertion and a possible removal happen
  // within one update.
  TUpdateBlock block(this);
  TFieldDescAttributes texts;
  texts.DefaultValue = defaultValue;
  texts.MinValue = minValue;
  texts.MaxValue = maxValue;
  texts.Description = description;
  texts.CharCase = charCase;
  texts.Compression = compression;
  return Fill(InsertFieldDef(index), fieldNo, name, type, size, required, texts);
}

TQuarixFieldDef* TQuarixFieldDefs::AddFieldDef() {
  // The cast relies on the factory given in the constructor, which creates TQuarixFieldDef for
  // every item.
  return static_cast<TQuarixFieldDef*>(db::TCollection::Add());
}

TQuarixFieldDef* TQuarixFieldDefs::InsertFieldDef(int index) {
  return static_cast<TQuarixFieldDef*>(db::TCollection::Insert(index));
}

TQuarixFieldDef* TQuarixFieldDefs::Items(int index) const {
  return static_cast<TQuarixFieldDef*>(db::TCollection::Items(index));
}

TQuarixFieldDef* TQuarixFieldDefs::Find(const std::string& name) const {
  return static_cast<TQuarixFieldDef*>(db::TFieldDefs::Find(name));
}

// ---- TQuarixIndexDef ----

const std::string& TQuarixIndexDef::Fields() const noexcept {
  // The function returns a reference, so the empty result needs a string that outlives the call.
  static const std::string kNone;
  return (Options() & db::ixExpression) != 0 ? kNone : db::TIndexDef::Fields();
}

// The options are stored first, so Fields() already answers for the new ones. An expression index
// therefore reports no fields and gets no descending list. For fields "A;B" with ixDescending and
// no descending fields, the list becomes "A;B"; a list already given is kept.
void TQuarixIndexDef::SetOptions(db::TIndexOptions options) {
  db::TIndexDef::SetOptions(options);
  if ((options & db::ixDescending) != 0 && DescFields().empty() && !Fields().empty()) {
    SetDescFields(Fields());
  }
}

void TQuarixIndexDef::SetCompression(TIndexCompression v) {
  compression_ = v;
  Changed(false);
}

std::string TQuarixIndexDef::DisplayName() const {
  // A primary index may have no name, so a fixed label stands in for it; a named primary index
  // shows its name.
  if (Name().empty() && (Options() & db::ixPrimary) != 0) return "<Primary>";
  return db::TIndexDef::DisplayName();
}

// Unlike a field definition, an index definition copied from a plain source does not keep its own
// compression: it goes back to icNone.
void TQuarixIndexDef::Assign(const db::TPersistent* source) {
  const auto* plain = dynamic_cast<const db::TIndexDef*>(source);
  if (plain == nullptr) {
    db::TIndexDef::Assign(source);
    return;
  }
  SetName(plain->Name());
  // Read through the base, since the override would return an empty string for an expression index
  // and its stored text would be lost.
  SetFields(plain->db::TIndexDef::Fields());
  SetDescFields(plain->DescFields());
  // Set last and through the base, so the options end up equal to the source's and no descending
  // fields are filled in.
  db::TIndexDef::SetOptions(plain->Options());
  const auto* other = dynamic_cast<const TQuarixIndexDef*>(source);
  SetCompression(other != nullptr ? other->compression_ : icNone);
}

// Also reads the stored field text through the base, so that an expression index hands over its
// text.
void TQuarixIndexDef::AssignTo(db::TIndexDef& target) const {
  target.SetName(Name());
  target.SetFields(db::TIndexDef::Fields());
  target.SetDescFields(DescFields());
  target.SetOptions(Options());
}

// ---- TQuarixIndexDefs ----

TQuarixIndexDefs::TQuarixIndexDefs(db::TDataSet* dataset, db::TPersistent* owner,
                                   std::function<void()> refresh)
    : db::TIndexDefs([](db::TCollection* c) { return new TQuarixIndexDef(c); }, dataset, owner),
      refresh_(std::move(refresh)) {}

// Returns a definition owned by the collection. If a setter fails, the new definition is deleted
// before the exception goes on.
TQuarixIndexDef* TQuarixIndexDefs::Add(const std::string& name, const std::string& fields,
                                       db::TIndexOptions options, const std::string& descFields,
                                       TIndexCompression compression) {
  // Checked before the definition is created, because afterwards the collection would already hold
  // the new entry.
  if (IndexOf(name) >= 0) {
    db::DatabaseErrorFmt("Nombre de índice duplicado '%s'", {name}, DataSet());
  }
  TUpdateBlock block(this);
  auto* def = AddIndexDef();
  try {
    def->SetName(name);
    // The fields are set before the options, since SetOptions copies them as descending fields
    // when the index is descending and no list was given.
    def->SetFields(fields);
    def->SetDescFields(descFields);
    // DescFields may have added the descending option; it stays.
    const db::TIndexOptions kept = def->Options() & db::ixDescending;
    def->SetOptions(options | kept);
    def->SetCompression(compression);
  } catch (...) {
    delete def;
    throw;
  }
  return def;
}

TQuarixIndexDef* TQuarixIndexDefs::AddIndexDef() {
  return static_cast<TQuarixIndexDef*>(db::TCollection::Add());
}

TQuarixIndexDef* TQuarixIndexDefs::Items(int index) const {
  return static_cast<TQuarixIndexDef*>(db::TCollection::Items(index));
}

TQuarixIndexDef* TQuarixIndexDefs::Find(const std::string& name) const {
  return static_cast<TQuarixIndexDef*>(db::TIndexDefs::Find(name));
}

void TQuarixIndexDefs::Update() {
  // Without a callback the definitions are used as they stand.
  if (refresh_) refresh_();
}

// Compares whole field lists in their written order, so "B;A" does not serve a request for "A;B".
// The refresh at the start may change the collection, so pointers obtained earlier should not be
// relied on afterwards.
TQuarixIndexDef* TQuarixIndexDefs::FindIndexForFields(const std::string& fields,
                                                      bool caseInsensitive) {
  Update();
  // When caseInsensitive is false, a case-insensitive index is accepted too; the flag only narrows
  // the choice.
  auto serves = [&](const TQuarixIndexDef* def) {
    const db::TIndexOptions o = def->Options();
    if ((o & (db::ixDescending | db::ixExpression)) != 0) return false;
    return !caseInsensitive || (o & db::ixCaseInsensitive) != 0;
  };
  // The exact pass covers the whole collection first, so an exact match wins over a longer index
  // that stands earlier.
  for (int i = 0; i < Count(); ++i) {
    TQuarixIndexDef* def = Items(i);
    if (serves(def) && SameName(def->Fields(), fields)) return def;
  }
  for (int i = 0; i < Count(); ++i) {
    TQuarixIndexDef* def = Items(i);
    const std::string& own = def->Fields();
    if (!serves(def) || own.size() < fields.size()) continue;
    if (!SameName(std::string_view(own).substr(0, fields.size()), fields)) continue;
    // For the request "City", an index on "City;Name" serves because position 4 holds ';', while
    // "CityCode" has 'C' there and does not. The size comparison comes first, so no character past
    // the field list is read.
    if (own.size() == fields.size() || own[fields.size()] == ';') return def;
  }
  return nullptr;
}

// For callers that cannot go on without an index: the result is never null, as a failed search
// raises instead. It accepts case-insensitive indexes as well, because it asks with false.
TQuarixIndexDef* TQuarixIndexDefs::GetIndexForFields(const std::string& fields) {
  TQuarixIndexDef* def = FindIndexForFields(fields, false);
  if (def == nullptr) db::DatabaseErrorFmt("Sin índice para los campos '%s'", {fields}, DataSet());
  return def;
}

}  // namespace quarix
