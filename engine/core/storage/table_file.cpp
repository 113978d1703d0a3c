/*
 * Holds what a table's files have in common: the link between the buffer cache and the file on
 * disk, the ciphers, the size and version checks, and the bookkeeping that keeps sessions in step.
 * A flush writes buffers and descriptions before the header. StoreHeaderForSessions then seals the
 * write in the file object's journal under the new change count. A reload compares the count it
 * held with the one it reads, asks the journal what was written in between and drops just those
 * buffers, or the whole cache when the journal cannot tell.
 */
#include "engine/core/storage/table_file.h"

#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/format/field_types.h"
#include "engine/core/os/os_memory.h"
#include "engine/core/util/scope_exit.h"

namespace quarix {

// An active engine has its limits worked out already; before that they are derived from the
// LargeFileSupport setting, so the call works in both states.
TEngineLimits GetEngineLimits() {
  TDataEngine& engine = GetEngine();
  TEngineLimits limits;
  if (engine.Active()) {
    limits.MaxFileSize = engine.MaxFileSize();
    limits.MaxRecordCount = engine.MaxRecordCount();
    limits.LockPositions = engine.LockPositions();
  } else {
    DeriveEngineLimits(engine.LargeFileSupport, limits.MaxFileSize, limits.MaxRecordCount,
                       limits.LockPositions);
  }
  return limits;
}

TTableFile::TTableFile(const TBufferKind& kind, TCacheTable& table, std::string fileName,
                       bool inMemory, TFileRegistry* registry)
    : TBufferedFile(kind, table), file_(*this, std::move(fileName), inMemory, registry) {
  // The base is constructed before file_ exists, so it can be given the file only here.
  SetIO(&file_);
}

TTableFile::~TTableFile() = default;

void TTableFile::SetCipher(TBufferCipher encrypt, TBufferCipher decrypt) {
  encrypt_ = std::move(encrypt);
  decrypt_ = std::move(decrypt);
}

// Does nothing for a table without encryption, so callers need not ask first. An encrypted table
// without a cipher raises rather than letting a plain image through to disk.
void TTableFile::EncryptImage(std::span<std::uint8_t> image) const {
  if (!TableEncrypted() || image.empty()) return;
  if (!encrypt_) RaiseFileError(QUARIX_NOTSUFFTABLERIGHTS);
  encrypt_(image);
}

void TTableFile::DecryptImage(std::span<std::uint8_t> image) const {
  if (!TableEncrypted() || image.empty()) return;
  if (!decrypt_) RaiseFileError(QUARIX_NOTSUFFTABLERIGHTS);
  decrypt_(image);
}

// Cached buffers and the transaction's base count belong to the file held before, so both go
// before the new one is created.
void TTableFile::CreateHandle() {
  DiscardAll();
  transactionBase_.reset();
  file_.CreateFile();
}

void TTableFile::OpenHandle() {
  DiscardAll();
  transactionBase_.reset();
  file_.Open();
}

void TTableFile::Close() {
  // Past this, the cache of a bulk load or of a large transaction is given
  // back to the system, not only to the heap, which keeps what it frees.
  // What this file held alone is not the measure: a load spreads its
  // memory over the three files and the scratch of its work, each part
  // below the bound, and what they freed together stays with the process.
  // A file that held little (a small table's) looks no further.
  constexpr std::uint64_t kGiveBackBytes = std::uint64_t{8} << 20;
  // A file that released 3 MiB passes this bound and has the free memory of the process looked up;
  // if that is 20 MiB, it is given back. One that released 500 KiB skips the lookup.
  constexpr std::uint64_t kLookBytes = std::uint64_t{1} << 20;
  const std::uint64_t released = ReleaseMemory();
  if (released > kGiveBackBytes || (released > kLookBytes && OSFreeMemoryHeld() > kGiveBackBytes))
    OSGiveBackFreeMemory();
  transactionBase_.reset();
  file_.Close();
}

bool TTableFile::Flush() {
  // Nothing is written inside a transaction; only the change count moves on.
  if (Table().InTransaction()) {
    IncChangeCount();
    return false;
  }
  // Each result gets its own variable because a chain of || would skip the later writes once one
  // had written something.
  const bool buffers = FlushDirty(false);
  const bool descs = WriteDescs();
  const bool header = StoreHeader(buffers || descs || Table().IsChanged(*this));
  const bool wrote = buffers || descs || header;
  if (wrote) FlushOSBuffersIfForced();
  return wrote;
}

std::uint64_t TTableFile::GetFileSize() {
  if (IO() == nullptr) RaiseFileError(QUARIX_READERR);
  return IO()->GetSize();
}

void TTableFile::CheckVersion(std::uint8_t version,
                              std::span<const std::uint8_t, 16> digest) const {
  // Only a known, older version is reported as old; a newer or unknown one counts as a bad
  // signature. This comes before the digest check, so an old table is named as such whatever its
  // digest.
  if (version != kCurrentTableVersion) {
    RaiseFileError(IsKnownTableVersion(version) && version < kCurrentTableVersion
                       ? QUARIX_OLDVERSION
                       : QUARIX_BADSIGNATURE);
  }
  TMD5Digest d;
  std::memcpy(d.bytes, digest.data(), sizeof d.bytes);
  if (!GetEngine().IsKnownSignatureDigest(d)) RaiseFileError(QUARIX_BADSIGNATURE);
}

void TTableFile::CheckFileCanGrow() const { CheckFileCanGrow(GetEngineLimits()); }

void TTableFile::CheckFileCanGrow(const TEngineLimits& limits) const {
  const std::int64_t limit = limits.MaxFileSize;
  const std::uint64_t end = GetFileEnd() + GetDiskBufferSize();
  // Room for one more disk buffer is needed, and reaching the limit exactly is allowed: with a
  // limit of 10000 and buffers of 1000, a file end of 9000 passes and 9001 raises. The test for
  // zero or less comes first because the cast would turn a negative limit into a huge one.
  if (limit <= 0 || end > static_cast<std::uint64_t>(limit)) RaiseFileError(QUARIX_TABLEFULL);
}

void TTableFile::ReadFixed(std::uint64_t offset, std::span<std::uint8_t> data) {
  // The length is passed on as 32 bits; a longer span would be cut short by the cast.
  if (data.size() > UINT32_MAX) RaiseFileError(QUARIX_READERR);
  ReadExact(offset, data.data(), static_cast<std::uint32_t>(data.size()), false);
}

void TTableFile::WriteFixed(std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (data.size() > UINT32_MAX) RaiseFileError(QUARIX_WRITEERR);
  WriteExact(offset, data.data(), static_cast<std::uint32_t>(data.size()));
}

void TTableFile::CutFile(std::uint64_t size) {
  if (IO() == nullptr || !IO()->Truncate(size)) RaiseFileError(QUARIX_WRITEERR);
  // The range runs from the cut to the highest offset, and the subtraction keeps its end from
  // overflowing. It is forgotten only once the file has really been cut.
  ForgetDiskImages(size, ~std::uint64_t{0} - size);
  FlushOSBuffersIfForced();
}

bool TTableFile::StoreHeaderForSessions(bool force, const THeadersFill& fill) {
  if (!StoreHeader(force)) return false;
  const std::uint32_t count = GetChangeCount();
  std::uint32_t counts = 1;
  if (transactionBase_) {
    // A transaction may have raised the count several times: from a base of 40 to 43, this seal
    // stands for 3 changes. The base then moves to 43, so the next seal counts only what follows.
    counts = count - *transactionBase_;
    transactionBase_ = count;
  }
  if (TBaseFile* object = file_.FileObject()) {
    TWriteJournal& journal = object->Journal();
    std::shared_ptr<TWriteJournal::THeaders> headers;
    if (fill) {
      headers = journal.HeadersRoom();
      fill(*headers);
    }
    journal.Seal(count, std::move(headers), counts);
  }
  return true;
}

bool TTableFile::ReloadChanged(bool selective) {
  // Must be read before ReadHeader, which brings in the new count; the journal is asked for the
  // writes between the two.
  const std::uint32_t held = GetChangeCount();
  try {
    ReadHeader();
  } catch (...) {
    // After a failed header read nothing tells which buffers are still current, so none is kept.
    DiscardAll();
    throw;
  }
  if (selective && DiscardWrittenSince(held)) return true;
  DiscardAll();
  return false;
}

// Like ReloadChanged, but the header comes from a copy. Given runs are discarded directly; without
// them the journal is asked, and the whole cache goes if it has no answer.
void TTableFile::ReloadFromCopy(std::span<const std::uint8_t> header,
                                const std::vector<TWriteJournal::TRun>* runs) {
  const std::uint32_t held = GetChangeCount();
  try {
    TakeHeaderCopy(header);
  } catch (...) {
    DiscardAll();
    throw;
  }
  if (runs != nullptr)
    DiscardRuns(*runs);
  else if (!DiscardWrittenSince(held))
    DiscardAll();
}

// False means that nothing was discarded, and the caller must then drop the whole cache.
bool TTableFile::DiscardWrittenSince(std::uint32_t held) {
  // Kept by the thread: a reload allocates nothing once the list has grown.
  thread_local std::vector<TWriteJournal::TRun> runs;
  thread_local std::vector<TWriteJournal::TImage> images;
  TBaseFile* object = file_.FileObject();
  // The pages go with the catch-up: kept by the thread, they would hold
  // memory and outlive the file.
  const TScopeExit release([] { images.clear(); });
  if (object == nullptr ||
      !object->Journal().WrittenSince(held, GetChangeCount(), runs, nullptr, &images))
    return false;
  DiscardRuns(runs, &images);
  return true;
}

// Costs nothing unless the table asks for forced flushes; then a failed flush is raised as a write
// error.
void TTableFile::FlushOSBuffersIfForced() {
  if (!Table().ForceBufferFlush()) return;
  if (IO() == nullptr || !IO()->Flush()) RaiseFileError(QUARIX_WRITEERR);
}

}  // namespace quarix
