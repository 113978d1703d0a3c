/*
 * Keeps the declared custom functions as nested collections, functions holding parameters, and
 * turns them into the descriptors the engine takes. Setters that would change a value first check
 * that the engine component is inactive, so the declarations stay fixed during a run. Functions
 * whose names match without regard to case share one result type, kept in the first of them.
 * BuildFunctionList is where names, counts and types are validated; until then incomplete
 * declarations are accepted.
 */
#include "engine/components/quarix_functions.h"

#include "engine/components/field_type_map.h"
#include "engine/components/quarix_engine.h"
#include "platform/db/charset.h"
#include "platform/db/db_errors.h"

namespace quarix {

namespace {

// Functions are handed to the engine when it starts; changing them while it
// runs would leave it with a stale list.
void CheckEngineInactive() {
  // With no engine component in the process there is nothing to check, so free-standing
  // collections can be edited at will.
  if (TQuarixEngine* engine = TQuarixEngine::Instance()) engine->CheckInactive();
}

// May be null when no engine component exists.
db::TComponent* ErrorComponent() { return TQuarixEngine::Instance(); }

}  // namespace

// ---- TQuarixFunctionParam ----

TQuarixFunctionParam::TQuarixFunctionParam(db::TCollection* collection)
    : db::TCollectionItem(collection) {}

void TQuarixFunctionParam::SetDataType(db::TFieldType value) {
  // An unchanged value returns before the check, so setting the same type again is accepted even
  // while the engine runs.
  if (value == dataType_) return;
  CheckEngineInactive();
  dataType_ = value;
  Changed(false);
}

void TQuarixFunctionParam::Assign(const db::TPersistent* source) {
  if (const auto* p = dynamic_cast<const TQuarixFunctionParam*>(source)) {
    SetDataType(p->DataType());
    return;
  }
  db::TCollectionItem::Assign(source);
}

// ---- TQuarixFunctionParams ----

TQuarixFunctionParams::TQuarixFunctionParams(TQuarixFunction* function)
    : db::TCollection([](db::TCollection* c) { return new TQuarixFunctionParam(c); }, function) {}

TQuarixFunctionParam* TQuarixFunctionParams::AddParam(db::TFieldType type) {
  // Checked before Add, so a refusal leaves no half-made item behind. SetDataType alone would come
  // too late, and would skip the check for a type equal to the default.
  CheckEngineInactive();
  auto* p = static_cast<TQuarixFunctionParam*>(Add());
  p->SetDataType(type);
  return p;
}

void TQuarixFunctionParams::Assign(const db::TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQuarixFunctionParams*>(source)) {
    // Must precede Clear: a refusal then leaves the old parameters intact, and an empty source is
    // checked too.
    CheckEngineInactive();
    BeginUpdate();
    Clear();
    for (int i = 0; i < other->Count(); ++i) AddParam(other->Items(i)->DataType());
    EndUpdate();
    return;
  }
  db::TCollection::Assign(source);
}

// ---- TQuarixFunction ----

TQuarixFunction::TQuarixFunction(db::TCollection* collection)
    : db::TCollectionItem(collection), params_(std::make_unique<TQuarixFunctionParams>(this)) {}

TQuarixFunction::~TQuarixFunction() = default;

// Finds the function that holds the result type: the first in the collection with this name,
// ignoring case. The search stops at this item, so it looks only at earlier ones. With "Abs" at 0
// and "ABS" at 2, item 2 resolves to item 0, and item 0 to itself.
const TQuarixFunction& TQuarixFunction::Ref() const {
  db::TCollection* c = Collection();
  if (c == nullptr) return *this;
  const std::string key = Utf8ToCp1252(name_);
  for (int i = 0; i < c->Count(); ++i) {
    const auto* f = static_cast<const TQuarixFunction*>(c->Items(i));
    if (f == this) break;
    if (SameTextFold(Utf8ToCp1252(f->name_), key)) return *f;
  }
  return *this;
}

db::TFieldType TQuarixFunction::ResultType() const { return Ref().resultType_; }

void TQuarixFunction::SetResultType(db::TFieldType value) {
  // The write may land in an earlier function of the same name, changing the type for all that
  // share it.
  auto& ref = const_cast<TQuarixFunction&>(Ref());
  if (ref.resultType_ == value) return;
  CheckEngineInactive();
  ref.resultType_ = value;
  Changed(false);
}

void TQuarixFunction::SetName(const std::string& value) {
  // Compared exactly, so a change of case alone counts as a change. Duplicates are not refused; a
  // rename can make the function start or stop sharing another's result type.
  if (value == name_) return;
  CheckEngineInactive();
  name_ = value;
  Changed(false);
}

void TQuarixFunction::SetParams(const TQuarixFunctionParams& value) { params_->Assign(&value); }

std::string TQuarixFunction::DisplayName() const {
  return name_.empty() ? db::TCollectionItem::DisplayName() : name_;
}

void TQuarixFunction::Assign(const db::TPersistent* source) {
  if (const auto* f = dynamic_cast<const TQuarixFunction*>(source)) {
    // Set before the name: a newly added item is still unnamed, so the type goes to its own field
    // unless an earlier function is unnamed too.
    SetResultType(f->ResultType());
    SetName(f->Name());
    SetParams(f->Params());
    return;
  }
  db::TCollectionItem::Assign(source);
}

// ---- TQuarixFunctions ----

TQuarixFunctions::TQuarixFunctions(db::TPersistent* owner)
    : db::TCollection([](db::TCollection* c) { return new TQuarixFunction(c); }, owner) {}

TQuarixFunction* TQuarixFunctions::AddFunction(const std::string& name, db::TFieldType resultType,
                                               const std::vector<db::TFieldType>& paramTypes) {
  CheckEngineInactive();
  auto* f = static_cast<TQuarixFunction*>(Add());
  // Named before the type is set, so the type goes through the first function of that name. Adding
  // "Abs" as float and then "ABS" as integer makes both report integer.
  f->SetName(name);
  f->SetResultType(resultType);
  for (db::TFieldType t : paramTypes) f->Params().AddParam(t);
  return f;
}

TQuarixFunction* TQuarixFunctions::FindFunction(const std::string& name) const {
  // Both sides are converted from UTF-8 before the comparison, as in Ref, so lookup and type
  // sharing agree on which names match.
  const std::string key = Utf8ToCp1252(name);
  for (int i = 0; i < Count(); ++i)
    if (SameTextFold(Utf8ToCp1252(Items(i)->Name()), key)) return Items(i);
  return nullptr;
}

TQuarixFunction* TQuarixFunctions::FunctionByName(const std::string& name) const {
  TQuarixFunction* f = FindFunction(name);
  if (f == nullptr) db::DatabaseErrorFmt("Function '%s' not found", {name}, ErrorComponent());
  return f;
}

std::vector<TCustomFunctionDesc> TQuarixFunctions::BuildFunctionList() const {
  std::vector<TCustomFunctionDesc> list;
  for (int i = 0; i < Count(); ++i) {
    const TQuarixFunction* f = Items(i);
    TCustomFunctionDesc d;
    d.Name = Utf8ToCp1252(f->Name());
    // The length is measured after conversion, so an accented letter that takes two bytes in UTF-8
    // counts once.
    if (d.Name.size() > kMaxCustomFunctionNameLength)
      db::DatabaseErrorFmt("Function name too long: '%s'", {f->Name()}, ErrorComponent());
    // Guards the narrowing to one byte and the indexing of d.Params below: 64 parameters pass, 65
    // are refused.
    if (static_cast<std::size_t>(f->Params().Count()) > kMaxCustomFunctionParams)
      db::DatabaseErrorFmt("Too many parameters for function '%s'", {f->Name()}, ErrorComponent());
    FieldTypeToEngine(f->ResultType(), d.ResultType, d.ResultSubType);
    // An engine type of 0 means the declared type is missing or has no counterpart. One such
    // function refuses the whole list.
    if (d.ResultType == 0)
      db::DatabaseErrorFmt("No function result type for function '%s'", {f->Name()},
                           ErrorComponent());
    d.ParamCount = static_cast<std::uint8_t>(f->Params().Count());
    for (int p = 0; p < f->Params().Count(); ++p) {
      TCustomFunctionParam& slot = d.Params[static_cast<std::size_t>(p)];
      FieldTypeToEngine(f->Params().Items(p)->DataType(), slot.Type, slot.SubType);
      if (slot.Type == 0)
        db::DatabaseErrorFmt("Function parameter data type missing for function '%s'", {f->Name()},
                             ErrorComponent());
    }
    list.push_back(std::move(d));
  }
  return list;
}

void TQuarixFunctions::Assign(const db::TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQuarixFunctions*>(source)) {
    CheckEngineInactive();
    BeginUpdate();
    Clear();
    for (int i = 0; i < other->Count(); ++i)
      static_cast<TQuarixFunction*>(Add())->Assign(other->Items(i));
    EndUpdate();
    return;
  }
  db::TCollection::Assign(source);
}

}  // namespace quarix
