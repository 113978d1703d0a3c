#include "engine/core/storage/blob_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"

namespace quarix {

namespace {

// Refuses a block size the BLOB file cannot be laid out by, naming the table,
// before the chains are built on it.
std::uint32_t CheckedBlockSize(const TCacheTable& table, std::uint32_t blockSize) {
  if (!IsValidBlobBlockSize(blockSize)) {
    const std::string name = table.GetTableName();
    const std::string database = table.GetDatabaseName();
    RaiseError(QUARIX_HEADERCORRUPT, {.DatabaseName = database, .TableName = name});
  }
  return blockSize;
}

}  // namespace

TBlobFile::TBlobFile(TCacheTable& table, std::uint32_t blockSize, std::string fileName,
                     bool inMemory, TFileRegistry* registry)
    : TTableFile(kBlobBufferKind, table, std::move(fileName), inMemory, registry),
      blockSize_(CheckedBlockSize(table, blockSize)),
      chains_(header_, blockSize_, *this) {}

TBlobFile::~TBlobFile() = default;

void TBlobFile::CreateFile() {
  CreateHandle();
  chains_.SetErrorNames(GetName(), Table().GetDatabaseName());
  header_ = TBlobHeader{};
  header_.Version = kBlobFileVersion;
  std::copy(std::begin(GetEngine().SignatureDigest().bytes),
            std::end(GetEngine().SignatureDigest().bytes), header_.Signature.begin());
  header_.NextBlockNo = 1;
  header_.HeaderChanged = true;
  repairOpen_ = false;
  ResetCache();
}

void TBlobFile::Open() { OpenFile(false); }

void TBlobFile::OpenForRepair() { OpenFile(true); }

void TBlobFile::OpenFile(bool forRepair) {
  if (IsOpen()) return;
  OpenHandle();
  try {
    chains_.SetErrorNames(GetName(), Table().GetDatabaseName());
    header_ = TBlobHeader{};
    repairOpen_ = forRepair;
    ReadHeader();
    ResetCache();
  } catch (...) {
    Close();
    throw;
  }
}

TBlockBuffer* TBlobFile::GetBlock(TCacheCursor* cursor, std::uint32_t number, bool readAhead) {
  const TGetBufferResult r = GetBuffer(cursor, 0, number, readAhead, rdForward);
  return r.Success ? static_cast<TBlockBuffer*>(r.Buffer) : nullptr;
}

std::uint64_t TBlobFile::BlockSizeEvidence(std::uint32_t blockSize) {
  if (!IsValidBlobBlockSize(blockSize)) return 0;
  const std::uint64_t size = GetFileSize();
  if (size <= kBlobHeaderSize) return 0;
  // Enough blocks to tell one size from another, however large the file.
  constexpr std::uint64_t kMostBlocks = 1u << 16;
  const auto count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>((size - kBlobHeaderSize) / blockSize, kMostBlocks));
  const std::uint32_t claimed = header_.NextBlockNo > 0 ? header_.NextBlockNo - 1 : 0;
  const std::uint32_t reach = std::max(claimed, count);
  std::vector<TBlockHeader> headers(std::size_t{count} + 1);
  std::vector<std::uint8_t> image(blockSize);
  for (std::uint32_t k = 1; k <= count; ++k) {
    if (ReadExact(kBlobHeaderSize + std::uint64_t{k - 1} * blockSize, image.data(), blockSize,
                  true) != blockSize)
      break;
    DecryptImage(image);
    headers[k] = LoadBlockHeader(
        std::span<const std::uint8_t, kBlockHeaderSize>(image.data(), kBlockHeaderSize));
  }
  const auto partOfValue = [&](const TBlockHeader& h) {
    return h.BlobID > 0 && h.UsedLength > 0 && h.UsedLength <= blockSize - kBlockHeaderSize &&
           h.BlobLength >= h.UsedLength && h.PrevBlock <= reach && h.NextBlock <= reach;
  };
  std::uint64_t evidence = 0;
  for (std::uint32_t k = 1; k <= count; ++k) {
    const TBlockHeader& h = headers[k];
    if (!partOfValue(h)) continue;
    ++evidence;
    if (h.NextBlock != 0 && h.NextBlock <= count && headers[h.NextBlock].PrevBlock == k &&
        headers[h.NextBlock].BlobID == h.BlobID)
      evidence += 2;
  }
  return evidence;
}

// --- header ---

std::uint64_t TBlobFile::ReadHeaderImage(std::array<std::uint8_t, kBlobHeaderSize>& image) {
  // A file too short for its header is a damaged header, not a failed read.
  const std::uint64_t size = GetFileSize();
  if (size < kBlobHeaderSize) RaiseHeaderCorrupt();
  ReadFixed(0, image);
  DecryptImage(image);
  return size;
}

void TBlobFile::ReadHeader() {
  std::array<std::uint8_t, kBlobHeaderSize> image{};
  if (repairOpen_) {
    ReadRepairableHeader();
    return;
  }
  const std::uint64_t size = ReadHeaderImage(image);
  TBlobHeader header = LoadBlobHeader(image);
  CheckVersion(header.Version, header.Signature);
  {
    // The blocks counted must be in the file and the free list must start
    // among them, so that no reader follows a number past the end.
    if (header.NextBlockNo < 1 || header.NextBlockNo > INT32_MAX) RaiseHeaderCorrupt();
    const std::uint32_t blocks = header.NextBlockNo - 1;
    if (size < kBlobHeaderSize || std::uint64_t{blocks} * blockSize_ > size - kBlobHeaderSize)
      RaiseHeaderCorrupt();
    if (header.FreeBlockHead > blocks) RaiseHeaderCorrupt();
  }
  header.HeaderChanged = false;
  header_ = header;
  chains_.DropHeld();
}

// Opened for repair, the header is only a guide: the blocks are what
// counts, and the header repair sets the counts from them. A header that is
// cut off or foreign is started afresh rather than refused.
void TBlobFile::ReadRepairableHeader() {
  repairFaults_.clear();
  TBlobHeader header{};
  if (GetFileSize() < kBlobHeaderSize) {
    repairFaults_.push_back(TLogMessage::BlobFileShort);
    header.NextBlockNo = 1;
  } else {
    std::array<std::uint8_t, kBlobHeaderSize> image{};
    ReadFixed(0, image);
    DecryptImage(image);
    header = LoadBlobHeader(image);
  }
  if (repairFaults_.empty()) {
    TMD5Digest digest;
    std::memcpy(digest.bytes, header.Signature.data(), sizeof digest.bytes);
    if (header.Version != kBlobFileVersion) repairFaults_.push_back(TLogMessage::BlobFileVersion);
    if (!GetEngine().IsKnownSignatureDigest(digest))
      repairFaults_.push_back(TLogMessage::BlobFileSignature);
  }
  header.Version = kBlobFileVersion;
  std::copy(std::begin(GetEngine().SignatureDigest().bytes),
            std::end(GetEngine().SignatureDigest().bytes), header.Signature.begin());
  header.HeaderChanged = false;
  header_ = header;
  chains_.DropHeld();
}

bool TBlobFile::StoreHeader(bool force) {
  if (!force && !header_.HeaderChanged) return false;
  // A header that did not reach the disk keeps its count and its flag.
  const auto before = header_;
  header_.ChangeCount =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(header_.ChangeCount) + 1);
  std::array<std::uint8_t, kBlobHeaderSize> image{};
  SaveBlobHeader(header_, image);
  EncryptImage(image);
  try {
    WriteFixed(0, image);
  } catch (...) {
    header_ = before;
    header_.HeaderChanged = true;
    throw;
  }
  Table().SetChanged(*this);
  header_.HeaderChanged = false;
  return true;
}

void TBlobFile::IncChangeCount() {
  header_.ChangeCount =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(header_.ChangeCount) + 1);
  header_.HeaderChanged = true;
  Table().SetChanged(*this);
}

void TBlobFile::TakeHeaderCopy(std::span<const std::uint8_t> header) {
  if (repairOpen_ || header.size() != kBlobHeaderSize) {
    ReadHeader();
    return;
  }
  TBlobHeader taken = LoadBlobHeader(header.first<kBlobHeaderSize>());
  taken.HeaderChanged = false;
  header_ = taken;
  chains_.DropHeld();
}

std::uint32_t TBlobFile::ReadDiskChangeCount() {
  std::array<std::uint8_t, kBlobHeaderSize> image{};
  ReadHeaderImage(image);
  return static_cast<std::uint32_t>(LoadBlobHeader(image).ChangeCount);
}

std::uint32_t TBlobFile::GetChangeCount() const {
  return static_cast<std::uint32_t>(header_.ChangeCount);
}

void TBlobFile::Empty() {
  EmptyBuffers();
  chains_.DropHeld();
  header_.Version = kBlobFileVersion;
  // Moved on, not back to 0: another session holding the old value must
  // still see the change.
  header_.ChangeCount =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(header_.ChangeCount) + 1);
  header_.NextBlockNo = 1;
  header_.FreeBlockHead = 0;
  header_.HeaderChanged = true;
}

void TBlobFile::VerifyHeader() const { chains_.VerifyHeader(); }

bool TBlobFile::RepairHeader(const TRepairLog& log, bool verifyOnly) {
  for (const TLogMessage fault : repairFaults_) {
    if (log) log(TLogLine(fault).FixedUnless(verifyOnly));
  }
  const bool faults = !repairFaults_.empty();
  if (!verifyOnly) {
    repairFaults_.clear();
    header_.HeaderChanged = true;
  }
  // A file cut inside its header has its blocks measured from a whole one.
  const std::uint64_t size = std::max<std::uint64_t>(GetFileSize(), kBlobHeaderSize);
  TBlobHeaderRepair result = RepairBlobHeader(header_, blockSize_, size, verifyOnly, log);
  if (faults) result.Ok = false;
  if (!verifyOnly && result.FileSize < size) {
    // The cut block may be cached; nothing cached survives a repair.
    DiscardAll();
    CutFile(result.FileSize);
  }
  return result.Ok;
}

// --- block store ---

void TBlobFile::ReadBlock(std::uint32_t block, std::span<std::uint8_t> image) {
  TBlockBuffer* b = GetBlock(nullptr, block);
  try {
    b->CopyImage(image);
  } catch (...) {
    ReleaseBuffer(b);
    throw;
  }
  ReleaseBuffer(b);
}

void TBlobFile::WriteBlock(std::uint32_t block, std::span<const std::uint8_t> image) {
  TBlockBuffer* b = GetBlock(nullptr, block);
  try {
    b->TakeImage(image);
  } catch (...) {
    ReleaseBuffer(b);
    throw;
  }
  ReleaseBuffer(b);
}

void TBlobFile::ReplaceBlockImage(std::uint32_t block, std::span<const std::uint8_t> image) {
  if (block == 0 || block > GetBufferCount() || image.size() != blockSize_) RaiseCorrupt();
  FlushDirty(false);
  DiscardAll();
  std::vector<std::uint8_t> copy(image.begin(), image.end());
  EncryptImage(copy);
  WriteFixed(kBlobHeaderSize + std::uint64_t{block - 1} * blockSize_, copy);
}

void TBlobFile::AppendBlock(TBlobHeader& header) {
  // The chains work on this file's own header; another one cannot be grown
  // through this cache.
  if (&header != &header_) RaiseCorrupt();
  ReleaseBuffer(GetBlock(nullptr, GetBufferCount() + 1));
}

// --- kind operations ---

std::unique_ptr<TBuffer> TBlobFile::NewBuffer() { return std::make_unique<TBlockBuffer>(*this); }

void TBlobFile::CheckCanGrow() {
  // Block numbers are stored as signed 32-bit values.
  if (header_.NextBlockNo >= INT32_MAX) RaiseFileError(QUARIX_TABLEFULL);
  CheckFileCanGrow();
}

void TBlobFile::IncBufferCount() {
  ++header_.NextBlockNo;
  header_.HeaderChanged = true;
  Table().SetChanged(*this);
}

std::uint32_t TBlobFile::GetMaxBufferCount() const {
  const TDataEngine& engine = GetEngine();
  return ComputeMaxBufferCount(engine.MaxTableBlobBufferSize, engine.MaxTableBlobBufferCount,
                               GetBufferSize(), sizeof(TBlockBuffer));
}

std::uint32_t TBlobFile::GetBufferCount() const {
  return header_.NextBlockNo > 0 ? header_.NextBlockNo - 1 : 0;
}

std::uint32_t TBlobFile::GetReadAheadCount(TCacheCursor& cursor, TReadDirection /*direction*/) {
  const std::uint32_t limit = GetReadAheadLimitValue();
  return std::min(cursor.LimitBlobReadAhead(limit), limit);
}

}  // namespace quarix
