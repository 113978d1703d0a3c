/*
 * Holds the parts of a database schema as items in typed collections, copies them to and from each
 * other and the field and index definitions of the db layer, and reports changes that make
 * prepared state stale. An item finds its owner through its collection: a field or relation asks
 * for its table, and the table for its schema. Unprepare travels along that path, while updates
 * report through their collection, which has the schema recompute its version. PrepareDerived
 * reads the indexes and relations, so these must be filled in first. Aggregate links are built
 * from a field and a relation and are dropped when a table is copied.
 */
#include "engine/components/schema_items.h"

#include "engine/components/database_schema.h"
#include "platform/db/charset.h"
#include "platform/db/field_defs.h"

namespace quarix::schema {

// Both names are converted from UTF-8 before they are folded. "É" and "é" take two bytes each in
// UTF-8 but become the single bytes C9 and E9 in code page 1252, so the fold compares whole
// characters.
bool SameName(const std::string& a, const std::string& b) {
  return SameTextFold(Utf8ToCp1252(a), Utf8ToCp1252(b));
}

std::string TrimName(const std::string& value) {
  // The casts to unsigned char matter: where char is signed, the UTF-8 bytes of accented letters
  // are negative, would count as less than a space and would be cut off. Tabs and other control
  // characters go along with the blanks, and a text made of nothing else becomes empty.
  std::size_t begin = 0, end = value.size();
  while (begin < end && static_cast<unsigned char>(value[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(value[end - 1]) <= ' ') --end;
  return value.substr(begin, end - begin);
}

// ---- Bases ----

TDatabaseSchema* TSchemaCollectionItem::Schema() const {
  // The cast gives null both for an item without a collection and for one held by another kind of
  // collection, so callers must expect null.
  auto* owner = dynamic_cast<TSchemaItemsCollection*>(Collection());
  return owner != nullptr ? owner->Schema() : nullptr;
}

// The schema is passed on as the owner of the collection and also kept as a typed pointer, so
// Schema() needs no cast.
TSchemaItemsCollection::TSchemaItemsCollection(TItemFactory factory, TDatabaseSchema* schema)
    : db::TCollection(std::move(factory), schema), schema_(schema) {}

int TSchemaItemsCollection::IndexOf(const std::string& name) const {
  // The cast is unchecked, so the factory given to the constructor must create items derived from
  // TSchemaCollectionItem. The scan runs in collection order, and with duplicate names the lowest
  // index wins.
  for (int i = 0; i < Count(); ++i)
    if (SameName(static_cast<TSchemaCollectionItem*>(db::TCollection::Items(i))->ItemName(), name))
      return i;
  return -1;
}

// Changes to tables and enumerations need no reaction at this level; TDatabaseUpdates overrides
// this to keep the schema version current.
void TSchemaItemsCollection::Update(db::TCollectionItem*) {}

TTableDefinition* TTableCollectionItem::TableDef() const {
  auto* owner = dynamic_cast<TTableDefItemsCollection*>(Collection());
  return owner != nullptr ? owner->TableDef() : nullptr;
}

// Takes two steps, item to table and table to schema, and either may yield null: the item may be
// detached, or its table may stand outside a schema.
TDatabaseSchema* TTableCollectionItem::Schema() const {
  TTableDefinition* table = TableDef();
  return table != nullptr ? table->Schema() : nullptr;
}

TTableDefItemsCollection::TTableDefItemsCollection(TItemFactory factory, TTableDefinition* table)
    : db::TCollection(std::move(factory), table), table_(table) {}

int TTableDefItemsCollection::IndexOf(const std::string& name) const {
  // Works like the lookup of the schema collections, but the items here share a different base
  // class, so the cast and the loop are repeated for it.
  for (int i = 0; i < Count(); ++i)
    if (SameName(static_cast<TTableCollectionItem*>(db::TCollection::Items(i))->ItemName(), name))
      return i;
  return -1;
}

void TTableDefItemsCollection::AssignTo(db::TPersistent* dest) const {
  // A string list is filled with names; any other destination is left to the base class.
  auto* list = dynamic_cast<db::TStrings*>(dest);
  if (list == nullptr) {
    db::TCollection::AssignTo(dest);
    return;
  }
  // The update block brackets the clearing and refilling of the list. An unnamed item still adds
  // an empty string, so entry i of the list belongs to item i.
  list->BeginUpdate();
  list->Clear();
  for (int i = 0; i < Count(); ++i)
    list->Add(static_cast<TTableCollectionItem*>(db::TCollection::Items(i))->ItemName());
  list->EndUpdate();
}

// ---- Updates ----

TDatabaseUpdate::TDatabaseUpdate(db::TCollection* collection) : TSchemaCollectionItem(collection) {}

// The label is parsed and handed to SetVersion, so both ways of setting a version notify the
// collection.
void TDatabaseUpdate::SetVersionLabel(const std::string& v) { SetVersion(StrToVersion(v)); }

void TDatabaseUpdate::SetVersion(TSchemaVersion v) {
  version_ = v;
  // Tells the collection, even when the value is the same as before, so that the schema can
  // recompute its version.
  Changed(false);
}

std::string TDatabaseUpdate::DisplayName() const {
  // Version 2.5 with the description "Add index" shows as "2.5 - Add index". With a major number
  // of 0 the version is left out, and the description or, failing that, the default name of the
  // base class is shown.
  if (VersionMajor(version_) != 0)
    return std::to_string(VersionMajor(version_)) + "." + std::to_string(VersionMinor(version_)) +
           " - " + description_;
  return description_.empty() ? db::TCollectionItem::DisplayName() : description_;
}

void TDatabaseUpdate::Assign(const db::TPersistent* source) {
  const auto* other = dynamic_cast<const TDatabaseUpdate*>(source);
  if (other == nullptr) {
    TSchemaCollectionItem::Assign(source);
    return;
  }
  sqlScript_ = other->sqlScript_;
  ignoreSQLError_ = other->ignoreSQLError_;
  description_ = other->description_;
  iterate_ = other->iterate_;
  // The version goes last and through its setter, so the notification is sent when the script,
  // flags and description are already in place.
  SetVersion(other->version_);
}

TDatabaseUpdates::TDatabaseUpdates(TDatabaseSchema* schema)
    : TSchemaItemsCollection([](db::TCollection* c) { return new TDatabaseUpdate(c); }, schema) {}

TDatabaseUpdate* TDatabaseUpdates::Add() {
  // The block holds back the recomputation while the base class constructs the item; see Update
  // for the reason.
  BeginUpdate();
  auto* item = static_cast<TDatabaseUpdate*>(db::TCollection::Add());
  EndUpdate();
  return item;
}

void TDatabaseUpdates::Update(db::TCollectionItem*) {
  // Items announce themselves before their own members are set up, so the
  // version is only read once every item is whole: after the update block
  // that Add, Insert and Assign open.
  if (UpdateCount() > 0) return;
  // A schema that is being destroyed is left alone, since removing its updates would otherwise
  // make it recompute a version during teardown.
  if (Schema() != nullptr && !Schema()->Destroying()) Schema()->RecomputeVersion();
}

// ---- Fields ----

TFieldDefinition::TFieldDefinition(db::TCollection* collection)
    : TTableCollectionItem(collection) {}

// A prepared schema may still rely on this field, so removing it discards the preparation, just as
// changing its aggregate does.
TFieldDefinition::~TFieldDefinition() { Unprepare(); }

void TFieldDefinition::Unprepare() {
  // A field outside a table has nothing to invalidate, and the call then does nothing.
  if (TTableDefinition* table = TableDef()) table->Unprepare();
}

void TFieldDefinition::SetRequired(bool v) {
  attributes_ = v ? (attributes_ | db::faRequired) : (attributes_ & ~db::faRequired);
}

void TFieldDefinition::SetDataType(db::TFieldType v) {
  dataType_ = v;
  // Size and precision belong to the old type, so neither survives a change. Switching a string of
  // size 50 to ftBCD gives size 4, and switching back gives 20 instead of 50. Callers must
  // therefore set the type first and their own size afterwards.
  precision_ = 0;
  switch (v) {
    case db::ftString:
    case db::ftFixedChar:
      size_ = 20;
      break;
    case db::ftBCD:
      size_ = 4;
      break;
    case db::ftBytes:
    case db::ftVarBytes:
      size_ = 16;
      break;
    case db::ftArray:
      size_ = 10;
      break;
    default:
      size_ = 0;
  }
}

void TFieldDefinition::SetAggregateType(TAggregateType v) {
  // Setting the value it already has keeps the schema prepared; the relation name and the
  // aggregate expression follow the same rule.
  if (aggregateType_ == v) return;
  aggregateType_ = v;
  Unprepare();
}

void TFieldDefinition::SetRelationName(const std::string& v) {
  if (relationName_ == v) return;
  relationName_ = v;
  Unprepare();
}

void TFieldDefinition::SetAggregateExpression(const std::string& v) {
  if (aggregateExpression_ == v) return;
  aggregateExpression_ = v;
  Unprepare();
}

void TFieldDefinition::Assign(const db::TPersistent* source) {
  if (const auto* other = dynamic_cast<const TFieldDefinition*>(source)) {
    SetName(other->name_);
    // The type is written straight to the member, because SetDataType would replace the size and
    // precision with defaults.
    dataType_ = other->dataType_;
    size_ = other->size_;
    precision_ = other->precision_;
    attributes_ = other->attributes_;
    internalCalcField_ = other->internalCalcField_;
    displayFormat_ = other->displayFormat_;
    defaultExpression_ = other->defaultExpression_;
    displayWidth_ = other->displayWidth_;
    props_.Assign(&other->props_);
    return;
  }
  // A definition from the db layer has fewer properties, so what it lacks, such as the display
  // format and the default expression, keeps its present value here.
  if (const auto* def = dynamic_cast<const db::TFieldDef*>(source)) {
    SetName(def->Name());
    dataType_ = def->DataType();
    size_ = def->Size();
    precision_ = def->Precision();
    attributes_ = def->Attributes();
    internalCalcField_ = def->InternalCalcField();
    return;
  }
  TTableCollectionItem::Assign(source);
}

void TFieldDefinition::AssignTo(db::TPersistent* dest) const {
  if (auto* def = dynamic_cast<db::TFieldDef*>(dest)) {
    def->SetName(name_);
    // The type is set before size and precision, an order that holds even if the type setter
    // resets the other two, as SetDataType of this class does.
    def->SetDataType(dataType_);
    def->SetSize(size_);
    def->SetPrecision(precision_);
    def->SetAttributes(attributes_);
    def->SetInternalCalcField(internalCalcField_);
    return;
  }
  TTableCollectionItem::AssignTo(dest);
}

TFieldDefinitions::TFieldDefinitions(TTableDefinition* table)
    : TTableDefItemsCollection([](db::TCollection* c) { return new TFieldDefinition(c); }, table) {}

TFieldDefinition* TFieldDefinitions::Find(const std::string& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

// Fields without a former name are skipped, because an empty search name would otherwise match the
// first field that was never renamed.
TFieldDefinition* TFieldDefinitions::FindRenamedFrom(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (!Items(i)->RenamedFrom().empty() && SameName(Items(i)->RenamedFrom(), name))
      return Items(i);
  return nullptr;
}

// ---- Indexes ----

TIndexDefinition::TIndexDefinition(db::TCollection* collection)
    : TTableCollectionItem(collection) {}

void TIndexDefinition::SetCaseInsFields(const std::string& v) {
  caseInsFields_ = v;
  // A non-empty list switches the option on, but an empty one does not switch it off, because the
  // option can also be set by itself through SetOptions. SetDescFields treats ixDescending the
  // same way.
  if (!v.empty()) options_ |= db::ixCaseInsensitive;
}

void TIndexDefinition::SetDescFields(const std::string& v) {
  descFields_ = v;
  if (!v.empty()) options_ |= db::ixDescending;
}

std::string TIndexDefinition::Expression() const {
  // With ixExpression set and the text "UPPER(Name)", this returns that text and Fields() returns
  // an empty string; without the option it is the other way round.
  return (options_ & db::ixExpression) != 0 ? fields_ : std::string();
}

void TIndexDefinition::SetExpression(const std::string& v) {
  fields_ = v;
  options_ |= db::ixExpression;
}

std::string TIndexDefinition::Fields() const {
  return (options_ & db::ixExpression) != 0 ? std::string() : fields_;
}

void TIndexDefinition::SetFields(const std::string& v) {
  fields_ = v;
  // Clearing the option together with storing the text keeps the two in step; otherwise a list of
  // fields would be read as an expression.
  options_ &= ~db::ixExpression;
}

std::string TIndexDefinition::DisplayName() const {
  // A primary index may have no name, so lists show a placeholder. The stored name stays empty,
  // and a lookup for "<Primary>" does not find the index.
  if (name_.empty() && (options_ & db::ixPrimary) != 0) return "<Primary>";
  return name_;
}

void TIndexDefinition::Assign(const db::TPersistent* source) {
  if (const auto* other = dynamic_cast<const TIndexDefinition*>(source)) {
    options_ = other->options_;
    SetName(other->name_);
    source_ = other->source_;
    // The raw text is copied along with the options, so it keeps its meaning as fields or
    // expression without a case distinction.
    fields_ = other->fields_;
    groupingLevel_ = other->groupingLevel_;
    return;
  }
  if (const auto* def = dynamic_cast<const db::TIndexDef*>(source)) {
    SetName(def->Name());
    options_ = def->Options();
    // The options are read first because they decide which of the two texts of the source holds
    // the definition.
    fields_ = (options_ & db::ixExpression) != 0 ? def->Expression() : def->Fields();
    return;
  }
  TTableCollectionItem::Assign(source);
}

void TIndexDefinition::AssignTo(db::TPersistent* dest) const {
  if (auto* def = dynamic_cast<db::TIndexDef*>(dest)) {
    def->SetName(name_);
    def->SetOptions(options_);
    if ((options_ & db::ixExpression) != 0) {
      def->SetExpression(fields_);
    } else {
      def->SetFields(fields_);
    }
    return;
  }
  TTableCollectionItem::AssignTo(dest);
}

TIndexDefinitions::TIndexDefinitions(TTableDefinition* table)
    : TTableDefItemsCollection([](db::TCollection* c) { return new TIndexDefinition(c); }, table) {}

TIndexDefinition* TIndexDefinitions::Find(const std::string& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

// ---- Relations ----

TRelation::TRelation(db::TCollection* collection) : TTableCollectionItem(collection) {}

// Removing a relation invalidates the prepared schema in the same way as changing one.
TRelation::~TRelation() { Unprepare(); }

void TRelation::Unprepare() {
  if (TTableDefinition* table = TableDef()) table->Unprepare();
}

std::string TRelation::OwnTableName() const {
  TTableDefinition* table = TableDef();
  return table != nullptr ? table->Name() : std::string();
}

std::string TRelation::DeleteErrorMessage() const {
  // A text set by the user wins. The generated one appears just for raError, and any other action
  // without a text gives an empty string.
  if (deleteErrorMessage_.empty() && deleteAction_ == raError)
    return "Record in the " + OwnTableName() +
           " table cannot be deleted, because it already has "
           "related records in the " +
           foreignTable_ +
           " table. Please delete those records prior to deleting the master record.";
  return deleteErrorMessage_;
}

std::string TRelation::UpdateErrorMessage() const {
  if (updateErrorMessage_.empty() && updateAction_ == raError)
    return "Field " + keyFields_ + " in the " + OwnTableName() +
           " table cannot be updated, because it already references records in the " +
           foreignTable_ + " table.";
  return updateErrorMessage_;
}

std::string TRelation::RequireRecordErrorMessage() const {
  // This message depends on requireOneRecord_ and not on an action, unlike the two above.
  if (requireRecordErrorMessage_.empty() && requireOneRecord_)
    return "Field " + keyFields_ + " in the " + OwnTableName() +
           " table does not contain a valid or null reference to the " + foreignTable_ + " table.";
  return requireRecordErrorMessage_;
}

std::string TRelation::DisplayName() const {
  // A relation Rel from CustomerID to ID of table Customers shows as "Rel = CustomerID ->
  // Customers(ID)". Without a foreign table the name is shown, or the description when the name is
  // empty too.
  if (!foreignTable_.empty())
    return name_ + " = " + keyFields_ + " -> " + foreignTable_ + "(" + foreignKeyFields_ + ")";
  return name_.empty() ? description_ : name_;
}

void TRelation::Assign(const db::TPersistent* source) {
  const auto* other = dynamic_cast<const TRelation*>(source);
  if (other == nullptr) {
    TTableCollectionItem::Assign(source);
    return;
  }
  SetName(other->name_);
  // The members are written directly, so the schema is unprepared by the one call at the end and
  // not again for each property.
  keyFields_ = other->keyFields_;
  foreignTable_ = other->foreignTable_;
  foreignKeyFields_ = other->foreignKeyFields_;
  caseInsensitive_ = other->caseInsensitive_;
  foreignCondition_ = other->foreignCondition_;
  condition_ = other->condition_;
  relationType_ = other->relationType_;
  relationKind_ = other->relationKind_;
  description_ = other->description_;
  requireOneRecord_ = other->requireOneRecord_;
  deleteAction_ = other->deleteAction_;
  updateAction_ = other->updateAction_;
  deleteErrorMessage_ = other->deleteErrorMessage_;
  updateErrorMessage_ = other->updateErrorMessage_;
  requireRecordErrorMessage_ = other->requireRecordErrorMessage_;
  Unprepare();
}

TRelations::TRelations(TTableDefinition* table)
    : TTableDefItemsCollection([](db::TCollection* c) { return new TRelation(c); }, table) {}

TRelations::TRelations(TItemFactory factory, TTableDefinition* table)
    : TTableDefItemsCollection(std::move(factory), table) {}

TRelation* TRelations::FindRelation(const std::string& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

TAggregateLink::TAggregateLink(db::TCollection* collection) : TRelation(collection) {}

void TAggregateLink::Build(const TFieldDefinition& field, const TRelation& relation) {
  // Links are derived state: they never unprepare, so the fields are set
  // directly.
  name_ = relation.Name();
  // The two sides trade places. If Orders relates ID to OrderID of OrderLines, the link kept by
  // OrderLines has key OrderID, foreign table Orders and foreign key ID. The conditions are
  // swapped too, while type, kind and case rule are taken over as they are.
  keyFields_ = relation.ForeignKeyFields();
  foreignKeyFields_ = relation.KeyFields();
  foreignTable_ = relation.OwnTableName();
  relationType_ = relation.RelationType();
  relationKind_ = relation.RelationKind();
  condition_ = relation.ForeignCondition();
  foreignCondition_ = relation.Condition();
  caseInsensitive_ = relation.CaseInsensitive();
  fieldName_ = field.Name();
  aggregateType_ = field.AggregateType();
  aggregateExpression_ = field.AggregateExpression();
}

TAggregateLinks::TAggregateLinks(TTableDefinition* table)
    : TRelations([](db::TCollection* c) { return new TAggregateLink(c); }, table) {}

// ---- Triggers ----

TTriggerDefinition::TTriggerDefinition(db::TCollection* collection)
    : TTableCollectionItem(collection) {}

std::string TTriggerDefinition::DisplayName() const {
  TTableDefinition* table = TableDef();
  // A trigger Check of table Orders shows as "Orders.Check"; outside a table just ".Check"
  // remains.
  return (table != nullptr ? table->Name() : std::string()) + "." + name_;
}

void TTriggerDefinition::Assign(const db::TPersistent* source) {
  const auto* other = dynamic_cast<const TTriggerDefinition*>(source);
  if (other == nullptr) {
    TTableCollectionItem::Assign(source);
    return;
  }
  sqlScript_ = other->sqlScript_;
  SetName(other->name_);
  triggerWhen_ = other->triggerWhen_;
  triggerActive_ = other->triggerActive_;
  // Without its kind a copied after-trigger would run before the write.
  triggerType_ = other->triggerType_;
}

TTriggerDefinitions::TTriggerDefinitions(TTableDefinition* table)
    : TTableDefItemsCollection([](db::TCollection* c) { return new TTriggerDefinition(c); },
                               table) {}

TTriggerDefinition* TTriggerDefinitions::Find(const std::string& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

// ---- Tables ----

TTableDefinition::TTableDefinition(db::TCollection* collection)
    : TSchemaCollectionItem(collection),
      fieldDefs_(std::make_unique<TFieldDefinitions>(this)),
      indexDefs_(std::make_unique<TIndexDefinitions>(this)),
      relations_(std::make_unique<TRelations>(this)),
      triggers_(std::make_unique<TTriggerDefinitions>(this)),
      aggregateLinks_(std::make_unique<TAggregateLinks>(this)) {}

TTableDefinition::~TTableDefinition() {
  // The schema is told while the collections still exist. They are then released in reverse order
  // of creation, inside the destructor body, because fields and relations call back into this
  // table when they are destroyed.
  Unprepare();
  aggregateLinks_.reset();
  triggers_.reset();
  relations_.reset();
  indexDefs_.reset();
  fieldDefs_.reset();
}

void TTableDefinition::Unprepare() {
  // A table outside a schema has nothing to invalidate, and a schema that is being destroyed must
  // not be called back by the tables it is freeing.
  if (TDatabaseSchema* schema = Schema(); schema != nullptr && !schema->Destroying())
    schema->Unprepare();
}

void TTableDefinition::PrepareDerived() {
  // Both results are reset first, so a table that has lost its primary index does not keep the old
  // key.
  primaryKeyFields_.clear();
  primaryKeyCaseInsensitive_ = false;
  for (int i = 0; i < indexDefs_->Count(); ++i) {
    const TIndexDefinition* index = indexDefs_->Items(i);
    if ((index->Options() & db::ixPrimary) == 0) continue;
    // The first primary index decides. Fields() is empty for an index defined by an expression, so
    // such an index yields an empty key.
    primaryKeyFields_ = index->Fields();
    primaryKeyCaseInsensitive_ = (index->Options() & db::ixCaseInsensitive) != 0;
    break;
  }
  // A single relation of kind rkParent is enough to make the table a subordinate one; with no such
  // relation it counts as top level.
  isTopLevel_ = true;
  for (int i = 0; i < relations_->Count(); ++i)
    if (relations_->Items(i)->RelationKind() == rkParent) isTopLevel_ = false;
}

void TTableDefinition::Assign(const db::TPersistent* source) {
  const auto* other = dynamic_cast<const TTableDefinition*>(source);
  if (other == nullptr) {
    TSchemaCollectionItem::Assign(source);
    return;
  }
  SetName(other->name_);
  typePrefix_ = other->typePrefix_;
  replicate_ = other->replicate_;
  objectType_ = other->objectType_;
  primaryKeyFields_ = other->primaryKeyFields_;
  primaryKeyCaseInsensitive_ = other->primaryKeyCaseInsensitive_;
  isTopLevel_ = other->isTopLevel_;
  // The contents are copied into the collections this table already owns, so their back pointers
  // keep naming this table and not the source.
  fieldDefs_->Assign(other->fieldDefs_.get());
  indexDefs_->Assign(other->indexDefs_.get());
  relations_->Assign(other->relations_.get());
  triggers_->Assign(other->triggers_.get());
  // Links are derived from the fields and relations of a schema, so the old ones no longer fit and
  // the source's are not taken over. The next preparation has to build them again.
  aggregateLinks_->Clear();
}

TTableDefinitions::TTableDefinitions(TDatabaseSchema* schema)
    : TSchemaItemsCollection([](db::TCollection* c) { return new TTableDefinition(c); }, schema) {}

TTableDefinition* TTableDefinitions::Find(const std::string& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

// ---- Enumerations ----

TEnumeration::TEnumeration(db::TCollection* collection) : TSchemaCollectionItem(collection) {}

void TEnumeration::Assign(const db::TPersistent* source) {
  const auto* other = dynamic_cast<const TEnumeration*>(source);
  if (other == nullptr) {
    TSchemaCollectionItem::Assign(source);
    return;
  }
  SetName(other->name_);
  displayLabel_ = other->displayLabel_;
  typePrefix_ = other->typePrefix_;
  intConsts_ = other->intConsts_;
  // The lists are copied by content, so later changes to one enumeration do not show in the other.
  items_.Assign(&other->items_);
  descriptions_.Assign(&other->descriptions_);
  shortDescriptions_.Assign(&other->shortDescriptions_);
}

TEnumerations::TEnumerations(TDatabaseSchema* schema)
    : TSchemaItemsCollection([](db::TCollection* c) { return new TEnumeration(c); }, schema) {}

TEnumeration* TEnumerations::Find(const std::string& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

// ---- Macros ----

std::string TMacro::DisplayName() const {
  return name_.empty() ? db::TCollectionItem::DisplayName() : name_;
}

void TMacro::Assign(const db::TPersistent* source) {
  const auto* other = dynamic_cast<const TMacro*>(source);
  if (other == nullptr) {
    db::TCollectionItem::Assign(source);
    return;
  }
  name_ = other->name_;
  value_ = other->value_;
}

TMacros::TMacros(db::TPersistent* owner)
    : db::TCollection([](db::TCollection* c) { return new TMacro(c); }, owner) {}

// Macros are not schema items, so this collection has its own loop, with the same case-insensitive
// comparison and the first match winning.
TMacro* TMacros::Find(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameName(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

void TMacros::AssignValues(const TMacros& source) {
  // Values go to macros that exist here, and none are added. With A and C here and A=1, B=2 in the
  // source, A becomes 1, B is ignored and C keeps its value. If the source names a macro twice,
  // the later value stands.
  for (int i = 0; i < source.Count(); ++i)
    if (TMacro* macro = Find(source.Items(i)->Name())) macro->SetValue(source.Items(i)->Value());
}

}  // namespace quarix::schema
