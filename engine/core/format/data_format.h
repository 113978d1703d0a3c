// The data file of a table: its header and field descriptors in memory, the
// checks made when it is opened, verification and repair of the header, the
// free-record list, the header counters and the byte-range lock positions
// of records, the whole table and semaphores.
//
// File layout: the 512-byte header, one 768-byte descriptor per field, then
// the records 1, 2, 3 ... of the record length each.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/crypto/md5.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/data_header.h"
#include "engine/core/format/desc_stamp.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/format/table_sizes.h"
#include "engine/core/maintenance_log.h"
#include "engine/core/os/positional_io.h"
#include "engine/core/storage/byte_store.h"
#include "platform/db/date_time.h"

namespace quarix {

// The digests a reader accepts: the engine's current signature and the
// default signature text.
struct TSignatureDigests {
  TMD5Digest Current{};
  TMD5Digest Default{};
};

// Applied in place to the descriptor area of an encrypted table; empty when
// the table is not encrypted.
using TBufferCipher = std::function<void(std::span<std::uint8_t>)>;

struct TTableInfo {
  std::uint32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  TPasswordCheck PasswordCheck{};
  std::string Description;
  std::int32_t IndexPageSize = 0;
  std::int32_t BlobBlockSize = 0;
  std::int32_t LastAutoInc = 0;
};

struct THeaderRepairResult {
  bool Sound = true;
  // Where the file must be cut to drop a partial record at its end.
  std::optional<std::uint64_t> CutFileTo;
};

// The header image and the field descriptors of one data file. Every raise
// names the table and its database.
class TDataFileImage {
 public:
  TDataHeader Header;
  std::vector<TFieldDesc> FieldDescs;  // position 1 first
  bool DescsChanged = false;
  // Taken anew by every change of FieldDescs (see desc_stamp.h); whoever
  // changes the list from outside calls RestampDescs. The lookup position
  // noted by the finds is no part of what it stands for.
  TDescStamp DescStamp = NextDescStamp();
  std::string TableName;
  std::string DatabaseName;

  // A new file: everything zero, the current version, the engine's
  // signature, next record 1, header changed.
  void InitNew(const TMD5Digest& signature);

  // Takes a header image read from the file; the changed flag starts clear.
  void LoadHeader(std::span<const std::uint8_t, kDataHeaderSize> image);
  void SaveHeader(std::span<std::uint8_t, kDataHeaderSize> image) const;
  // Before a header write: the change counter moves on and the write time is
  // stored.
  void StampHeaderWrite(TDateTime now);
  void IncChangeCount();
  void RestampDescs() noexcept { DescStamp = NextDescStamp(); }

  // The checks made on every open, whatever the verify setting: a foreign
  // or older file, and any count, size or length that the file cannot hold
  // or that would send a reader out of bounds, raise before use.
  void CheckHeaderOnOpen(std::uint64_t file_size, const TSignatureDigests& digests) const;
  // The structural minimum that even a repair needs to read the
  // descriptors: a field count within the limit and an area inside the file.
  void CheckDescAreaFits(std::uint64_t file_size) const;
  // Every stored field's null byte and value inside the record, with the
  // physical size its type gives.
  void CheckFieldDescsOnOpen() const;

  std::uint64_t DescAreaSize() const noexcept;
  std::uint64_t FirstRecordOffset() const noexcept;
  std::uint64_t RecordOffset(std::int32_t record_no) const noexcept;
  // Images of Header.FieldCount descriptors, 768 bytes each.
  void LoadFieldDescs(std::span<const std::uint8_t> area);
  std::vector<std::uint8_t> SaveFieldDescs() const;

  // Raises 9492 above 1,024 fields, 9498 above 128 BLOB fields and 9477
  // for a record of 65,535 bytes or more.
  void SetFieldDescs(std::span<const TFieldDesc> descs);
  // -1 RecordID, -2 RecordHash, else the 1-based position; none outside.
  const TFieldDesc* GetFieldDesc(int n) const noexcept;
  // The lookup position of a stored descriptor found is noted in it.
  const TFieldDesc* FindFieldDescByNumber(int number) noexcept;
  const TFieldDesc* FindFieldDescByName(std::string_view name) noexcept;
  // -1, -2, the 1-based position, or 0 when absent.
  int GetFieldIndex(std::string_view name) const noexcept;
  // Only the number, name, sub-type, description, required flag and the
  // minimum, maximum and default texts change. False outside the list.
  bool UpdateFieldDesc(int position, const TFieldDesc& desc);

  void SetTableInfo(const TTableInfo& info);

  std::int32_t GetRecordCount() const noexcept { return Header.RecordCount; }
  void SetRecordCount(std::int32_t count);
  void IncRecordCount();
  void DecRecordCount();
  std::int32_t GetLastRecordID() const noexcept { return Header.LastRecordID; }
  void SetLastRecordID(std::int32_t id);
  std::int32_t NextRecordID();
  std::int32_t GetLastAutoInc() const noexcept { return Header.LastAutoInc; }
  void SetLastAutoInc(std::int32_t value);
  std::int32_t NextBlobID();
  std::int32_t GetPhysicalRecordCount() const noexcept { return Header.NextRecordNo - 1; }
  // The cache appended a record.
  void IncNextRecordNo();
  TDateTime GetLastUpdate() const noexcept { return GetHeaderLastUpdate(Header); }
  // The four header items a server sends after each change of a remote
  // table. A negative count, or a record count above the physical one,
  // raises 8961.
  void ApplyRemoteRefresh(std::int32_t physical_count, std::int32_t last_auto_inc,
                          TDateTime last_update, std::int32_t record_count);

  // The free-record head, or the next record number when the list is empty.
  std::int32_t GetFreeRecordNo() const noexcept;
  void SetFreeRecordHead(std::int32_t record_no);
  // Taking slot record_no (from GetFreeRecordNo) whose image is record:
  // when it heads the list, its link becomes the head. A link that is not
  // a deleted record's or that points outside the file raises 8962, so a
  // damaged list never hands out a record in use.
  void TakeFreeRecord(std::int32_t record_no, std::span<const std::uint8_t> record);
  // Marks the record deleted and puts it at the head of the list; a number
  // outside the file raises 8962.
  void PushFreeRecord(std::int32_t record_no, std::span<std::uint8_t> record);

  // Back to no records. The change counter moves on rather than back, so
  // that other sessions still see the change; the last BLOB identifier is
  // kept.
  void Empty();

  // Raises 15878 for a locale that is not installed and 8961 at the first
  // problem; recomputes the physical sizes and scales in memory.
  void VerifyHeader(std::uint64_t file_size);
  // Logs every problem; when not verify_only, fixes what can be fixed and
  // marks header and descriptors changed. The caller cuts the file when
  // told to.
  THeaderRepairResult RepairHeader(bool verify_only, std::uint64_t file_size,
                                   const TRepairLog& log);

  [[noreturn]] void Raise(TErrorCode code) const;

 private:
  bool RunHeaderChecks(bool fix, bool check_blob_count, std::uint64_t file_size,
                       const TRepairLog& log, THeaderRepairResult& result);
};

// Lock positions the engine derives at start: the top of the data-lock
// region and the maximum record count.
struct TDataLockPositions {
  std::uint64_t DataLockTop = 0;
  std::uint64_t MaxRecordCount = 0;
  std::uint64_t SemaphoreCount = 1024;
};

struct TLockRange {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
};

// Nothing for a record number or semaphore outside its range.
std::optional<TLockRange> RecordLockRange(const TDataLockPositions& positions,
                                          std::int64_t record_no) noexcept;
std::optional<TLockRange> AllRecordsLockRange(const TDataLockPositions& positions) noexcept;
std::optional<TLockRange> SemaphoreLockRange(const TDataLockPositions& positions,
                                             std::int64_t semaphore) noexcept;

// Reading and writing the data file through a positional file. Short reads
// raise 9217; short writes, and a cut or flush the file refuses, 9218.
void ReadDataHeader(TPositionalIO& store, TDataFileImage& image);
// Writes when forced or when the header changed; true when it wrote.
bool WriteDataHeader(TPositionalIO& store, TDataFileImage& image, bool force, TDateTime now);
// Reads the header again; true when its change counter moved.
bool ReloadIfChanged(TPositionalIO& store, TDataFileImage& image);
// Header read and checked, descriptors read and checked. decrypt is applied
// to the descriptor area of an encrypted table; the password check belongs
// to the caller, between OpenDataHeader and ReadFieldDescs.
void OpenDataHeader(TPositionalIO& store, TDataFileImage& image, const TSignatureDigests& digests);
void ReadFieldDescs(TPositionalIO& store, TDataFileImage& image, const TBufferCipher& decrypt,
                    bool check_fields = true);
bool WriteFieldDescs(TPositionalIO& store, TDataFileImage& image, const TBufferCipher& encrypt,
                     bool flush);
// Header and descriptors of a file opened for repair: only what is needed to
// read them safely is checked.
void OpenDataFileForRepair(TPositionalIO& store, TDataFileImage& image,
                           const TBufferCipher& decrypt);
THeaderRepairResult RepairDataHeader(TPositionalIO& store, TDataFileImage& image, bool verify_only,
                                     const TRepairLog& log, bool flush);
// The file ends after the descriptors; the counters start again.
void EmptyDataFile(TPositionalIO& store, TDataFileImage& image, bool flush);
void ReadRecord(TPositionalIO& store, const TDataFileImage& image, std::int32_t record_no,
                std::span<std::uint8_t> record);
void WriteRecord(TPositionalIO& store, const TDataFileImage& image, std::int32_t record_no,
                 std::span<const std::uint8_t> record);

}  // namespace quarix
