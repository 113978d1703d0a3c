// BLOB values opened through handles: the whole value in memory while open,
// read from its chain at the open and stored as a chain with its record.

#include "engine/cursor/blob_handles.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/storage/blob_file.h"
#include "engine/core/storage/compression.h"
#include "engine/core/storage/table_buffers.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/local/local_cursor_backend.h"

namespace quarix {

namespace {

// Handles are unique within the process, so a handle that outlived its value
// never names a newer value by accident.
std::int32_t NextBlobHandle() {
  // Handles run 1, 2 and so on to INT32_MAX and then start at 1 again, never 0 or below. The
  // negated handle in a field is therefore always negative, which is what tells it from a first
  // block.
  static std::atomic<std::int32_t> counter{0};
  for (;;) {
    std::int32_t current = counter.load();
    const std::int32_t next = current >= INT32_MAX ? 1 : current + 1;
    // The exchange fails when another thread took the number first, and the weak form may also
    // fail for no reason; either way the loop loads the counter again and retries.
    if (counter.compare_exchange_weak(current, next)) return next;
  }
}

// Bytes of a BLOB field: the null flag, the first block (or the negated
// handle) and the BLOB identifier.
constexpr std::size_t kBlobFieldBytes = 9;

// The offset is widened before the addition so the sum cannot wrap. A field at offset 20 needs a
// record of at least 29 bytes.
bool FieldFits(const TFieldDesc& desc, std::span<const std::uint8_t> record) {
  return std::size_t{desc.RecordOffset} + kBlobFieldBytes <= record.size();
}

// Positive is a first block, negative a negated handle, 0 neither. There is no bounds check here,
// so FieldFits has to hold first.
std::int32_t FieldReference(const TFieldDesc& desc, std::span<const std::uint8_t> record) {
  return LoadLE<std::int32_t>(record.data() + desc.RecordOffset + 1);
}

std::int32_t FieldBlobID(const TFieldDesc& desc, std::span<const std::uint8_t> record) {
  return LoadLE<std::int32_t>(record.data() + desc.RecordOffset + 5);
}

// Writes all nine bytes of the field together, again without a bounds check. The reference is a
// first block or a negated handle, and the null flag is set apart from it, so an open but empty
// value keeps its handle while reading as NULL.
void PutReference(const TFieldDesc& desc, std::span<std::uint8_t> record, std::int32_t reference,
                  std::int32_t blobID, bool present) {
  record[desc.RecordOffset] = present ? 1 : 0;
  StoreLE<std::int32_t>(record.data() + desc.RecordOffset + 1, reference);
  StoreLE<std::int32_t>(record.data() + desc.RecordOffset + 5, blobID);
}

// A stored reference: none when the field is NULL or holds no chain.
std::uint32_t StoredFirstBlock(const TFieldDesc& desc, std::span<const std::uint8_t> record) {
  // An empty span stands for having no stored record, and so yields no chain.
  if (record.empty() || !FieldFits(desc, record) || record[desc.RecordOffset] == 0) return 0;
  const std::int32_t first = FieldReference(desc, record);
  // A negated handle is not a stored chain and counts as none.
  return first > 0 ? static_cast<std::uint32_t>(first) : 0;
}

}  // namespace

// The upper bound on the plain size that a stored length may unpack to. CompressBlobValue and
// DecompressBlobValue both use it, so what one accepts the other can read back; changing it
// affects values already stored.
std::size_t BlobDecompressLimit(std::size_t storedLength) noexcept {
  constexpr std::size_t kDeflateMaxRatio = 1032;
  constexpr std::size_t kLargest = static_cast<std::size_t>(INT32_MAX);
  // Tested before the multiplication so that the product stays in range: INT32_MAX / 1032 is
  // 2080895, and from that length on the limit is simply INT32_MAX. A stored length of 1000 gives
  // 1001 * 1032 = 1033032, or the default limit if that is larger.
  if (storedLength >= kLargest / kDeflateMaxRatio) return kLargest;
  return std::max(kDefaultDecompressLimit,
                  std::min(kLargest, (storedLength + 1) * kDeflateMaxRatio));
}

// ---- Finding values ----

bool TBlobHandles::IsOpenBlob(const TBlobBuffer* value, std::size_t* position) const noexcept {
  // Only addresses are compared and the pointer is never followed, so a caller may ask about a
  // value that has since been freed. The position is written only when the value is found.
  for (std::size_t i = 0; i < open_.size(); ++i) {
    if (open_[i].get() != value) continue;
    if (position != nullptr) *position = i;
    return true;
  }
  return false;
}

TBlobBuffer* TBlobHandles::FindOpenBlob(const TFieldDesc& desc,
                                        std::span<const std::uint8_t> record) const {
  if (desc.FieldType != ftBlob || !FieldFits(desc, record)) return nullptr;
  const std::int32_t reference = FieldReference(desc, record);
  // Zero and positive references name no handle, and INT32_MIN has no positive counterpart, so
  // negating it below would overflow. A field holding -7 finds the value with handle 7.
  if (reference >= 0 || reference == INT32_MIN) return nullptr;
  for (const auto& value : open_)
    if (value->Handle == -reference) return value.get();
  return nullptr;
}

TBlobBuffer& TBlobHandles::BlobOfField(int fieldNo, std::span<const std::uint8_t> record,
                                       bool tableField, const TFieldDesc** descOut) {
  // The same number can mean different fields in the two lists, so tableField must match the
  // layout of the record passed in.
  const TFieldDesc& desc =
      tableField ? cursor_.TableFieldDescByNumber(fieldNo) : cursor_.FieldDescByNumber(fieldNo);
  if (desc.FieldType != ftBlob || !FieldFits(desc, record))
    cursor_.RaiseCursorError(QUARIX_NOTABLOB, {.FieldName = desc.Name});
  TBlobBuffer* value = FindOpenBlob(desc, record);
  if (value == nullptr)
    cursor_.RaiseCursorError(QUARIX_INVALIDBLOBHANDLE, {.FieldName = desc.Name});
  if (descOut != nullptr) *descOut = &desc;
  // The values are held by pointer, so this reference survives growth of open_ and ends only when
  // the value itself is released.
  return *value;
}

void TBlobHandles::SetBlobNullFlag(const TFieldDesc& desc, std::span<std::uint8_t> record,
                                   bool empty) const {
  // Only the flag changes; the handle and the identifier stay in the field, so the value can still
  // be found after it becomes empty.
  if (FieldFits(desc, record)) record[desc.RecordOffset] = empty ? 0 : 1;
}

// ---- Opening and freeing ----

void TBlobHandles::ReadBlobValue(TBlobBuffer& value, std::span<std::uint8_t> record,
                                 const TFieldDesc& desc) {
  // Reads the chain the value refers to and, if the identifier does not match, looks up the stored
  // record once for the current reference and tries again. The second attempt has no fallback: its
  // error goes to the caller.
  TBlobChains& chains = cursor_.Table().BlobFile().Chains();
  auto read = [&] {
    if (value.FirstBlock == 0) {
      value.Data.clear();
    } else {
      value.Data =
          DecompressBlobValue(value.Desc, chains.ReadValue(value.FirstBlock, value.BlobID));
    }
    value.Modified = false;
  };
  try {
    read();
    return;
  } catch (const EQuarixEngineError& e) {
    // Other errors are not signs of a moved value and pass straight through.
    if (e.ErrorCode() != QUARIX_MEMOCORRUPT) throw;
  }
  // The chain no longer carries the value's identifier: another session may
  // have rewritten the value since the record buffer was read. The stored
  // record says where the value lives now.
  cursor_.CheckTableChanged();
  // The number comes from the record buffer at the open. Zero or a number past the physical count
  // names no stored record to look in, so the original error is raised.
  const std::int32_t recordNo = value.RecordNo;
  if (recordNo <= 0 ||
      static_cast<std::uint32_t>(recordNo) > cursor_.Table().GetPhysicalRecordCount())
    cursor_.RaiseCursorError(QUARIX_MEMOCORRUPT, {.FieldName = desc.Name});
  std::vector<std::uint8_t> stored(cursor_.GetRecordSize(), 0);
  RetryOnReload([&] {
    TRecord* buffer = cursor_.ReadRecord(recordNo, false, rdNone);
    if (buffer == nullptr) throw TRetryRead{};
    // The bytes are copied out before the buffer is released, because the checks below work on
    // them afterwards. A shorter buffer leaves the rest of the copy zero.
    const auto data = buffer->Data();
    std::copy_n(data.begin(), std::min(data.size(), stored.size()), stored.begin());
    cursor_.ReleaseRecord(buffer);
  });
  // The slot may have been deleted or reused for another record; without the identifier check the
  // value of a different record could be returned.
  if (cursor_.GetRecordStatus(stored) == kRecordDeleted ||
      cursor_.GetRecordID(stored) != cursor_.GetRecordID(record))
    cursor_.RaiseCursorError(QUARIX_KEYORRECDELETED);
  const std::uint32_t first = StoredFirstBlock(desc, stored);
  const std::int32_t id = FieldBlobID(desc, stored);
  // The stored record still names the same chain, so the value did not move and a second read
  // would fail the same way.
  if (first == value.FirstBlock && id == value.BlobID)
    cursor_.RaiseCursorError(QUARIX_MEMOCORRUPT, {.FieldName = desc.Name});
  value.FirstBlock = first;
  value.BlobID = id;
  // The caller's buffer is brought in line with the new chain, so that it does not go on naming
  // the old one.
  PutReference(desc, record, static_cast<std::int32_t>(first), id, first != 0);
  read();
}

std::uint32_t TBlobHandles::OpenBlob(int fieldNo, std::span<std::uint8_t> record, bool temporary,
                                     bool tableField, std::uint8_t openMode) {
  return cursor_.Backend().OpenBlob(fieldNo, record, temporary, tableField, openMode);
}

std::uint32_t TLocalCursorBackend::OpenBlob(int fieldNo, std::span<std::uint8_t> record,
                                            bool temporary, bool tableField,
                                            std::uint8_t openMode) {
  const TFieldDesc& desc =
      tableField ? c_.TableFieldDescByNumber(fieldNo) : c_.FieldDescByNumber(fieldNo);
  if (desc.FieldType != ftBlob || !FieldFits(desc, record))
    c_.RaiseCursorError(QUARIX_NOTABLOB, {.FieldName = desc.Name});
  // Checked before the field is looked at, so that a wrong mode is refused for an open value as
  // well.
  if (openMode < kBlobOpenRead || openMode > kBlobOpenWithRecord)
    c_.RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = desc.Name});
  TReadAccess access(c_);
  const std::int32_t reference = FieldReference(desc, record);
  // The field already holds a handle: the open value is shared and counted once more. No entry is
  // added, so the limit on open values does not apply.
  if (reference < 0) {
    TBlobBuffer* open = c_.Blobs().FindOpenBlob(desc, record);
    if (open == nullptr) c_.RaiseCursorError(QUARIX_INVALIDBLOBOFFSET, {.FieldName = desc.Name});
    const std::uint32_t size = open->OpenAgain(openMode, temporary);
    access.End();
    return size;
  }
  if (c_.Blobs().open_.size() >= kMaxOpenBlobs)
    c_.RaiseCursorError(QUARIX_OPENBLOBLIMIT, {.FieldName = desc.Name});

  // Built outside open_: if the read raises, the unfinished value is destroyed and the list is as
  // it was.
  auto value = std::make_unique<TBlobBuffer>();
  value->Cursor = &c_;
  value->Desc = desc;
  // The null flag wins: a NULL field opens as an empty value even if its reference bytes are not
  // zero.
  value->FirstBlock =
      record[desc.RecordOffset] != 0 && reference > 0 ? static_cast<std::uint32_t>(reference) : 0;
  value->RecordNo = c_.GetRecordNumber(record);
  value->OpenMode = openMode;
  value->Temporary = temporary;
  value->BlobID = FieldBlobID(desc, record);
  if (value->FirstBlock != 0) {
    if (!c_.Table().HasBlobFile())
      c_.RaiseCursorError(QUARIX_MEMOCORRUPT, {.FieldName = desc.Name});
    c_.Blobs().ReadBlobValue(*value, record, desc);
  }
  value->OpenCount = 1;
  value->Handle = NextBlobHandle();
  // Done only after the read, which needs the chain reference and may itself rewrite the field.
  // From here on the field holds, say, -7 for handle 7, and the chain is remembered only in the
  // value's FirstBlock.
  PutReference(desc, record, -value->Handle, value->BlobID, !value->Data.empty());
  // Taken before the move, which leaves value null.
  const std::uint32_t size = value->Size();
  c_.Blobs().open_.push_back(std::move(value));
  access.End();
  return size;
}

void TBlobHandles::AdoptWireBlob(std::int32_t handle, bool temporary,
                                 std::vector<std::uint8_t> data, std::span<std::uint8_t> record) {
  // Searched by handle and not through the field, since the field receives the handle only at the
  // end of this method.
  TBlobBuffer* value = nullptr;
  for (const auto& open : open_)
    if (open->Handle == handle) value = open.get();
  if (value == nullptr || !FieldFits(value->Desc, record))
    cursor_.RaiseCursorError(QUARIX_INVALIDBLOBHANDLE);
  value->Data = std::move(data);
  // Marks the data for StoreRecordBlobs to write as a new chain. FirstBlock and BlobID still name
  // the old chain.
  value->Modified = true;
  value->Temporary = temporary;
  const std::size_t at = value->Desc.RecordOffset;
  record[at] = value->Data.empty() ? 0 : 1;
  StoreLE<std::int32_t>(record.data() + at + 1, -handle);
  StoreLE<std::int32_t>(record.data() + at + 5, value->BlobID);
}

void TBlobHandles::ReleaseBlob(std::size_t position) noexcept {
  // Erasing destroys the buffer and shifts the later entries down, so positions and pointers
  // obtained earlier must not be used for them.
  if (position < open_.size()) open_.erase(open_.begin() + position);
}

void TBlobHandles::FreeBlob(int fieldNo, std::span<std::uint8_t> record, bool tableField) {
  cursor_.Backend().BlobFreeing(fieldNo, record, tableField);
  const TFieldDesc* desc = nullptr;
  TBlobBuffer& value = BlobOfField(fieldNo, record, tableField, &desc);
  value.Release();
  // Other openers still use the value, so the field must go on holding the handle.
  if (value.OpenCount > 0) return;
  // Has to come before the release, as both numbers are read from the value. Changes not yet
  // stored are dropped: the field goes back to the chain last read or committed.
  PutReference(*desc, record, static_cast<std::int32_t>(value.FirstBlock), value.BlobID,
               value.FirstBlock != 0);
  std::size_t position = 0;
  if (IsOpenBlob(&value, &position)) ReleaseBlob(position);
}

void TBlobHandles::FreeAllBlobs(bool all) {
  cursor_.Backend().AllBlobsFreeing(all);
  // Runs from the end so that an erase does not shift entries still to be visited. No record
  // buffer is touched, so fields that named a dropped value keep a handle that finds nothing.
  for (std::size_t i = open_.size(); i-- > 0;)
    if (all || open_[i]->Temporary) ReleaseBlob(i);
}

// ---- Reading and writing the open value ----

std::uint32_t TBlobHandles::GetBlob(int fieldNo, std::span<const std::uint8_t> record,
                                    bool tableField, std::span<std::uint8_t> destination,
                                    std::uint32_t offset) {
  const TBlobBuffer& value = BlobOfField(fieldNo, record, tableField);
  const std::uint32_t size = value.Size();
  // Also keeps the subtraction below from wrapping. With 10 bytes, offset 8 and room for 4, two
  // bytes are copied.
  if (offset >= size) return 0;
  const std::uint32_t count =
      static_cast<std::uint32_t>(std::min<std::size_t>(destination.size(), size - offset));
  std::copy_n(value.Data.begin() + offset, count, destination.begin());
  return count;
}

void TBlobHandles::PutBlob(int fieldNo, std::span<std::uint8_t> record, bool tableField,
                           std::span<const std::uint8_t> source, std::uint32_t offset) {
  const TFieldDesc* desc = nullptr;
  TBlobBuffer& value = BlobOfField(fieldNo, record, tableField, &desc);
  if (value.OpenMode != kBlobOpenWrite) return;
  // A chain stores its length as a signed 32-bit number.
  const std::uint64_t end = std::uint64_t{offset} + source.size();
  if (end > static_cast<std::uint64_t>(INT32_MAX))
    cursor_.RaiseCursorError(QUARIX_INVALIDBLOBLEN, {.FieldName = desc->Name});
  value.Modified = true;
  // A gap between the old end and the offset is filled with zeros: writing 2 bytes at offset 6
  // into a 4-byte value gives 8 bytes, with bytes 4 and 5 zero. A write inside the value never
  // shortens it.
  if (end > value.Size()) value.Data.resize(static_cast<std::size_t>(end), 0);
  std::copy(source.begin(), source.end(), value.Data.begin() + offset);
  SetBlobNullFlag(*desc, record, value.Data.empty());
}

void TBlobHandles::TruncateBlob(int fieldNo, std::span<std::uint8_t> record, bool tableField,
                                std::uint32_t size) {
  const TFieldDesc* desc = nullptr;
  TBlobBuffer& value = BlobOfField(fieldNo, record, tableField, &desc);
  if (value.OpenMode != kBlobOpenWrite) return;
  if (size > static_cast<std::uint32_t>(INT32_MAX))
    cursor_.RaiseCursorError(QUARIX_INVALIDBLOBLEN, {.FieldName = desc->Name});
  value.SetSize(size);
  value.Modified = true;
  // Truncating to 0 makes the field NULL, yet the value stays open under its handle.
  SetBlobNullFlag(*desc, record, value.Data.empty());
}

std::uint32_t TBlobHandles::GetBlobSize(int fieldNo, std::span<const std::uint8_t> record,
                                        bool tableField) {
  return BlobOfField(fieldNo, record, tableField).Size();
}

// ---- Whole records ----

void TBlobHandles::OpenRecordBlobs(std::span<std::uint8_t> record, bool tableField) {
  const int count = tableField ? cursor_.Table().GetFieldCount() : cursor_.GetFieldCount();
  for (int i = 1; i <= count; ++i) {
    const TFieldDesc& desc =
        tableField ? cursor_.TableFieldDescByNumber(i) : cursor_.FieldDescByNumber(i);
    // Values opened in this mode are read-only: PutBlob and TruncateBlob leave them alone, and
    // StoreRecordBlobs does not count them as modified. If one field raises, those opened before
    // it stay open.
    if (desc.FieldType == ftBlob) OpenBlob(i, record, false, tableField, kBlobOpenWithRecord);
  }
}

void TBlobHandles::ClearRecordBlobs(std::span<std::uint8_t> record) {
  for (int i = 1; i <= cursor_.Table().GetFieldCount(); ++i) {
    if (cursor_.TableFieldDescByNumber(i).FieldType != ftBlob) continue;
    // TruncateBlob works only on a value that is open for writing, so the open comes first even
    // though its data is then thrown away.
    OpenBlob(i, record, true, true, kBlobOpenWrite);
    TruncateBlob(i, record, true, 0);
  }
}

void TBlobHandles::FreeRecordBlobs(std::span<std::uint8_t> record) {
  // With no value open there is nothing to free; the common case of every
  // row written by a statement.
  if (open_.empty()) return;
  for (int i = 1; i <= cursor_.Table().GetFieldCount(); ++i) {
    const TFieldDesc& desc = cursor_.TableFieldDescByNumber(i);
    TBlobBuffer* value = FindOpenBlob(desc, record);
    // A modified value that is not temporary is kept, because its changes exist only in memory.
    if (value == nullptr || (value->Modified && !value->Temporary)) continue;
    // Forces the count so that the single FreeBlob call is the last one, however often the value
    // was opened.
    value->OpenCount = 1;
    FreeBlob(i, record, true);
  }
}

void TBlobHandles::CloneRecordBlobs(std::span<std::uint8_t> record) {
  // The clone gets values of its own: the current record's data, to be
  // stored as new chains when the clone is appended.
  for (int i = 1; i <= cursor_.GetFieldCount(); ++i) {
    const TFieldDesc& desc = cursor_.FieldDescByNumber(i);
    if (desc.FieldType != ftBlob || desc.Computed || !FieldFits(desc, record) ||
        !FieldFits(desc, cursor_.GetCurrentRecordBuffer()))
      continue;
    std::copy_n(cursor_.GetCurrentRecordBuffer().begin() + desc.RecordOffset, kBlobFieldBytes,
                record.begin() + desc.RecordOffset);
    // The clone borrows the number and identifier of the source record for the open: if the chain
    // has moved, ReadBlobValue uses them to find and verify the stored record.
    cursor_.SetRecordNumber(record, cursor_.GetRecordNumber(cursor_.GetCurrentRecordBuffer()));
    cursor_.SetRecordID(record, cursor_.GetRecordID(cursor_.GetCurrentRecordBuffer()));
    OpenBlob(i, record, true, false, kBlobOpenWrite);
    TBlobBuffer* value = FindOpenBlob(desc, record);
    if (value == nullptr) continue;
    // Cuts the clone loose from the source's chain while keeping the data. Together with Modified,
    // this makes StoreRecordBlobs write a new chain for it.
    value->FirstBlock = 0;
    value->BlobID = 0;
    value->RecordNo = 0;
    value->Modified = true;
  }
  // The clone is not stored yet, so the borrowed identity must not stay in its buffer.
  cursor_.SetRecordNumber(record, 0);
  cursor_.SetRecordID(record, 0);
}

// ---- Storing with the record ----

std::vector<std::uint8_t> TBlobHandles::CompressBlobValue(
    const TFieldDesc& desc, std::span<const std::uint8_t> plain) const {
  // Checked first because the length is cut to 32 bits for the compressor.
  if (plain.size() > static_cast<std::size_t>(INT32_MAX))
    cursor_.RaiseCursorError(QUARIX_INVALIDBLOBLEN, {.FieldName = desc.Name});
  std::vector<std::uint8_t> packed;
  try {
    packed =
        CompressBuf(plain.data(), static_cast<std::uint32_t>(plain.size()), desc.CompressionLevel);
  } catch (const std::runtime_error& e) {
    cursor_.RaiseCursorError(QUARIX_COMPRESS, {.FieldName = desc.Name, .Message = e.what()});
  }
  // A value that the read could not take back whole is refused here,
  // before anything of it is stored.
  if (plain.size() > BlobDecompressLimit(packed.size()))
    cursor_.RaiseCursorError(QUARIX_INVALIDBLOBLEN, {.FieldName = desc.Name});
  return packed;
}

std::vector<std::uint8_t> TBlobHandles::DecompressBlobValue(
    const TFieldDesc& desc, std::vector<std::uint8_t> stored) const {
  // Level 0 stores the plain bytes, and an empty value has no compressed stream to unpack.
  if (desc.CompressionLevel == 0 || stored.empty()) return stored;
  try {
    return DecompressBuf(stored.data(), static_cast<std::uint32_t>(stored.size()),
                         BlobDecompressLimit(stored.size()));
  } catch (const std::runtime_error& e) {
    cursor_.RaiseCursorError(QUARIX_UNCOMPRESS, {.FieldName = desc.Name, .Message = e.what()});
  }
}

bool TBlobHandles::StoreRecordBlobs(std::span<std::uint8_t> record,
                                    std::span<const std::uint8_t> stored,
                                    std::vector<TBlobStore>& written,
                                    std::vector<TBlobStore>& released) {
  TDataTable& table = cursor_.Table();
  if (!table.HasBlobFile()) return false;
  TBlobChains& chains = table.BlobFile().Chains();
  // One entry for each BLOB field, worked through in three passes: decide and read, list the
  // chains given up, then write. Chains of other records are thus all read before anything is
  // written. First and ID left at 0 mean the field becomes NULL.
  struct TPlan {
    const TFieldDesc* Desc = nullptr;
    TBlobBuffer* Value = nullptr;
    std::vector<std::uint8_t> Data;
    bool Write = false;
    std::uint32_t First = 0;
    std::int32_t ID = 0;
  };
  std::vector<TPlan> plans;
  bool changed = false;
  for (int i = 1; i <= table.GetFieldCount(); ++i) {
    const TFieldDesc* desc = table.GetFieldDesc(i);
    if (desc == nullptr || desc->FieldType != ftBlob || !FieldFits(*desc, record)) continue;
    TPlan plan;
    plan.Desc = desc;
    const std::uint32_t storedFirst = StoredFirstBlock(*desc, stored);
    const std::int32_t storedID = storedFirst != 0 ? FieldBlobID(*desc, stored) : 0;
    const std::int32_t reference = FieldReference(*desc, record);
    if (reference < 0) {
      plan.Value = FindOpenBlob(*desc, record);
      if (plan.Value == nullptr)
        cursor_.RaiseCursorError(QUARIX_INVALIDBLOBHANDLE, {.FieldName = desc->Name});
      // A chain belongs to one record: a value read from another record's
      // chain is stored as a copy.
      const bool ownChain = plan.Value->FirstBlock == storedFirst && plan.Value->BlobID == storedID;
      // Suppose the stored record holds block 12 with identifier 5. An unmodified value naming 12
      // and 5 keeps its chain; one naming block 30 is copied into a new chain; a modified one is
      // rewritten. A value opened with the record does not count as modified.
      plan.Write = (plan.Value->Modified && plan.Value->OpenMode != kBlobOpenWithRecord) ||
                   (plan.Value->FirstBlock != 0 && !ownChain);
      // Copied, not moved: the open value keeps its plain data for further reads after the store.
      if (plan.Write && !plan.Value->Data.empty()) plan.Data = plan.Value->Data;
      if (!plan.Write) {
        plan.First = plan.Value->FirstBlock;
        plan.ID = plan.Value->BlobID;
      }
    } else if (record[desc->RecordOffset] != 0 && reference > 0) {
      plan.First = static_cast<std::uint32_t>(reference);
      plan.ID = FieldBlobID(*desc, record);
      // The field names a chain directly, without a handle. If that chain is not this record's
      // own, its bytes are read here and written as a copy below.
      if (plan.First != storedFirst || plan.ID != storedID) {
        plan.Data = chains.ReadValue(plan.First, plan.ID);
        plan.Write = true;
        plan.First = 0;
        plan.ID = 0;
      }
    }
    plans.push_back(std::move(plan));
  }
  // The chains the stored record gives up stay whole until the record and
  // its keys are written: a failure on the way must find the old values.
  for (const TPlan& plan : plans) {
    const std::uint32_t storedFirst = StoredFirstBlock(*plan.Desc, stored);
    // Nothing to give up when the stored field had no chain, or when the new record keeps the same
    // one.
    if (storedFirst == 0 || (!plan.Write && plan.First == storedFirst)) continue;
    released.push_back({nullptr, storedFirst, FieldBlobID(*plan.Desc, stored)});
    changed = true;
  }
  for (TPlan& plan : plans) {
    if (plan.Write) {
      if (!plan.Data.empty()) {
        plan.ID = cursor_.AllocateBlobID();
        // Data without an open value came straight from a chain and is already in stored form;
        // compressing it again would make it unreadable.
        if (plan.Desc->CompressionLevel != 0 && plan.Value != nullptr)
          plan.Data = CompressBlobValue(*plan.Desc, plan.Data);
        plan.First = chains.WriteValue(plan.ID, plan.Data);
        changed = true;
      } else {
        // An empty value gets no chain at all: the field is stored as NULL, and its old chain is
        // already in the released list.
        plan.First = 0;
        plan.ID = 0;
      }
      written.push_back({plan.Value, plan.First, plan.ID});
    }
    // Replaces any handle with the chain reference, since a handle means nothing outside this
    // process and must not reach the stored record.
    PutReference(*plan.Desc, record, static_cast<std::int32_t>(plan.First), plan.ID,
                 plan.First != 0);
  }
  return changed;
}

void TBlobHandles::CommitRecordBlobs(const std::vector<TBlobStore>& written,
                                     std::int32_t slot) noexcept {
  for (const TBlobStore& store : written) {
    // Copies of plain chains have no open value, and a value may have been freed since it was
    // listed; IsOpenBlob finds that out without following the pointer.
    if (store.Value == nullptr || !IsOpenBlob(store.Value)) continue;
    store.Value->FirstBlock = store.FirstBlock;
    store.Value->BlobID = store.BlobID;
    store.Value->RecordNo = slot;
    // The chain now matches the data, so storing the record again keeps it and does not write
    // another.
    store.Value->Modified = false;
  }
}

}  // namespace quarix

namespace quarix {

// The local copies are the only ones: the cursor's own release frees them.
void TLocalCursorBackend::BlobFreeing(int, std::span<std::uint8_t>, bool) {}

void TLocalCursorBackend::AllBlobsFreeing(bool) noexcept {}

}  // namespace quarix
