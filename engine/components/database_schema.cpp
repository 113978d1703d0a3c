/*
 * Keeps the schema's collections in memory, derives the aggregate links and the version from them,
 * finds table definitions and stores the whole through one stream form. Prepare fills each table's
 * links from the relations of all tables and Unprepare drops them, with prepared_ stopping either
 * from running twice in a row. Assign is a save followed by a load, and a load first saves the
 * current state so that a failure can put it back.
 */
#include "engine/components/database_schema.h"

#include "engine/components/quarix_table.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace quarix::schema {

TDatabaseSchema::TDatabaseSchema(db::TComponent* owner)
    : db::TComponent(owner),
      updates_(std::make_unique<TDatabaseUpdates>(this)),
      tableDefs_(std::make_unique<TTableDefinitions>(this)),
      enumerations_(std::make_unique<TEnumerations>(this)) {
  customFieldProps_.SetSorted(true);
  customFieldProps_.SetDuplicates(db::dupIgnore);
}

TDatabaseSchema::~TDatabaseSchema() {
  BeginDestroy();
  destroying_ = true;
  // The collections go in the reverse of their construction order, while the other members still
  // exist and Destroying() already answers true.
  enumerations_.reset();
  tableDefs_.reset();
  updates_.reset();
}

void TDatabaseSchema::RecomputeVersion() {
  TSchemaVersion version = kNoVersion;
  // The order of the updates does not matter, as the greatest version wins; an empty list gives
  // kNoVersion.
  for (int i = 0; i < updates_->Count(); ++i)
    if (CompareVersions(updates_->Items(i)->Version(), version) > 0)
      version = updates_->Items(i)->Version();
  version_ = version;
}

void TDatabaseSchema::Prepare() {
  if (prepared_) return;
  for (int d = 0; d < tableDefs_->Count(); ++d) {
    TTableDefinition* detail = tableDefs_->Items(d);
    detail->AggregateLinks().Clear();
    // Every table, the detail itself included, is searched for aggregate fields whose relation
    // names the detail as its foreign table. An aggregate field in Orders over a relation to Items
    // thus adds a link to Items, not to Orders.
    for (int t = 0; t < tableDefs_->Count(); ++t) {
      TTableDefinition* table = tableDefs_->Items(t);
      for (int f = 0; f < table->FieldDefs().Count(); ++f) {
        const TFieldDefinition* field = table->FieldDefs().Items(f);
        if (field->AggregateType() == aNone) continue;
        const TRelation* relation = table->Relations().FindRelation(field->RelationName());
        if (relation != nullptr && SameName(relation->ForeignTable(), detail->Name()))
          detail->AggregateLinks().Add()->Build(*field, *relation);
      }
    }
    detail->PrepareDerived();
  }
  // Set last, so that a Prepare that throws can be run again; the Clear above then keeps links
  // from doubling.
  prepared_ = true;
}

void TDatabaseSchema::Unprepare() {
  if (!prepared_) return;
  prepared_ = false;
  for (int d = 0; d < tableDefs_->Count(); ++d) tableDefs_->Items(d)->AggregateLinks().Clear();
}

TTableDefinition* TDatabaseSchema::FindTableDef(const db::TDataSet* dataSet,
                                                const std::string& tableName) const {
  std::string name = tableName;
  if (name.empty() && dataSet != nullptr) {
    if (const auto* table = dynamic_cast<const TQuarixTable*>(dataSet)) {
      name = table->TableName();
    } else if (dataSet->Fields().Count() > 0) {
      const std::string& origin = dataSet->Fields().Fields(0)->Origin();
      // The last dot cuts off the field: "data.items.Price" gives "data.items". An origin without
      // a dot leaves the name empty, and the search ends in nullptr.
      const auto dot = origin.rfind('.');
      if (dot != std::string::npos) name = origin.substr(0, dot);
    }
  }
  if (name.empty()) return nullptr;
  return tableDefs_->Find(name);
}

TTableDefinition* TDatabaseSchema::FindObjectType(const std::string& objectType) const {
  for (int i = 0; i < tableDefs_->Count(); ++i)
    if (SameName(tableDefs_->Items(i)->ObjectType(), objectType)) return tableDefs_->Items(i);
  return nullptr;
}

void TDatabaseSchema::SaveToStream(db::TStream& stream) const {
  db::TWriter writer(stream);
  TPersistentDatabaseSchema(const_cast<TDatabaseSchema&>(*this)).Write(writer);
  writer.FlushBuffer();
}

void TDatabaseSchema::LoadFromStream(db::TStream& stream) {
  // A damaged stream must not leave half a schema behind: a restructure
  // run from it would drop the tables it no longer lists.
  db::TMemoryStream backup;
  SaveToStream(backup);
  auto restore = [&] {
    backup.SetPosition(0);
    db::TReader reader(backup);
    TPersistentDatabaseSchema(*this).Read(reader);
  };
  try {
    db::TReader reader(stream, 4096);
    try {
      TPersistentDatabaseSchema(*this).Read(reader);
    } catch (const db::EDatabaseError& error) {
      bool handled = false;
      if (OnReadError) OnReadError(&reader, error.Message(), handled);
      if (!handled) throw;
      // A handled error still rolls back, but the caller sees a normal return. Exceptions of other
      // types skip OnReadError and reach the outer catch.
      restore();
    }
  } catch (...) {
    restore();
    throw;
  }
}

void TDatabaseSchema::Assign(const db::TPersistent* source) {
  const auto* other = dynamic_cast<const TDatabaseSchema*>(source);
  if (other == nullptr) {
    db::TComponent::Assign(source);
    return;
  }
  if (other == this) return;
  db::TMemoryStream stream;
  other->SaveToStream(stream);
  stream.SetPosition(0);
  LoadFromStream(stream);
}

}  // namespace quarix::schema
