// BLOB values of a remote cursor: opening and freeing are requests, and the
// value travels whole; reading, writing, truncating and sizing work on the
// client's copy, which a record write sends back when it changed. The
// client's copy is known by the server's handle, so a record names the
// same value on both sides.
#include <algorithm>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/remote/remote_cursor_backend.h"
#include "engine/cursor/remote/remote_exchange.h"

namespace quarix {

namespace {

// A BLOB field: the null flag, the first block or the negated handle, and
// the BLOB identifier.
constexpr std::size_t kBlobFieldBytes = 9;

bool Fits(const TFieldDesc& desc, std::span<const std::uint8_t> record) {
  return std::size_t{desc.RecordOffset} + kBlobFieldBytes <= record.size();
}

std::int32_t Reference(const TFieldDesc& desc, std::span<const std::uint8_t> record) {
  return LoadLE<std::int32_t>(record.data() + desc.RecordOffset + 1);
}

}  // namespace

std::uint32_t TRemoteCursorBackend::OpenBlob(int fieldNo, std::span<std::uint8_t> record,
                                             bool temporary, bool tableField,
                                             std::uint8_t openMode) {
  const TFieldDesc& desc =
      tableField ? c_.TableFieldDescByNumber(fieldNo) : c_.FieldDescByNumber(fieldNo);
  if (desc.FieldType != ftBlob || !Fits(desc, record) || record.size() < c_.recordSize_)
    c_.RaiseCursorError(QUARIX_NOTABLOB, {.FieldName = desc.Name});
  if (openMode < kBlobOpenRead || openMode > kBlobOpenWithRecord)
    c_.RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = desc.Name});
  // What the field held before, put back when the value is freed.
  const std::int32_t stored = Reference(desc, record);
  const std::int32_t blobID = LoadLE<std::int32_t>(record.data() + desc.RecordOffset + 5);
  const bool present = record[desc.RecordOffset] != 0;
  TRemoteExchange x(*this, REQUEST_OPENBLOB);
  x->AddNumber<std::uint16_t>(static_cast<std::uint16_t>(fieldNo));
  x->AddArgument(record.data(), c_.recordSize_);
  x->AddNumber<std::uint8_t>(openMode);
  x->AddNumber<std::uint8_t>(tableField ? 1 : 0);
  x->AddNumber<std::uint8_t>(temporary ? 1 : 0);
  x.Run(false);
  TRemoteSource source(x.Client());
  std::vector<std::uint8_t> received(c_.recordSize_);
  source.ReadExact(received.data(), c_.recordSize_);
  const auto length = x->ReadNumber<std::uint32_t>();
  if (x->PeekArgumentLength() != length) RaiseError(QUARIX_UNCOMPRESS);
  std::vector<std::uint8_t> data(length);
  x->ReadArgument(data.data(), length);
  const std::int32_t reference = Reference(desc, received);
  if (reference >= 0 || reference == INT32_MIN) RaiseError(QUARIX_UNCOMPRESS);
  std::copy_n(received.begin(), c_.recordSize_, record.begin());
  for (const auto& open : c_.Blobs().open_) {
    if (open->Handle != -reference) continue;
    return open->OpenAgain(openMode, temporary);
  }
  auto value = std::make_unique<TBlobBuffer>();
  value->Cursor = &c_;
  value->Desc = desc;
  value->FirstBlock = present && stored > 0 ? static_cast<std::uint32_t>(stored) : 0;
  value->BlobID = blobID;
  value->RecordNo = c_.GetRecordNumber(record);
  value->OpenMode = openMode;
  value->Temporary = temporary;
  value->OpenCount = 1;
  value->Handle = -reference;
  value->Data = std::move(data);
  const std::uint32_t size = value->Size();
  c_.Blobs().open_.push_back(std::move(value));
  return size;
}

void TRemoteCursorBackend::BlobFreeing(int fieldNo, std::span<std::uint8_t> record,
                                       bool tableField) {
  if (record.size() < c_.recordSize_) c_.RaiseCursorError(QUARIX_OUTOFRANGE);
  TRemoteExchange x(*this, REQUEST_FREEBLOB);
  x->AddNumber<std::uint16_t>(static_cast<std::uint16_t>(fieldNo));
  x->AddArgument(record.data(), c_.recordSize_);
  x->AddNumber<std::uint8_t>(tableField ? 1 : 0);
  x.Run(false);
}

void TRemoteCursorBackend::AllBlobsFreeing(bool all) noexcept {
  if (!c_.open_ || c_.Blobs().open_.empty()) return;
  try {
    TRemoteExchange x(*this, REQUEST_FREEALLBLOBS);
    x->AddNumber<std::uint8_t>(all ? 1 : 0);
    x.Run(false);
  } catch (...) {
    // The client's copies go all the same; the server frees its own with
    // the cursor.
  }
}

void TRemoteCursorBackend::AddChangedBlobs(TRemoteClient& client,
                                           std::span<const std::uint8_t> record) {
  std::vector<const TBlobBuffer*> changed;
  for (const TFieldDesc& desc : c_.fields_) {
    const TBlobBuffer* value = c_.Blobs().FindOpenBlob(desc, record);
    if (value != nullptr && value->Modified) changed.push_back(value);
  }
  client.AddNumber<std::uint32_t>(static_cast<std::uint32_t>(changed.size()));
  for (const TBlobBuffer* value : changed) {
    client.AddNumber<std::int32_t>(value->Handle);
    client.AddNumber<std::uint8_t>(value->Temporary ? 1 : 0);
    client.AddNumber<std::uint32_t>(value->Size());
    if (value->Size() > 0) client.AddArgument(value->Data.data(), value->Size());
  }
}

void TRemoteCursorBackend::ChangedBlobsStored(std::span<const std::uint8_t> record) noexcept {
  for (const TFieldDesc& desc : c_.fields_)
    if (TBlobBuffer* value = c_.Blobs().FindOpenBlob(desc, record)) value->Modified = false;
}

}  // namespace quarix
