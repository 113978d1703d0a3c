// The handler of reading and writing a cursor's records, and of the table
// locks and sizes a client asks about.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/server/server_cursor_state.h"

namespace quarix::server {

class TCursorRecords : public TCursorRequests {
 public:
  using TCursorRequests::TCursorRequests;
  bool Serve(TRequestCode code) override;

 private:
  void GetCurrentRecord(bool clone);
  void GetRecords(bool forward);
  void ReadRecordBlock(TRequestCode code);
  void RefreshRecordBlock();
  void WriteRecord(TRequestCode code);
  void ModifyRecord(TDataCursor& cursor, std::vector<std::uint8_t>& record, bool unlock,
                    bool reposition);
  bool LockGivenBack(TDataCursor& cursor, std::int32_t record);
  void CancelRecord();
  void ChangeRecordBlock(TRequestCode code);
  void DeleteRecordBlock();
  void TableLocks(TRequestCode code);
  void ReadBlobValues(TDataCursor& cursor, std::vector<std::uint8_t>& record);
  void WriteOpenBlobs(TDataCursor& cursor, std::span<const std::uint8_t> record);
};

}  // namespace quarix::server
