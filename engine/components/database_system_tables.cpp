// The System table (one record: schema name, version, replication numbers,
// the stored schema) and the Objects table of a schema-aware database, the
// stored version, and the database lock, which is System held exclusively.
#include <memory>

#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/db/stream.h"

namespace quarix {

using namespace schema;

namespace {

// Opens the referenced table, creating it from the reference's fields when
// asked; false (and nothing held) when it is not there.
bool OpenReferencedTable(TDataSetReference& reference, bool createIfMissing, bool appendRecord) {
  auto* table = static_cast<TQuarixTableExt*>(reference.DataSet());
  if (createIfMissing && !table->Exists()) {
    // The columns come from the reference's field objects, so CreateFields must have run before
    // this.
    table->FieldDefsFromFields();
    table->CreateTable();
  }
  if (!table->Exists()) return false;
  table->Open();
  // System's values are written by editing its single record, so an empty table gets a blank one
  // here, and First makes it the current record.
  if (appendRecord && table->IsEmpty()) {
    table->Append();
    table->Post();
    table->First();
  }
  return true;
}

// A missing field and a null value both count as 0, which is what a freshly appended blank record
// yields.
std::int32_t IntegerOf(db::TField* field) {
  return field == nullptr || field->IsNull() ? 0 : field->AsInteger();
}

}  // namespace

// Brings System to the open state, or returns false. Errors while setting up or opening the table
// are swallowed and drop the reference, so the next call starts afresh; only CheckOpen, outside
// the try blocks, can throw to the caller. A table already active is left as it is, which lets
// callers use this before each access.
bool TQuarixDatabaseExt::OpenSystemTable(bool createIfMissing) {
  CheckOpen();
  if (systemTable_ == nullptr) {
    try {
      auto reference = std::make_unique<TSystemTable>();
      TQuarixTableExt* table = GetTable(systemTableName_);
      reference->SetDataSet(table, true);
      table->SetUpdateOptions(0);
      reference->CreateFields();
      // The member takes the reference only after every setup step has succeeded, so a non-null
      // systemTable_ has its dataset and fields.
      systemTable_ = std::move(reference);
    } catch (...) {
      systemTable_.reset();
      return false;
    }
  }
  if (!systemTable_->DataSet()->Active()) {
    try {
      if (!OpenReferencedTable(*systemTable_, createIfMissing, true)) systemTable_.reset();
    } catch (...) {
      systemTable_.reset();
    }
  }
  return systemTable_ != nullptr && systemTable_->DataSet()->Active();
}

// Follows the same steps as OpenSystemTable, except that no blank record is added, so the table
// may be open and empty.
bool TQuarixDatabaseExt::OpenObjectsTable(bool createIfMissing) {
  CheckOpen();
  if (objectsTable_ == nullptr) {
    try {
      auto reference = std::make_unique<TObjectsTable>();
      TQuarixTableExt* table = GetTable(objectsTableName_);
      reference->SetDataSet(table, true);
      table->SetUpdateOptions(0);
      // The index definitions must be in place before OpenReferencedTable, which may create the
      // table.
      TObjectsTable::SetIndexDefs(table->IndexDefs());
      reference->CreateFields();
      objectsTable_ = std::move(reference);
    } catch (...) {
      objectsTable_.reset();
      return false;
    }
  }
  if (!objectsTable_->DataSet()->Active()) {
    try {
      if (!OpenReferencedTable(*objectsTable_, createIfMissing, false)) objectsTable_.reset();
    } catch (...) {
      objectsTable_.reset();
    }
  }
  return objectsTable_ != nullptr && objectsTable_->DataSet()->Active();
}

void TQuarixDatabaseExt::CloseSystemTable() {
  if (systemTable_ != nullptr) systemTable_->DataSet()->Close();
}

void TQuarixDatabaseExt::CloseObjectsTable() {
  if (objectsTable_ != nullptr) objectsTable_->DataSet()->Close();
}

// Gives kNoVersion when there is no connection or no System table, and never creates the table
// just to read it.
TSchemaVersion TQuarixDatabaseExt::GetVersion() {
  if (!Connected() || !OpenSystemTable(false)) return kNoVersion;
  return MakeVersion(IntegerOf(systemTable_->MajorVersion()),
                     IntegerOf(systemTable_->MinorVersion()));
}

void TQuarixDatabaseExt::WriteVersion(TSchemaVersion version) {
  CheckSchema();
  if (!OpenSystemTable(true)) return;
  db::TDataSet* table = systemTable_->DataSet();
  // Rereads the record so that the edit starts from what is stored now, not from an older buffered
  // copy.
  table->Refresh();
  table->Edit();
  try {
    systemTable_->SchemaName()->SetAsString(schema_->SchemaName());
    systemTable_->MajorVersion()->SetAsInteger(VersionMajor(version));
    systemTable_->MinorVersion()->SetAsInteger(VersionMinor(version));
    {
      // The inner block destroys the blob stream before Post, so the schema is fully written by
      // the time the record is posted. Name, version and schema share that one Post and so change
      // together.
      std::unique_ptr<db::TStream> blob =
          table->CreateBlobStream(systemTable_->Schema(), db::bmWrite);
      schema_->SaveToStream(*blob);
    }
    table->Post();
  } catch (...) {
    // Leaves edit mode and discards the partial changes before the caller sees the error.
    table->Cancel();
    throw;
  }
}

// Refreshes before reading, so a number changed by another user is seen; 0 stands for no
// connection, no table or a null field.
std::int32_t TQuarixDatabaseExt::ReplicationID() {
  if (!Connected() || !OpenSystemTable(false)) return 0;
  systemTable_->Refresh();
  return IntegerOf(systemTable_->ReplicationID());
}

std::int32_t TQuarixDatabaseExt::SnapshotID() {
  if (!Connected() || !OpenSystemTable(false)) return 0;
  systemTable_->Refresh();
  return IntegerOf(systemTable_->SnapshotID());
}

namespace {

// The field must belong to the reference's dataset, since that is the table put into edit mode and
// posted.
void WriteSystemInteger(TSystemTable& reference, db::TField* field, std::int32_t value) {
  db::TDataSet* table = reference.DataSet();
  table->Edit();
  try {
    field->SetAsInteger(value);
    table->Post();
  } catch (...) {
    table->Cancel();
    throw;
  }
}

}  // namespace

void TQuarixDatabaseExt::SetReplicationID(std::int32_t value) {
  if (!OpenSystemTable(true))
    throw db::EDatabaseError(
        "System table not found. It is required for change tracking and replications.");
  WriteSystemInteger(*systemTable_, systemTable_->ReplicationID(), value);
}

void TQuarixDatabaseExt::SetSnapshotID(std::int32_t value) {
  if (!OpenSystemTable(true))
    throw db::EDatabaseError(
        "System table not found. It is required for change tracking and replications.");
  WriteSystemInteger(*systemTable_, systemTable_->SnapshotID(), value);
}

void TQuarixDatabaseExt::LockDatabase() {
  // Only the outermost call takes the lock; nested calls just count. After two calls the depth is
  // 2, and the lock lasts until the second UnlockDatabase brings it to 0.
  if (lockDepth_ == 0) {
    if (!OpenSystemTable(true)) throw db::EDatabaseError("Unable to lock the database.");
    auto* table = static_cast<TQuarixTableExt*>(systemTable_->DataSet());
    // System was opened shared, or just created, by OpenSystemTable; it is closed so that the
    // reopening below asks for exclusive use.
    table->Close();
    table->SetExclusive(true);
    try {
      table->Open();
    } catch (...) {
      // Later opens of System must not ask for what another holds.
      table->SetExclusive(false);
      throw db::EDatabaseError("Unable to lock the database.");
    }
  }
  // Reached only once the lock is held, so a failed attempt leaves the depth at 0 and needs no
  // matching unlock.
  ++lockDepth_;
}

void TQuarixDatabaseExt::UnlockDatabase() {
  // The test keeps the count from going below 0.
  if (lockDepth_ > 0) --lockDepth_;
  if (lockDepth_ == 0 && systemTable_ != nullptr) {
    auto* table = static_cast<TQuarixTableExt*>(systemTable_->DataSet());
    table->Close();
    // System stays closed here, and the next OpenSystemTable opens it shared.
    table->SetExclusive(false);
  }
}

}  // namespace quarix
