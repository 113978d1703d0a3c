#include "engine/core/storage/index_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"

namespace quarix {

std::vector<TIndexFieldInfo> IndexFieldInfos(const TDataFileImage& data) {
  std::vector<TIndexFieldInfo> fields;
  fields.reserve(data.FieldDescs.size());
  for (const TFieldDesc& desc : data.FieldDescs) {
    fields.push_back({.FieldNumber = static_cast<std::int16_t>(desc.FieldNo),
                      .Name = desc.Name,
                      .Type = desc.FieldType,
                      .SubType = desc.SubType,
                      .KeySize = GetKeyFieldSize(desc)});
  }
  return fields;
}

TIndexFile::TIndexFile(TCacheTable& table, std::uint32_t pageSize, std::string fileName,
                       bool inMemory, TFileRegistry* registry)
    : TTableFile(kIndexBufferKind, table, std::move(fileName), inMemory, registry),
      pageSize_(pageSize) {
  if (pageSize < kMinIndexPageSize || pageSize > kMaxIndexPageSize) RaiseHeaderCorrupt();
}

TIndexFile::~TIndexFile() = default;

void TIndexFile::CreateFile() {
  CreateHandle();
  catalog_.SetErrorNames(GetName(), Table().GetDatabaseName());
  TSignatureDigest digest;
  std::copy(std::begin(GetEngine().SignatureDigest().bytes),
            std::end(GetEngine().SignatureDigest().bytes), digest.begin());
  catalog_.InitNew(digest);
  repairOpen_ = false;
  ResetCache();
}

void TIndexFile::Open() { OpenFile(false); }

void TIndexFile::OpenForRepair() { OpenFile(true); }

void TIndexFile::OpenFile(bool forRepair) {
  if (IsOpen()) return;
  OpenHandle();
  try {
    catalog_.SetErrorNames(GetName(), Table().GetDatabaseName());
    catalog_.InitNew({});
    repairOpen_ = forRepair;
    ReadHeader();
    ReadIndexDescs();
    ResetCache();
  } catch (...) {
    Close();
    throw;
  }
}

TPageBuffer* TIndexFile::GetPage(TCacheCursor* cursor, std::uint32_t kind, std::uint32_t number) {
  const TGetBufferResult r = GetBuffer(cursor, kind, number, false, rdNone);
  return r.Success ? static_cast<TPageBuffer*>(r.Buffer) : nullptr;
}

TPageBuffer* TIndexFile::GetWalkPage(TCacheCursor* cursor, std::uint32_t kind,
                                     std::uint32_t number) {
  const TGetBufferResult r = GetWalkBuffer(cursor, kind, number);
  return r.Success ? static_cast<TPageBuffer*>(r.Buffer) : nullptr;
}

TPageBuffer* TIndexFile::TakeFreePage(TCacheCursor* cursor, std::uint32_t kind) {
  const std::uint32_t number = catalog_.GetFreePageNo();
  TPageBuffer* page = GetPage(cursor, kind, number);
  if (page == nullptr) return nullptr;
  if (catalog_.GetFreePageHead() == number) {
    const std::uint32_t next = page->Page().GetNextPage();
    // A link outside the file, or back to the page itself, would hand out a
    // page that is in use.
    if (page->Page().GetKeyCount() != 0 || next == number || !catalog_.IsValidPageNo(next)) {
      ReleaseBuffer(page);
      RaiseCorrupt();
    }
    catalog_.SetFreePageHead(next);
  }
  page->Clear(kind);
  page->SetDirty(true);
  return page;
}

void TIndexFile::FreePage(TPageBuffer& page) {
  const std::uint32_t number = page.BufferNumber();
  if (number == 0 || number > GetBufferCount()) RaiseCorrupt();
  const std::uint32_t head = catalog_.GetFreePageHead();
  page.Edit([&](TPage& p) {
    p.SetKeyCount(0);
    p.SetPrevPage(0);
    p.SetNextPage(head);
  });
  page.SetDirty(true);
  catalog_.SetFreePageHead(number);
}

// --- header and descriptors ---

std::uint64_t TIndexFile::ReadHeaderImage(std::array<std::uint8_t, kIndexHeaderSize>& image) {
  // A file too short for its header was emptied or cut: an ordinary open
  // refuses it as a damaged index, since the secondary index definitions
  // went with it and only a repair, which says so, may make it anew.
  const std::uint64_t size = GetFileSize();
  if (size < kIndexHeaderSize) {
    if (!repairOpen_) RaiseCorrupt();
    RaiseFileError(QUARIX_READERR);
  }
  ReadFixed(0, image);
  DecryptImage(image);
  return size;
}

// Every page number the header holds must name a page the file has, so that
// no reader follows one past its end.
void TIndexFile::CheckHeaderFits(const TIndexHeader& header, std::uint64_t size) {
  if (header.SecondaryCount > kMaxSecondaryIndexes) RaiseHeaderCorrupt();
  if (header.NextPageNo < 1 || header.NextPageNo > INT32_MAX) RaiseHeaderCorrupt();
  const std::uint32_t pages = header.NextPageNo - 1;
  // Shorter than its header says: the file was cut, which is damage to the
  // index itself rather than to the header.
  if (size < kIndexFirstPageOffset ||
      std::uint64_t{pages} * pageSize_ > size - kIndexFirstPageOffset)
    RaiseCorrupt();
  auto valid = [pages](std::uint32_t page) { return page <= pages; };
  if (!valid(header.FreePageHead)) RaiseHeaderCorrupt();
  for (std::uint32_t slot = 0; slot < kIndexSlotCount; ++slot) {
    if (!valid(header.RootPages[slot]) || !valid(header.DataRootPages[slot])) RaiseHeaderCorrupt();
  }
}

// What the page and key code trust of a descriptor: the key field list fits
// its arrays, the key fits a page and the compression is one it knows.
void TIndexFile::CheckDescsFit() const {
  const std::uint32_t perPage = (pageSize_ - kPageHeaderSize) / 3;
  auto check = [&](std::uint32_t slot) {
    const TIndexDesc& d = catalog_.Desc(slot);
    if (d.FieldCount > kMaxIndexKeyFields || d.Compression > icFull ||
        d.KeySize > std::min(kMaxIndexKeySize, perPage) + kKeySuffixSize)
      RaiseHeaderCorrupt();
  };
  for (std::uint32_t slot = 0; slot <= catalog_.GetSecondaryCount(); ++slot) check(slot);
  check(kFullTextSlot);
}

void TIndexFile::ReadHeader() {
  std::array<std::uint8_t, kIndexHeaderSize> image{};
  const std::uint64_t size = ReadHeaderImage(image);
  TIndexHeader header = LoadIndexHeader(image);
  if (!repairOpen_) {
    CheckVersion(header.Version, header.Signature);
    CheckHeaderFits(header, size);
    catalog_.LoadHeaderImage(image);
    return;
  }
  repairFaults_.clear();
  TMD5Digest digest;
  std::memcpy(digest.bytes, header.Signature.data(), sizeof digest.bytes);
  const bool versionBad = header.Version != kIndexFileVersion;
  const bool signatureBad = !GetEngine().IsKnownSignatureDigest(digest);
  if (versionBad && signatureBad) RaiseFileError(QUARIX_READERR);
  if (versionBad) repairFaults_.emplace_back(TLogMessage::IndexFileVersion);
  if (signatureBad) {
    repairFaults_.emplace_back(TLogMessage::IndexFileSignature);
    std::copy(std::begin(GetEngine().SignatureDigest().bytes),
              std::end(GetEngine().SignatureDigest().bytes), header.Signature.begin());
  }
  header.Version = kIndexFileVersion;
  if (header.SecondaryCount > kMaxSecondaryIndexes) {
    repairFaults_.emplace_back(TLogMessage::SecondaryIndexCount,
                               std::vector<std::string>{std::to_string(header.SecondaryCount)});
    header.SecondaryCount = kMaxSecondaryIndexes;
  }
  // The in-memory fixes are written only by a repair.
  header.HeaderChanged = false;
  SaveIndexHeader(header, image);
  catalog_.LoadHeaderImage(image);
}

bool TIndexFile::StoreHeader(bool force) {
  if (!force && !catalog_.HeaderChanged()) return false;
  // The flag is stored as it stood; the counter moves on with every write.
  const bool changed = catalog_.HeaderChanged();
  // A header that did not reach the disk keeps its count and its flag.
  std::array<std::uint8_t, kIndexHeaderSize> before{};
  catalog_.SaveHeaderImage(before);
  catalog_.IncChangeCount();
  catalog_.SetHeaderChanged(changed);
  std::array<std::uint8_t, kIndexHeaderSize> image{};
  catalog_.SaveHeaderImage(image);
  EncryptImage(image);
  try {
    WriteFixed(0, image);
  } catch (...) {
    catalog_.LoadHeaderImage(before);
    catalog_.SetHeaderChanged(true);
    throw;
  }
  Table().SetChanged(*this);
  catalog_.SetHeaderChanged(false);
  return true;
}

void TIndexFile::IncChangeCount() {
  catalog_.IncChangeCount();
  Table().SetChanged(*this);
}

void TIndexFile::TakeHeaderCopy(std::span<const std::uint8_t> header) {
  if (repairOpen_ || header.size() != kIndexHeaderSize) {
    ReadHeader();
    return;
  }
  catalog_.LoadHeaderImage(header.first<kIndexHeaderSize>());
}

std::uint32_t TIndexFile::ReadDiskChangeCount() {
  std::array<std::uint8_t, kIndexHeaderSize> image{};
  ReadHeaderImage(image);
  return static_cast<std::uint32_t>(LoadIndexHeader(image).ChangeCount);
}

std::uint32_t TIndexFile::GetChangeCount() const {
  return static_cast<std::uint32_t>(catalog_.Header().ChangeCount);
}

void TIndexFile::ReadIndexDescs() {
  std::vector<std::uint8_t> block(kIndexDescBlockSize);
  descsShort_ = false;
  const std::uint64_t size = GetFileSize();
  if (repairOpen_ && size < kIndexHeaderSize + std::uint64_t{kIndexDescBlockSize}) {
    // A file cut inside its descriptors still holds the definitions before
    // the cut; the rest read as empty slots, which the header repair drops.
    descsShort_ = true;
    const std::uint64_t there = size > kIndexHeaderSize ? size - kIndexHeaderSize : 0;
    std::vector<std::uint8_t> part(static_cast<std::size_t>(there / 8 * 8));
    if (!part.empty()) {
      ReadFixed(kIndexHeaderSize, part);
      DecryptImage(part);
      std::copy(part.begin(), part.end(), block.begin());
    }
    catalog_.LoadDescBlock(std::span<const std::uint8_t, kIndexDescBlockSize>(block));
    return;
  }
  ReadFixed(kIndexHeaderSize, block);
  DecryptImage(block);
  catalog_.LoadDescBlock(std::span<const std::uint8_t, kIndexDescBlockSize>(block));
  if (!repairOpen_) CheckDescsFit();
}

bool TIndexFile::WriteIndexDescs(bool force) {
  if (!force && !catalog_.DescsChanged()) return false;
  std::vector<std::uint8_t> block(kIndexDescBlockSize);
  catalog_.SaveDescBlock(std::span<std::uint8_t, kIndexDescBlockSize>(block));
  EncryptImage(block);
  WriteFixed(kIndexHeaderSize, block);
  FlushOSBuffersIfForced();
  catalog_.SetDescsChanged(false);
  return true;
}

void TIndexFile::Empty() {
  EmptyBuffers();
  catalog_.Empty();
}

void TIndexFile::VerifyHeader(std::span<const TIndexFieldInfo> fields) const {
  catalog_.VerifyHeader(fields, pageSize_);
}

bool TIndexFile::RepairHeader(std::span<const TIndexFieldInfo> fields, const TRepairLog& log,
                              bool verifyOnly) {
  std::vector<TLogLine> faults = repairFaults_;
  if (descsShort_) faults.emplace_back(TLogMessage::IndexFileShort);
  // The page count must be the one the file holds, or the pointers below
  // would be measured against pages that are not there.
  const std::uint64_t size = GetFileSize();
  const std::uint64_t excess = size > kIndexFirstPageOffset ? size - kIndexFirstPageOffset : 0;
  const std::uint64_t partial = excess % pageSize_;
  if (partial != 0) faults.emplace_back(TLogMessage::IndexPagesNotAligned);
  const std::uint64_t pages = std::min<std::uint64_t>(excess / pageSize_, INT32_MAX - 1);
  const bool countBad = catalog_.GetNextPageNo() != pages + 1;
  if (countBad) faults.emplace_back(TLogMessage::IndexPageCount);
  for (TLogLine& fault : faults) {
    if (log) log(fault.FixedUnless(verifyOnly));
  }
  if (!verifyOnly && countBad) catalog_.SetNextPageNo(static_cast<std::uint32_t>(pages + 1));
  if (!verifyOnly && partial != 0) {
    // The partial page at the end is cut off, so that the file measures
    // whole pages when it is opened again.
    DiscardAll();
    CutFile(size - partial);
  }
  const bool sound = catalog_.RepairHeader(fields, pageSize_, verifyOnly, log);
  if (!verifyOnly) {
    repairFaults_.clear();
    descsShort_ = false;
  }
  return sound && faults.empty();
}

// --- kind operations ---

std::unique_ptr<TBuffer> TIndexFile::NewBuffer() { return std::make_unique<TPageBuffer>(*this); }

void TIndexFile::CheckCanGrow() {
  // Page numbers are stored as signed 32-bit values.
  if (catalog_.GetNextPageNo() >= INT32_MAX) RaiseFileError(QUARIX_TABLEFULL);
  CheckFileCanGrow();
}

void TIndexFile::IncBufferCount() {
  catalog_.SetNextPageNo(catalog_.GetNextPageNo() + 1);
  Table().SetChanged(*this);
}

std::uint32_t TIndexFile::GetMaxBufferCount() const {
  const TDataEngine& engine = GetEngine();
  return ComputeMaxBufferCount(engine.MaxTableIndexBufferSize, engine.MaxTableIndexBufferCount,
                               GetBufferSize(), sizeof(TPageBuffer) + sizeof(TPage));
}

// ---- Bulk build ----

namespace {

// A page of the level being written, as its parent's entry will name it.
struct TLevelPage {
  std::uint32_t Number = 0;
  std::vector<std::uint8_t> First;
  std::uint64_t Count = 0;
};

// The page being filled; released however the build ends.
class TBuildPin {
 public:
  explicit TBuildPin(const TIndexPageSupply& pages) : pages_(pages) {}
  ~TBuildPin() { Release(); }
  TBuildPin(const TBuildPin&) = delete;
  TBuildPin& operator=(const TBuildPin&) = delete;

  TPageBuffer* Take() {
    Release();
    page_ = pages_.Take();
    if (page_ == nullptr) RaiseError(QUARIX_INDEXCORRUPT);
    return page_;
  }
  void Release() noexcept {
    if (page_ != nullptr) pages_.Release(page_);
    page_ = nullptr;
  }
  TPageBuffer* Get() const noexcept { return page_; }
  void Swap(TBuildPin& other) noexcept { std::swap(page_, other.page_); }

 private:
  const TIndexPageSupply& pages_;
  TPageBuffer* page_ = nullptr;
};

TLevelPage NoteLevelPage(const TPageBuffer& buffer) {
  const TPage& p = buffer.Page();
  const std::span<const std::uint8_t> first = p.GetEntryKey(1);
  return {buffer.BufferNumber(), {first.begin(), first.end()}, p.GetTotalCount()};
}

// Leaves hold as many keys as their packed size allows: the last key that
// overfills a page starts the next one.
std::vector<TLevelPage> WriteLeaves(std::span<const TSortedKey> keys,
                                    const TIndexPageSupply& pages) {
  std::vector<TLevelPage> level;
  TBuildPin previous(pages);
  TBuildPin current(pages);
  std::size_t at = 0;
  while (at < keys.size()) {
    TPageBuffer* page = current.Take();
    const std::uint32_t prior = previous.Get() == nullptr ? 0 : previous.Get()->BufferNumber();
    page->Edit([&](TPage& p) {
      p.SetPageType(ptLeaf);
      p.SetPrevPage(prior);
      const std::size_t taken = p.AppendLeafEntries(keys.subspan(at));
      // One key always fits a page: the key size is checked for that.
      if (taken == 0) RaiseError(QUARIX_INDEXCORRUPT);
      at += taken;
    });
    level.push_back(NoteLevelPage(*page));
    if (previous.Get() != nullptr)
      previous.Get()->Edit([&](TPage& p) { p.SetNextPage(page->BufferNumber()); });
    previous.Swap(current);
  }
  if (level.size() == 1) previous.Get()->Edit([](TPage& p) { p.SetPageType(ptRootLeaf); });
  return level;
}

// One level of nodes over the pages below. The entries are spread evenly,
// so that no node but a root starts below half full.
std::vector<TLevelPage> WriteNodes(const std::vector<TLevelPage>& below,
                                   const TIndexPageSupply& pages) {
  std::vector<TLevelPage> level;
  TBuildPin previous(pages);
  TBuildPin current(pages);
  std::size_t at = 0;
  std::size_t nodes = 0;
  std::size_t share = 0;
  std::size_t extra = 0;
  while (at < below.size()) {
    TPageBuffer* page = current.Take();
    if (nodes == 0) {
      page->Edit([](TPage& p) { p.SetPageType(ptNode); });
      const std::size_t capacity = page->Page().GetCapacity();
      if (capacity < 2) RaiseError(QUARIX_INDEXCORRUPT);
      nodes = (below.size() + capacity - 1) / capacity;
      share = below.size() / nodes;
      extra = below.size() % nodes;
    }
    const std::size_t take = share + (level.size() < extra ? 1 : 0);
    const std::uint32_t prior = previous.Get() == nullptr ? 0 : previous.Get()->BufferNumber();
    page->Edit([&](TPage& p) {
      p.SetPageType(nodes == 1 ? ptRootNode : ptNode);
      p.SetPrevPage(prior);
      for (std::size_t n = 0; n < take; ++n, ++at) {
        const TLevelPage& child = below[at];
        if (child.Count > INT32_MAX) RaiseError(QUARIX_INDEXCORRUPT);
        std::uint32_t position = p.GetKeyCount();
        p.InsertEntry(child.First, position);
        p.SetEntryRef(position, child.Number);
        p.SetEntryCount(position, static_cast<std::uint32_t>(child.Count));
      }
    });
    TLevelPage noted = NoteLevelPage(*page);
    // Without counts the node's entries say nothing of the keys below.
    if (page->Page().IndexParams().NoCounts) {
      noted.Count = 0;
      for (std::size_t n = at - take; n < at; ++n) noted.Count += below[n].Count;
    }
    level.push_back(std::move(noted));
    if (previous.Get() != nullptr)
      previous.Get()->Edit([&](TPage& p) { p.SetNextPage(page->BufferNumber()); });
    previous.Swap(current);
  }
  return level;
}

}  // namespace

std::uint32_t WriteSortedIndex(std::span<const TSortedKey> keys, const TIndexPageSupply& pages) {
  if (keys.empty()) return 0;
  std::vector<TLevelPage> level = WriteLeaves(keys, pages);
  while (level.size() > 1) level = WriteNodes(level, pages);
  return level.front().Number;
}

TWriteJournal* TIndexFile::PageJournal() {
  // With no other handle of the file open in the process nobody could take
  // a page, and noting it would only make the next change copy it.
  TBaseFile* object = File().FileObject();
  if (object == nullptr || object->HandleCount() < 2) return nullptr;
  return &object->Journal();
}

}  // namespace quarix
