// The stream form of a schema: a format mark and version, then every
// published property as a name and a typed value, collections as lists of
// items. Names make the form self-describing, so a later version can add
// properties that this one skips.
#include <functional>
#include <string>
#include <type_traits>

#include "engine/components/database_schema.h"
#include "platform/db/database_error.h"

namespace quarix::schema {

namespace {

// The one error for damaged input. Being [[noreturn]], it can stand alone in the range checks
// below, and the code after them deals only with values that passed.
[[noreturn]] void ReadError() { throw db::EDatabaseError("Error reading stream"); }

// The name is followed by a single list value, so a reader that does not know the name can skip
// the list as a whole.
void WriteStrings(db::TWriter& w, const char* name, const db::TStrings& list) {
  w.WriteString(name);
  w.WriteListBegin();
  for (int i = 0; i < list.Count(); ++i) w.WriteString(list[i]);
  w.WriteListEnd();
}

// ReadProps has already taken the name, so reading starts at the list. The old strings are cleared
// first: the stream's list replaces them and is not appended.
void ReadStrings(db::TReader& r, db::TStrings& list) {
  list.BeginUpdate();
  list.Clear();
  r.ReadListBegin();
  while (!r.EndOfList()) list.Add(r.ReadString());
  r.ReadListEnd();
  list.EndUpdate();
}

// The overloads choose the stream type from the argument, text here and integer below. Callers
// cast enums and sets to std::int64_t themselves.
void Prop(db::TWriter& w, const char* name, const std::string& value) {
  w.WriteString(name);
  w.WriteString(value);
}
void Prop(db::TWriter& w, const char* name, std::int64_t value) {
  w.WriteString(name);
  w.WriteInteger(value);
}
// Has a name of its own because a bool passed to Prop would convert silently to std::int64_t and
// be written as an integer, while the readers ask for it with ReadBoolean.
void PropBool(db::TWriter& w, const char* name, bool value) {
  w.WriteString(name);
  w.WriteBoolean(value);
}

// Accepts 0 up to last, the highest enumerator allowed. The test is made on the 64-bit value,
// before it is narrowed: with last at 3, the values 0 to 3 pass, and 4 or -1 is an error. When an
// enumerator is added at the end of a type, the last passed by its reader has to move with it.
int ReadEnum(db::TReader& r, int last) {
  const std::int64_t v = r.ReadInt64();
  if (v < 0 || v > last) ReadError();
  return static_cast<int>(v);
}

// Each bit of mask is a permitted member. With mask 0x1F, 0x11 passes, while 0x20 leaves a bit
// standing after the & with ~mask and is an error. An unknown member is thus refused, whereas an
// unknown property name is skipped.
unsigned ReadSet(db::TReader& r, unsigned mask) {
  const std::int64_t v = r.ReadInt64();
  if (v < 0 || (static_cast<std::uint64_t>(v) & ~static_cast<std::uint64_t>(mask)) != 0)
    ReadError();
  return static_cast<unsigned>(v);
}

// Narrowing a number that does not fit would change it without notice, so 2147483648 is an error
// here.
int ReadInt(db::TReader& r) {
  const std::int64_t v = r.ReadInt64();
  if (v < INT32_MIN || v > INT32_MAX) ReadError();
  return static_cast<int>(v);
}

// Reads name/value pairs up to the end of the list; each known name is
// handed to apply, which answers false for a name it does not know.
void ReadProps(db::TReader& r, const std::function<bool(const std::string&)>& apply) {
  // The callback must read exactly one value when it answers true and nothing when it answers
  // false, because SkipValue then passes over the value still waiting. Breaking this puts the
  // reader out of step with all names that follow. A name that comes twice is simply applied
  // twice.
  r.ReadListBegin();
  while (!r.EndOfList()) {
    const std::string name = r.ReadString();
    if (!apply(name)) r.SkipValue();
  }
  r.ReadListEnd();
}

// The operand of decltype is not evaluated, so Items(0) only supplies the item type, even for an
// empty collection. The writer hands out items as their base class, and the cast relies on the
// collection holding nothing but TItem.
template <typename Collection, typename WriteItem>
void WriteCollection(db::TWriter& w, const char* name, const Collection& items,
                     WriteItem writeItem) {
  using TItem = std::remove_pointer_t<decltype(items.Items(0))>;
  w.WriteString(name);
  w.WriteCollection(items, [&](const db::TCollectionItem& item) {
    writeItem(static_cast<const TItem&>(item));
  });
}

// Add() only supplies the type here and adds nothing. Each item is filled through its ordinary
// setters, so their checks, such as unique names, also apply while reading.
template <typename Collection, typename ReadItem>
void ReadCollection(db::TReader& r, Collection& items, ReadItem readItem) {
  using TItem = std::remove_pointer_t<decltype(items.Add())>;
  r.ReadCollectionItems(items,
                        [&](db::TCollectionItem& item) { readItem(static_cast<TItem&>(item)); });
}

// Bits 0 to 5, so ReadSet accepts 0 to 63. The writers do not apply these masks: a member with a
// higher bit would be written and then refused on reading, so a new member needs its mask widened.
constexpr unsigned kAttributeMask = 0x3F;
constexpr unsigned kIndexOptionMask = 0x3F;
// Bits 0 to 4, so values 0 to 31; it guards TriggerWhen.
constexpr unsigned kChangeTypeMask = 0x1F;

// The names must match those in ReadField exactly. One that is only written is skipped on reading,
// and its value is lost without an error.
void WriteField(db::TWriter& w, const TFieldDefinition& f) {
  Prop(w, "Name", f.Name());
  // While reading, SetName gives a fresh field its first name and leaves renamedFrom_ alone, so an
  // earlier rename comes back only through this value.
  Prop(w, "RenamedFrom", f.RenamedFrom());
  // Enums are stored by number, so reordering the enumerators would change the meaning of streams
  // already written.
  Prop(w, "DataType", static_cast<std::int64_t>(f.DataType()));
  Prop(w, "Size", f.Size());
  Prop(w, "Precision", f.Precision());
  PropBool(w, "InternalCalcField", f.InternalCalcField());
  Prop(w, "Attributes", static_cast<std::int64_t>(f.Attributes()));
  Prop(w, "DisplayLabel", f.StoredDisplayLabel());
  Prop(w, "Enumeration", f.Enumeration());
  Prop(w, "DisplayFormat", f.DisplayFormat());
  Prop(w, "DisplayWidth", f.DisplayWidth());
  Prop(w, "DefaultExpression", f.DefaultExpression());
  Prop(w, "EditMask", f.EditMask());
  Prop(w, "Description", f.Description());
  Prop(w, "AggregateType", static_cast<std::int64_t>(f.AggregateType()));
  Prop(w, "RelationName", f.RelationName());
  Prop(w, "AggregateExpression", f.AggregateExpression());
  WriteStrings(w, "Props", f.Props());
}

// Each branch reads the type that WriteField wrote. Enums, sets and plain integers pass through a
// range check before the cast, so a setter does not receive a number outside its type.
void ReadField(db::TReader& r, TFieldDefinition& f) {
  ReadProps(r, [&](const std::string& n) {
    if (n == "Name")
      f.SetName(r.ReadString());
    else if (n == "RenamedFrom")
      f.SetRenamedFrom(r.ReadString());
    else if (n == "DataType")
      f.SetDataType(static_cast<db::TFieldType>(ReadEnum(r, db::kFieldTypeCount - 1)));
    else if (n == "Size")
      f.SetSize(ReadInt(r));
    else if (n == "Precision")
      f.SetPrecision(ReadInt(r));
    else if (n == "InternalCalcField")
      f.SetInternalCalcField(r.ReadBoolean());
    else if (n == "Attributes")
      f.SetAttributes(ReadSet(r, kAttributeMask));
    else if (n == "DisplayLabel")
      f.SetDisplayLabel(r.ReadString());
    else if (n == "Enumeration")
      f.SetEnumeration(r.ReadString());
    else if (n == "DisplayFormat")
      f.SetDisplayFormat(r.ReadString());
    else if (n == "DisplayWidth")
      f.SetDisplayWidth(ReadInt(r));
    else if (n == "DefaultExpression")
      f.SetDefaultExpression(r.ReadString());
    else if (n == "EditMask")
      f.SetEditMask(r.ReadString());
    else if (n == "Description")
      f.SetDescription(r.ReadString());
    else if (n == "AggregateType")
      f.SetAggregateType(static_cast<TAggregateType>(ReadEnum(r, aCount)));
    else if (n == "RelationName")
      f.SetRelationName(r.ReadString());
    else if (n == "AggregateExpression")
      f.SetAggregateExpression(r.ReadString());
    else if (n == "Props")
      ReadStrings(r, f.Props());
    else
      return false;
    return true;
  });
  // Catches two cases that raise nothing earlier: a list without Name, where SetName is not
  // called, and an empty Name, which equals the fresh field's name and returns early.
  if (f.Name().empty()) ReadError();
}

void WriteIndex(db::TWriter& w, const TIndexDefinition& x) {
  Prop(w, "Name", x.Name());
  Prop(w, "CaseInsFields", x.CaseInsFields());
  Prop(w, "DescFields", x.DescFields());
  Prop(w, "Fields", x.FieldsText());
  // After the texts, whose setters add options of their own.
  Prop(w, "Options", static_cast<std::int64_t>(x.Options()));
  Prop(w, "Source", x.Source());
  Prop(w, "GroupingLevel", x.GroupingLevel());
}

// The setters run in stream order, so it is the order in WriteIndex that gives SetOptions the last
// word over the field texts. No test for a name follows, since an index may go without one.
void ReadIndex(db::TReader& r, TIndexDefinition& x) {
  ReadProps(r, [&](const std::string& n) {
    if (n == "Name")
      x.SetName(r.ReadString());
    else if (n == "CaseInsFields")
      x.SetCaseInsFields(r.ReadString());
    else if (n == "DescFields")
      x.SetDescFields(r.ReadString());
    else if (n == "Fields")
      x.SetFields(r.ReadString());
    else if (n == "Options")
      x.SetOptions(ReadSet(r, kIndexOptionMask));
    else if (n == "Source")
      x.SetSource(r.ReadString());
    else if (n == "GroupingLevel")
      x.SetGroupingLevel(ReadInt(r));
    else
      return false;
    return true;
  });
}

// Tables and fields are referred to by name and not by position, so a relation can be written
// ahead of the table it points at.
void WriteRelation(db::TWriter& w, const TRelation& x) {
  Prop(w, "Name", x.Name());
  Prop(w, "KeyFields", x.KeyFields());
  Prop(w, "ForeignTable", x.ForeignTable());
  Prop(w, "ForeignKeyFields", x.ForeignKeyFields());
  PropBool(w, "CaseInsensitive", x.CaseInsensitive());
  Prop(w, "ForeignCondition", x.ForeignCondition());
  Prop(w, "Condition", x.Condition());
  Prop(w, "RelationType", static_cast<std::int64_t>(x.RelationType()));
  Prop(w, "RelationKind", static_cast<std::int64_t>(x.RelationKind()));
  Prop(w, "Description", x.Description());
  PropBool(w, "RequireOneRecord", x.RequireOneRecord());
  Prop(w, "DeleteAction", static_cast<std::int64_t>(x.DeleteAction()));
  Prop(w, "UpdateAction", static_cast<std::int64_t>(x.UpdateAction()));
  Prop(w, "DeleteErrorMessage", x.StoredDeleteErrorMessage());
  Prop(w, "UpdateErrorMessage", x.StoredUpdateErrorMessage());
  Prop(w, "RequireRecordErrorMessage", x.StoredRequireRecordErrorMessage());
}

// ForeignTable may name a table that comes later in the stream. When that table gets its name, it
// is a first name and changes no relation, so the text set here stands.
void ReadRelation(db::TReader& r, TRelation& x) {
  ReadProps(r, [&](const std::string& n) {
    if (n == "Name")
      x.SetName(r.ReadString());
    else if (n == "KeyFields")
      x.SetKeyFields(r.ReadString());
    else if (n == "ForeignTable")
      x.SetForeignTable(r.ReadString());
    else if (n == "ForeignKeyFields")
      x.SetForeignKeyFields(r.ReadString());
    else if (n == "CaseInsensitive")
      x.SetCaseInsensitive(r.ReadBoolean());
    else if (n == "ForeignCondition")
      x.SetForeignCondition(r.ReadString());
    else if (n == "Condition")
      x.SetCondition(r.ReadString());
    else if (n == "RelationType")
      x.SetRelationType(static_cast<TRelationType>(ReadEnum(r, rtManyToMany)));
    else if (n == "RelationKind")
      x.SetRelationKind(static_cast<TRelationKind>(ReadEnum(r, rkChildren)));
    else if (n == "Description")
      x.SetDescription(r.ReadString());
    else if (n == "RequireOneRecord")
      x.SetRequireOneRecord(r.ReadBoolean());
    else if (n == "DeleteAction")
      x.SetDeleteAction(static_cast<TRelationAction>(ReadEnum(r, raError)));
    else if (n == "UpdateAction")
      x.SetUpdateAction(static_cast<TRelationAction>(ReadEnum(r, raError)));
    else if (n == "DeleteErrorMessage")
      x.SetDeleteErrorMessage(r.ReadString());
    else if (n == "UpdateErrorMessage")
      x.SetUpdateErrorMessage(r.ReadString());
    else if (n == "RequireRecordErrorMessage")
      x.SetRequireRecordErrorMessage(r.ReadString());
    else
      return false;
    return true;
  });
}

// TriggerWhen is a set and is written as its bits; TriggerType and TriggerActive are single
// enumerators. That is why the reader uses ReadSet for the first and ReadEnum for the others.
void WriteTrigger(db::TWriter& w, const TTriggerDefinition& x) {
  Prop(w, "Name", x.Name());
  Prop(w, "TriggerWhen", static_cast<std::int64_t>(x.TriggerWhen()));
  Prop(w, "TriggerType", static_cast<std::int64_t>(x.TriggerType()));
  Prop(w, "TriggerActive", static_cast<std::int64_t>(x.TriggerActive()));
  Prop(w, "SQLScript", x.SQLScript());
}

// SetName refuses an empty name, so a trigger stored with one makes the read fail.
void ReadTrigger(db::TReader& r, TTriggerDefinition& x) {
  ReadProps(r, [&](const std::string& n) {
    if (n == "Name")
      x.SetName(r.ReadString());
    else if (n == "TriggerWhen")
      x.SetTriggerWhen(ReadSet(r, kChangeTypeMask));
    else if (n == "TriggerType")
      x.SetTriggerType(static_cast<TTriggerType>(ReadEnum(r, ttUponCommit)));
    else if (n == "TriggerActive")
      x.SetTriggerActive(static_cast<TTriggerActive>(ReadEnum(r, taNever)));
    else if (n == "SQLScript")
      x.SetSQLScript(r.ReadString());
    else
      return false;
    return true;
  });
}

void WriteTable(db::TWriter& w, const TTableDefinition& t) {
  Prop(w, "Name", t.Name());
  // Writes StoredObjectType() and not the result of ObjectType(), which the name setters compare
  // between tables.
  Prop(w, "ObjectType", t.StoredObjectType());
  PropBool(w, "Replicate", t.Replicate());
  Prop(w, "Description", t.StoredDescription());
  Prop(w, "TypePrefix", t.TypePrefix());
  Prop(w, "Category", t.Category());
  WriteCollection(w, "FieldDefs", t.FieldDefs(),
                  [&](const TFieldDefinition& f) { WriteField(w, f); });
  WriteCollection(w, "IndexDefs", t.IndexDefs(),
                  [&](const TIndexDefinition& x) { WriteIndex(w, x); });
  WriteCollection(w, "Relations", t.Relations(), [&](const TRelation& x) { WriteRelation(w, x); });
  WriteCollection(w, "Triggers", t.Triggers(),
                  [&](const TTriggerDefinition& x) { WriteTrigger(w, x); });
}

// The table is already part of the schema when its properties arrive, so SetName can compare it
// with the tables read before it, and a duplicate name ends the read. The nested collections work
// the same way within the table.
void ReadTable(db::TReader& r, TTableDefinition& t) {
  ReadProps(r, [&](const std::string& n) {
    if (n == "Name")
      t.SetName(r.ReadString());
    else if (n == "ObjectType")
      t.SetObjectType(r.ReadString());
    else if (n == "Replicate")
      t.SetReplicate(r.ReadBoolean());
    else if (n == "Description")
      t.SetDescription(r.ReadString());
    else if (n == "TypePrefix")
      t.SetTypePrefix(r.ReadString());
    else if (n == "Category")
      t.SetCategory(r.ReadString());
    else if (n == "FieldDefs")
      ReadCollection(r, t.FieldDefs(), [&](TFieldDefinition& f) { ReadField(r, f); });
    else if (n == "IndexDefs")
      ReadCollection(r, t.IndexDefs(), [&](TIndexDefinition& x) { ReadIndex(r, x); });
    else if (n == "Relations")
      ReadCollection(r, t.Relations(), [&](TRelation& x) { ReadRelation(r, x); });
    else if (n == "Triggers")
      ReadCollection(r, t.Triggers(), [&](TTriggerDefinition& x) { ReadTrigger(r, x); });
    else
      return false;
    return true;
  });
  // As with fields, a missing or empty name passes the setters without an error and has to be
  // caught here.
  if (t.Name().empty()) ReadError();
}

// An update's version goes out as one number, unlike the schema's own, which is split into major
// and minor.
void WriteUpdate(db::TWriter& w, const TDatabaseUpdate& u) {
  Prop(w, "VersionLabel", static_cast<std::int64_t>(u.Version()));
  Prop(w, "SQLScript", u.SQLScript());
  PropBool(w, "Iterate", u.Iterate());
  PropBool(w, "IgnoreSQLError", u.IgnoreSQLError());
  Prop(w, "Description", u.Description());
  Prop(w, "TableName", u.TableName());
}

void ReadUpdate(db::TReader& r, TDatabaseUpdate& u) {
  ReadProps(r, [&](const std::string& n) {
    if (n == "VersionLabel")
      u.SetVersion(static_cast<TSchemaVersion>(ReadInt(r)));
    else if (n == "SQLScript")
      u.SetSQLScript(r.ReadString());
    else if (n == "Iterate")
      u.SetIterate(r.ReadBoolean());
    else if (n == "IgnoreSQLError")
      u.SetIgnoreSQLError(r.ReadBoolean());
    else if (n == "Description")
      u.SetDescription(r.ReadString());
    else if (n == "TableName")
      u.SetTableName(r.ReadString());
    else
      return false;
    return true;
  });
}

// The string lists are separate properties, so one can be absent from a stream without shifting
// the others.
void WriteEnumeration(db::TWriter& w, const TEnumeration& e) {
  Prop(w, "Name", e.Name());
  Prop(w, "DisplayLabel", e.StoredDisplayLabel());
  Prop(w, "TypePrefix", e.TypePrefix());
  PropBool(w, "IntConsts", e.IntConsts());
  WriteStrings(w, "Items", e.Items());
  WriteStrings(w, "Descriptions", e.Descriptions());
  WriteStrings(w, "ShortDescriptions", e.ShortDescriptions());
}

void ReadEnumeration(db::TReader& r, TEnumeration& e) {
  ReadProps(r, [&](const std::string& n) {
    if (n == "Name")
      e.SetName(r.ReadString());
    else if (n == "DisplayLabel")
      e.SetDisplayLabel(r.ReadString());
    else if (n == "TypePrefix")
      e.SetTypePrefix(r.ReadString());
    else if (n == "IntConsts")
      e.SetIntConsts(r.ReadBoolean());
    else if (n == "Items")
      ReadStrings(r, e.Items());
    else if (n == "Descriptions")
      ReadStrings(r, e.Descriptions());
    else if (n == "ShortDescriptions")
      ReadStrings(r, e.ShortDescriptions());
    else
      return false;
    return true;
  });
  // SetName itself refuses an empty name; this covers a list in which no Name came at all.
  if (e.Name().empty()) ReadError();
}

}  // namespace

// The mark and the version stand in front of the list, so that Read can reject a foreign or newer
// stream before it looks at any property. Everything after them is one list, which Read hands to
// ReadProps.
void TPersistentDatabaseSchema::Write(db::TWriter& w) const {
  w.WriteString(kFormatMark);
  w.WriteInteger(kFormatVersion);
  w.WriteListBegin();
  Prop(w, "SchemaName", schema_.SchemaName());
  Prop(w, "Description", schema_.Description());
  // Written even when there are updates, although Read then works the version out from those and
  // ignores these two numbers.
  Prop(w, "MajorVersion", VersionMajor(schema_.Version()));
  Prop(w, "MinorVersion", VersionMinor(schema_.Version()));
  WriteStrings(w, "CustomFieldProps", schema_.CustomFieldProps());
  WriteCollection(w, "Updates", schema_.Updates(),
                  [&](const TDatabaseUpdate& u) { WriteUpdate(w, u); });
  WriteCollection(w, "TableDefs", schema_.TableDefs(),
                  [&](const TTableDefinition& t) { WriteTable(w, t); });
  WriteCollection(w, "Enumerations", schema_.Enumerations(),
                  [&](const TEnumeration& e) { WriteEnumeration(w, e); });
  w.WriteListEnd();
}

// Replaces the whole content of the schema. The collections are emptied first, as old tables would
// otherwise clash with the names being read. This happens before the mark is checked, so a failed
// read does not bring the old content back.
void TPersistentDatabaseSchema::Read(db::TReader& r) {
  schema_.Updates().Clear();
  schema_.TableDefs().Clear();
  schema_.Enumerations().Clear();
  schema_.CustomFieldProps().Clear();
  // Name, description and version are collected in locals and reach the schema only after the
  // whole stream has been read. A stream that lacks them gives the name "Database", an empty
  // description and version 0.0.
  std::string schemaName = "Database", description;
  std::int64_t major = 0, minor = 0;
  // Only db::EDatabaseError is turned into the general read error; an exception of another type
  // passes through unchanged.
  try {
    if (r.ReadString() != kFormatMark) ReadError();
    const std::int64_t version = r.ReadInt64();
    // Version 0 and anything above kFormatVersion are refused. A new property needs no higher
    // version, because ReadProps skips names it does not know; a change to the layout itself does.
    if (version < 1 || version > kFormatVersion) ReadError();
    // The nested readers use the same reader object, so each must stop exactly at the end of its
    // own list for the next name here to be found.
    ReadProps(r, [&](const std::string& n) {
      if (n == "SchemaName")
        schemaName = r.ReadString();
      else if (n == "Description")
        description = r.ReadString();
      else if (n == "CustomFieldProps")
        ReadStrings(r, schema_.CustomFieldProps());
      else if (n == "Updates")
        ReadCollection(r, schema_.Updates(), [&](TDatabaseUpdate& u) { ReadUpdate(r, u); });
      else if (n == "TableDefs")
        ReadCollection(r, schema_.TableDefs(), [&](TTableDefinition& t) { ReadTable(r, t); });
      else if (n == "Enumerations")
        ReadCollection(r, schema_.Enumerations(), [&](TEnumeration& e) { ReadEnumeration(r, e); });
      else if (n == "MajorVersion")
        major = r.ReadInt64();
      else if (n == "MinorVersion")
        minor = r.ReadInt64();
      else
        return false;
      return true;
    });
  } catch (const db::EDatabaseError&) {
    // A name clash or a bad value inside is damage just like a short read.
    ReadError();
  }
  schema_.SetSchemaName(schemaName);
  schema_.SetDescription(description);
  // With updates the version follows from them; without, it is the one
  // the schema had when it was written.
  if (schema_.Updates().Count() > 0) {
    // Has to wait until all updates are in, since the version follows from them.
    schema_.RecomputeVersion();
  } else {
    // Set through the member directly, as no update exists from which the version could be
    // derived.
    schema_.version_ = MakeVersion(static_cast<int>(major), static_cast<int>(minor));
  }
}

}  // namespace quarix::schema
