// BLOB values of a client's cursor: opened and freed here, and sent whole
// with the open so that the client needs no further request to read them.
#include "engine/server/server_cursor_blobs.h"

#include <algorithm>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/server/server_session.h"

namespace quarix::server {

namespace {

// The largest value one reply carries; a BLOB field holds at most this.
constexpr std::uint32_t kMaxBlobReply = std::uint32_t{128} << 20;

}  // namespace

// Claims the seven BLOB codes and answers false for the others, leaving them to another handler.
// The true result means that the code was recognised, not that the operation succeeded.
bool TCursorBlobs::Serve(TRequestCode code) {
  switch (code) {
    case REQUEST_OPENBLOB:
    case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS:
    case REQUEST_GETBLOB:
    case REQUEST_PUTBLOB:
    case REQUEST_TRUNCATEBLOB:
    case REQUEST_GETBLOBSIZE:
      Handle([&] { BlobRequest(code); });
      return true;
    default:
      return false;
  }
}

void TCursorBlobs::BlobRequest(TRequestCode code) {
  TDataCursor& cursor = *ReadCursor();
  // This request carries neither a field number nor a record, so it has to be served before the
  // two reads below, which the other BLOB requests share.
  if (code == REQUEST_FREEALLBLOBS) {
    cursor.Blobs().FreeAllBlobs(ReadRequestNumber<std::uint8_t>() != 0);
    BeginCursorReply();
    EncodeReply();
    return;
  }
  const auto fieldNo = ReadRequestNumber<std::uint16_t>();
  // The client's own copy of the record; the cursor works on it, and the open, put and truncate
  // replies send it back as the cursor left it.
  std::vector<std::uint8_t> record = ReadRecordValue(cursor);
  switch (code) {
    case REQUEST_OPENBLOB: {
      const auto mode = ReadRequestNumber<std::uint8_t>();
      const bool tableField = ReadRequestNumber<std::uint8_t>() != 0;
      const bool temporary = ReadRequestNumber<std::uint8_t>() != 0;
      const std::uint32_t size =
          cursor.Blobs().OpenBlob(fieldNo, record, temporary, tableField, mode);
      // The buffer is limited to kMaxBlobReply, so for a larger value only its beginning travels
      // with the open. The count in the reply is what GetBlob actually read.
      std::vector<std::uint8_t> data(std::min(size, kMaxBlobReply));
      const std::uint32_t read = cursor.Blobs().GetBlob(fieldNo, record, tableField, data, 0);
      BeginCursorReply();
      WriteReplyValue(record.data(), static_cast<std::uint32_t>(record.size()));
      WriteReplyNumber<std::uint32_t>(read);
      WriteReplyValue(data.data(), read);
      EncodeReply();
      return;
    }
    case REQUEST_FREEBLOB:
      // The flag is read inside the call. It is the last item of the request and the only read in
      // the argument list, so the order of evaluation does not matter.
      cursor.Blobs().FreeBlob(fieldNo, record, ReadRequestNumber<std::uint8_t>() != 0);
      BeginCursorReply();
      EncodeReply();
      return;
    case REQUEST_GETBLOB: {
      const auto offset = ReadRequestNumber<std::uint32_t>();
      const auto length = ReadRequestNumber<std::uint32_t>();
      const bool tableField = ReadRequestNumber<std::uint8_t>() != 0;
      // No more than the value holds, whatever length was asked for.
      const std::uint32_t size = cursor.Blobs().GetBlobSize(fieldNo, record, tableField);
      // With a size of 1000, offset 900 and length 500 give min(500, 100) = 100 bytes. An offset
      // of 1000 or more gives 0; without that test the unsigned subtraction would wrap to a huge
      // number.
      const std::uint32_t room = offset < size ? std::min(length, size - offset) : 0;
      std::vector<std::uint8_t> data(std::min(room, kMaxBlobReply));
      const std::uint32_t read = cursor.Blobs().GetBlob(fieldNo, record, tableField, data, offset);
      BeginCursorReply();
      WriteReplyNumber<std::uint32_t>(read);
      WriteReplyValue(data.data(), read);
      EncodeReply();
      return;
    }
    case REQUEST_PUTBLOB: {
      const auto offset = ReadRequestNumber<std::uint32_t>();
      const auto length = ReadRequestNumber<std::uint32_t>();
      const std::vector<std::uint8_t> data = ReadExactBytes(length);
      // The table-field flag follows the data in the request, so the bytes must be taken before
      // this call reads it.
      cursor.Blobs().PutBlob(fieldNo, record, ReadRequestNumber<std::uint8_t>() != 0, data, offset);
      // Put and truncate leave the switch for the shared reply at the end, which returns the
      // record.
      break;
    }
    case REQUEST_TRUNCATEBLOB: {
      const auto length = ReadRequestNumber<std::uint32_t>();
      cursor.Blobs().TruncateBlob(fieldNo, record, ReadRequestNumber<std::uint8_t>() != 0, length);
      break;
    }
    case REQUEST_GETBLOBSIZE: {
      const std::uint32_t size =
          cursor.Blobs().GetBlobSize(fieldNo, record, ReadRequestNumber<std::uint8_t>() != 0);
      BeginCursorReply();
      WriteReplyNumber<std::uint32_t>(size);
      EncodeReply();
      return;
    }
    default:
      // Serve passes no other code, so this is reached only if a code is added there without a
      // case here.
      RaiseError(QUARIX_REMOTEINVREQUEST);
  }
  BeginCursorReply();
  WriteReplyValue(record.data(), static_cast<std::uint32_t>(record.size()));
  EncodeReply();
}

}  // namespace quarix::server
