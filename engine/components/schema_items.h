// The items of a database schema and the collections that own them: schema
// collections (updates, table definitions, enumerations) belong to the
// schema, table collections (fields, indexes, relations, aggregate links,
// triggers) to one table definition. Lookups by name ignore case.
#pragma once

#include <memory>
#include <string>

#include "engine/components/schema_types.h"
#include "engine/components/schema_version.h"
#include "platform/db/collection.h"
#include "platform/db/db_types.h"
#include "platform/db/string_list.h"

namespace quarix::schema {

// Forward declarations are enough here, because the inline code below just stores and returns
// pointers to these classes. Inline code that calls into the schema would need its full header.
class TDatabaseSchema;
class TTableDefinition;

// Names compare with the stored code page's case fold.
bool SameName(const std::string& a, const std::string& b);
// Removes blanks and control characters at both ends; those inside the name stay.
std::string TrimName(const std::string& value);

// ---- Bases ----

class TSchemaCollectionItem : public db::TCollectionItem {
 public:
  using db::TCollectionItem::TCollectionItem;
  // Looked up through the collection on each call and not cached; null when the item is not in a
  // schema collection.
  TDatabaseSchema* Schema() const;
  // This is the key that IndexOf compares. Updates do not override it, so they all have an empty
  // name and cannot be told apart by a name lookup.
  virtual std::string ItemName() const { return {}; }
};

// Common base of the collections that belong directly to the schema. Derived classes pass a
// factory for their item type and add accessors that cast to it.
class TSchemaItemsCollection : public db::TCollection {
 public:
  TSchemaItemsCollection(TItemFactory factory, TDatabaseSchema* schema);
  TDatabaseSchema* Schema() const noexcept { return schema_; }
  // First item of that name, or -1.
  int IndexOf(const std::string& name) const;

 protected:
  // Does nothing here; a derived collection overrides it when the schema must react to changes of
  // its items.
  void Update(db::TCollectionItem* item) override;

 private:
  // Back pointer that is not owned; the schema has to outlive the collection.
  TDatabaseSchema* schema_;
};

// Base of the items that belong to a table. It has no pointer of its own to the table or the
// schema and asks its collection for them.
class TTableCollectionItem : public db::TCollectionItem {
 public:
  using db::TCollectionItem::TCollectionItem;
  // Null while the item is not in a table collection, so callers check it before use.
  TTableDefinition* TableDef() const;
  TDatabaseSchema* Schema() const;
  virtual std::string ItemName() const { return {}; }
};

// Counterpart of TSchemaItemsCollection for collections that belong to a table. It can also hand
// its item names to a string list.
class TTableDefItemsCollection : public db::TCollection {
 public:
  TTableDefItemsCollection(TItemFactory factory, TTableDefinition* table);
  TTableDefinition* TableDef() const noexcept { return table_; }
  // First item of that name in collection order, or -1; the Find methods of the derived classes
  // turn -1 into null.
  int IndexOf(const std::string& name) const;

 protected:
  // A string list receives the items' names in order.
  void AssignTo(db::TPersistent* dest) const override;

 private:
  // Not owned. The table creates its collections and frees them in its own destructor, so the
  // pointer is valid for as long as they exist.
  TTableDefinition* table_;
};

// ---- Updates ----

class TDatabaseUpdate : public TSchemaCollectionItem {
 public:
  explicit TDatabaseUpdate(db::TCollection* collection);
  const std::string& SQLScript() const noexcept { return sqlScript_; }
  // This setter and the ones for the flags, description and table name store the value silently;
  // the version is the one property that is reported to the collection.
  void SetSQLScript(const std::string& v) { sqlScript_ = v; }
  bool Iterate() const noexcept { return iterate_; }
  void SetIterate(bool v) { iterate_ = v; }
  bool IgnoreSQLError() const noexcept { return ignoreSQLError_; }
  void SetIgnoreSQLError(bool v) { ignoreSQLError_ = v; }
  const std::string& Description() const noexcept { return description_; }
  void SetDescription(const std::string& v) { description_ = v; }
  const std::string& TableName() const noexcept { return tableName_; }
  void SetTableName(const std::string& v) { tableName_ = v; }
  // Label and number are two views of the same value; the text is not stored and is formatted anew
  // on each call.
  std::string VersionLabel() const { return VersionToStr(version_); }
  void SetVersionLabel(const std::string& v);
  TSchemaVersion Version() const noexcept { return version_; }
  void SetVersion(TSchemaVersion v);
  std::string DisplayName() const override;
  void Assign(const db::TPersistent* source) override;

 private:
  std::string sqlScript_, description_, tableName_;
  bool iterate_ = false, ignoreSQLError_ = false;
  // An update without a version set stays at kNoVersion until SetVersion or SetVersionLabel is
  // called.
  TSchemaVersion version_ = kNoVersion;
};

// Keeps the schema version in step with its updates: a reported change makes the schema recompute
// it, but not while an update block is open.
class TDatabaseUpdates : public TSchemaItemsCollection {
 public:
  explicit TDatabaseUpdates(TDatabaseSchema* schema);
  TDatabaseUpdate* Add();
  // The cast needs no check because the factory of this collection creates nothing but
  // TDatabaseUpdate. The other collections below rely on the same rule.
  TDatabaseUpdate* Items(int i) const {
    return static_cast<TDatabaseUpdate*>(db::TCollection::Items(i));
  }

 protected:
  void Update(db::TCollectionItem* item) override;
};

// ---- Fields ----

class TFieldDefinition : public TTableCollectionItem {
 public:
  explicit TFieldDefinition(db::TCollection* collection);
  // Unprepares the schema, since prepared state may still refer to the field.
  ~TFieldDefinition() override;

  bool InternalCalcField() const noexcept { return internalCalcField_; }
  void SetInternalCalcField(bool v) { internalCalcField_ = v; }
  // Not a flag of its own but one bit of the attributes, so SetAttributes changes it as well.
  bool Required() const noexcept { return (attributes_ & db::faRequired) != 0; }
  void SetRequired(bool v);
  db::TFieldAttributes Attributes() const noexcept { return attributes_; }
  // Replaces the whole set. Call it before SetRequired when both are used, or the required bit is
  // overwritten.
  void SetAttributes(db::TFieldAttributes v) { attributes_ = v; }
  db::TFieldType DataType() const noexcept { return dataType_; }
  // Also resets Precision and gives Size the type's default.
  void SetDataType(db::TFieldType v);
  int Precision() const noexcept { return precision_; }
  void SetPrecision(int v) { precision_ = v; }
  int Size() const noexcept { return size_; }
  // Must follow SetDataType. Setting ftString and then 50 gives 50, while the reverse order ends
  // with the default of 20.
  void SetSize(int v) { size_ = v; }
  const std::string& Name() const noexcept { return name_; }
  // Carries a rename into the key, index and relation lists that name it.
  void SetName(const std::string& value);
  const std::string& RenamedFrom() const noexcept { return renamedFrom_; }
  // Trimmed on the way in, because FindRenamedFrom compares the text as stored and a stray blank
  // would hide the match.
  void SetRenamedFrom(const std::string& v) { renamedFrom_ = TrimName(v); }
  // Follows the name for as long as no label is set; setting an empty label brings that fallback
  // back.
  std::string DisplayLabel() const { return displayLabel_.empty() ? name_ : displayLabel_; }
  void SetDisplayLabel(const std::string& v) { displayLabel_ = v; }
  // The label as set, without falling back to the name.
  const std::string& StoredDisplayLabel() const noexcept { return displayLabel_; }
  const std::string& Enumeration() const noexcept { return enumeration_; }
  void SetEnumeration(const std::string& v) { enumeration_ = v; }
  const std::string& DisplayFormat() const noexcept { return displayFormat_; }
  void SetDisplayFormat(const std::string& v) { displayFormat_ = v; }
  int DisplayWidth() const noexcept { return displayWidth_; }
  void SetDisplayWidth(int v) { displayWidth_ = v; }
  const std::string& DefaultExpression() const noexcept { return defaultExpression_; }
  void SetDefaultExpression(const std::string& v) { defaultExpression_ = v; }
  const std::string& EditMask() const noexcept { return editMask_; }
  void SetEditMask(const std::string& v) { editMask_ = v; }
  const std::string& Description() const noexcept { return description_; }
  void SetDescription(const std::string& v) { description_ = v; }
  TAggregateType AggregateType() const noexcept { return aggregateType_; }
  // The type and expression of the aggregate are copied into aggregate links, so a real change
  // unprepares the schema, while setting the same value again does nothing.
  void SetAggregateType(TAggregateType v);
  const std::string& RelationName() const noexcept { return relationName_; }
  void SetRelationName(const std::string& v);
  const std::string& AggregateExpression() const noexcept { return aggregateExpression_; }
  void SetAggregateExpression(const std::string& v);
  // Gives direct access to the list inside the field; changes made through it do not unprepare the
  // schema.
  db::TStringList& Props() noexcept { return props_; }
  const db::TStringList& Props() const noexcept { return props_; }

  std::string ItemName() const override { return name_; }
  std::string DisplayName() const override { return name_; }
  // Accepts another field definition or a field definition of the db layer, and leaves other
  // sources to the base class.
  void Assign(const db::TPersistent* source) override;

 protected:
  void AssignTo(db::TPersistent* dest) const override;

 private:
  // Passes the call on to the table, which passes it to the schema; without effect while the field
  // has no table.
  void Unprepare();
  std::string name_, renamedFrom_, displayLabel_, enumeration_, displayFormat_;
  std::string defaultExpression_, editMask_, description_, relationName_, aggregateExpression_;
  bool internalCalcField_ = false;
  db::TFieldAttributes attributes_ = 0;
  db::TFieldType dataType_ = db::ftUnknown;
  int precision_ = 0, size_ = 0, displayWidth_ = 0;
  // With aNone as the starting value, a new field carries no aggregate until a type is set.
  TAggregateType aggregateType_ = aNone;
  db::TStringList props_;
};

// The fields of one table in their defined order, found by present or former name.
class TFieldDefinitions : public TTableDefItemsCollection {
 public:
  explicit TFieldDefinitions(TTableDefinition* table);
  TFieldDefinition* Add() { return static_cast<TFieldDefinition*>(db::TCollection::Add()); }
  TFieldDefinition* Items(int i) const {
    return static_cast<TFieldDefinition*>(db::TCollection::Items(i));
  }
  // Null when no field has that name; the collection keeps ownership of the result.
  TFieldDefinition* Find(const std::string& name) const;
  // Finds the field that used to have the given name, or null. Fields without a former name never
  // match.
  TFieldDefinition* FindRenamedFrom(const std::string& name) const;
};

// ---- Indexes ----

class TIndexDefinition : public TTableCollectionItem {
 public:
  explicit TIndexDefinition(db::TCollection* collection);
  const std::string& Name() const noexcept { return name_; }
  void SetName(const std::string& value);
  const std::string& CaseInsFields() const noexcept { return caseInsFields_; }
  // A non-empty list also switches on ixCaseInsensitive; emptying the list leaves the option as it
  // is.
  void SetCaseInsFields(const std::string& v);
  const std::string& DescFields() const noexcept { return descFields_; }
  void SetDescFields(const std::string& v);
  // Expression and Fields share one text; the ixExpression option says
  // which of the two it is.
  std::string Expression() const;
  // Sets ixExpression as well, so the text is from then on returned by Expression() and Fields()
  // is empty.
  void SetExpression(const std::string& v);
  std::string Fields() const;
  // Clears ixExpression, which turns an index defined by an expression back into one over fields.
  void SetFields(const std::string& v);
  // The shared text as stored, whichever of the two kinds it is.
  const std::string& FieldsText() const noexcept { return fields_; }
  db::TIndexOptions Options() const noexcept { return options_; }
  // Replaces the options without touching the text, so changing ixExpression here changes how the
  // stored text is read. After SetFields("A;B"), setting that option makes Expression() return
  // "A;B". Set the options first and the text afterwards, as the text setters correct that one
  // bit.
  void SetOptions(db::TIndexOptions v) { options_ = v; }
  const std::string& Source() const noexcept { return source_; }
  void SetSource(const std::string& v) { source_ = v; }
  int GroupingLevel() const noexcept { return groupingLevel_; }
  void SetGroupingLevel(int v) { groupingLevel_ = v; }

  std::string ItemName() const override { return name_; }
  // Shows a placeholder for a primary index without a name; ItemName() stays empty for it.
  std::string DisplayName() const override;
  void Assign(const db::TPersistent* source) override;

 protected:
  void AssignTo(db::TPersistent* dest) const override;

 private:
  // Lets a field that is renamed update the lists of field names kept here.
  friend class TFieldDefinition;
  // The member fields_ holds either the field list or the expression, depending on ixExpression in
  // options_.
  std::string name_, caseInsFields_, descFields_, fields_, source_;
  db::TIndexOptions options_ = 0;
  int groupingLevel_ = 0;
};

// The indexes of one table. Their order matters for the key, because the first one marked primary
// supplies it.
class TIndexDefinitions : public TTableDefItemsCollection {
 public:
  explicit TIndexDefinitions(TTableDefinition* table);
  TIndexDefinition* Add() { return static_cast<TIndexDefinition*>(db::TCollection::Add()); }
  TIndexDefinition* Items(int i) const {
    return static_cast<TIndexDefinition*>(db::TCollection::Items(i));
  }
  TIndexDefinition* Find(const std::string& name) const;
};

// ---- Relations ----

class TRelation : public TTableCollectionItem {
 public:
  explicit TRelation(db::TCollection* collection);
  // Unprepares the schema, because prepared state may be based on this relation.
  ~TRelation() override;
  const std::string& Name() const noexcept { return name_; }
  void SetName(const std::string& value);
  const std::string& KeyFields() const noexcept { return keyFields_; }
  // Like most setters of this class it goes through SetText or SetValue, so a changed value
  // unprepares the schema and an equal one does not.
  void SetKeyFields(const std::string& v) { SetText(keyFields_, v); }
  const std::string& ForeignTable() const noexcept { return foreignTable_; }
  void SetForeignTable(const std::string& v) { SetText(foreignTable_, v); }
  const std::string& ForeignKeyFields() const noexcept { return foreignKeyFields_; }
  void SetForeignKeyFields(const std::string& v) { SetText(foreignKeyFields_, v); }
  bool CaseInsensitive() const noexcept { return caseInsensitive_; }
  void SetCaseInsensitive(bool v) { SetValue(caseInsensitive_, v); }
  const std::string& ForeignCondition() const noexcept { return foreignCondition_; }
  void SetForeignCondition(const std::string& v) { SetText(foreignCondition_, v); }
  const std::string& Condition() const noexcept { return condition_; }
  void SetCondition(const std::string& v) { SetText(condition_, v); }
  TRelationType RelationType() const noexcept { return relationType_; }
  void SetRelationType(TRelationType v) { SetValue(relationType_, v); }
  TRelationKind RelationKind() const noexcept { return relationKind_; }
  void SetRelationKind(TRelationKind v) { SetValue(relationKind_, v); }
  const std::string& Description() const noexcept { return description_; }
  // Even the description unprepares the schema when it changes, although it is plain text for
  // display.
  void SetDescription(const std::string& v) { SetText(description_, v); }
  bool RequireOneRecord() const noexcept { return requireOneRecord_; }
  // Also decides whether RequireRecordErrorMessage() may fall back to its generated text; the
  // delete and update actions have no part in that.
  void SetRequireOneRecord(bool v) { SetValue(requireOneRecord_, v); }
  TRelationAction DeleteAction() const noexcept { return deleteAction_; }
  void SetDeleteAction(TRelationAction v) { SetValue(deleteAction_, v); }
  TRelationAction UpdateAction() const noexcept { return updateAction_; }
  void SetUpdateAction(TRelationAction v) { SetValue(updateAction_, v); }
  // Each message falls back to a generated text while the matching action
  // asks for one.
  std::string DeleteErrorMessage() const;
  // An empty text does not silence the message: under raError the generated one is returned again.
  void SetDeleteErrorMessage(const std::string& v) { SetText(deleteErrorMessage_, v); }
  std::string UpdateErrorMessage() const;
  void SetUpdateErrorMessage(const std::string& v) { SetText(updateErrorMessage_, v); }
  std::string RequireRecordErrorMessage() const;
  void SetRequireRecordErrorMessage(const std::string& v) {
    SetText(requireRecordErrorMessage_, v);
  }
  // The three Stored methods return the text as set, so a caller can tell a custom message from a
  // generated one and does not take the generated text for a setting.
  const std::string& StoredDeleteErrorMessage() const noexcept { return deleteErrorMessage_; }
  const std::string& StoredUpdateErrorMessage() const noexcept { return updateErrorMessage_; }
  const std::string& StoredRequireRecordErrorMessage() const noexcept {
    return requireRecordErrorMessage_;
  }
  // The name of the table that holds the relation.
  std::string OwnTableName() const;

  std::string ItemName() const override { return name_; }
  std::string DisplayName() const override;
  void Assign(const db::TPersistent* source) override;

 protected:
  void Unprepare();

 private:
  // The field class needs access to carry renames into the key lists. TAggregateLink needs it
  // although it derives from this class, since private members are closed to derived classes too.
  friend class TFieldDefinition;
  friend class TTableDefinition;
  friend class TAggregateLink;
  // The slot is one of the text members below. The comparison comes first so that an unchanged
  // value does not throw away a prepared schema.
  void SetText(std::string& slot, const std::string& v) {
    if (slot == v) return;
    slot = v;
    Unprepare();
  }
  // The same rule for flags and enumerations. T is deduced from both arguments, so the value must
  // have exactly the type of the member.
  template <typename T>
  void SetValue(T& slot, T v) {
    if (slot == v) return;
    slot = v;
    Unprepare();
  }
  std::string name_, keyFields_, foreignTable_, foreignKeyFields_, foreignCondition_, condition_;
  std::string description_, deleteErrorMessage_, updateErrorMessage_, requireRecordErrorMessage_;
  bool caseInsensitive_ = false, requireOneRecord_ = false;
  TRelationType relationType_ = rtOneToMany;
  TRelationKind relationKind_ = rkReference;
  // With raIgnore as the default, neither the delete nor the update message is generated until the
  // action is changed to raError.
  TRelationAction deleteAction_ = raIgnore, updateAction_ = raIgnore;
};

// The relations defined on one table, that is, those for which this table supplies the key fields.
class TRelations : public TTableDefItemsCollection {
 public:
  explicit TRelations(TTableDefinition* table);
  TRelation* Add() { return static_cast<TRelation*>(db::TCollection::Add()); }
  TRelation* Items(int i) const { return static_cast<TRelation*>(db::TCollection::Items(i)); }
  TRelation* FindRelation(const std::string& name) const;

 protected:
  // For derived collections that hold a more specific relation; their factory replaces the one
  // that creates plain TRelation items.
  TRelations(TItemFactory factory, TTableDefinition* table);
};

// The reverse of a relation whose own table keeps an aggregate over the
// records of the foreign table; built by Prepare and never stored.
class TAggregateLink : public TRelation {
 public:
  explicit TAggregateLink(db::TCollection* collection);
  // Name of the field in the foreign table of this link that holds the aggregate, not of a field
  // in the table that keeps the link.
  const std::string& FieldName() const noexcept { return fieldName_; }
  TAggregateType AggregateType() const noexcept { return aggregateType_; }
  const std::string& AggregateExpression() const noexcept { return aggregateExpression_; }
  // Built from field F of table T and T's relation R that points here.
  void Build(const TFieldDefinition& field, const TRelation& relation);

 private:
  std::string fieldName_, aggregateExpression_;
  // Copied from the field by Build, like the name and expression above, so later changes to the
  // field do not reach a link that is already built.
  TAggregateType aggregateType_ = aNone;
};

// The links kept by the table whose records are aggregated. Its factory creates TAggregateLink
// items, which is what makes the casts in Add and Items valid.
class TAggregateLinks : public TRelations {
 public:
  explicit TAggregateLinks(TTableDefinition* table);
  TAggregateLink* Add() { return static_cast<TAggregateLink*>(db::TCollection::Add()); }
  TAggregateLink* Items(int i) const {
    return static_cast<TAggregateLink*>(db::TCollection::Items(i));
  }
};

// ---- Triggers ----

class TTriggerDefinition : public TTableCollectionItem {
 public:
  explicit TTriggerDefinition(db::TCollection* collection);
  const std::string& Name() const noexcept { return name_; }
  void SetName(const std::string& value);
  TChangeTypes TriggerWhen() const noexcept { return triggerWhen_; }
  // Trigger properties are stored without unpreparing the schema, unlike those of a relation.
  void SetTriggerWhen(TChangeTypes v) { triggerWhen_ = v; }
  TTriggerType TriggerType() const noexcept { return triggerType_; }
  void SetTriggerType(TTriggerType v) { triggerType_ = v; }
  TTriggerActive TriggerActive() const noexcept { return triggerActive_; }
  void SetTriggerActive(TTriggerActive v) { triggerActive_ = v; }
  const std::string& SQLScript() const noexcept { return sqlScript_; }
  void SetSQLScript(const std::string& v) { sqlScript_ = v; }

  std::string ItemName() const override { return name_; }
  std::string DisplayName() const override;
  void Assign(const db::TPersistent* source) override;

 private:
  std::string name_, sqlScript_;
  // Starts out empty, so a new trigger names no kind of change until SetTriggerWhen is called.
  TChangeTypes triggerWhen_ = 0;
  TTriggerType triggerType_ = ttBefore;
  TTriggerActive triggerActive_ = taAlways;
};

// The triggers of one table, found by name without regard to case.
class TTriggerDefinitions : public TTableDefItemsCollection {
 public:
  explicit TTriggerDefinitions(TTableDefinition* table);
  TTriggerDefinition* Add() { return static_cast<TTriggerDefinition*>(db::TCollection::Add()); }
  TTriggerDefinition* Items(int i) const {
    return static_cast<TTriggerDefinition*>(db::TCollection::Items(i));
  }
  TTriggerDefinition* Find(const std::string& name) const;
};

// ---- Tables ----

class TTableDefinition : public TSchemaCollectionItem {
 public:
  // Creates all five collections at once, with this table as their owner, so the accessors below
  // can return references without a null check.
  explicit TTableDefinition(db::TCollection* collection);
  ~TTableDefinition() override;

  const std::string& Name() const noexcept { return name_; }
  // Outside a schema a table keeps the name it has.
  void SetName(const std::string& value);
  const std::string& TableName() const noexcept { return name_; }
  // TableName is a second name for the same property, so setting either one changes both.
  void SetTableName(const std::string& value) { SetName(value); }
  // The collection object stays the same until the table is destroyed, since Assign replaces its
  // contents and not the object. That also holds for the other collections.
  TFieldDefinitions& FieldDefs() noexcept { return *fieldDefs_; }
  const TFieldDefinitions& FieldDefs() const noexcept { return *fieldDefs_; }
  TIndexDefinitions& IndexDefs() noexcept { return *indexDefs_; }
  const TIndexDefinitions& IndexDefs() const noexcept { return *indexDefs_; }
  TRelations& Relations() noexcept { return *relations_; }
  const TRelations& Relations() const noexcept { return *relations_; }
  TTriggerDefinitions& Triggers() noexcept { return *triggers_; }
  const TTriggerDefinitions& Triggers() const noexcept { return *triggers_; }
  // Derived and not part of the definition: copying a table empties the links of the destination.
  TAggregateLinks& AggregateLinks() noexcept { return *aggregateLinks_; }
  const TAggregateLinks& AggregateLinks() const noexcept { return *aggregateLinks_; }
  // The explicit object type, or the name when none was set.
  std::string ObjectType() const { return objectType_.empty() ? name_ : objectType_; }
  void SetObjectType(const std::string& value);
  const std::string& StoredObjectType() const noexcept { return objectType_; }
  bool Replicate() const noexcept { return replicate_; }
  void SetReplicate(bool v) { replicate_ = v; }
  // Falls back to the table name while no description is set; StoredDescription() tells the two
  // cases apart.
  std::string Description() const { return description_.empty() ? name_ : description_; }
  void SetDescription(const std::string& v) { description_ = v; }
  const std::string& StoredDescription() const noexcept { return description_; }
  const std::string& TypePrefix() const noexcept { return typePrefix_; }
  void SetTypePrefix(const std::string& v) { typePrefix_ = v; }
  const std::string& Category() const noexcept { return category_; }
  void SetCategory(const std::string& v) { category_ = v; }

  // Derived by Prepare.
  const std::string& PrimaryKeyFields() const noexcept { return primaryKeyFields_; }
  // Comes from the options of the same index that supplies the key fields, and is false when there
  // is no primary index.
  bool PrimaryKeyCaseInsensitive() const noexcept { return primaryKeyCaseInsensitive_; }
  bool IsTopLevel() const noexcept { return isTopLevel_; }
  // Recomputes the three values above from the indexes and relations. They do not follow later
  // changes by themselves, so this has to run again after either collection changes.
  void PrepareDerived();

  std::string ItemName() const override { return name_; }
  std::string DisplayName() const override { return name_; }
  void Assign(const db::TPersistent* source) override;

 private:
  // Fields and relations pass their changes on through the private Unprepare below.
  friend class TFieldDefinition;
  friend class TDatabaseSchema;
  friend class TRelation;
  void Unprepare();
  std::string name_, objectType_, description_, typePrefix_ = "T", category_;
  bool replicate_ = true;
  std::string primaryKeyFields_;
  // The defaults are those of a table without indexes or relations: no key and top level.
  bool primaryKeyCaseInsensitive_ = false, isTopLevel_ = true;
  // The table is the sole owner of its collections. The destructor frees them explicitly, the
  // aggregate links first and the fields last.
  std::unique_ptr<TFieldDefinitions> fieldDefs_;
  std::unique_ptr<TIndexDefinitions> indexDefs_;
  std::unique_ptr<TRelations> relations_;
  std::unique_ptr<TTriggerDefinitions> triggers_;
  std::unique_ptr<TAggregateLinks> aggregateLinks_;
};

// The table definitions of one schema, in their defined order.
class TTableDefinitions : public TSchemaItemsCollection {
 public:
  explicit TTableDefinitions(TDatabaseSchema* schema);
  TTableDefinition* Add() { return static_cast<TTableDefinition*>(db::TCollection::Add()); }
  TTableDefinition* Items(int i) const {
    return static_cast<TTableDefinition*>(db::TCollection::Items(i));
  }
  // Null when the schema has no table of that name; the result stays owned by the collection.
  TTableDefinition* Find(const std::string& name) const;
};

// ---- Enumerations ----

class TEnumeration : public TSchemaCollectionItem {
 public:
  explicit TEnumeration(db::TCollection* collection);
  // This and the two lists below are handed out for direct editing; the enumeration is not told
  // about changes made through them.
  db::TStringList& Items() noexcept { return items_; }
  const db::TStringList& Items() const noexcept { return items_; }
  db::TStringList& Descriptions() noexcept { return descriptions_; }
  const db::TStringList& Descriptions() const noexcept { return descriptions_; }
  db::TStringList& ShortDescriptions() noexcept { return shortDescriptions_; }
  const db::TStringList& ShortDescriptions() const noexcept { return shortDescriptions_; }
  const std::string& Name() const noexcept { return name_; }
  // Fields that named the enumeration follow a rename.
  void SetName(const std::string& value);
  // Shows the name until a label is set; StoredDisplayLabel() returns what was set, which may be
  // empty.
  std::string DisplayLabel() const { return displayLabel_.empty() ? name_ : displayLabel_; }
  void SetDisplayLabel(const std::string& v) { displayLabel_ = v; }
  const std::string& StoredDisplayLabel() const noexcept { return displayLabel_; }
  const std::string& TypePrefix() const noexcept { return typePrefix_; }
  void SetTypePrefix(const std::string& v) { typePrefix_ = v; }
  bool IntConsts() const noexcept { return intConsts_; }
  void SetIntConsts(bool v) { intConsts_ = v; }

  std::string ItemName() const override { return name_; }
  std::string DisplayName() const override { return name_; }
  void Assign(const db::TPersistent* source) override;

 private:
  db::TStringList items_, descriptions_, shortDescriptions_;
  std::string name_, displayLabel_, typePrefix_ = "en";
  bool intConsts_ = false;
};

// The enumerations of one schema. A field refers to one by its name as text and holds no pointer
// to it.
class TEnumerations : public TSchemaItemsCollection {
 public:
  explicit TEnumerations(TDatabaseSchema* schema);
  TEnumeration* Add() { return static_cast<TEnumeration*>(db::TCollection::Add()); }
  TEnumeration* Items(int i) const { return static_cast<TEnumeration*>(db::TCollection::Items(i)); }
  TEnumeration* Find(const std::string& name) const;
};

// ---- Macros of a query ----

class TMacro : public db::TCollectionItem {
 public:
  using db::TCollectionItem::TCollectionItem;
  const std::string& Name() const noexcept { return name_; }
  // Stored as given, without trimming and without a check for duplicates; Find returns the first
  // of several equal names.
  void SetName(const std::string& v) { name_ = v; }
  const std::string& Value() const noexcept { return value_; }
  void SetValue(const std::string& v) { value_ = v; }
  std::string DisplayName() const override;
  void Assign(const db::TPersistent* source) override;

 private:
  std::string name_, value_;
};

// Built directly on the general collection because macros belong to a query, not to a schema or a
// table. Nothing is unprepared when they change.
class TMacros : public db::TCollection {
 public:
  // The owner is optional, so a list of macros can also stand alone, for instance as a source for
  // AssignValues.
  explicit TMacros(db::TPersistent* owner = nullptr);
  TMacro* Add() { return static_cast<TMacro*>(db::TCollection::Add()); }
  TMacro* Items(int i) const { return static_cast<TMacro*>(db::TCollection::Items(i)); }
  // Compares names as the schema lookups do, without regard to case; null when there is no such
  // macro.
  TMacro* Find(const std::string& name) const;
  // Values of the macros of the same name in source.
  void AssignValues(const TMacros& source);
};

}  // namespace quarix::schema
