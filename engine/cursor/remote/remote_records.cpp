// The remote roads of record reads and writes, locks, flushes, semaphores
// and sizes. Writes are never sent twice: after a lost link the caller
// hears of it and a refresh shows what the server did.
#include <algorithm>
#include <array>

#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/remote/remote_cursor_wire.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/remote/remote_cursor_backend.h"
#include "engine/cursor/remote/remote_exchange.h"

namespace quarix {

namespace {

// Carries record reads, edits, locks, semaphores and block changes to the cursor's counterpart on
// the server, each call through a TRemoteExchange of its own. A call adds its arguments in a fixed
// order, runs the request and reads the reply in the order it was written, so neither order can
// change on one side alone. The flag given to Run says whether the request may be repeated after a
// lost link. Reading a state block moves the cursor's position. Under pessimistic locking the
// table object also notes the locked records, and that note changes after the server has answered.
bool Pessimistic(const TDataSession& session) {
  return session.LockProtocol() == kPessimisticLocking;
}

}  // namespace

// The server's verdict comes back as the return value instead of being raised here, so the caller
// must test it. Position and the caller's buffer are updated whatever the verdict is.
TErrorCode TRemoteCursorBackend::CurRecordRequest(std::span<std::uint8_t> record, bool lock,
                                                  bool clone) {
  TRemoteExchange x(*this, clone ? REQUEST_CLONECURRECORD : REQUEST_GETCURRECORD);
  AddPosition(x.Client());
  if (!clone) {
    // The server compares the caller's copy with the stored record before
    // it locks.
    const std::span<const std::uint8_t> mine =
        record.size() >= c_.recordSize_
            ? std::span<const std::uint8_t>(record.data(), c_.recordSize_)
            : std::span<const std::uint8_t>(c_.currentRecord_);
    // A span shorter than the record, an empty one included, is not sent in part: the cursor's own
    // current record goes in its place.
    x->AddArgument(mine.data(), c_.recordSize_);
    x->AddNumber<std::uint8_t>(lock ? 1 : 0);
  }
  // A lock taken once must not be asked for again after a lost link.
  x.Run(!lock);
  const auto result = x->ReadNumber<std::uint16_t>();
  TRemoteSource source(x.Client());
  ReadCursorState(source);
  std::vector<std::uint8_t> received(c_.recordSize_);
  source.ReadExact(received.data(), c_.recordSize_);
  // A clone or a refused read leaves the cursor's current record as it was, though the received
  // bytes still go to the caller below.
  if (!clone && result == QUARIX_NONE) c_.currentRecord_ = received;
  if (clone) ReadClonedBlobs(x.Client(), received);
  if (!record.empty())
    std::copy_n(received.begin(), std::min<std::size_t>(record.size(), c_.recordSize_),
                record.begin());
  // The table object keeps which records this session holds.
  if (!clone && lock && result == QUARIX_NONE && Pessimistic(c_.GetSession()) && !c_.exclusive_ &&
      !c_.noLocking_) {
    // The state block has been read by now, so physRecNo_ is the record the server reported, not
    // the one the cursor stood on before the call.
    try {
      c_.table_->LockRecord(c_.physRecNo_);
    } catch (...) {
      // The lock is the server's; this is bookkeeping only.
    }
  }
  return result;
}

// The meaning of first depends on the code: on an append it has the new record number set in the
// caller's buffer, on a modify it lets go of the noted lock. The second flag is sent for a modify
// alone.
void TRemoteCursorBackend::WriteRecord(std::uint16_t code, std::span<std::uint8_t> record,
                                       bool first, bool second) {
  c_.CheckWritable();
  if (record.size() < c_.recordSize_) c_.RaiseCursorError(QUARIX_OUTOFRANGE);
  // Taken before the request, because ReadStateReply replaces physRecNo_ and the lock is noted
  // under the number the record had while it was edited.
  const std::int32_t editedRecord = c_.physRecNo_;
  TRemoteExchange x(*this, code);
  AddPosition(x.Client());
  x->AddArgument(record.data(), c_.recordSize_);
  x->AddNumber<std::uint8_t>(first ? 1 : 0);
  if (code == REQUEST_MODIFYRECORD) x->AddNumber<std::uint8_t>(second ? 1 : 0);
  if (code != REQUEST_DELETERECORD) AddChangedBlobs(x.Client(), record);
  x.Run(false);
  ReadStateReply(x);
  // Reached after Run and the state block have succeeded; an exception from either skips it, so
  // the BLOBs are not marked stored on a failed write.
  if (code != REQUEST_DELETERECORD) ChangedBlobsStored(record);
  if (code == REQUEST_APPENDRECORD && first) c_.SetRecordNumber(record, c_.physRecNo_);
  if (code == REQUEST_MODIFYRECORD && first && Pessimistic(c_.GetSession()) &&
      c_.table_->IsRecordLocked(editedRecord)) {
    try {
      c_.table_->UnlockRecord(editedRecord);
    } catch (...) {
    }
  }
}

void TRemoteCursorBackend::CancelRecord() {
  {
    TRemoteExchange x(*this, REQUEST_CANCELRECORD);
    x.Run(true);
  }
  // The reply's state is not read here, so physRecNo_ still names the record that was being
  // edited.
  if (Pessimistic(c_.GetSession()) && c_.table_ != nullptr &&
      c_.table_->IsRecordLocked(c_.physRecNo_)) {
    try {
      c_.table_->UnlockRecord(c_.physRecNo_);
    } catch (...) {
    }
  }
  std::fill(c_.oldRecord_.begin(), c_.oldRecord_.end(), std::uint8_t{0});
}

// The flags go out as one byte each in the caller's order. The number is sent for an unlock and
// ignored for the other codes.
void TRemoteCursorBackend::TableRequest(std::uint16_t code, std::int32_t number,
                                        std::span<const bool> flags) {
  TRemoteExchange x(*this, code);
  if (code == REQUEST_UNLOCKRECORD) {
    AddPosition(x.Client());
    x->AddNumber<std::int32_t>(number);
  }
  for (bool flag : flags) x->AddNumber<std::uint8_t>(flag ? 1 : 0);
  const bool repeatable = code == REQUEST_FLUSHBUFFERS || code == REQUEST_FLUSHOSBUFFERS;
  x.Run(repeatable);
  if (code == REQUEST_LOCKTABLE) ReadStateReply(x);
  if (code == REQUEST_UNLOCKRECORD && c_.table_ != nullptr) {
    // Zero stands for the current record: with physRecNo_ at 12, number 0 drops the note for 12
    // and number 7 the note for 7.
    const std::int32_t record = number == 0 ? c_.physRecNo_ : number;
    if (c_.table_->IsRecordLocked(record)) {
      try {
        c_.table_->UnlockRecord(record);
      } catch (...) {
      }
    }
  }
}

bool TRemoteCursorBackend::Semaphore(bool lock, std::int32_t semaphore) {
  TRemoteExchange x(*this, lock ? REQUEST_LOCKSEMAPHORE : REQUEST_UNLOCKSEMAPHORE);
  x->AddNumber<std::int32_t>(semaphore);
  // Not repeatable: a second request after a lost link could take or release the semaphore twice.
  x.Run(false);
  return x->ReadNumber<std::uint8_t>() != 0;
}

std::int64_t TRemoteCursorBackend::TableSize() const {
  TRemoteExchange x(*this, REQUEST_TABLESIZE);
  x.Run(true);
  return x->ReadNumber<std::int64_t>();
}

// Sends both positions, this cursor's first, so the server can bring its two counterparts to where
// the client's cursors stand before it moves one to the other.
void TRemoteCursorBackend::SetToCursor(TDataCursor& other) {
  if (other.remoteHandle_ == 0) c_.RaiseCursorError(QUARIX_INVALIDKEY);
  TRemoteExchange x(*this, REQUEST_SETTOCURSOR);
  AddPosition(x.Client());
  x->AddNumber<std::int32_t>(other.remoteHandle_);
  RemoteBackendOf(other).AddPosition(x.Client());
  x.Run(true);
  ReadStateReply(x);
  // The other cursor's counterpart now stands where the other cursor does:
  // records it read ahead would leave the two apart again.
  RemoteBackendOf(other).lastRequestCode_ = REQUEST_SETTOCURSOR;
}

// Expects one value per field in field number order. The record and key buffers serve both ways:
// their contents go out with the request and are overwritten from the reply.
void TRemoteCursorBackend::ChangeBlock(bool update, std::uint32_t& done,
                                       std::span<const TBlockFieldValue> values,
                                       std::span<std::uint8_t> key,
                                       std::span<std::uint8_t> record) {
  // Cleared before any check can raise, so a caller that catches an error does not read an old
  // count.
  done = 0;
  const std::uint32_t keyLength = c_.GetKeyLength();
  if (record.size() < c_.recordSize_ || key.size() < keyLength ||
      values.size() != c_.GetFieldCount())
    c_.RaiseCursorError(QUARIX_OUTOFRANGE);
  TRemoteExchange x(*this, update ? REQUEST_UPDATERECORDBLOCK : REQUEST_ADDRECORDBLOCK);
  x->AddArgument(record.data(), c_.recordSize_);
  x->AddArgument(key.data(), keyLength);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const TFieldDesc& desc = c_.FieldDescByNumber(static_cast<int>(i + 1));
    const TBlockFieldValue& value = values[i];
    if (desc.FieldType == ftBlob) {
      // A BLOB takes two arguments: a flag byte with the length in the next four bytes, then the
      // data. A 5-byte value has the header 1, 5, 0, 0, 0; a null has a zero flag and length, and
      // its empty data argument still follows.
      std::array<std::uint8_t, kBlockBlobItemSize> item{};
      item[0] = value.IsNull ? 0 : 1;
      const auto length = static_cast<std::uint32_t>(value.IsNull ? 0 : value.Bytes.size());
      StoreLE<std::uint32_t>(item.data() + 1, length);
      x->AddArgument(item.data(), kBlockBlobItemSize);
      x->AddArgument(value.Bytes.data(), length);
      continue;
    }
    // Other types take one argument, a flag byte and then the field's full physical size: a 4-byte
    // field makes 5 bytes, all zero when null. Longer values are cut to that size.
    std::vector<std::uint8_t> item(std::size_t{desc.PhysicalSize} + 1, 0);
    if (!value.IsNull) {
      if (value.Bytes.size() < desc.PhysicalSize)
        c_.RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = desc.Name});
      item[0] = 1;
      std::copy_n(value.Bytes.begin(), desc.PhysicalSize, item.begin() + 1);
    }
    x->AddArgument(item.data(), static_cast<std::uint32_t>(item.size()));
  }
  x.Run(false);
  ReadStateReply(x);
  done = x->ReadNumber<std::uint32_t>();
  TRemoteSource source(x.Client());
  source.ReadExact(record.data(), c_.recordSize_);
  source.ReadExact(key.data(), keyLength);
}

// Records and keys lie back to back: with n at 3 and a record size of 100, records must hold 300
// bytes.
void TRemoteCursorBackend::DeleteBlock(std::uint32_t n, std::uint32_t& done,
                                       std::span<const std::uint8_t> keys,
                                       std::span<std::uint8_t> records) {
  const std::uint32_t keyLength = c_.GetKeyLength();
  TRemoteExchange x(*this, REQUEST_DELETERECORDBLOCK);
  x->AddNumber<std::uint32_t>(n);
  x->AddArgument(records.data(), n * c_.recordSize_);
  x->AddArgument(keys.data(), n * keyLength);
  x.Run(false);
  ReadStateReply(x);
  done = x->ReadNumber<std::uint32_t>();
  TRemoteSource source(x.Client());
  // All n records are overwritten from the reply, even when done is less than n.
  source.ReadExact(records.data(), n * c_.recordSize_);
}

void TRemoteCursorBackend::ReadClonedBlobs(TRemoteClient& client,
                                           std::span<const std::uint8_t> record) {
  const auto count = client.ReadNumber<std::uint32_t>();
  if (count > c_.fields_.size()) RaiseError(QUARIX_UNCOMPRESS);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto handle = client.ReadNumber<std::int32_t>();
    std::vector<std::uint8_t> data(client.PeekArgumentLength());
    client.ReadArgument(data.data(), static_cast<std::uint32_t>(data.size()));
    // The cloned record holds a new BLOB's handle negated, one byte into the field: handle 5
    // belongs to the field that stores -5. A handle no field refers to makes the reply invalid.
    const TFieldDesc* field = nullptr;
    for (const TFieldDesc& desc : c_.fields_)
      if (desc.FieldType == ftBlob && desc.RecordOffset + 9u <= record.size() &&
          LoadLE<std::int32_t>(record.data() + desc.RecordOffset + 1) == -handle)
        field = &desc;
    if (field == nullptr || handle <= 0) RaiseError(QUARIX_UNCOMPRESS);
    // As a local clone's: new values to be stored as chains of their own.
    auto value = std::make_unique<TBlobBuffer>();
    value->Cursor = &c_;
    value->Desc = *field;
    value->Handle = handle;
    value->Data = std::move(data);
    value->OpenMode = kBlobOpenWrite;
    value->Temporary = true;
    value->OpenCount = 1;
    value->Modified = true;
    c_.Blobs().open_.push_back(std::move(value));
  }
}

}  // namespace quarix
