/*
 * Ties named slots to the fields of a dataset, so that code can reach system fields by a fixed
 * position. SetDataSet and CreateFields both end in Bind, which refills the field pointers from
 * the slot names. The System and Objects tables add just their slot lists, and the Objects table
 * also its indexes.
 */
#include "engine/components/system_tables.h"

#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"

namespace quarix::schema {

namespace {

bool HasFieldClass(db::TFieldType type) {
  switch (type) {
    case db::ftInteger:
    case db::ftSmallint:
    case db::ftString:
    case db::ftWord:
    case db::ftAutoInc:
    case db::ftGuid:
    case db::ftBoolean:
    case db::ftCurrency:
    case db::ftFloat:
    case db::ftDateTime:
    case db::ftDate:
    case db::ftTime:
    case db::ftBlob:
    case db::ftMemo:
    case db::ftGraphic:
    case db::ftBCD:
      return true;
    default:
      return false;
  }
}

}  // namespace

TDataSetReference::TDataSetReference(std::vector<TFieldSlot> slots)
    : slots_(std::move(slots)), bound_(slots_.size(), nullptr) {}

TDataSetReference::~TDataSetReference() {
  if (owns_) delete dataSet_;
}

void TDataSetReference::SetDataSet(db::TDataSet* dataSet, bool owns) {
  // Passing the current dataset again must not free it; that call changes the ownership flag and
  // looks the fields up anew.
  if (dataSet != dataSet_ && owns_) delete dataSet_;
  dataSet_ = dataSet;
  owns_ = owns && dataSet != nullptr;
  Bind();
}

void TDataSetReference::Bind() {
  for (std::size_t i = 0; i < slots_.size(); ++i)
    bound_[i] = dataSet_ != nullptr ? dataSet_->FindField(slots_[i].Name) : nullptr;
}

void TDataSetReference::CreateFields() {
  if (dataSet_ == nullptr) return;
  db::TFieldDefs defs(nullptr);
  for (const TFieldSlot& slot : slots_) {
    if (!HasFieldClass(slot.DataType))
      throw db::EDatabaseError("Field type not supported. Field: " + slot.Name);
    // Fields already present are kept, so a second call adds no duplicates.
    if (dataSet_->FindField(slot.Name) != nullptr) continue;
    defs.Add(slot.Name, slot.DataType, slot.Size, false)->CreateField(dataSet_, dataSet_);
  }
  Bind();
}

void TDataSetReference::Refresh() {
  if (dataSet_ != nullptr) dataSet_->Refresh();
}

// The order of the slots is fixed by the accessors, which read them by index: SchemaName() is slot
// 0 and Schema() slot 5.
TSystemTable::TSystemTable()
    : TDataSetReference({{"SchemaName", db::ftString, 127},
                         {"ReplicationID", db::ftInteger},
                         {"SnapshotID", db::ftInteger},
                         {"MinorVersion", db::ftInteger},
                         {"MajorVersion", db::ftInteger},
                         {"Schema", db::ftBlob}}) {}

// ObjectType() reads slot 0 and ObjectData() slot 8, so a new slot belongs at the end.
TObjectsTable::TObjectsTable()
    : TDataSetReference({{"ObjectType", db::ftString, 32},
                         {"ObjectKey", db::ftString, 64},
                         {"ReplicationID", db::ftInteger},
                         {"SnapshotID", db::ftInteger},
                         {"Timestamp", db::ftDateTime},
                         {"ChangeType", db::ftInteger},
                         {"ChangeStatus", db::ftInteger},
                         {"UserName", db::ftString, 32},
                         {"ObjectData", db::ftBlob}}) {}

void TObjectsTable::SetIndexDefs(db::TIndexDefs& defs) {
  defs.BeginUpdate();
  defs.Clear();
  // Uniqueness allows one row per object, which is what lets synchronisation look up a row by type
  // and key.
  defs.Add("", "ObjectType;ObjectKey", db::ixPrimary | db::ixUnique);
  defs.Add("byReplicationID", "ReplicationID;ObjectType;ObjectKey", db::ixUnique);
  defs.EndUpdate();
}

}  // namespace quarix::schema
