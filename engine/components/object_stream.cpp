/*
 * Writes one tracked object to a stream and loads it back. The stream holds a mark, the Objects
 * row's values and a list of table blocks; a block carries its key, its field names and its
 * records, and each record nests the blocks of its child tables. WriteTableBlock and
 * ReadTableBlock recurse in step, so any change to the order or type of what one writes must be
 * made in the other. Loading replaces the records under each block's key within a transaction,
 * which LoadObjectFromStream commits or rolls back.
 */
#include "engine/components/object_stream.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/components/database_schema.h"
#include "engine/components/key_text.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/components/range_cursor.h"
#include "engine/components/schema_items.h"
#include "engine/components/schema_update.h"
#include "engine/components/system_tables.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/db/filer.h"

namespace quarix {

using namespace schema;

namespace {

// First string of every saved object; loading refuses a stream that starts with anything else.
constexpr const char* kObjectMark = "$OBJECT$";
constexpr int kBufferSize = 4096;

[[noreturn]] void RaiseStreamError() {
  throw db::EDatabaseError("Error reading object from stream");
}

// Writer and reader both choose a value's form through this test and IsDateType. Moving a type to
// another group would make streams already written unreadable.
bool IsIntegerType(db::TFieldType t) {
  return t == db::ftSmallint || t == db::ftInteger || t == db::ftWord || t == db::ftAutoInc;
}
bool IsDateType(db::TFieldType t) {
  return t == db::ftDate || t == db::ftTime || t == db::ftDateTime;
}
bool IsBlobKind(db::TFieldType t) {
  return t == db::ftBlob || t == db::ftMemo || t == db::ftGraphic || t == db::ftFmtMemo ||
         t == db::ftParadoxOle || t == db::ftDBaseOle || t == db::ftTypedBinary ||
         t == db::ftOraBlob || t == db::ftOraClob;
}

// A value is its type number followed by the data in the form that type calls for. The number 0
// stands for Null and has no data after it.
void WriteFieldValue(db::TWriter& writer, db::TField& field) {
  if (field.IsNull()) {
    writer.WriteInteger(0);
    return;
  }
  const db::TFieldType type = field.DataType();
  writer.WriteInteger(static_cast<int>(type));
  if (IsIntegerType(type)) {
    writer.WriteInteger(field.AsInteger());
  } else if (type == db::ftBoolean) {
    writer.WriteBoolean(field.AsBoolean());
  } else if (type == db::ftFloat || type == db::ftCurrency) {
    writer.WriteFloat(field.AsFloat());
  } else if (IsDateType(type)) {
    // Blob contents go out as raw bytes; the remaining types go out as their text.
    writer.WriteDate(field.AsDateTime());
  } else if (auto* blob = dynamic_cast<db::TBlobField*>(&field); blob != nullptr) {
    writer.WriteString(blob->AsBytesString());
  } else {
    writer.WriteString(field.AsString());
  }
}

// Follows the type number in the stream, not the type of the target field. Each branch reads the
// value before it looks at the field, so a null field still moves the reader on to the next value.
void ReadFieldValue(db::TReader& reader, db::TField* field) {
  const std::int32_t tag = reader.ReadInteger();
  // Checked before the cast below, so that a damaged number never becomes a field type.
  if (tag < 0 || tag >= db::kFieldTypeCount) RaiseStreamError();
  if (tag == 0) {
    if (field != nullptr) field->Clear();
    return;
  }
  const auto type = static_cast<db::TFieldType>(tag);
  if (IsIntegerType(type)) {
    const std::int32_t v = reader.ReadInteger();
    if (field != nullptr) field->SetAsInteger(v);
  } else if (type == db::ftBoolean) {
    const bool v = reader.ReadBoolean();
    if (field != nullptr) field->SetAsBoolean(v);
  } else if (type == db::ftFloat || type == db::ftCurrency) {
    const double v = reader.ReadFloat();
    if (field != nullptr) field->SetAsFloat(v);
  } else if (IsDateType(type)) {
    const TDateTime v = reader.ReadDate();
    if (field != nullptr) field->SetAsDateTime(v);
  } else {
    const std::string v = reader.ReadString();
    if (field == nullptr) return;
    // Bytes are stored raw only when both sides are blobs; a text value bound for a blob field, or
    // a blob value bound for a text field, goes through the string setter.
    if (auto* blob = dynamic_cast<db::TBlobField*>(field); blob != nullptr && IsBlobKind(type))
      blob->SetAsBytesString(v);
    else
      field->SetAsString(v);
  }
}

// Writes the records of one table that match the key, each followed by its children. The header
// written first (table, key fields, case flag, key text) is what ReadTableBlock needs to open the
// same range.
void WriteTableBlock(TQuarixDatabaseExt& database, db::TWriter& writer,
                     const schema::TTableDefinition& def, const db::Variant& key,
                     const std::string& keyFields, bool caseInsensitive) {
  writer.WriteString(def.Name());
  writer.WriteString(keyFields);
  writer.WriteBoolean(caseInsensitive);
  writer.WriteString(VariantToKeyText(key));
  auto cursor = TQuarixRangeCursor::CreateExplicit(&database, "", key, caseInsensitive, "",
                                                   keyFields, def.Name());
  // The table belongs to the cursor, so the cursor has to outlive its use here.
  TQuarixTableExt& table = *cursor->DataSet();
  // Says that field names follow; ReadTableBlock rejects a block where this is false.
  writer.WriteBoolean(true);
  writer.WriteListBegin();
  // Names are written once per block, and every record then lists its values in this same order.
  for (int i = 0; i < table.Fields().Count(); ++i)
    writer.WriteString(table.Fields().Fields(i)->FieldName());
  writer.WriteListEnd();
  writer.WriteListBegin();
  for (table.First(); !table.Eof(); table.Next()) {
    writer.WriteListBegin();
    for (int i = 0; i < table.Fields().Count(); ++i)
      WriteFieldValue(writer, *table.Fields().Fields(i));
    // The child list sits inside the record's own list, right after the values. The reader
    // recognises the end of the values by the start of this list, so it is written even when there
    // are no children.
    writer.WriteListBegin();
    const TRelations& relations = def.Relations();
    for (int r = 0; r < relations.Count(); ++r) {
      const TRelation& rel = *relations.Items(r);
      if (rel.RelationKind() != rkChildren) continue;
      const schema::TTableDefinition* child =
          database.Schema()->FindTableDef(nullptr, rel.ForeignTable());
      if (child == nullptr)
        throw db::EDatabaseError("Table definition not found: " + rel.ForeignTable());
      // The current record's values in the relation's key fields become the child block's key,
      // matched against the child's foreign key fields.
      WriteTableBlock(database, writer, *child, table.FieldValues(rel.KeyFields()),
                      rel.ForeignKeyFields(), rel.CaseInsensitive());
    }
    writer.WriteListEnd();
    writer.WriteListEnd();
  }
  writer.WriteListEnd();
}

// Empties the range named by the block's header, then inserts the block's records, calling itself
// for the child blocks of each one.
void ReadTableBlock(TQuarixDatabaseExt& database, db::TReader& reader) {
  const std::string tableName = reader.ReadString();
  const std::string keyFields = reader.ReadString();
  const bool caseInsensitive = reader.ReadBoolean();
  const db::Variant key = KeyTextToVariant(reader.ReadString());
  // The stream names the table: only the schema's own tables may be
  // written, never a file elsewhere that the name might reach.
  if (database.Schema() == nullptr ||
      database.Schema()->FindTableDef(nullptr, tableName) == nullptr)
    throw db::EDatabaseError("Table definition not found: " + tableName);
  auto cursor = TQuarixRangeCursor::CreateExplicit(&database, "", key, caseInsensitive, "",
                                                   keyFields, tableName);
  TQuarixTableExt& table = *cursor->DataSet();
  if (!reader.ReadBoolean()) throw db::EDatabaseError("No field name found. Table: " + tableName);
  // Column i of the stream goes to map[i]. A name the table lacks gives a null entry, which raises
  // an error only once a record brings a value for it.
  std::vector<db::TField*> map;
  reader.ReadListBegin();
  while (!reader.EndOfList()) map.push_back(table.FindField(reader.ReadString()));
  reader.ReadListEnd();
  // The outermost block starts the transaction before the first deletion; child blocks find it
  // already running.
  if (!database.InTransaction()) database.StartTransaction();
  // The cursor is limited to the key, so this removes just the records that the stream replaces.
  table.First();
  while (!table.IsEmpty()) table.Delete();
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    reader.ReadListBegin();
    table.Insert();
    try {
      // Values end where the child list begins. A record may bring fewer values than there are
      // names, but one more than the names is a stream error.
      for (std::size_t i = 0; !reader.EndOfList() && reader.NextValue() != db::vaList; ++i) {
        if (i >= map.size()) RaiseStreamError();
        if (map[i] == nullptr) throw db::EDatabaseError("Invalid field map. Table: " + tableName);
        ReadFieldValue(reader, map[i]);
      }
      // The parent is posted before its child blocks are read, so children are inserted under a
      // record that already exists.
      table.Post();
    } catch (...) {
      // Leaves insert state before the error travels on to LoadObjectFromStream, which rolls back.
      table.Cancel();
      throw;
    }
    reader.ReadListBegin();
    while (!reader.EndOfList()) ReadTableBlock(database, reader);
    reader.ReadListEnd();
    reader.ReadListEnd();
  }
  reader.ReadListEnd();
}

}  // namespace

void SaveObjectToStream(TQuarixDatabaseExt& database, db::TStream& stream) {
  if (!database.OpenObjectsTable(false))
    throw db::EDatabaseError(
        "Objects table not found. It is required for change tracking and replications.");
  // The table's current record is the object that gets saved, so the caller must have positioned
  // it.
  TObjectsTable& row = *database.ObjectsTable();
  db::TWriter writer(stream, kBufferSize);
  const std::string type = row.ObjectType()->AsString();
  const std::string keyText = row.ObjectKey()->AsString();
  // LoadObjectFromStream reads these values back one by one in this order.
  writer.WriteString(kObjectMark);
  writer.WriteString(type);
  writer.WriteString(keyText);
  writer.WriteInteger(row.ChangeType()->AsInteger());
  writer.WriteInteger(row.ChangeStatus()->AsInteger());
  writer.WriteInteger(row.ReplicationID()->AsInteger());
  writer.WriteInteger(row.SnapshotID()->AsInteger());
  writer.WriteDate(row.Timestamp()->AsDateTime());
  writer.WriteString(row.UserName()->AsString());
  writer.WriteListBegin();
  // Without a schema, or for a type the schema does not know, the block list stays empty and the
  // stream carries the Objects row alone.
  const schema::TTableDefinition* def =
      database.Schema() == nullptr ? nullptr : database.Schema()->FindObjectType(type);
  if (def != nullptr)
    WriteTableBlock(database, writer, *def, KeyTextToVariant(keyText), def->PrimaryKeyFields(),
                    def->PrimaryKeyCaseInsensitive());
  writer.WriteListEnd();
  // The writer collects output in its buffer; this passes on the last, partly filled one.
  writer.FlushBuffer();
}

void LoadObjectFromStream(TQuarixDatabaseExt& database, db::TStream& stream) {
  database.BeginNestedUpdate();
  try {
    db::TReader reader(stream, kBufferSize);
    if (reader.ReadString() != kObjectMark) RaiseStreamError();
    TObjectState state;
    state.ObjectType = reader.ReadString();
    state.ObjectKey = reader.ReadString();
    const std::int32_t change = reader.ReadInteger();
    const std::int32_t status = reader.ReadInteger();
    // Both numbers are checked before they are narrowed: the status has to fit a byte, so 256 is
    // refused instead of turning into 0.
    if (change < ctDeleted || change > ctInserted || status < 0 || status > 255) RaiseStreamError();
    state.ChangeType = static_cast<TChangeType>(change);
    state.ChangeStatus = static_cast<std::uint8_t>(status);
    state.ReplicationID = reader.ReadInteger();
    state.SnapshotID = reader.ReadInteger();
    state.Timestamp = reader.ReadDate();
    state.UserName = reader.ReadString();
    // A malformed key text raises here, before any table has been touched.
    state.Key = KeyTextToVariant(state.ObjectKey);
    reader.ReadListBegin();
    while (!reader.EndOfList()) ReadTableBlock(database, reader);
    reader.ReadListEnd();
    // Nothing was written without a transaction: there is nothing to record.
    if (TActiveTransaction* transaction = database.ActiveTransaction()) {
      auto& objects = transaction->Objects;
      // An entry already listed for the same type and key gives way to the stream's, so the object
      // is recorded once, with the ids, timestamp and user name it arrived with.
      std::erase_if(objects, [&](const TObjectState& s) {
        return s.ObjectType == state.ObjectType && s.ObjectKey == state.ObjectKey;
      });
      objects.push_back(state);
    }
    database.Commit(true);
  } catch (const db::EDatabaseError& e) {
    database.Rollback();
    // The reader's general message is replaced by the one for objects; other database errors pass
    // on unchanged. The rollback comes first in either case.
    if (std::string(e.what()) == "Error reading stream") RaiseStreamError();
    throw;
  } catch (...) {
    database.Rollback();
    throw;
  }
}

}  // namespace quarix
