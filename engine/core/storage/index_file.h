// The index file of a table on disk: its header and the block of index
// descriptors, enciphered for a table with a password, and its pages
// through the buffer cache, with emptying, verification and repair of the
// header over the real file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/format/index_format.h"
#include "engine/core/storage/table_buffers.h"
#include "engine/core/storage/table_file.h"

namespace quarix {

// The table's fields as the index code sees them. The names point into the
// descriptors, which must outlive the list and stay unchanged meanwhile.
std::vector<TIndexFieldInfo> IndexFieldInfos(const TDataFileImage& data);

// One key of an index written in key order, with the record it names.
struct TSortedKey {
  const std::uint8_t* Key = nullptr;  // key-size bytes
  std::uint32_t Record = 0;
};

// Where a bulk build gets its pages: a new page of the index being built,
// pinned and cleared for it, and the release of a pinned page.
struct TIndexPageSupply {
  std::function<TPageBuffer*()> Take;
  std::function<void(TPageBuffer*)> Release;
};

// Writes keys that are already in the index's order and distinct as a whole
// tree: leaf pages filled one after the other, then each level of nodes over
// the one below, up to a single root, every level linked both ways and every
// node entry carrying the first key and the key count of its child. Answers
// the root page, 0 when there are no keys. Inserting the same keys one by
// one gives a tree with the same keys in the same order; this one reads no
// page back and splits none.
std::uint32_t WriteSortedIndex(std::span<const TSortedKey> keys, const TIndexPageSupply& pages);

class TIndexFile final : public TTableFile {
 public:
  // The page size comes from the data header; outside 1,024 to 16,384 it
  // is refused with 8961.
  TIndexFile(TCacheTable& table, std::uint32_t pageSize, std::string fileName,
             bool inMemory = false, TFileRegistry* registry = nullptr);
  ~TIndexFile() override;

  // A new file, held exclusively until closed: the current version, the
  // engine's signature, no indexes, no pages, header changed.
  void CreateFile();
  // Reads and checks the header and the descriptors whatever the verify
  // setting says: no page number, secondary count, key field count, key
  // size or compression the file cannot back is accepted. The file is
  // closed again when a check fails.
  void Open();
  // For verify and repair: nothing is refused that the header repair can
  // mend or that a rebuild from the data file replaces. A file that is no
  // index file of this engine at all (version and signature both wrong)
  // raises 9217 like an unreadable one, so that the table makes it anew.
  void OpenForRepair();

  TIndexCatalog& Catalog() noexcept { return catalog_; }
  const TIndexCatalog& Catalog() const noexcept { return catalog_; }
  std::uint32_t PageSize() const noexcept { return pageSize_; }

  // The page of that number, pinned and cleared for index slot kind when it
  // is new to the cache; none when the table was changed by another session
  // or process. The next page number appends a cleared page.
  TPageBuffer* GetPage(TCacheCursor* cursor, std::uint32_t kind, std::uint32_t number);
  void ReleasePage(TPageBuffer* page) noexcept { ReleaseBuffer(page); }
  // A leaf a walk steps onto from its neighbour, and the one it has just
  // stepped off: see GetWalkBuffer and PassedByWalk.
  TPageBuffer* GetWalkPage(TCacheCursor* cursor, std::uint32_t kind, std::uint32_t number);
  void PassedLeaf(std::uint32_t number) noexcept { PassedByWalk(number); }
  // A page for index slot kind: the head of the free list, which moves on
  // to the page's link, or a new page at the end. Returned pinned, cleared
  // and dirty; none when the table was changed by someone else.
  TPageBuffer* TakeFreePage(TCacheCursor* cursor, std::uint32_t kind);
  // Empties the page and puts it at the head of the free list; it keeps its
  // type.
  void FreePage(TPageBuffer& page);

  void ReadIndexDescs();
  // Writes the descriptors when forced or changed; true when it wrote.
  bool WriteIndexDescs(bool force);
  // Cuts the file after the descriptors: no pages, no roots, the change
  // counter moved on; the descriptors stay.
  void Empty();
  void VerifyHeader(std::span<const TIndexFieldInfo> fields) const;
  bool RepairHeader(std::span<const TIndexFieldInfo> fields, const TRepairLog& log,
                    bool verifyOnly);

  // --- kind operations ---
  std::unique_ptr<TBuffer> NewBuffer() override;
  void CheckCanGrow() override;
  void IncBufferCount() override;
  std::uint32_t GetMaxBufferCount() const override;
  std::uint32_t GetReadAheadLimit() const override { return 1; }
  std::uint32_t GetDiskBufferSize() const override { return pageSize_; }
  std::uint32_t GetBufferSize() const override { return pageSize_ - kPageHeaderSize; }
  std::uint64_t GetFirstBufferOffset() const override { return kIndexFirstPageOffset; }
  std::uint32_t GetBufferCount() const override { return catalog_.GetPageCount(); }
  std::uint32_t GetChangeCount() const override;
  // Reads the header again and checks it as on opening; a header that fails
  // leaves the one held before.
  void ReadHeader() override;
  bool StoreHeader(bool force) override;
  void IncChangeCount() override;
  std::uint32_t ReadDiskChangeCount() override;
  // The repair open found the file cut inside its index definitions.
  bool DescsShort() const noexcept { return descsShort_; }

 protected:
  bool WriteDescs() override { return WriteIndexDescs(false); }
  void TakeHeaderCopy(std::span<const std::uint8_t> header) override;
  TWriteJournal* PageJournal() override;

 private:
  void OpenFile(bool forRepair);
  // The file's size, which the header must fit.
  std::uint64_t ReadHeaderImage(std::array<std::uint8_t, kIndexHeaderSize>& image);
  void CheckHeaderFits(const TIndexHeader& header, std::uint64_t size);
  void CheckDescsFit() const;

  std::uint32_t pageSize_;
  TIndexCatalog catalog_;
  bool repairOpen_ = false;
  // What the repair open found wrong and mended in memory, for the header
  // repair to report.
  std::vector<TLogLine> repairFaults_;
  bool descsShort_ = false;
};

}  // namespace quarix
