// The index file's header and index descriptors: their byte images, the key
// size of a definition, and the operations that define, add and remove
// indexes, with the header check and repair.
//
// `TIndexCatalog` is the in-memory part of the index file: the file layer
// reads the 512-byte header and the 24,576-byte descriptor block (deciphered)
// and hands them over, and writes back what the catalog saves.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/format/desc_stamp.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/type_codes.h"
#include "engine/core/maintenance_log.h"
#include "engine/core/storage/index_page.h"

namespace quarix {

inline constexpr std::size_t kIndexHeaderSize = 512;
inline constexpr std::size_t kIndexDescSize = 768;
inline constexpr std::size_t kIndexSlotCount = 32;
inline constexpr std::size_t kIndexDescBlockSize = kIndexDescSize * kIndexSlotCount;
inline constexpr std::uint64_t kIndexFirstPageOffset = kIndexHeaderSize + kIndexDescBlockSize;
inline constexpr std::uint32_t kMaxSecondaryIndexes = 30;
inline constexpr std::uint32_t kFullTextSlot = 31;
inline constexpr std::uint32_t kMaxIndexKeyFields = 128;
inline constexpr std::uint32_t kMaxIndexKeySize = 4106;
inline constexpr std::size_t kMaxIndexNameLength = 60;
inline constexpr std::uint8_t kIndexFileVersion = 6;
inline constexpr std::uint16_t kFullTextKeySize = 68;
inline constexpr std::string_view kFullTextIndexName = "Sys Text";

using TSignatureDigest = std::array<std::uint8_t, 16>;

struct TIndexHeader {
  std::int32_t ChangeCount = 0;
  std::uint8_t Version = 0;
  TSignatureDigest Signature{};
  std::uint32_t FreePageHead = 0;
  std::uint32_t NextPageNo = 0;
  std::uint8_t SecondaryCount = 0;
  std::array<std::uint32_t, kIndexSlotCount> RootPages{};
  std::array<std::uint32_t, kIndexSlotCount> DataRootPages{};
  bool HeaderChanged = false;
};

struct TIndexDesc {
  std::string Name;
  std::uint16_t KeySize = 0;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Unique = false;
  TIndexCompression Compression = icNone;
  std::uint8_t FieldCount = 0;
  std::array<std::uint8_t, kMaxIndexKeyFields> DescendingFields{};
  std::array<std::int16_t, kMaxIndexKeyFields> FieldNumbers{};
  bool NoCounts = false;
  std::uint8_t AlterMark = 0;
  std::uint8_t RemoveMark = 0;
};

// Byte images. Reading never fails: values are checked where they are used.
void SaveIndexHeader(const TIndexHeader& header, std::span<std::uint8_t, kIndexHeaderSize> image);
TIndexHeader LoadIndexHeader(std::span<const std::uint8_t, kIndexHeaderSize> image);
void SaveIndexDesc(const TIndexDesc& desc, std::span<std::uint8_t, kIndexDescSize> image);
TIndexDesc LoadIndexDesc(std::span<const std::uint8_t, kIndexDescSize> image);

// What the index code needs to know of one table field. KeySize is the
// field's key size as the field-type code gives it (8 for BCD, the physical
// size otherwise).
struct TIndexFieldInfo {
  std::int16_t FieldNumber = 0;
  std::string_view Name;
  TFieldType Type = 0;
  TFieldSubType SubType = fstNone;
  std::uint16_t KeySize = 0;
};

TIndexDesc DefaultPrimaryIndexDesc();
TIndexDesc FullTextIndexDesc();
bool IsIdentifierStart(char c) noexcept;
// A key size without the RecordID suffix that lets three keys share a page.
bool IsValidKeySize(std::uint32_t keySize, std::uint32_t pageSize) noexcept;

struct TIndexKeyLayout {
  std::uint16_t KeySize = 0;  // the RecordID suffix included when not unique
  std::uint8_t FieldCount = 0;
};

// Key size and field count of a definition being created. The list ends at
// its first 0; a 0 followed by a field number or a number that names no
// field raises 10023, a BLOB field 12292, a key size of 0, above 4,106 or
// above (page size - 13) div 3 raises 10026. Errors name indexName.
TIndexKeyLayout ComputeIndexKeyLayout(const TIndexDesc& desc,
                                      std::span<const TIndexFieldInfo> fields,
                                      std::uint32_t pageSize, std::string_view indexName);

class TIndexCatalog {
 public:
  TIndexCatalog();

  void SetErrorNames(std::string tableName, std::string databaseName);

  // A new file: zero header and descriptors, current version, the given
  // signature, no pages.
  void InitNew(const TSignatureDigest& signature);
  // Takes a header read from the file and clears the header-changed flag. A
  // header with more than 30 secondary indexes raises 8961.
  void LoadHeaderImage(std::span<const std::uint8_t, kIndexHeaderSize> image);
  // Version and signature of an opened file: 12035 for an older version,
  // 12036 for another version or a foreign signature.
  void CheckVersion(const TSignatureDigest& engineDigest,
                    const TSignatureDigest& defaultDigest) const;
  void SaveHeaderImage(std::span<std::uint8_t, kIndexHeaderSize> image) const;
  void LoadDescBlock(std::span<const std::uint8_t, kIndexDescBlockSize> block);
  // Slots above the secondary count are written as zeros.
  void SaveDescBlock(std::span<std::uint8_t, kIndexDescBlockSize> block) const;

  const TIndexHeader& Header() const noexcept { return header_; }
  const TIndexDesc& Desc(std::uint32_t slot) const;
  bool HeaderChanged() const noexcept { return header_.HeaderChanged; }
  bool DescsChanged() const noexcept { return descsChanged_; }
  void SetHeaderChanged(bool changed) noexcept { header_.HeaderChanged = changed; }
  void SetDescsChanged(bool changed) noexcept { descsChanged_ = changed; }
  // Taken anew by every change of the descriptors (see desc_stamp.h).
  TDescStamp DescStamp() const noexcept { return descStamp_; }
  void IncChangeCount() noexcept;
  // The file's emptying: no pages, no roots, the change counter one on; the
  // descriptors stay.
  void Empty() noexcept;

  std::uint32_t GetRootPage(std::uint32_t slot) const;
  void SetRootPage(std::uint32_t slot, std::uint32_t page);
  std::uint32_t GetDataRootPage(std::uint32_t slot) const;
  void SetDataRootPage(std::uint32_t slot, std::uint32_t page);
  std::uint32_t GetFreePageHead() const noexcept { return header_.FreePageHead; }
  void SetFreePageHead(std::uint32_t page) noexcept;
  std::uint32_t GetSecondaryCount() const noexcept { return header_.SecondaryCount; }
  void SetSecondaryCount(std::uint32_t count);
  std::uint32_t GetNextPageNo() const noexcept { return header_.NextPageNo; }
  void SetNextPageNo(std::uint32_t page) noexcept;
  std::uint32_t GetPageCount() const noexcept;
  std::uint32_t GetFreePageNo() const noexcept;
  bool IsValidPageNo(std::uint32_t page) const noexcept;

  // The parameters a page of index slot kind is cleared with; the cursor's
  // kinds for "no index yet" (128) and physical order (255) name no index
  // and give zeros.
  TPageIndexParams PageIndexParams(std::uint32_t kind) const noexcept;

  bool IsDefaultPrimary() const noexcept;
  bool IndexNameExists(std::string_view name) const;
  void DefinePrimaryIndex(const TIndexDesc& desc, std::span<const TIndexFieldInfo> fields);
  void AddSecondaryIndex(const TIndexDesc& desc, std::span<const TIndexFieldInfo> fields);
  void RemoveIndex(std::uint32_t slot, bool remove);
  void SetIndexDesc(std::uint32_t slot, const TIndexDesc& desc);
  void UpdateIndexDesc(std::uint32_t slot, const TIndexDesc& desc);

  // Raises 8961 at the first problem of the header and descriptors.
  void VerifyHeader(std::span<const TIndexFieldInfo> fields, std::uint32_t pageSize) const;
  // Reports each problem to the log, fixing it unless verifyOnly; true when
  // nothing was wrong. Page pointers are only reported: a damaged header
  // makes the table repair empty the file and rebuild every index.
  bool RepairHeader(std::span<const TIndexFieldInfo> fields, std::uint32_t pageSize,
                    bool verifyOnly, const TRepairLog& log);

 private:
  void CheckSlot(std::uint32_t slot) const;
  bool CheckDescs(std::array<TIndexDesc, kIndexSlotCount>& descs,
                  std::span<const TIndexFieldInfo> fields, std::uint32_t pageSize, bool fix,
                  const TRepairLog& log) const;

  TIndexHeader header_;
  bool descsChanged_ = false;
  std::array<TIndexDesc, kIndexSlotCount> descs_;
  TDescStamp descStamp_ = NextDescStamp();
  std::string tableName_;
  std::string databaseName_;
};

}  // namespace quarix
