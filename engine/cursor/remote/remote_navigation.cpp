// The remote roads of positioning and reading: each is one request, and the
// next and prior reads are served from the kept reply while it lasts.
#include <algorithm>
#include <array>

#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/text/number_text.h"
#include "engine/core/remote/remote_cursor_wire.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/remote/remote_cursor_backend.h"
#include "engine/cursor/remote/remote_exchange.h"
#include "platform/db/charset.h"

namespace quarix {

void TRemoteCursorBackend::SetIndexName(std::string_view name) {
  // The index is known from the table's mirror, so an unknown name fails
  // here as it would locally.
  const std::string_view wanted = TrimBlanks(name);
  // Doubles as the "not found" mark, since no slot has been matched yet.
  std::uint8_t slot = kNoIndexChosen;
  const TDataTable& table = c_.Table();
  // The bound is inclusive: with an index count of 2, slots 0, 1 and 2 are compared.
  for (std::uint32_t i = 0; i <= table.GetIndexCount(); ++i)
    if (SameTextFold(TrimBlanks(table.GetIndexDesc(i).Name), wanted)) {
      slot = static_cast<std::uint8_t>(i);
      break;
    }
  if (slot == kNoIndexChosen) c_.RaiseCursorError(QUARIX_INVALIDINDEXNAME, {.IndexName = name});
  // Choosing the current index again sends nothing and leaves position and kept records as they
  // are.
  if (slot == c_.indexNo_) return;
  TRemoteExchange x(*this, REQUEST_SETINDEXNAME);
  AddPosition(x.Client());
  x->AddText(name);
  x.Run(true);
  // The switch waits until the server has accepted it: the position sent above is still the old
  // index's, and a failed request leaves the client on that index. The reply's state is then read
  // on top of the new index.
  c_.LoadIndexState(slot);
  ReadStateReply(x);
}

bool TRemoteCursorBackend::SetToRecNo(std::int32_t recNo) {
  TRemoteExchange x(*this, REQUEST_SETTORECNO);
  x->AddNumber<std::int32_t>(recNo);
  x.Run(true);
  ReadStateReply(x);
  // The server may come to rest on another record or at an end, so success is judged from the
  // state it reports, not from the request having gone through.
  return !c_.bof_ && !c_.eof_ && recNo_ == recNo;
}

bool TRemoteCursorBackend::SetToBookmark(std::span<const std::uint8_t> bookmark, bool keepFlags,
                                         bool) {
  const std::uint32_t length = c_.GetKeyLength();
  // A longer bookmark is accepted, but just its first GetKeyLength() bytes are sent; a shorter one
  // would be read past its end.
  if (bookmark.size() < length) c_.RaiseCursorError(QUARIX_INVALIDKEY);
  TRemoteExchange x(*this, REQUEST_SETTOBOOKMARK);
  x->AddArgument(bookmark.data(), length);
  x->AddNumber<std::uint8_t>(keepFlags ? 1 : 0);
  x->AddNumber<std::uint8_t>(0);
  x.Run(true);
  // The found flag stands ahead of the state block in the reply and has to be taken first.
  const bool found = x->ReadNumber<std::uint8_t>() != 0;
  ReadStateReply(x);
  return found;
}

// Shared by FindKey and Locate, whose replies have the same order: found flag, state block,
// current record. The state and the record are read even when nothing was found, so the client
// follows wherever the server's cursor ended up.
bool TRemoteCursorBackend::ReadFoundRecordReply(TRemoteExchange& exchange) {
  const bool found = exchange->ReadNumber<std::uint8_t>() != 0;
  TRemoteSource source(exchange.Client());
  ReadCursorState(source);
  source.ReadExact(c_.currentRecord_.data(), c_.recordSize_);
  return found;
}

bool TRemoteCursorBackend::FindKey(bool keyGiven, std::span<const std::uint8_t> keyOrRecord,
                                   std::span<std::uint8_t> recordOut, std::int32_t fieldCount,
                                   bool nearest, std::uint16_t partialLength) {
  // Without a key or a usable index slot there is nothing to search, so the answer is false, with
  // no request and no move.
  if (keyOrRecord.empty() || c_.indexNo_ >= kIndexSlotCount) return false;
  TKeyBuffer key{};
  if (keyGiven) {
    if (keyOrRecord.size() < c_.keySize_) c_.RaiseCursorError(QUARIX_INVALIDKEY);
    std::copy_n(keyOrRecord.begin(), c_.keySize_, key.begin());
  } else {
    // The key is built on the client from the record's fields, so the server receives a finished
    // key in both cases.
    c_.BuildKeyFromRecord(keyOrRecord, key);
  }
  TRemoteExchange x(*this, REQUEST_FIND);
  AddPosition(x.Client());
  x->AddArgument(key.data(), c_.keySize_);
  x->AddNumber<std::int32_t>(fieldCount);
  x->AddNumber<std::uint8_t>(nearest ? 1 : 0);
  x->AddNumber<std::uint16_t>(partialLength);
  x->AddNumber<std::uint8_t>(1);
  x.Run(true);
  const bool found = ReadFoundRecordReply(x);
  // The record is handed out whether or not the key was found, cut to the smaller of the two
  // sizes.
  if (!recordOut.empty())
    std::copy_n(c_.currentRecord_.begin(), std::min(recordOut.size(), c_.currentRecord_.size()),
                recordOut.begin());
  return found;
}

bool TRemoteCursorBackend::Locate(std::uint16_t fieldCount,
                                  std::span<const std::int16_t> fieldNumbers,
                                  std::span<const std::uint8_t> values,
                                  std::span<std::uint8_t> recordOut, std::uint16_t partialLength,
                                  bool caseInsensitive) {
  if (values.empty() || fieldCount == 0) return false;
  // kLocateFieldListSize is in bytes and each field number takes 2, hence the half. The values
  // must span a whole record, since recordSize_ bytes of them are sent.
  if (fieldCount > fieldNumbers.size() || fieldCount > kLocateFieldListSize / 2 ||
      values.size() < c_.recordSize_)
    c_.RaiseCursorError(QUARIX_INVALIDKEY);
  // The list travels at its full fixed size with unused entries zero: fields 3 and 5 go out as 3,
  // 5, 0, 0 and so on, and fieldCount tells how many count.
  std::array<std::int16_t, kLocateFieldListSize / 2> list{};
  std::copy_n(fieldNumbers.begin(), fieldCount, list.begin());
  TRemoteExchange x(*this, REQUEST_LOCATE);
  AddPosition(x.Client());
  x->AddNumber<std::uint16_t>(fieldCount);
  x->AddArgument(list.data(), kLocateFieldListSize);
  x->AddArgument(values.data(), c_.recordSize_);
  x->AddNumber<std::uint8_t>(caseInsensitive ? kLocateCaseInsensitive : 0);
  x->AddNumber<std::uint16_t>(partialLength);
  x->AddNumber<std::uint8_t>(1);
  x.Run(true);
  const bool found = ReadFoundRecordReply(x);
  // On a miss the caller's buffer stays untouched, although the cursor's current record has been
  // replaced by the reply's.
  if (found && !recordOut.empty())
    std::copy_n(c_.currentRecord_.begin(), std::min(recordOut.size(), c_.currentRecord_.size()),
                recordOut.begin());
  return found;
}

void TRemoteCursorBackend::SetRange(bool keyGiven, std::span<const std::uint8_t> low,
                                    std::int32_t lowFieldCount, std::span<const std::uint8_t> high,
                                    std::int32_t highFieldCount) {
  if (c_.indexNo_ >= kIndexSlotCount) c_.RaiseCursorError(QUARIX_INVALIDINDEXNAME);
  TRemoteExchange x(*this, REQUEST_SETRANGE);
  AddPosition(x.Client());
  // Writes one bound as a key and its field count. An empty source goes out as a zero-length key,
  // so both bounds keep their place in the request even when one is not given.
  auto addBound = [&](std::span<const std::uint8_t> source, std::int32_t fieldCount) {
    TKeyBuffer key{};
    std::uint32_t length = 0;
    if (!source.empty()) {
      if (keyGiven) {
        if (source.size() < c_.keySize_) c_.RaiseCursorError(QUARIX_INVALIDKEY);
        std::copy_n(source.begin(), c_.keySize_, key.begin());
      } else {
        c_.BuildKeyFromRecord(source, key);
      }
      length = c_.keySize_;
    }
    x->AddArgument(key.data(), length);
    x->AddNumber<std::int32_t>(fieldCount);
  };
  addBound(low, lowFieldCount);
  addBound(high, highFieldCount);
  x.Run(true);
  ReadStateReply(x);
  // Set after the reply, so a refused or failed request does not mark a range as active.
  c_.rangeActive_ = true;
}

TErrorCode TRemoteCursorBackend::GetRecord(std::span<std::uint8_t> record, bool forward) {
  const std::uint16_t code = forward ? REQUEST_GETNEXTRECORD : REQUEST_GETPRIORRECORD;
  // A new request is needed when the direction changed, another request moved the server's cursor,
  // or the kept reply is used up. With a read size of 10, one request can serve ten calls in the
  // same direction.
  if (lastRequestCode_ != code || blockPos_ >= block_.size()) {
    TRemoteExchange x(*this, code);
    // The server's cursor may be several records ahead of the one last handed out, so the client's
    // own position goes along. This also makes the request repeatable after a lost link.
    AddPosition(x.Client());
    x->AddNumber<std::uint32_t>(readSize_);
    x.Run(true);
    // The reply is copied while the exchange still holds the session's lock; the lock is released
    // before the records are served.
    KeepReply(x.Client());
  }
  // Each kept entry holds a result code, a state block and a record. Reading one moves blockPos_
  // to the next, and its state makes the client's position that of the record returned.
  TRemoteSource source(block_, blockPos_);
  const auto result = source.Number<std::uint16_t>();
  ReadCursorState(source);
  if (result == QUARIX_NONE) {
    source.ReadExact(c_.currentRecord_.data(), c_.recordSize_);
    if (!record.empty())
      std::copy_n(c_.currentRecord_.begin(), std::min(record.size(), c_.currentRecord_.size()),
                  record.begin());
  } else {
    // The record's value is present in a failed entry too and is stepped over, leaving
    // currentRecord_ as it was.
    source.Skip();
    if (!record.empty()) std::fill(record.begin(), record.end(), std::uint8_t{0});
    // The server stopped at the end: nothing after it is worth reading.
    blockPos_ = block_.size();
  }
  return result;
}

TErrorCode TRemoteCursorBackend::ReadBlock(const TBlockRead& block, std::uint32_t& count,
                                           std::span<std::uint8_t> records,
                                           std::span<std::uint8_t> keys) {
  // Indexed by block.Start, so the order here must match that enumeration's values.
  static constexpr std::uint16_t kCodes[] = {
      REQUEST_READFIRSTRECORDBLOCK,    REQUEST_READNEXTRECORDBLOCK,
      REQUEST_READPRIORRECORDBLOCK,    REQUEST_READLASTRECORDBLOCK,
      REQUEST_READABSOLUTERECORDBLOCK, REQUEST_READBOOKMARKRECORDBLOCK};
  const std::uint16_t code = kCodes[static_cast<std::size_t>(block.Start)];
  const std::int32_t number = block.Number;
  const std::span<const std::uint8_t> bookmark = block.Bookmark;
  const bool returnToBookmark = block.ReturnToBookmark;
  c_.Blocks().CheckBlockArrays(count, records, keys);
  // The caller's count is kept apart because it is overwritten at the very end; a failure before
  // that leaves it as it was passed.
  const std::uint32_t wanted = count;
  TRemoteExchange x(*this, code);
  if (code == REQUEST_READABSOLUTERECORDBLOCK) x->AddNumber<std::int32_t>(number);
  if (code == REQUEST_READBOOKMARKRECORDBLOCK) {
    if (bookmark.size() < c_.GetKeyLength()) c_.RaiseCursorError(QUARIX_INVALIDKEY);
    x->AddNumber<std::int32_t>(number);
    x->AddArgument(bookmark.data(), c_.GetKeyLength());
    x->AddNumber<std::uint8_t>(returnToBookmark ? 1 : 0);
  }
  x->AddNumber<std::uint32_t>(wanted);
  // The next and prior blocks carry no position: sent again after a lost
  // link they would read on from wherever the first one left the server's
  // cursor, so the caller hears of the loss instead.
  x.Run(code != REQUEST_READNEXTRECORDBLOCK && code != REQUEST_READPRIORRECORDBLOCK);
  const auto result = x->ReadNumber<std::uint16_t>();
  TRemoteSource source(x.Client());
  ReadCursorState(source);
  const auto read = x->ReadNumber<std::uint32_t>();
  // The count comes from the reply while the arrays were checked for the wanted number. If 50 were
  // asked for and 51 reported, the copies below would run past them.
  if (read > wanted) RaiseError(QUARIX_UNCOMPRESS);
  const std::size_t keyLength = c_.GetKeyLength();
  // All records come as one value and all keys as another, each of exactly the size the count
  // implies: 20 records of 100 bytes must be 2000 bytes. With none read, both values are still
  // consumed as empty ones.
  source.ReadExact(records.data(), static_cast<std::uint32_t>(read * c_.recordSize_));
  source.ReadExact(keys.data(), static_cast<std::uint32_t>(read * keyLength));
  count = read;
  // The result is returned along with the count, so a code other than QUARIX_NONE can accompany
  // records that were delivered.
  return result;
}

}  // namespace quarix
