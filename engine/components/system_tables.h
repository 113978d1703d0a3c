// References that bind a dataset's fields to named slots: the System table
// (one record per database: schema name, version, replication numbers and
// the stored schema) and the Objects table (the change log).
#pragma once

#include <string>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/db_types.h"

namespace quarix::db {
class TDataSet;
class TField;
class TIndexDefs;
}  // namespace quarix::db

namespace quarix::schema {

class TDataSetReference : public db::TPersistent {
 public:
  // One field slot: its name, the type of field it holds and the size the
  // field is made with.
  struct TFieldSlot {
    std::string Name;
    db::TFieldType DataType;
    int Size = 0;
  };

  explicit TDataSetReference(std::vector<TFieldSlot> slots);
  ~TDataSetReference() override;
  TDataSetReference(const TDataSetReference&) = delete;
  TDataSetReference& operator=(const TDataSetReference&) = delete;

  db::TDataSet* DataSet() const noexcept { return dataSet_; }
  // Frees a dataset owned before and binds the slots to the new one.
  void SetDataSet(db::TDataSet* dataSet, bool owns);
  bool OwnsDataSet() const noexcept { return owns_; }
  // Makes one field per slot on the dataset and binds it. A slot type
  // without a field class: "Field type not supported. Field: %s".
  void CreateFields();
  void Refresh();
  // The bound field of a slot; nullptr while the dataset has no such field.
  db::TField* Field(int slot) const { return bound_.at(static_cast<std::size_t>(slot)); }
  const std::vector<TFieldSlot>& Slots() const noexcept { return slots_; }

 private:
  void Bind();
  std::vector<TFieldSlot> slots_;
  std::vector<db::TField*> bound_;
  db::TDataSet* dataSet_ = nullptr;
  bool owns_ = false;
};

class TSystemTable : public TDataSetReference {
 public:
  TSystemTable();
  db::TField* SchemaName() const { return Field(0); }
  db::TField* ReplicationID() const { return Field(1); }
  db::TField* SnapshotID() const { return Field(2); }
  db::TField* MinorVersion() const { return Field(3); }
  db::TField* MajorVersion() const { return Field(4); }
  db::TField* Schema() const { return Field(5); }
};

class TObjectsTable : public TDataSetReference {
 public:
  TObjectsTable();
  db::TField* ObjectType() const { return Field(0); }
  db::TField* ObjectKey() const { return Field(1); }
  db::TField* ReplicationID() const { return Field(2); }
  db::TField* SnapshotID() const { return Field(3); }
  db::TField* Timestamp() const { return Field(4); }
  db::TField* ChangeType() const { return Field(5); }
  db::TField* ChangeStatus() const { return Field(6); }
  db::TField* UserName() const { return Field(7); }
  db::TField* ObjectData() const { return Field(8); }
  // The primary index on "ObjectType;ObjectKey" and the unique index
  // "byReplicationID".
  static void SetIndexDefs(db::TIndexDefs& defs);
};

}  // namespace quarix::schema
