// The name setters of schema items: names are trimmed, must be unique where
// the schema looks them up, and a rename is carried into every list that
// names the old value, so that keys, indexes and relations stay whole.
#include <vector>

#include "engine/components/database_schema.h"
#include "engine/components/schema_items.h"
#include "platform/db/db_errors.h"

namespace quarix::schema {

namespace {

// Whole ';'-separated entries equal to oldName become newName.
std::string RenameInList(const std::string& list, const std::string& oldName,
                         const std::string& newName) {
  // An empty list is returned at once; the loop below would treat it as one empty entry.
  if (list.empty()) return list;
  std::string out;
  std::size_t start = 0;
  bool changed = false;
  // Splits at each ';' and joins the pieces with the same separators, so empty entries and a
  // trailing ';' survive. An entry that does not match keeps its spaces, while a match is replaced
  // whole: renaming Name to Title turns "Id; Name; Code" into "Id;Title; Code".
  while (true) {
    const std::size_t end = list.find(';', start);
    std::string entry =
        list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (SameName(TrimName(entry), oldName)) {
      entry = newName;
      changed = true;
    }
    out += entry;
    if (end == std::string::npos) break;
    out += ';';
    start = end + 1;
  }
  return changed ? out : list;
}

// Linear search for an item whose name SameName holds equal to name. The item being renamed is
// skipped by address, so it cannot clash with itself when only the spelling of its own name
// changes.
template <typename Collection, typename Item>
bool NameTakenByOther(const Collection& items, const Item* self, const std::string& name) {
  for (int i = 0; i < items.Count(); ++i) {
    const auto* other = items.Items(i);
    if (other != self && SameName(other->Name(), name)) return true;
  }
  return false;
}

}  // namespace

// All checks come before the first assignment, so a refused name leaves the field and the lists as
// they were. The lists are then changed through their members, not through setters.
void TFieldDefinition::SetName(const std::string& value) {
  const std::string name = TrimName(value);
  // An empty name for a field that has none also ends here, without an error; ReadField makes its
  // own check for that case.
  if (name == name_) return;
  if (name.empty()) db::DatabaseError("Field name must not be empty");
  TTableDefinition* table = TableDef();
  if (table != nullptr && NameTakenByOther(table->FieldDefs(), this, name))
    db::DatabaseError("Field name must be unique: " + name);
  const std::string oldName = name_;
  name_ = name;
  // A first name replaces nothing in the lists, and a field without a table has no lists to reach.
  if (oldName.empty() || table == nullptr) {
    Unprepare();
    return;
  }
  renamedFrom_ = oldName;
  table->primaryKeyFields_ = RenameInList(table->primaryKeyFields_, oldName, name);
  for (int i = 0; i < table->IndexDefs().Count(); ++i) {
    TIndexDefinition* index = table->IndexDefs().Items(i);
    // With ixExpression set, fields_ is not treated as a list of names and stays as it is;
    // descFields_ is handled either way.
    if ((index->Options() & db::ixExpression) == 0)
      index->fields_ = RenameInList(index->fields_, oldName, name);
    index->descFields_ = RenameInList(index->descFields_, oldName, name);
  }
  for (int i = 0; i < table->Relations().Count(); ++i) {
    TRelation* relation = table->Relations().Items(i);
    relation->keyFields_ = RenameInList(relation->keyFields_, oldName, name);
  }
  // Now the other direction: a relation in any table, this one included, may point here and list
  // this table's fields in foreignKeyFields_. The test on ForeignTable() keeps a field of the same
  // name in another table out of it.
  if (TDatabaseSchema* schema = table->Schema()) {
    for (int t = 0; t < schema->TableDefs().Count(); ++t) {
      TRelations& relations = schema->TableDefs().Items(t)->Relations();
      for (int i = 0; i < relations.Count(); ++i) {
        TRelation* relation = relations.Items(i);
        if (SameName(relation->ForeignTable(), table->Name()))
          relation->foreignKeyFields_ = RenameInList(relation->foreignKeyFields_, oldName, name);
      }
    }
  }
  Unprepare();
}

// An index may have an empty name, but the early return does not cover it, so it goes through the
// unique check too: a second nameless index in the same table is refused.
void TIndexDefinition::SetName(const std::string& value) {
  const std::string name = TrimName(value);
  if (!name.empty() && name == name_) return;
  TTableDefinition* table = TableDef();
  if (table != nullptr && NameTakenByOther(table->IndexDefs(), this, name))
    db::DatabaseError("Index name must be unique: " + name);
  name_ = name;
}

void TTableDefinition::SetName(const std::string& value) {
  TDatabaseSchema* schema = Schema();
  // Outside a schema the call returns without storing the name.
  if (schema == nullptr) return;
  const std::string name = TrimName(value);
  if (name == name_) return;
  if (name.empty()) db::DatabaseError("Table name must not be empty");
  const TTableDefinitions& tables = schema->TableDefs();
  if (NameTakenByOther(tables, this, name)) db::DatabaseError("Table name must be unique: " + name);
  // With no object type set, the name is also held against the object types of the other tables.
  // For a type that is set, SetObjectType makes that test.
  if (objectType_.empty()) {
    for (int i = 0; i < tables.Count(); ++i)
      if (tables.Items(i) != this && SameName(tables.Items(i)->ObjectType(), name))
        db::DatabaseError("Object type must be unique: " + name);
  }
  const std::string oldName = name_;
  name_ = name;
  if (!oldName.empty()) {
    // Relations hold their target as a table name, so the whole schema is searched, including this
    // table's relations to itself.
    for (int t = 0; t < tables.Count(); ++t) {
      TRelations& relations = tables.Items(t)->Relations();
      for (int i = 0; i < relations.Count(); ++i)
        if (SameName(relations.Items(i)->foreignTable_, oldName))
          relations.Items(i)->foreignTable_ = name;
    }
  }
  Unprepare();
}

// The value is stored as given, without trimming. Setting the value that ObjectType() already
// returns skips the search.
void TTableDefinition::SetObjectType(const std::string& value) {
  if (value != ObjectType()) {
    if (TDatabaseSchema* schema = Schema()) {
      const TTableDefinitions& tables = schema->TableDefs();
      for (int i = 0; i < tables.Count(); ++i)
        if (tables.Items(i) != this && SameName(tables.Items(i)->ObjectType(), value))
          db::DatabaseError("Object type must be unique: " + value);
    }
  }
  objectType_ = value;
}

void TRelation::SetName(const std::string& value) {
  const std::string name = TrimName(value);
  if (name == name_) return;
  if (name.empty()) db::DatabaseError("Relation constaint name must not be empty");
  if (TTableDefinition* table = TableDef();
      table != nullptr && NameTakenByOther(table->Relations(), this, name))
    db::DatabaseError("Relation constaint name must be unique");
  name_ = name;
  Unprepare();
}

// Unlike in TRelation, the early return needs a non-empty name, so an empty one is an error even
// for a trigger that has no name yet.
void TTriggerDefinition::SetName(const std::string& value) {
  const std::string name = TrimName(value);
  if (!name.empty() && name == name_) return;
  if (name.empty()) db::DatabaseError("Trigger name must not be empty");
  if (TTableDefinition* table = TableDef();
      table != nullptr && NameTakenByOther(table->Triggers(), this, name))
    db::DatabaseError("Trigger name must be unique: " + name);
  name_ = name;
}

void TEnumeration::SetName(const std::string& value) {
  const std::string name = TrimName(value);
  if (!name.empty() && name == name_) return;
  if (name.empty()) db::DatabaseError("Enumeration name must not be empty");
  TDatabaseSchema* schema = Schema();
  if (schema != nullptr && NameTakenByOther(schema->Enumerations(), this, name))
    db::DatabaseError("Enumeration name must be unique: " + name);
  const std::string oldName = name_;
  name_ = name;
  if (oldName.empty() || schema == nullptr) return;
  // Fields refer to an enumeration by name, and here they are updated through their setter.
  for (int t = 0; t < schema->TableDefs().Count(); ++t) {
    TFieldDefinitions& fields = schema->TableDefs().Items(t)->FieldDefs();
    for (int i = 0; i < fields.Count(); ++i)
      if (SameName(fields.Items(i)->Enumeration(), oldName)) fields.Items(i)->SetEnumeration(name);
  }
}

}  // namespace quarix::schema
