// The base of the engine's datasets, and the one-record dataset that shows
// trigger and write-error handlers the record the engine is working on:
// field reads and writes go straight to the engine's record buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/components/field_type_map.h"
#include "platform/db/dataset.h"

namespace quarix {

class TDataCursor;

class TQuarixBaseDataSet : public db::TDataSet {
 public:
  explicit TQuarixBaseDataSet(db::TComponent* owner = nullptr) : db::TDataSet(owner) {}

  TDataCursor* Cursor() const noexcept { return cursor_; }
  // The record buffer that field reads and writes of the current state
  // work on.
  virtual bool GetActiveRecordBuffer(std::uint8_t*& buffer) = 0;
  // Nothing for a type the components do not know.
  virtual void AddFieldDesc(const TFieldDescAttributes& attributes);

 protected:
  TDataCursor* cursor_ = nullptr;
};

class TQuarixRecordDataSet : public TQuarixBaseDataSet {
 public:
  explicit TQuarixRecordDataSet(db::TComponent* owner = nullptr);
  ~TQuarixRecordDataSet() override;

  void SetRecord(TDataCursor* cursor, std::int32_t recNo, std::uint8_t* buffer,
                 std::uint8_t* oldBuffer, bool useTableFields);
  std::uint8_t* RecordBuffer() const noexcept { return buffer_; }

  bool GetActiveRecordBuffer(std::uint8_t*& buffer) override;
  bool GetFieldData(db::TField* field, void* buffer) override;
  bool GetFieldData(int fieldNo, void* buffer) override;
  void SetFieldData(db::TField* field, const void* buffer) override;
  bool GetIsIndexField(db::TField* field) override;
  int GetBlobFieldData(int fieldNo, std::vector<std::uint8_t>& buffer) override;
  // The record's BLOB values can be read; writing them takes the dataset
  // core's BLOB stream, which this dataset does not have.
  std::unique_ptr<db::TStream> CreateBlobStream(db::TField* field,
                                                db::TBlobStreamMode mode) override;
  virtual void ClearFieldDefs();

 protected:
  char* AllocRecordBuffer() override;
  void FreeRecordBuffer(char*& buffer) override;
  db::TGetResult GetRecord(char* buffer, db::TGetMode mode, bool doCheck) override;
  int GetRecordSize() const override;
  void InternalInitRecord(char*) override {}
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { position_ = 0; }
  void InternalLast() override { position_ = 2; }
  void InternalPost() override {}
  void InternalDelete() override {}
  void InternalAddRecord(char*, bool) override {}
  db::TBookmarkFlag GetBookmarkFlag(const char*) const override { return db::bfCurrent; }
  void SetBookmarkFlag(char*, db::TBookmarkFlag) override {}
  void GetBookmarkData(const char*, void*) const override {}
  void SetBookmarkData(char*, const void*) override {}
  void InternalGotoBookmark(const db::TBookmark&) override {}
  void InternalSetToRecord(char*) override {}
  int GetRecordCount() const override { return 1; }
  int GetRecNo() const override { return recNo_; }

 private:
  const TFieldDesc* DescOf(int fieldNo) const;

  bool useTableFields_ = false;
  std::uint8_t* buffer_ = nullptr;
  std::uint8_t* oldBuffer_ = nullptr;
  std::int32_t recNo_ = 0;
  int position_ = 0;
  bool open_ = false;
  std::vector<int> keyFields_;
};

// The record a trigger or write-error handler sees.
class TQuarixRecord {
 public:
  TQuarixRecord();
  ~TQuarixRecord();
  TQuarixRecord(const TQuarixRecord&) = delete;
  TQuarixRecord& operator=(const TQuarixRecord&) = delete;

  TQuarixRecordDataSet& DataSet() const noexcept { return *dataset_; }
  void Attach(TDataCursor* cursor, std::int32_t recNo, std::uint8_t* buffer,
              std::uint8_t* oldBuffer, bool useTableFields);
  void Edit();
  bool IsEditing() const;
  // Posts a changed record, cancels an unchanged one.
  void Finish();

 private:
  std::unique_ptr<TQuarixRecordDataSet> dataset_;
};

}  // namespace quarix
