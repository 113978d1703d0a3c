// Reading and writing records for a client: one record, several records per
// navigation request, record blocks, and appends, modifications and
// deletions with the rights they need.
#include "engine/server/server_cursor_records.h"

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/remote/remote_cursor_wire.h"
#include "engine/core/text/char_classes.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/data_cursor.h"
#include "engine/server/server_session.h"

namespace quarix::server {

bool TCursorRecords::Serve(TRequestCode code) {
  switch (code) {
    case REQUEST_GETCURRECORD:
    case REQUEST_CLONECURRECORD:
      Handle([&] { GetCurrentRecord(code == REQUEST_CLONECURRECORD); });
      return true;
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD:
      Handle([&] { GetRecords(code == REQUEST_GETNEXTRECORD); });
      return true;
    case REQUEST_READFIRSTRECORDBLOCK:
    case REQUEST_READNEXTRECORDBLOCK:
    case REQUEST_READPRIORRECORDBLOCK:
    case REQUEST_READLASTRECORDBLOCK:
    case REQUEST_READABSOLUTERECORDBLOCK:
    case REQUEST_READBOOKMARKRECORDBLOCK:
      Handle([&] { ReadRecordBlock(code); });
      return true;
    case REQUEST_REFRESHRECORDBLOCK:
      Handle([&] { RefreshRecordBlock(); });
      return true;
    case REQUEST_ADDRECORDBLOCK:
    case REQUEST_UPDATERECORDBLOCK:
      Handle([&] { ChangeRecordBlock(code); });
      return true;
    case REQUEST_DELETERECORDBLOCK:
      Handle([&] { DeleteRecordBlock(); });
      return true;
    case REQUEST_APPENDRECORD:
    case REQUEST_MODIFYRECORD:
    case REQUEST_DELETERECORD:
      Handle([&] { WriteRecord(code); });
      return true;
    case REQUEST_CANCELRECORD:
      Handle([&] { CancelRecord(); });
      return true;
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_LOCKTABLE:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
    case REQUEST_TABLESIZE:
    case REQUEST_TEXTINDEXPARAMS:
      Handle([&] { TableLocks(code); });
      return true;
    default:
      return false;
  }
}

void TCursorRecords::GetCurrentRecord(bool clone) {
  TDataCursor& cursor = *ReadCursor();
  ReadPosition(cursor);
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  TErrorCode result;
  if (clone) {
    result = cursor.CloneCurRecord(record);
  } else {
    record = ReadRecordValue(cursor);
    const bool lock = ReadRequestNumber<std::uint8_t>() != 0;
    result = cursor.GetCurRecord(record, lock);
  }
  BeginCursorReply();
  WriteReplyNumber<std::uint16_t>(result);
  WriteCursorState(cursor);
  WriteReplyValue(record.data(), static_cast<std::uint32_t>(record.size()));
  if (clone) WriteOpenBlobs(cursor, record);
  EncodeReply();
}

void TCursorRecords::WriteOpenBlobs(TDataCursor& cursor, std::span<const std::uint8_t> record) {
  // The clone's own BLOB values, each with the handle its field names, so
  // that the client's copies are known as the server's are.
  std::vector<const TBlobBuffer*> values;
  for (int i = 1; i <= cursor.GetFieldCount(); ++i)
    if (const TBlobBuffer* value = cursor.Blobs().FindOpenBlob(cursor.FieldDescByNumber(i), record))
      values.push_back(value);
  WriteReplyNumber<std::uint32_t>(static_cast<std::uint32_t>(values.size()));
  for (const TBlobBuffer* value : values) {
    WriteReplyNumber<std::int32_t>(value->Handle);
    WriteReplyValue(value->Data.data(), value->Size());
  }
}

void TCursorRecords::GetRecords(bool forward) {
  TDataCursor& cursor = *ReadCursor();
  ReadPosition(cursor);
  const auto requested = ReadRequestNumber<std::uint32_t>();
  const std::size_t entry =
      std::size_t{cursor.GetRecordSize()} + cursor.GetKeyLength() + kCursorStateOverhead;
  const std::uint32_t count = ReplyEntryLimit(requested, entry);
  // The client keeps the records beyond the first: its next positioned
  // request must bring this cursor back to the one it is really on.
  if (count > 1) cursor.SetPositionSynced(false);
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  BeginCursorReply();
  for (std::uint32_t i = 0; i < count; ++i) {
    const TErrorCode result =
        forward ? cursor.GetNextRecord(record) : cursor.GetPriorRecord(record);
    WriteReplyNumber<std::uint16_t>(result);
    WriteCursorState(cursor);
    WriteReplyValue(record.data(), static_cast<std::uint32_t>(record.size()));
    if (result != 0) break;
  }
  EncodeReply();
}

void TCursorRecords::ReadRecordBlock(TRequestCode code) {
  TDataCursor& cursor = *ReadCursor();
  std::int32_t number = 0;
  std::vector<std::uint8_t> bookmark;
  bool returnToBookmark = false;
  if (code == REQUEST_READABSOLUTERECORDBLOCK) number = ReadRequestNumber<std::int32_t>();
  if (code == REQUEST_READBOOKMARKRECORDBLOCK) {
    number = ReadRequestNumber<std::int32_t>();
    bookmark = ReadExactBytes(cursor.GetKeyLength());
    returnToBookmark = ReadRequestNumber<std::uint8_t>() != 0;
  }
  const auto requested = ReadRequestNumber<std::uint32_t>();
  const std::size_t recordSize = cursor.GetRecordSize();
  const std::size_t keyLength = cursor.GetKeyLength();
  std::uint32_t count = ReplyEntryLimit(requested, recordSize + keyLength);
  std::vector<std::uint8_t> records(count * recordSize);
  std::vector<std::uint8_t> keys(count * keyLength);
  TErrorCode result = 0;
  switch (code) {
    case REQUEST_READFIRSTRECORDBLOCK:
      result = cursor.Blocks().ReadFirstRecordBlock(count, records, keys);
      break;
    case REQUEST_READNEXTRECORDBLOCK:
      result = cursor.Blocks().ReadNextRecordBlock(count, records, keys);
      break;
    case REQUEST_READPRIORRECORDBLOCK:
      result = cursor.Blocks().ReadPriorRecordBlock(count, records, keys);
      break;
    case REQUEST_READLASTRECORDBLOCK:
      result = cursor.Blocks().ReadLastRecordBlock(count, records, keys);
      break;
    case REQUEST_READABSOLUTERECORDBLOCK:
      result = cursor.Blocks().ReadAbsoluteRecordBlock(number, count, records, keys);
      break;
    default:
      result = cursor.Blocks().ReadBookmarkRecordBlock(number, bookmark, count, records, keys,
                                                       returnToBookmark);
      break;
  }
  BeginCursorReply();
  WriteReplyNumber<std::uint16_t>(result);
  WriteCursorState(cursor);
  WriteReplyNumber<std::uint32_t>(count);
  WriteReplyValue(records.data(), static_cast<std::uint32_t>(count * recordSize));
  WriteReplyValue(keys.data(), static_cast<std::uint32_t>(count * keyLength));
  EncodeReply();
}

void TCursorRecords::RefreshRecordBlock() {
  TDataCursor& cursor = *ReadCursor();
  const auto count = ReadRequestNumber<std::uint32_t>();
  const std::size_t recordSize = cursor.GetRecordSize();
  const std::size_t keyLength = cursor.GetKeyLength();
  if (count > ReplyEntryLimit(count, recordSize + keyLength)) RaiseError(QUARIX_UNCOMPRESS);
  std::vector<std::uint8_t> records = ReadExactBytes(count * recordSize);
  std::vector<std::uint8_t> keys = ReadExactBytes(count * keyLength);
  cursor.Blocks().RefreshRecordBlock(count, records, keys);
  BeginCursorReply();
  WriteCursorState(cursor);
  WriteReplyValue(records.data(), static_cast<std::uint32_t>(records.size()));
  WriteReplyValue(keys.data(), static_cast<std::uint32_t>(keys.size()));
  EncodeReply();
}

void TCursorRecords::ReadBlobValues(TDataCursor& cursor, std::vector<std::uint8_t>& record) {
  const auto count = ReadRequestNumber<std::uint32_t>();
  // Each value names an open value of this cursor, of which there are few.
  if (count > cursor.Blobs().OpenBlobCount()) RaiseError(QUARIX_UNCOMPRESS);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto handle = ReadRequestNumber<std::int32_t>();
    // The byte says whether the value is temporary; the open mode stays
    // what opening it set.
    const bool temporary = ReadRequestNumber<std::uint8_t>() != 0;
    const auto length = ReadRequestNumber<std::uint32_t>();
    std::vector<std::uint8_t> data;
    if (length > 0) data = ReadExactBytes(length);
    cursor.Blobs().AdoptWireBlob(handle, temporary, std::move(data), record);
  }
}

void TCursorRecords::WriteRecord(TRequestCode code) {
  TDataCursor& cursor = *ReadCursor();
  const std::uint8_t right = code == REQUEST_APPENDRECORD   ? kRightInsert
                             : code == REQUEST_MODIFYRECORD ? kRightUpdate
                                                            : kRightDelete;
  CheckCursorRight(cursor, right);
  ReadPosition(cursor);
  std::vector<std::uint8_t> record = ReadRecordValue(cursor);
  const bool first = ReadRequestNumber<std::uint8_t>() != 0;
  if (code == REQUEST_APPENDRECORD) {
    ReadBlobValues(cursor, record);
    cursor.AppendRecord(record, first);
  } else if (code == REQUEST_MODIFYRECORD) {
    const bool reposition = ReadRequestNumber<std::uint8_t>() != 0;
    ReadBlobValues(cursor, record);
    ModifyRecord(cursor, record, first, reposition);
  } else {
    cursor.DeleteRecord(record, first);
  }
  FinishStateReply(cursor);
}

// A modify that ends an edit and is refused outside a transaction (the
// table is held by another session's transaction or lock, a key is taken)
// gives back the record lock of the edit: nothing was written, and a client
// that tries the edit again must not meet its own lock, nor others wait for a
// writer that may never come back. A transaction keeps its locks to the end,
// as always. The edit's lock is taken again, with the check that the record
// is still the one the client read, when the client posts the same edit
// again instead.
void TCursorRecords::ModifyRecord(TDataCursor& cursor, std::vector<std::uint8_t>& record,
                                  bool unlock, bool reposition) {
  TServerSession& session = *DataSession();
  const std::int32_t slot = cursor.GetPhysicalRecNo();
  const bool pessimistic = cursor.GetSession().LockProtocol() == kPessimisticLocking;
  if (session.TakeGivenBackLock(&cursor) == slot && pessimistic &&
      !cursor.Table().IsRecordLocked(slot)) {
    std::vector<std::uint8_t> stored = record;
    try {
      cursor.RaiseIfError(cursor.GetCurRecord(stored, true), "");
    } catch (...) {
      // Still without its lock: the cancel that follows has none to give.
      session.NoteGivenBackLock(&cursor, slot);
      throw;
    }
  }
  const bool givesBack =
      unlock && pessimistic && !cursor.InTransaction() && cursor.Table().IsRecordLocked(slot);
  try {
    cursor.ModifyRecord(record, unlock, false, reposition);
  } catch (...) {
    if (givesBack && cursor.IsOpen() && cursor.Table().IsRecordLocked(slot)) {
      try {
        cursor.UnlockRecord(slot);
        session.NoteGivenBackLock(&cursor, slot);
      } catch (...) {
        // The lock stays with the edit; the client's cancel gives it back.
      }
    }
    throw;
  }
}

// True when the record's lock is one a refused modify gave back already:
// the cancel or unlock that ends the edit has nothing left to release.
bool TCursorRecords::LockGivenBack(TDataCursor& cursor, std::int32_t record) {
  TServerSession& session = *DataSession();
  const std::int32_t given = session.TakeGivenBackLock(&cursor);
  return given != 0 && given == record && cursor.IsOpen() && !cursor.Table().IsRecordLocked(record);
}

void TCursorRecords::ChangeRecordBlock(TRequestCode code) {
  TDataCursor& cursor = *ReadCursor();
  CheckCursorRight(cursor, code == REQUEST_ADDRECORDBLOCK ? kRightInsert : kRightUpdate);
  std::vector<std::uint8_t> record = ReadRecordValue(cursor);
  std::vector<std::uint8_t> key = ReadExactBytes(cursor.GetKeyLength());
  // One item per field of the cursor; a BLOB's data follows as an item of
  // its own, whose length the 9-byte item announces.
  const std::uint16_t fieldCount = cursor.GetFieldCount();
  std::vector<std::vector<std::uint8_t>> storage(fieldCount);
  std::vector<TBlockFieldValue> values(fieldCount);
  for (std::uint16_t i = 0; i < fieldCount; ++i) {
    const TFieldDesc& desc = cursor.FieldDescByNumber(i + 1);
    if (desc.FieldType == ftBlob) {
      const std::vector<std::uint8_t> item = ReadExactBytes(kBlockBlobItemSize);
      values[i].IsNull = item[0] == 0;
      storage[i] = ReadExactBytes(LoadLE<std::uint32_t>(item.data() + 1));
      values[i].Bytes = storage[i];
    } else {
      storage[i] = ReadExactBytes(std::size_t{desc.PhysicalSize} + 1);
      values[i].IsNull = storage[i][0] == 0;
      values[i].Bytes = std::span<const std::uint8_t>(storage[i]).subspan(1);
    }
  }
  std::uint32_t done = 0;
  if (code == REQUEST_ADDRECORDBLOCK)
    cursor.Blocks().AddRecordBlock(done, values, key, record);
  else
    cursor.Blocks().UpdateRecordBlock(done, values, key, record);
  BeginCursorReply();
  WriteCursorState(cursor);
  WriteReplyNumber<std::uint32_t>(done);
  WriteReplyValue(record.data(), static_cast<std::uint32_t>(record.size()));
  WriteReplyValue(key.data(), static_cast<std::uint32_t>(key.size()));
  EncodeReply();
}

void TCursorRecords::DeleteRecordBlock() {
  TDataCursor& cursor = *ReadCursor();
  CheckCursorRight(cursor, kRightDelete);
  const auto count = ReadRequestNumber<std::uint32_t>();
  const std::size_t recordSize = cursor.GetRecordSize();
  const std::size_t keyLength = cursor.GetKeyLength();
  if (count > ReplyEntryLimit(count, recordSize + keyLength)) RaiseError(QUARIX_UNCOMPRESS);
  std::vector<std::uint8_t> records = ReadExactBytes(count * recordSize);
  const std::vector<std::uint8_t> keys = ReadExactBytes(count * keyLength);
  std::uint32_t done = 0;
  cursor.Blocks().DeleteRecordBlock(count, done, keys, records);
  BeginCursorReply();
  WriteCursorState(cursor);
  WriteReplyNumber<std::uint32_t>(done);
  WriteReplyValue(records.data(), static_cast<std::uint32_t>(records.size()));
  EncodeReply();
}

void TCursorRecords::CancelRecord() {
  TDataCursor& cursor = *ReadCursor();
  if (!LockGivenBack(cursor, cursor.GetPhysicalRecNo())) cursor.CancelRecord();
  BeginCursorReply();
  EncodeReply();
}

void TCursorRecords::TableLocks(TRequestCode code) {
  TDataCursor& cursor = *ReadCursor();
  switch (code) {
    case REQUEST_FLUSHBUFFERS: {
      bool flags[5];
      for (bool& flag : flags) flag = ReadRequestNumber<std::uint8_t>() != 0;
      cursor.FlushBuffers(flags[0], flags[1], flags[2], flags[3], flags[4]);
      break;
    }
    case REQUEST_FLUSHOSBUFFERS:
      cursor.FlushOSBuffers();
      break;
    case REQUEST_LOCKTABLE:
      cursor.LockTable();
      FinishStateReply(cursor);
      return;
    case REQUEST_UNLOCKTABLE:
      cursor.UnlockTable();
      break;
    case REQUEST_UNLOCKRECORD: {
      // The client may go on reading records it holds read ahead after
      // this request, so the cursor stays out of step if it was.
      const bool synced = cursor.PositionSynced();
      ReadPosition(cursor);
      cursor.SetPositionSynced(synced);
      const auto record = ReadRequestNumber<std::int32_t>();
      if (!LockGivenBack(cursor, record == 0 ? cursor.GetPhysicalRecNo() : record))
        cursor.UnlockRecord(record);
      break;
    }
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE: {
      const auto number = ReadRequestNumber<std::int32_t>();
      const bool done = code == REQUEST_LOCKSEMAPHORE ? cursor.LockSemaphore(number)
                                                      : cursor.UnlockSemaphore(number);
      BeginCursorReply();
      WriteReplyNumber<std::uint8_t>(done ? 1 : 0);
      EncodeReply();
      return;
    }
    case REQUEST_TEXTINDEXPARAMS: {
      cursor.TextIndex().LoadParams();
      BeginCursorReply();
      WriteTextIndexParams(cursor);
      EncodeReply();
      return;
    }
    case REQUEST_TABLESIZE: {
      const std::int64_t size = cursor.TableSize();
      BeginCursorReply();
      WriteReplyNumber<std::int64_t>(size);
      EncodeReply();
      return;
    }
    default:
      RaiseError(QUARIX_REMOTEINVREQUEST);
  }
  BeginCursorReply();
  EncodeReply();
}

}  // namespace quarix::server
