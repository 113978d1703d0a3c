// One page of an index file held in memory: the 13-byte page header and the
// entries unpacked into fixed slots, with the packing of leaf keys.
//
// The page knows nothing of the file. The buffered file clears a page with the
// parameters of the index it belongs to, hands it the (already deciphered)
// disk image to load, and later a buffer of page-size bytes to save into.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/format/table_sizes.h"
#include "engine/core/os/os_memory.h"

namespace quarix {

struct TSortedKey;

enum TIndexCompression : std::uint8_t {
  icNone = 0,
  icDuplicateByte = 1,
  icTrailingByte = 2,
  icFull = 3,
};

enum TPageType : std::uint8_t {
  ptRootNode = 0,
  ptNode = 1,
  ptLeaf = 2,
  ptRootLeaf = 3,
  ptData = 4,
};

inline constexpr std::uint32_t kPageHeaderSize = 13;
// Lead and trail counts live in one byte each; 255 is never written.
inline constexpr std::uint32_t kMaxPackCount = 254;
// Length of the RecordID suffix that ends every key of a non-unique index.
inline constexpr std::uint32_t kKeySuffixSize = 4;

// The parameters of the index a page belongs to. All zero for a page that
// belongs to no index (the kinds for "no index chosen" and physical order).
struct TPageIndexParams {
  std::uint16_t KeySize = 0;
  bool Unique = false;
  bool NoCounts = false;
  TIndexCompression Compression = icNone;
};

// Packing arithmetic of one leaf entry, shared by the page and by callers that
// size a page before building it.
std::uint32_t PackLeadCount(std::span<const std::uint8_t> previousKey,
                            std::span<const std::uint8_t> key) noexcept;
std::uint32_t PackTrailCount(std::span<const std::uint8_t> key, std::uint32_t lead,
                             bool unique) noexcept;
// Bytes the entry takes on disk, record number included.
std::uint32_t PackedEntrySize(TIndexCompression compression, std::uint32_t keySize,
                              std::uint32_t lead, std::uint32_t trail) noexcept;

// A resize without a value leaves the new elements as they were, for a
// load or a copy that writes them next.
struct TLeaveUncleared {
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
};

// Bytes of a page's entry slots: a resize without a value leaves the new
// bytes as they were, for a load that writes them next; every other
// growth of the slots names its value. They are pieces of large blocks:
// the pages of a table built in memory come and go by the thousand, and
// from the heap each such table would fault its pages' memory afresh.
template <typename T>
struct TUnclearedAllocator : std::allocator<T>, TLeaveUncleared {
  template <typename U>
  struct rebind {
    using other = TUnclearedAllocator<U>;
  };
  TUnclearedAllocator() noexcept = default;
  template <typename U>
  TUnclearedAllocator(const TUnclearedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n <= kLargestPiece / sizeof(T)) return static_cast<T*>(OSAllocatePiece(n * sizeof(T)));
    return std::allocator<T>::allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n <= kLargestPiece / sizeof(T))
      OSFreePiece(p);
    else
      std::allocator<T>::deallocate(p, n);
  }
};

// Bytes from the heap that a resize leaves as they were, for a copy that
// writes them next.
template <typename T>
struct THeapUnclearedAllocator : std::allocator<T>, TLeaveUncleared {
  template <typename U>
  struct rebind {
    using other = THeapUnclearedAllocator<U>;
  };
  THeapUnclearedAllocator() noexcept = default;
  template <typename U>
  THeapUnclearedAllocator(const THeapUnclearedAllocator<U>&) noexcept {}
};

class TPage {
 public:
  // The page size comes from the data header; outside 1,024 to 16,384 it is
  // refused as a corrupt header.
  explicit TPage(std::uint32_t pageSize);

  std::uint32_t PageSize() const noexcept { return pageSize_; }
  const TPageIndexParams& IndexParams() const noexcept { return params_; }
  bool IsDirty() const noexcept { return dirty_; }
  void SetDirty(bool dirty) noexcept { dirty_ = dirty; }

  // Table and database named by the corruption errors this page raises.
  void SetErrorNames(std::string tableName, std::string databaseName);
  const std::string& TableName() const noexcept { return tableName_; }
  const std::string& DatabaseName() const noexcept { return databaseName_; }

  // Zeroes header and entries and takes the parameters of the page's index.
  void Clear(const TPageIndexParams& params);
  // Copies header, index parameters and entries of another page.
  void Assign(const TPage& other);
  // A copy of the page, error names included, that is about to be changed:
  // it starts with room for a full page's entries, where a plain copy holds
  // them exactly and its first insert would move them all again.
  std::shared_ptr<TPage> CopyForChange() const;

  // Takes a page image of page-size bytes. Everything read is checked against
  // the page and against the file's page count (child and sibling pages must
  // exist); a bad image raises 8965 and leaves the page cleared.
  void LoadImage(std::span<const std::uint8_t> image, std::uint32_t pageCount);
  // Writes the page image; bytes after the last entry are zero. An overfull
  // page raises 8965 instead of overrunning the image. Marks the page clean.
  // A page saved more than once packs only the entries changed since its
  // last save: the image is byte for byte that of the page packed whole.
  void SaveImage(std::span<std::uint8_t> image);
  // The same image, leaving the page and its kept body as they are.
  void CopyImage(std::span<std::uint8_t> image) const;
  // Memory held for that beside the entries.
  std::size_t KeptBodyBytes() const noexcept {
    return packed_.capacity() + starts_.capacity() * sizeof(std::uint16_t);
  }

  TPageType GetPageType() const noexcept { return type_; }
  void SetPageType(TPageType type);
  std::uint16_t GetKeyCount() const noexcept { return keyCount_; }
  void SetKeyCount(std::uint16_t count);
  std::uint32_t GetPrevPage() const noexcept { return prevPage_; }
  void SetPrevPage(std::uint32_t page);
  std::uint32_t GetNextPage() const noexcept { return nextPage_; }
  void SetNextPage(std::uint32_t page);
  std::uint32_t GetPackedSize() const noexcept { return packedSize_; }
  void SetRawSize();
  // Written through by data pages only; a kept packed body no longer
  // describes the entries once someone may.
  std::span<std::uint8_t> RawData() noexcept {
    packedSame_ = 0;
    return data_;
  }
  std::span<const std::uint8_t> RawData() const noexcept { return data_; }

  // Asks the processor for every line of the entries at once. A search
  // through a page long out of the processor's caches would otherwise wait
  // for its lines one probe after another.
  void PrefetchEntries() const noexcept {
    const std::uint8_t* data = data_.data();
    for (std::size_t at = 0; at < data_.size(); at += 64) __builtin_prefetch(data + at);
  }

  bool IsNode() const noexcept { return type_ == ptRootNode || type_ == ptNode; }
  bool IsLeaf() const noexcept { return type_ == ptLeaf || type_ == ptRootLeaf; }
  bool IsCompressedLeaf() const noexcept { return IsLeaf() && params_.Compression != icNone; }

  // Entries are numbered from 1; a number outside the page raises 8965.
  std::span<const std::uint8_t> GetEntryKey(std::uint32_t n) const;
  void SetEntryKey(std::uint32_t n, std::span<const std::uint8_t> key);
  std::uint32_t GetEntryRef(std::uint32_t n) const;
  void SetEntryRef(std::uint32_t n, std::uint32_t value);
  // Inserts before the 0-based position, which then names the new entry's
  // 1-based number. The key must be key-size bytes long.
  void InsertEntry(std::span<const std::uint8_t> key, std::uint32_t& position);
  // A leaf written from sorted keys: the key and its record after the last
  // entry, packed as an insert there packs it. When the page cannot hold it,
  // the page is left as it was and the answer is false.
  bool AppendLeafEntry(std::span<const std::uint8_t> key, std::uint32_t record);
  // As many of the sorted keys as the page takes, each appended as
  // AppendLeafEntry appends it; answers how many. The page is grown once
  // for them all and each entry packed against the key before it.
  std::size_t AppendLeafEntries(std::span<const TSortedKey> keys);
  // Removes entry position (1-based); the position is lowered to the new key
  // count when it lies past the end.
  void DeleteEntry(std::uint32_t& position);
  // A split's halves: the entries of another page of the same index from
  // number first on, appended whole (key, reference, count), and the page
  // cut to its first count entries. Packing is left to RecomputeCompression.
  void AppendEntriesOf(const TPage& source, std::uint32_t first);
  void KeepFirstEntries(std::uint32_t count);

  std::uint32_t GetEntryCount(std::uint32_t n) const;
  void SetEntryCount(std::uint32_t n, std::uint32_t count);
  void IncEntryCount(std::uint32_t n);
  void DecEntryCount(std::uint32_t n);
  std::uint64_t GetTotalCount() const;
  std::uint64_t GetCountBefore(std::uint32_t n) const;
  std::uint32_t GetCapacity() const noexcept;
  bool IsOverfull() const noexcept;

  std::uint8_t GetLeadCount(std::uint32_t n) const;
  void SetLeadCount(std::uint32_t n, std::uint8_t lead);
  std::uint8_t GetTrailCount(std::uint32_t n) const;
  void SetTrailCount(std::uint32_t n, std::uint8_t trail);

  // Keeps lead, trail and packed size right after entry n was inserted
  // (inserting) or before it is deleted. Returns the new lead count of the
  // following entry when it was recomputed, else 0.
  std::uint32_t UpdateCompression(std::uint32_t n, bool inserting);
  // Packed size from the stored lead and trail counts.
  std::uint32_t ComputePackedSize() const noexcept;
  // Recomputes every lead and trail count and the packed size; for pages
  // filled wholesale (splits, bulk builds).
  void RecomputeCompression();

 private:
  // The page header at the start of a page image of page-size bytes.
  void StoreHeader(std::span<std::uint8_t> image, std::uint16_t packed) const;
  std::uint32_t SlotSize() const noexcept { return params_.KeySize + 10u; }
  // Bytes of an entry on disk where the page does not pack its keys.
  std::uint32_t EntryBytes() const noexcept {
    return params_.KeySize + (IsNode() && !params_.NoCounts ? 8u : 4u);
  }
  std::uint8_t* Slot(std::uint32_t n) noexcept { return data_.data() + (n - 1) * SlotSize(); }
  const std::uint8_t* Slot(std::uint32_t n) const noexcept {
    return data_.data() + (n - 1) * SlotSize();
  }
  void CheckEntry(std::uint32_t n) const;
  [[noreturn]] void RaiseCorrupt() const;
  std::uint32_t EntrySize(std::uint32_t n) const noexcept;
  void SetLeadAndTrail(std::uint32_t n);
  // Entries of count slots whose bytes are all written next: sized without
  // clearing them, so that a page loaded into memory long unused touches
  // each line once.
  void SizeUncleared(std::size_t size);
  void LoadEntries(std::span<const std::uint8_t> body, std::uint32_t pageCount);
  // Packs entries first + 1 to the last into body from offset at, noting
  // where each of a packed leaf starts in starts when it is given; answers
  // where the last ends.
  std::uint32_t PackEntriesFrom(std::uint32_t first, std::size_t at, std::span<std::uint8_t> body,
                                std::uint16_t* starts) const;
  // Entry n and every entry after it may differ from their packed bytes.
  void Touch(std::uint32_t n) noexcept { packedSame_ = std::min(packedSame_, n - 1); }

  std::uint32_t pageSize_;
  TPageIndexParams params_;
  TPageType type_ = ptRootNode;
  std::uint16_t keyCount_ = 0;
  std::uint32_t prevPage_ = 0;
  std::uint32_t nextPage_ = 0;
  // Wider than its disk field so that a page grown past its size while it
  // waits to be split still reports its true packed size.
  std::uint32_t packedSize_ = 0;
  bool dirty_ = false;
  std::vector<std::uint8_t, TUnclearedAllocator<std::uint8_t>> data_;
  // The body as last saved, once the page was saved twice (saves_ 2);
  // entries 1 to packedSame_ stand in it as they stand in data_. Where entry
  // n of a packed leaf starts is starts_[n - 1], and starts_[count] is where
  // the last ends; other pages' entries all take EntryBytes. From the heap,
  // not pieces: bodies come in every size, and each size of piece would
  // take a large block of its own for a few pages.
  std::vector<std::uint8_t, THeapUnclearedAllocator<std::uint8_t>> packed_;
  std::vector<std::uint16_t> starts_;
  std::uint32_t packedSame_ = 0;
  // Saves since the page was made or read: 0, 1, or 2 for more.
  std::uint8_t saves_ = 0;
  std::string tableName_;
  std::string databaseName_;
};

}  // namespace quarix
