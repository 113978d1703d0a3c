/*
 * Keeps field and index definitions in named collections, refuses duplicate names and builds live
 * fields from the field definitions. Name lookups come down to one linear scan in the base
 * collection, which answers nullptr on a miss, while the typed Find methods raise an error
 * instead. Setters that end in Changed lead to the collection's Update hook, which clears the
 * updated flag and notifies the dataset. Adding goes through the item factory given at
 * construction, then fills the private members directly, past the virtual setters that an engine
 * may override.
 */
#include "platform/db/field_defs.h"

#include "platform/db/charset.h"
#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"

namespace quarix::db {

namespace {

// Both names are converted from UTF-8 to the single-byte code page first, because the folding
// comparison works on text in that form.
bool SameName(const std::string& a, const std::string& b) {
  return SameTextFold(Utf8ToCp1252(a), Utf8ToCp1252(b));
}

}  // namespace

// The duplicate check needs a TDefCollection as the owner and a non-empty name, so several items
// may be unnamed at once. Changing only the case, such as "id" to "ID", passes because Find then
// returns this same item. The check comes before the assignment, so a refused name leaves the old
// one in place.
void TNamedItem::SetName(const std::string& name) {
  if (name == name_) return;
  auto* defs = dynamic_cast<TDefCollection*>(Collection());
  if (defs != nullptr && !name.empty()) {
    TNamedItem* other = defs->Find(name);
    if (other != nullptr && other != this) {
      DatabaseErrorFmt("Nombre duplicado '%s'", {name}, defs->DataSet());
    }
  }
  name_ = name;
  Changed(false);
}

TDefCollection::TDefCollection(TItemFactory factory, TDataSet* dataset, TPersistent* owner)
    : TCollection(std::move(factory), owner), dataset_(dataset) {}

TNamedItem* TDefCollection::Find(const std::string& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : static_cast<TNamedItem*>(Items(i));
}

// Linear scan in item order, so the lowest matching index wins; -1 means no match.
int TDefCollection::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameName(static_cast<TNamedItem*>(Items(i))->Name(), name)) return i;
  }
  return -1;
}

// Replaces what the caller's vector held; the names come out in item order.
void TDefCollection::GetItemNames(std::vector<std::string>& names) const {
  names.clear();
  for (int i = 0; i < Count(); ++i) names.push_back(static_cast<TNamedItem*>(Items(i))->Name());
}

// The flag is cleared before the event, so a dataset reacting to it already sees Updated() as
// false. A dataset that is being destroyed gets no event, since it is no longer in a state to
// react.
void TDefCollection::Update(TCollectionItem* /*item*/) {
  updated_ = false;
  if (dataset_ != nullptr && !dataset_->HasState(csDestroying)) {
    dataset_->DataEvent(deFieldListChange, 0);
  }
}

// Field numbers start at 1: the definition at index 0 gets number 1.
TFieldDef::TFieldDef(TCollection* collection) : TNamedItem(collection) { field_no_ = Index() + 1; }

TFieldDef::TFieldDef(TCollection* collection, const std::string& name, TFieldType type, int size,
                     bool required, int field_no)
    : TNamedItem(collection) {
  SetName(name);
  data_type_ = type;
  size_ = size;
  field_no_ = field_no;
  if (required) attributes_ |= faRequired;
}

void TFieldDef::SetDataType(TFieldType t) {
  data_type_ = t;
  Changed(false);
}

void TFieldDef::SetSize(int v) {
  size_ = v;
  Changed(false);
}

void TFieldDef::SetPrecision(int v) {
  precision_ = v;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes v) {
  attributes_ = v;
  Changed(false);
}

// Changes just the faRequired bit and goes through SetAttributes, so the other attributes survive
// and the change is notified once.
void TFieldDef::SetRequired(bool v) {
  SetAttributes(v ? (attributes_ | faRequired)
                  : (attributes_ & ~static_cast<unsigned>(faRequired)));
}

void TFieldDef::SetInternalCalcField(bool v) {
  internal_calc_ = v;
  Changed(false);
}

// The caller gets a field already attached to the dataset. An unsupported type raises before there
// is anything to release.
TField* TFieldDef::CreateField(TComponent* owner, TDataSet* dataset) const {
  TField* field = CreateFieldForType(data_type_, owner);
  if (field == nullptr) {
    DatabaseErrorFmt("El campo '%s' es de un tipo no soportado", {Name()}, dataset);
  }
  try {
    // A size of 0 leaves the field's own default in place, except for string types, where 0 is
    // passed on as well.
    if (size_ != 0 || IsStringType(data_type_)) field->SetSize(size_);
    field->SetFieldName(Name());
    field->SetRequired(Required());
    if ((attributes_ & faReadonly) != 0) field->SetReadOnly(true);
    if (auto* s = dynamic_cast<TStringField*>(field);
        s != nullptr && (attributes_ & faFixed) != 0) {
      s->SetFixedChar(true);
    }
    // Precision applies to BCD fields alone, and 0 means that none was given.
    if (auto* b = dynamic_cast<TBCDField*>(field); b != nullptr && precision_ > 0) {
      b->SetPrecision(precision_);
    }
    if (internal_calc_) field->SetFieldKind(fkInternalCalc);
    field->SetFieldNo(field_no_);
    // Attached last, so the dataset receives a field whose name, size and number are already set.
    field->SetDataSet(dataset);
  } catch (...) {
    // Until it is returned the field belongs to this method, so a setter that raises must not leak
    // it.
    delete field;
    throw;
  }
  return field;
}

// Copies the members directly instead of calling the virtual setters, so an engine's size and type
// checks don't run on the copied values. A source of another kind is left to the base class.
void TFieldDef::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TFieldDef*>(source);
  if (other == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  if (Collection() != nullptr) Collection()->BeginUpdate();
  try {
    // The name goes first because it is the step that can be refused: on a duplicate, none of the
    // other values has changed yet. Copying from a named sibling in the same collection is such a
    // case, as the source itself already holds the name.
    SetName(other->Name());
    data_type_ = other->data_type_;
    size_ = other->size_;
    precision_ = other->precision_;
    attributes_ = other->attributes_;
    field_no_ = other->field_no_;
    internal_calc_ = other->internal_calc_;
    Changed(false);
  } catch (...) {
    // EndUpdate has to match BeginUpdate on the failing path too, or the collection would stay
    // inside an update.
    if (Collection() != nullptr) Collection()->EndUpdate();
    throw;
  }
  if (Collection() != nullptr) Collection()->EndUpdate();
}

TFieldDefs::TFieldDefs(TDataSet* dataset, TPersistent* owner)
    : TDefCollection([](TCollection* c) { return new TFieldDef(c); }, dataset, owner) {}

TFieldDefs::TFieldDefs(TItemFactory factory, TDataSet* dataset, TPersistent* owner)
    : TDefCollection(std::move(factory), dataset, owner) {}

// The cast relies on the factory making TFieldDef or a descendant of it.
TFieldDef* TFieldDefs::AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  if (name.empty()) DatabaseError("Falta el nombre del campo", DataSet());
  // The base Find is named explicitly because TFieldDefs::Find raises on a missing name, which is
  // the normal case here.
  if (TDefCollection::Find(name) != nullptr) {
    DatabaseErrorFmt("Nombre de campo duplicado '%s'", {name}, DataSet());
  }
  BeginUpdate();
  TFieldDef* def = nullptr;
  try {
    // Through the factory, so that an engine's collection holds its own
    // kind; the values are taken as they are, unchecked.
    def = AddFieldDef();
    def->SetName(name);
    def->data_type_ = type;
    def->size_ = size;
    // The new item is already counted, so the third definition gets number 3, in line with the
    // numbering from 1.
    def->field_no_ = Count();
    if (required) def->attributes_ |= faRequired;
  } catch (...) {
    // def is still nullptr if the factory itself raised, and deleting that does nothing. The
    // half-filled item goes before the update is closed.
    delete def;
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TFieldDef* TFieldDefs::Items(int index) const {
  return static_cast<TFieldDef*>(TCollection::Items(index));
}

// Never returns nullptr; use IndexOf to test whether a name exists without raising.
TFieldDef* TFieldDefs::Find(const std::string& name) const {
  auto* def = static_cast<TFieldDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseErrorFmt("Campo '%s' no encontrado", {name}, DataSet());
  return def;
}

// Not the change notification of the same name that takes an item: this one asks the dataset to
// fill the definitions, and does nothing without a dataset.
void TFieldDefs::Update() {
  if (DataSet() != nullptr) DataSet()->InitFieldDefs();
}

TIndexDef::TIndexDef(TCollection* collection) : TNamedItem(collection) {}

TIndexDef::TIndexDef(TCollection* collection, const std::string& name, const std::string& fields,
                     TIndexOptions options)
    : TNamedItem(collection) {
  SetName(name);
  fields_ = fields;
  options_ = options;
}

// Plain field names and an expression exclude each other as the index key, so setting fields drops
// the ixExpression option.
void TIndexDef::SetFields(const std::string& v) {
  fields_ = v;
  options_ &= ~static_cast<unsigned>(ixExpression);
  Changed(false);
}

// A non-empty list switches its option on; an empty one leaves the options as they were.
// SetCaseInsFields and SetExpression follow the same pattern.
void TIndexDef::SetDescFields(const std::string& v) {
  desc_fields_ = v;
  if (!v.empty()) options_ |= ixDescending;
  Changed(false);
}

void TIndexDef::SetCaseInsFields(const std::string& v) {
  case_ins_fields_ = v;
  if (!v.empty()) options_ |= ixCaseInsensitive;
  Changed(false);
}

void TIndexDef::SetExpression(const std::string& v) {
  expression_ = v;
  if (!v.empty()) options_ |= ixExpression;
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions v) {
  options_ = v;
  Changed(false);
}

// The options are copied as they stand rather than derived again from the lists, so the copy
// matches the source exactly. SetName comes first and can raise on a duplicate before anything
// else is changed.
void TIndexDef::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TIndexDef*>(source);
  if (other == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  SetName(other->Name());
  fields_ = other->fields_;
  desc_fields_ = other->desc_fields_;
  case_ins_fields_ = other->case_ins_fields_;
  expression_ = other->expression_;
  options_ = other->options_;
  Changed(false);
}

TIndexDefs::TIndexDefs(TDataSet* dataset, TPersistent* owner)
    : TDefCollection([](TCollection* c) { return new TIndexDef(c); }, dataset, owner) {}

TIndexDefs::TIndexDefs(TItemFactory factory, TDataSet* dataset, TPersistent* owner)
    : TDefCollection(std::move(factory), dataset, owner) {}

TIndexDef* TIndexDefs::AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
  if (TDefCollection::Find(name) != nullptr) {
    DatabaseErrorFmt("Nombre de índice duplicado '%s'", {name}, DataSet());
  }
  TIndexDef* def = AddIndexDef();
  try {
    def->SetName(name);
    def->fields_ = fields;
    def->options_ = options;
  } catch (...) {
    delete def;
    throw;
  }
  return def;
}

TIndexDef* TIndexDefs::Items(int index) const {
  return static_cast<TIndexDef*>(TCollection::Items(index));
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
  auto* def = static_cast<TIndexDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseErrorFmt("Indice '%s' no encontrado", {name}, DataSet());
  return def;
}

// Two passes make an exact match win over a longer index wherever each stands. With indexes "A;B"
// and "A", asking for "A" returns the second.
TIndexDef* TIndexDefs::FindIndexForFields(const std::string& fields) const {
  const std::string wanted = UpperCase(Utf8ToCp1252(fields));
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < Count(); ++i) {
      TIndexDef* def = Items(i);
      // Descending and expression indexes don't give plain ascending order on the fields, so they
      // are passed over.
      if ((def->Options() & (ixDescending | ixExpression)) != 0) continue;
      const std::string have = UpperCase(Utf8ToCp1252(def->Fields()));
      if (pass == 0 && have == wanted) return def;
      // The ';' after the prefix makes the match end at a whole field name: "NAME" matches
      // "NAME;CITY" but not "NAMES". The size test keeps the index into have within range.
      if (pass == 1 && have.size() > wanted.size() && have.compare(0, wanted.size(), wanted) == 0 &&
          have[wanted.size()] == ';') {
        return def;
      }
    }
  }
  return nullptr;
}

// Unlike FindIndexForFields this takes one pass and accepts exact and prefix matches alike, so
// with "A;B" before "A" a request for "A" returns "A;B". It raises when nothing fits.
TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool case_insensitive) const {
  const std::string wanted = UpperCase(Utf8ToCp1252(fields));
  for (int i = 0; i < Count(); ++i) {
    TIndexDef* def = Items(i);
    if ((def->Options() & (ixDescending | ixExpression)) != 0) continue;
    // Asking for case-insensitive demands the option, but asking without it does not rule such
    // indexes out.
    if (case_insensitive && (def->Options() & ixCaseInsensitive) == 0) continue;
    const std::string have = UpperCase(Utf8ToCp1252(def->Fields()));
    if (have.size() >= wanted.size() && have.compare(0, wanted.size(), wanted) == 0 &&
        (have.size() == wanted.size() || have[wanted.size()] == ';')) {
      return def;
    }
  }
  DatabaseErrorFmt("Sin índice para los campos '%s'", {fields}, DataSet());
}

}  // namespace quarix::db
