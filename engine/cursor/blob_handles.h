// The BLOB values a cursor holds open through handles: the whole value in
// memory while open, read from its chain at the open and stored as a chain
// with its record. One per cursor.
//
// While a value is open the record buffer's BLOB field holds its negated
// handle; the operations find the value through that field and raise 10030
// when it names no value this cursor holds open. Field numbers are of the
// cursor's field list, or of the table with tableField set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/format/field_desc.h"
#include "engine/cursor/cursor_blobs.h"

namespace quarix {

class TDataCursor;

// One BLOB value to be stored with a record: the chain it gets, applied to
// the open value only once the record is stored.
struct TBlobStore {
  TBlobBuffer* Value = nullptr;
  std::uint32_t FirstBlock = 0;
  std::int32_t BlobID = 0;
};

class TBlobHandles {
 public:
  explicit TBlobHandles(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  TBlobHandles(const TBlobHandles&) = delete;
  TBlobHandles& operator=(const TBlobHandles&) = delete;

  // Opens the field's value (or opens an already open one once more) and
  // returns its size; 9998 for a stale handle, 9494 past 128 open values.
  std::uint32_t OpenBlob(int fieldNo, std::span<std::uint8_t> record, bool temporary,
                         bool tableField, std::uint8_t openMode);
  // One open fewer; at the last the value goes and the field holds its
  // stored reference again.
  void FreeBlob(int fieldNo, std::span<std::uint8_t> record, bool tableField);
  // Bytes copied: none at or past the end, fewer when the end comes first.
  std::uint32_t GetBlob(int fieldNo, std::span<const std::uint8_t> record, bool tableField,
                        std::span<std::uint8_t> destination, std::uint32_t offset);
  // Only a value opened for writing changes; the others are left alone.
  void PutBlob(int fieldNo, std::span<std::uint8_t> record, bool tableField,
               std::span<const std::uint8_t> source, std::uint32_t offset);
  void TruncateBlob(int fieldNo, std::span<std::uint8_t> record, bool tableField,
                    std::uint32_t size);
  std::uint32_t GetBlobSize(int fieldNo, std::span<const std::uint8_t> record, bool tableField);
  bool IsOpenBlob(const TBlobBuffer* value, std::size_t* position = nullptr) const noexcept;
  std::size_t OpenBlobCount() const noexcept { return open_.size(); }
  // Opens every BLOB field of the cursor's field list with the record.
  void OpenRecordBlobs(std::span<std::uint8_t> record, bool tableField);
  // Every BLOB field opened for writing, temporary, and emptied.
  void ClearRecordBlobs(std::span<std::uint8_t> record);
  // Frees the record's open values that are unmodified or temporary.
  void FreeRecordBlobs(std::span<std::uint8_t> record);
  // Every open value, or only the temporary ones.
  void FreeAllBlobs(bool all);
  // The open value a record buffer's BLOB field names, or none.
  TBlobBuffer* FindOpenBlob(const TFieldDesc& desc, std::span<const std::uint8_t> record) const;
  // A plain value in the form the field stores (compressed at the field's
  // level), and back; 15001, 15002, or 10029 for a value that would not
  // read back whole.
  std::vector<std::uint8_t> CompressBlobValue(const TFieldDesc& desc,
                                              std::span<const std::uint8_t> plain) const;
  std::vector<std::uint8_t> DecompressBlobValue(const TFieldDesc& desc,
                                                std::vector<std::uint8_t> stored) const;
  // Server side: a client's changed BLOB value replaces the data of the
  // open value with that handle, and the record's field refers to it (NULL
  // for no data). 10030 for a handle this cursor holds no value under.
  void AdoptWireBlob(std::int32_t handle, bool temporary, std::vector<std::uint8_t> data,
                     std::span<std::uint8_t> record);

  // ---- Storing with the record (the cursor's record operations) ----
  // Resolves the open values of the record about to be stored into chain
  // references: changed values are written as new chains (listed in
  // `written`), values that belong to another record are copied, and the
  // chains of the stored record that the new one no longer holds are listed
  // in `released`, for the caller to free once the record and its keys are
  // written. True when the BLOB file changed.
  bool StoreRecordBlobs(std::span<std::uint8_t> record, std::span<const std::uint8_t> stored,
                        std::vector<TBlobStore>& written, std::vector<TBlobStore>& released);
  void CommitRecordBlobs(const std::vector<TBlobStore>& written, std::int32_t slot) noexcept;
  // The values of the cursor's current record copied into the record as
  // values of its own, to be stored as new chains.
  void CloneRecordBlobs(std::span<std::uint8_t> record);

 private:
  // The backends open values and drop them with the table.
  friend class TLocalCursorBackend;
  friend class TRemoteCursorBackend;

  TBlobBuffer& BlobOfField(int fieldNo, std::span<const std::uint8_t> record, bool tableField,
                           const TFieldDesc** descOut = nullptr);
  void ReadBlobValue(TBlobBuffer& value, std::span<std::uint8_t> record, const TFieldDesc& desc);
  void ReleaseBlob(std::size_t position) noexcept;
  void SetBlobNullFlag(const TFieldDesc& desc, std::span<std::uint8_t> record, bool empty) const;

  TDataCursor& cursor_;
  std::vector<std::unique_ptr<TBlobBuffer>> open_;
};

}  // namespace quarix
