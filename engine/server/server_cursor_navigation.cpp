// Cursor life and position: create, open, close and free a session's
// cursor, and the requests that move it.
#include "engine/server/server_cursor_navigation.h"

#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/remote/remote_cursor_wire.h"
#include "engine/cursor/data_cursor.h"
#include "engine/server/server_session.h"

namespace quarix::server {

// Answers a client's requests about one cursor, from creating it to moving it. Serve picks the
// handler for a request code, runs it through Handle and returns true, or returns false for a code
// that is not its own. A handler resolves its cursor, takes the arguments in the order the request
// holds them, acts on the cursor, and only then starts the reply, so the order of the reads and
// writes is the wire format and must match the client's. Where the move depends on where the
// client stands, ReadPosition comes before the cursor is touched.
bool TCursorNavigation::Serve(TRequestCode code) {
  switch (code) {
    case REQUEST_CREATECURSOR:
      Handle([&] { CreateCursor(); });
      return true;
    case REQUEST_OPENCURSOR:
      Handle([&] { OpenCursor(); });
      return true;
    case REQUEST_CLOSECURSOR:
    case REQUEST_FREECURSOR:
      Handle([&] { CloseCursor(code == REQUEST_FREECURSOR); });
      return true;
    case REQUEST_SETINDEXNAME:
    case REQUEST_SETTOBEGIN:
    case REQUEST_SETTOEND:
    case REQUEST_SETTORECNO:
    case REQUEST_REFRESH:
    case REQUEST_RESETRANGE:
      Handle([&] { CursorNavigation(code); });
      return true;
    case REQUEST_SETTOCURSOR:
      Handle([&] { SetToCursor(); });
      return true;
    case REQUEST_SETTOBOOKMARK:
      Handle([&] { SetToBookmark(); });
      return true;
    case REQUEST_FIND:
      Handle([&] { FindKey(); });
      return true;
    case REQUEST_LOCATE:
      Handle([&] { Locate(); });
      return true;
    case REQUEST_SETRANGE:
      Handle([&] { SetRange(); });
      return true;
    default:
      return false;
  }
}

void TCursorNavigation::CreateCursor() {
  TDataDirectory* directory = ReadDirectory();
  auto cursor = std::make_unique<TDataCursor>(*directory);
  // The unique_ptr keeps the cursor until AddCursor has returned, so an exception there still
  // destroys it; only then does the session take it over under this handle.
  const std::uint32_t handle = DataSession()->AddCursor(cursor.get());
  cursor.release();
  BeginCursorReply();
  WriteReplyNumber<std::uint32_t>(handle);
  EncodeReply();
}

void TCursorNavigation::OpenCursor() {
  TDataCursor& cursor = *ReadCursor();
  CheckCursorRight(cursor, kRightRead);
  const std::string name = ReadRequestText();
  const bool exclusive = ReadRequestNumber<std::uint8_t>() != 0;
  const bool readOnly = ReadRequestNumber<std::uint8_t>() != 0;
  ConfineTableName(cursor, name);
  // A client asks again when its link dropped after the request left: the
  // cursor is then already open on that table and only the reply is owed.
  if (!cursor.IsOpen() || cursor.TableName() != name) {
    // Name and modes are set before OpenCursor, which works from them. A repeated request skips
    // this block, so its two mode flags are read but not applied.
    cursor.SetTableName(name);
    cursor.SetExclusive(exclusive);
    cursor.SetReadOnly(readOnly);
    cursor.OpenCursor();
  }
  BeginCursorReply();
  // With an open count of 1 the structure precedes the state; with a count of 2 the reply goes
  // straight to the cursor state.
  if (cursor.Table().OpenCount() == 1) WriteTableStructure(cursor);
  WriteCursorState(cursor);
  WriteReplyNumber<std::uint8_t>(cursor.GetIndexNo());
  EncodeReply();
}

void TCursorNavigation::CloseCursor(bool free) {
  const auto handle = ReadRequestNumber<std::uint32_t>();
  TServerSession& session = *DataSession();
  TDataCursor* cursor = session.FindCursor(handle);
  if (cursor == nullptr) RaiseError(QUARIX_REMOTEINVREQUEST);
  // A cursor listed as busy on this connection must not be closed under its user; the check comes
  // before either branch, so a refusal leaves the cursor as it was.
  for (TDataCursor* busy : Connection().BusyCursors())
    if (busy == cursor) RaiseError(QUARIX_REMOTEINVREQUEST);
  if (session.IsStatementResult(handle)) {
    // A statement's result is its statement's to close and free.
  } else if (free) {
    // The local pointer must not be used after this, and the reply below carries no cursor state.
    session.FreeCursor(handle);
  } else {
    // Only a close comes here: the cursor stays registered under its handle and can be opened
    // again.
    session.ForgetCursorFilters(cursor);
    cursor->CloseCursor(false);
  }
  BeginCursorReply();
  EncodeReply();
}

// Begin, end and record number are absolute targets, so those requests carry no position; the
// other three start from the client's own and read it first.
void TCursorNavigation::CursorNavigation(TRequestCode code) {
  TDataCursor& cursor = *ReadCursor();
  switch (code) {
    case REQUEST_SETINDEXNAME: {
      ReadPosition(cursor);
      cursor.SetIndexName(ReadRequestText());
      break;
    }
    case REQUEST_SETTOBEGIN:
      cursor.SetToBegin();
      break;
    case REQUEST_SETTOEND:
      cursor.SetToEnd();
      break;
    case REQUEST_SETTORECNO:
      cursor.SetToRecNo(ReadRequestNumber<std::int32_t>());
      break;
    case REQUEST_REFRESH:
      ReadPosition(cursor);
      cursor.Refresh();
      break;
    case REQUEST_RESETRANGE:
      ReadPosition(cursor);
      cursor.ResetRange();
      break;
    default:
      // Reached only when Serve routes a code here that has no case above, so the two lists must
      // change together.
      RaiseError(QUARIX_REMOTEINVREQUEST);
  }
  FinishStateReply(cursor);
}

void TCursorNavigation::SetToCursor() {
  TDataCursor& cursor = *ReadCursor();
  ReadPosition(cursor);
  TDataCursor& other = *ReadCursor();
  // The other cursor is brought to the client's position too, since its place is the target of the
  // move; only the first cursor's state is returned.
  ReadPosition(other);
  cursor.SetToCursor(other);
  FinishStateReply(cursor);
}

void TCursorNavigation::SetToBookmark() {
  TDataCursor& cursor = *ReadCursor();
  const std::vector<std::uint8_t> bookmark = ReadExactBytes(cursor.GetKeyLength());
  const bool keepFlags = ReadRequestNumber<std::uint8_t>() != 0;
  // The second flag tells a local caller that it holds read access already;
  // a client never does.
  ReadRequestNumber<std::uint8_t>();
  const bool found = cursor.SetToBookmark(bookmark, keepFlags, false);
  // A bookmark that is not found is no error: the client gets a 0 and the state the cursor ended
  // in.
  BeginCursorReply();
  WriteReplyNumber<std::uint8_t>(found ? 1 : 0);
  WriteCursorState(cursor);
  EncodeReply();
}

void TCursorNavigation::FindKey() {
  TDataCursor& cursor = *ReadCursor();
  ReadPosition(cursor);
  const std::vector<std::uint8_t> key = ReadExactBytes(cursor.GetKeyLength());
  const auto fieldCount = ReadRequestNumber<std::int32_t>();
  const bool nearest = ReadRequestNumber<std::uint8_t>() != 0;
  const auto partialLength = ReadRequestNumber<std::uint16_t>();
  const bool wantRecord = ReadRequestNumber<std::uint8_t>() != 0;
  // Without a wanted record the buffer stays empty, and the reply then ends after the state.
  std::vector<std::uint8_t> record(wantRecord ? cursor.GetRecordSize() : 0);
  const bool found = cursor.FindKey(true, key, record, fieldCount, nearest, partialLength);
  BeginCursorReply();
  WriteReplyNumber<std::uint8_t>(found ? 1 : 0);
  WriteCursorState(cursor);
  // Depends on the request flag alone, not on the result: a failed search still sends the buffer
  // when a record was asked for.
  if (wantRecord) WriteReplyValue(record.data(), static_cast<std::uint32_t>(record.size()));
  EncodeReply();
}

void TCursorNavigation::Locate() {
  TDataCursor& cursor = *ReadCursor();
  ReadPosition(cursor);
  const auto fieldCount = ReadRequestNumber<std::uint16_t>();
  const std::vector<std::uint8_t> list = ReadExactBytes(kLocateFieldListSize);
  // The list arrives at its full fixed size whatever the count, two bytes per field number. This
  // bound keeps the copy below inside it: a count of 3 copies 6 bytes.
  if (fieldCount > kLocateFieldListSize / 2) RaiseError(QUARIX_UNCOMPRESS);
  std::vector<std::int16_t> numbers(fieldCount);
  std::memcpy(numbers.data(), list.data(), fieldCount * sizeof(std::int16_t));
  const std::vector<std::uint8_t> values = ReadRecordValue(cursor);
  const auto options = ReadRequestNumber<std::uint8_t>();
  const auto partialLength = ReadRequestNumber<std::uint16_t>();
  const bool wantRecord = ReadRequestNumber<std::uint8_t>() != 0;
  std::vector<std::uint8_t> record(wantRecord ? cursor.GetRecordSize() : 0);
  // Of the option bits only the case-insensitive one is used here; the others are ignored.
  const bool found = cursor.Locate(fieldCount, numbers, values, record, partialLength,
                                   (options & kLocateCaseInsensitive) != 0);
  BeginCursorReply();
  WriteReplyNumber<std::uint8_t>(found ? 1 : 0);
  WriteCursorState(cursor);
  if (wantRecord) WriteReplyValue(record.data(), static_cast<std::uint32_t>(record.size()));
  EncodeReply();
}

void TCursorNavigation::SetRange() {
  TDataCursor& cursor = *ReadCursor();
  ReadPosition(cursor);
  // An empty bound leaves that side of the range open.
  auto readBound = [&] {
    std::vector<std::uint8_t> key = ReadRequestBytes();
    // With a key length of 12, bounds of 0 and 12 bytes pass and one of 5 raises the error.
    if (!key.empty() && key.size() != cursor.GetKeyLength()) RaiseError(QUARIX_UNCOMPRESS);
    return key;
  };
  // Each call consumes request bytes, so the bounds and their field counts must stay in this
  // order: low, its count, high, its count.
  const std::vector<std::uint8_t> low = readBound();
  const auto lowCount = ReadRequestNumber<std::int32_t>();
  const std::vector<std::uint8_t> high = readBound();
  const auto highCount = ReadRequestNumber<std::int32_t>();
  cursor.SetRange(true, low, lowCount, high, highCount);
  FinishStateReply(cursor);
}

}  // namespace quarix::server
