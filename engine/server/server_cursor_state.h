// What the handlers of cursor requests share: finding the cursor a handle
// names, the client's position block, exact-size values, rights, and the
// state and table-structure blocks that let the client mirror the server's
// cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/request_handler.h"

namespace quarix {
class TDataCursor;
}  // namespace quarix

namespace quarix::server {

// Besides the key: the numbers, flags and value lengths of a state block.
inline constexpr std::size_t kCursorStateOverhead = 80;

class TCursorRequests : public TRequestHandler {
 public:
  using TRequestHandler::TRequestHandler;

 protected:
  // The cursor named by the next value; 11308 when it names none of this
  // session's, or one a suspended request of this connection is using.
  TDataCursor* ReadCursor();
  // The client's position block; brings the cursor back onto it.
  void ReadPosition(TDataCursor& cursor);
  // A value that must be exactly `size` bytes long (15002 otherwise).
  std::vector<std::uint8_t> ReadExactBytes(std::size_t size);
  std::vector<std::uint8_t> ReadRecordValue(TDataCursor& cursor);
  void CheckCursorRight(TDataCursor& cursor, std::uint8_t right);
  // 11288 for a table name that leads out of the cursor's database.
  void ConfineTableName(TDataCursor& cursor, const std::string& name);
  void WriteCursorState(TDataCursor& cursor);
  void WriteTableStructure(TDataCursor& cursor);
  void WriteTextIndexParams(TDataCursor& cursor);
  // How many entries of this size one reply may carry.
  static std::uint32_t ReplyEntryLimit(std::uint32_t requested, std::size_t entrySize);
  void BeginCursorReply();
  void FinishStateReply(TDataCursor& cursor);
};

}  // namespace quarix::server
