// A stream on one BLOB field of a dataset's active record. Reads work in
// every state; writing needs the dataset in edit or insert state, and the
// written value is stored with the record when it is posted.
#pragma once

#include <cstdint>
#include <span>

#include "platform/db/db_types.h"
#include "platform/db/field.h"
#include "platform/db/stream.h"

namespace quarix {

class TDataCursor;
class TQuarixBaseDataSet;

class TQuarixBlobStream : public db::TStream {
 public:
  TQuarixBlobStream(TQuarixBaseDataSet& dataset, db::TField& field, db::TBlobStreamMode mode);
  ~TQuarixBlobStream() override;
  TQuarixBlobStream(const TQuarixBlobStream&) = delete;
  TQuarixBlobStream& operator=(const TQuarixBlobStream&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, db::TSeekOrigin origin) override;
  std::int64_t Size() override { return GetBlobSize(); }
  void SetSize(std::int64_t size) override;
  void Truncate();
  std::int64_t GetBlobSize();

 private:
  std::span<std::uint8_t> Record() const;

  TQuarixBaseDataSet& dataset_;
  db::TField& field_;
  TDataCursor* cursor_ = nullptr;
  std::uint8_t* record_ = nullptr;
  db::TBlobStreamMode mode_;
  bool opened_ = false;
  bool modified_ = false;
  std::int64_t position_ = 0;
};

}  // namespace quarix
