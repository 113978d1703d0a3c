#include "engine/core/storage/data_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/os/os_time.h"

namespace quarix {

namespace {

TSignatureDigests EngineDigests() {
  return {GetEngine().SignatureDigest(), TDataEngine::DefaultSignatureDigest()};
}

}  // namespace

TDataFile::TDataFile(TCacheTable& table, std::string fileName, bool inMemory,
                     TFileRegistry* registry)
    : TTableFile(kDataBufferKind, table, std::move(fileName), inMemory, registry),
      clock_([] { return OSGetLocalDateTime(); }) {}

TDataFile::~TDataFile() = default;

void TDataFile::SetErrorNames() {
  image_.TableName = GetName();
  image_.DatabaseName = Table().GetDatabaseName();
}

void TDataFile::CreateFile() {
  CreateHandle();
  SetErrorNames();
  image_.InitNew(GetEngine().SignatureDigest());
  repairOpen_ = false;
  descsLoaded_ = true;
  ResetCache();
}

void TDataFile::Open(const TPasswordHook& acceptPassword) { OpenFile(acceptPassword, false); }

void TDataFile::OpenForRepair(const TPasswordHook& acceptPassword) {
  OpenFile(acceptPassword, true);
}

void TDataFile::OpenFile(const TPasswordHook& acceptPassword, bool forRepair) {
  if (IsOpen()) return;
  OpenHandle();
  try {
    SetErrorNames();
    image_.Header = TDataHeader{};
    image_.FieldDescs.clear();
    image_.RestampDescs();
    image_.DescsChanged = false;
    descsLoaded_ = false;
    repairOpen_ = forRepair;
    repairFieldCount_.reset();
    repairPasswordCheck_.reset();
    ReadHeader();
    // Nothing enciphered is read before the password is accepted.
    if (image_.Header.Encrypted) {
      if (acceptPassword) acceptPassword(*this);
      if (!HasCipher()) RaiseFileError(QUARIX_NOTSUFFTABLERIGHTS);
    }
    if (forRepair) {
      repairFieldCount_ = LocateFieldDescs();
      TakeRepairableHeader();
    }
    ReadFieldDescs();
    ResetCache();
  } catch (...) {
    Close();
    throw;
  }
}

void TDataFile::Close() {
  try {
    WriteStagedRun();
  } catch (...) {
    // A close does not fail; what could not be written goes with the cache.
  }
  DropStaged();
  image_.FieldDescs.clear();
  image_.RestampDescs();
  descsLoaded_ = false;
  TTableFile::Close();
}

void TDataFile::SetFieldDescs(std::span<const TFieldDesc> descs) {
  WriteStagedRun();
  DropStaged();
  image_.SetFieldDescs(descs);
  descsLoaded_ = true;
  // Buffers of the old record length fit no record of the new one.
  DiscardAll();
  ResetCache();
}

// --- records ---

TRecord* TDataFile::GetRecord(TCacheCursor* cursor, std::int32_t number, bool readAhead,
                              TReadDirection direction) {
  // A record length below the record header is only met in a damaged file
  // opened for repair; such records cannot be read as records.
  if (number < 1 || image_.Header.RecordLength < kRecordHeaderSize) RaiseCorrupt();
  // Out of line, so that a walk of a table that stages nothing pays one test.
  if (stagedOpen_ || stagedCount_ != 0) [[unlikely]] {
    if (TRecord* staged = GetStagedRecord(static_cast<std::uint32_t>(number))) return staged;
  }
  const bool alone = !readAhead || direction == rdNone || cursor == nullptr;
  const TGetBufferResult r =
      alone ? GetPointRecord(cursor, static_cast<std::uint32_t>(number))
            : GetBuffer(cursor, 0, static_cast<std::uint32_t>(number), readAhead, direction);
  return r.Success ? static_cast<TRecord*>(r.Buffer) : nullptr;
}

TGetBufferResult TDataFile::GetPointRecord(TCacheCursor* cursor, std::uint32_t number) {
  const std::uint32_t total = GetBufferCount();
  // A damaged file opened for repair may end short of its count: a window
  // would fail on slots past that end that a read of the one asked for
  // never touches.
  if (number > total || repairOpen_ || PeekCached(number) != nullptr)
    return GetBuffer(cursor, 0, number, false, rdNone);
  // The same reach as the freed-slot take's window. Only the slots a step
  // apart are kept: the others would each cost a buffer's upkeep and push
  // out records in use, for a guess.
  constexpr std::uint32_t kPointWindowBytes = 32768;
  const std::uint32_t window = std::clamp<std::uint32_t>(
      kPointWindowBytes / image_.Header.RecordLength, 1, GetReadAheadLimitValue());
  TReadDirection direction = rdNone;
  std::uint32_t step = 0;
  if (pointReadEdge_ != 0 && window > 1) {
    if (number > pointReadEdge_ && number - pointReadEdge_ < window / 2) {
      direction = rdForward;
      step = number - pointReadEdge_;
    } else if (number < pointReadEdge_ && pointReadEdge_ - number < window / 2) {
      direction = rdBackward;
      step = pointReadEdge_ - number;
    }
  }
  const TGetBufferResult r = GetBufferWindow(cursor, 0, number, direction, window, step);
  if (!r.Success) return r;
  pointReadEdge_ = number;
  if (direction != rdNone) {
    // The furthest slot kept, from which the next step is counted.
    const std::uint32_t reach =
        std::min(window, direction == rdBackward ? number : total - number + 1) - 1;
    const std::uint32_t kept = reach / step * step;
    pointReadEdge_ = direction == rdBackward ? number - kept : number + kept;
  }
  return r;
}

TRecord* TDataFile::CachedRecord(std::int32_t number) noexcept {
  if (number < 1 || image_.Header.RecordLength < kRecordHeaderSize || stagedOpen_ ||
      stagedCount_ != 0 || static_cast<std::uint32_t>(number) > GetBufferCount())
    return nullptr;
  return static_cast<TRecord*>(TouchCached(static_cast<std::uint32_t>(number)));
}

TDataFile::TRecordRun TDataFile::ReadRecordRun(TCacheCursor* cursor, std::uint32_t first,
                                               std::uint32_t count,
                                               std::span<std::uint8_t> records) {
  const std::uint32_t length = image_.Header.RecordLength;
  if (first < 1 || length < kRecordHeaderSize) RaiseCorrupt();
  WriteStagedRun();
  const std::uint32_t total = GetBufferCount();
  if (first > total) return {true, 0};
  count = std::min<std::uint32_t>(
      {count, total - first + 1, static_cast<std::uint32_t>(records.size() / length)});
  if (count == 0) return {true, 0};
  // As on a miss of the cache: the table's read lock is taken (or found
  // held) and a change made elsewhere drops the caches first.
  if (cursor != nullptr && !Table().StrictChangeDetection() && cursor->CheckTableChanged())
    return {false, 0};
  const bool shortAllowed =
      (Table().IsExclusive() || Table().InTransaction()) && Table().IsChanged(*this);
  const std::uint32_t got = ReadExact(GetFirstBufferOffset() + std::uint64_t{first - 1} * length,
                                      records.data(), count * length, true);
  if (got != count * length && !shortAllowed) RaiseFileError(QUARIX_READERR);
  const std::uint32_t onDisk = got / length;
  // A clean cached buffer holds what the disk holds, which the change check
  // just made sure of; only a changed one must be taken instead.
  const bool changes = HasDirtyBuffers();
  std::uint32_t placed = 0;
  for (; placed < count; ++placed) {
    const std::uint32_t number = first + placed;
    const std::span<std::uint8_t> record = records.subspan(std::size_t{placed} * length, length);
    if (const TBuffer* cached = changes ? PeekCached(number) : nullptr) {
      const std::span<const std::uint8_t> data = cached->Data();
      if (data.size() != length) break;
      std::copy(data.begin(), data.end(), record.begin());
      if (GetRecordStatus(record) != kRecordDeleted)
        quarix::SetRecordNo(record, static_cast<std::int32_t>(number));
      continue;
    }
    // Appended in this transaction or by this exclusive table and not
    // written yet, yet not cached: only GetRecord can tell what it holds.
    if (placed >= onDisk) break;
    DecryptImage(record);
    if (GetRecordStatus(record) != kRecordDeleted)
      quarix::SetRecordNo(record, static_cast<std::int32_t>(number));
  }
  return {true, placed};
}

TRecord* TDataFile::TakeFreeRecord(TCacheCursor* cursor, std::vector<std::uint8_t>* before) {
  const std::int32_t number = image_.GetFreeRecordNo();
  const bool listed = image_.Header.FreeRecordHead != 0;
  TRecord* record = nullptr;
  if (listed) WriteStagedRun();
  if (listed && number >= 1 && image_.Header.RecordLength >= kRecordHeaderSize) {
    // Slots freed together are taken again together, most often a step
    // apart: a delete that walked forward leaves a list that walks back by
    // one. Where the list's last step was short, a slot missing from the
    // cache brings the slots further along that way in the same read, so
    // that the next ones are found in the cache; a list that jumps about
    // reads its slots one by one as before.
    constexpr std::uint32_t kFreeWindowBytes = 32768;
    const std::uint32_t window = std::clamp<std::uint32_t>(
        kFreeWindowBytes / image_.Header.RecordLength, 1, GetReadAheadLimitValue());
    const std::int64_t step = std::int64_t{number} - freeTakenLast_;
    TReadDirection direction = rdNone;
    if (freeTakenLast_ != 0 && step != 0 && (step < 0 ? -step : step) < window)
      direction = step < 0 ? rdBackward : rdForward;
    const TGetBufferResult r =
        GetBufferWindow(cursor, 0, static_cast<std::uint32_t>(number), direction, window);
    if (!r.Success) return nullptr;
    record = static_cast<TRecord*>(r.Buffer);
  } else if (number >= 1 && StagesAppends() &&
             (record = TakeStagedRecord(static_cast<std::uint32_t>(number))) != nullptr) {
    // Past the records in use: no list link to take, nothing read.
  } else {
    if (number >= 1) PassAppendedRecords(static_cast<std::uint32_t>(number));
    record = GetRecord(cursor, number);
    if (record == nullptr) return nullptr;
  }
  try {
    // What the slot held, for an undo that puts the link back: the bytes
    // at hand, with no second read of them.
    if (listed && before != nullptr) before->assign(record->Data().begin(), record->Data().end());
    image_.TakeFreeRecord(number, record->Data());
  } catch (...) {
    ReleaseRecord(record);
    throw;
  }
  if (listed) freeTakenLast_ = number;
  record->WillChange();
  std::ranges::fill(record->Data(), std::uint8_t{0});
  record->SetRecordNo(number);
  record->SetDirty(true);
  return record;
}

TRecord* TDataFile::GetStagedRecord(std::uint32_t number) {
  // The record just appended and not yet released is read where it is.
  if (stagedOpen_ && number == stagedRecord_->BufferNumber()) {
    SealStagedRecord();
    stagedRecord_->Pin();
    return stagedRecord_.get();
  }
  WriteStagedRun();
  return nullptr;
}

bool TDataFile::StagesAppends() noexcept {
  if (!File().InMemory() || !Table().IsExclusive() || Table().InTransaction() || repairOpen_)
    return false;
  constexpr std::uint32_t kStagedRunBytes = 65536;
  const std::uint32_t length = image_.Header.RecordLength;
  if (length < kRecordHeaderSize) return false;
  try {
    if (stagedRun_ == nullptr) {
      const std::uint32_t slots = std::max<std::uint32_t>(kStagedRunBytes / length, 1);
      stagedRun_ = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{slots} * length);
      stagedSlots_ = slots;
    }
    if (stagedRecord_ == nullptr ||
        (!stagedRecord_->IsPinned() && !stagedOpen_ && stagedRecord_->Size() != length))
      stagedRecord_ = std::make_unique<TRecord>(*this);
  } catch (const std::bad_alloc&) {
    // The cache takes the append as before.
    return false;
  }
  return stagedRecord_->Size() == length;
}

TRecord* TDataFile::TakeStagedRecord(std::uint32_t number) {
  if (stagedRecord_->IsPinned()) {
    WriteStagedRun();
    return nullptr;
  }
  if (stagedOpen_) StageReleased();
  // A record appended after an append that was undone takes the undone
  // one's number: the run ends before it.
  if (stagedCount_ != 0 && number >= stagedFirst_ && number - stagedFirst_ < stagedCount_) {
    stagedCount_ = number - stagedFirst_;
    // Left unhashed, a place the new record takes would have its hash
    // replaced by that of whatever record lands there.
    const auto past = std::remove_if(unsealedAt_.begin(), unsealedAt_.begin() + unsealedCount_,
                                     [&](std::uint32_t at) { return at >= stagedCount_; });
    unsealedCount_ = static_cast<std::size_t>(past - unsealedAt_.begin());
  }
  if (stagedCount_ != 0 && (number != stagedFirst_ + stagedCount_ || stagedCount_ >= stagedSlots_))
    WriteStagedRun();
  if (std::uint64_t{number} != std::uint64_t{GetBufferCount()} + 1) return nullptr;
  // The engine's limits are looked up once a run rather than at every
  // record, which cost more than the rest of the append's bookkeeping.
  // Both limits come down to the most records the file may hold, which
  // each append then only compares with its count.
  if (stagedCount_ == 0 || !stagedRoom_) stagedRoom_ = RecordRoom(GetEngineLimits());
  if (GetBufferCount() >= *stagedRoom_) RaiseFileError(QUARIX_TABLEFULL);
  // A buffer left in the cache past the end of a file whose append was
  // undone would be taken for this record when it is read.
  if (PeekCached(number) != nullptr)
    DiscardRuns({{GetFirstBufferOffset() + std::uint64_t{number - 1} * GetDiskBufferSize(),
                  GetDiskBufferSize()}});
  if (stagedCount_ == 0) stagedFirst_ = number;
  stagedRecord_->SetBufferNumber(number);
  IncBufferCount();
  stagedRecord_->Pin();
  stagedOpen_ = true;
  return stagedRecord_.get();
}

std::uint32_t TDataFile::RecordRoom(const TEngineLimits& limits) const {
  // As CheckFileCanGrow judges one more record: the file's end after it
  // must not pass the size limit.
  const std::uint64_t first = GetFirstBufferOffset();
  const std::uint64_t length = GetDiskBufferSize();
  if (limits.MaxFileSize <= 0 || length == 0 ||
      static_cast<std::uint64_t>(limits.MaxFileSize) < first)
    return 0;
  const std::uint64_t bySize = (static_cast<std::uint64_t>(limits.MaxFileSize) - first) / length;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(bySize, limits.MaxRecordCount));
}

void TDataFile::StageReleased() noexcept {
  TRecord* record = stagedRecord_.get();
  if (!stagedOpen_ || record == nullptr || record->IsPinned()) return;
  const std::uint32_t number = record->BufferNumber();
  if (stagedCount_ == 0) stagedFirst_ = number;
  const std::uint32_t length = image_.Header.RecordLength;
  // Taken only where the run has its place; written first otherwise.
  if (number < stagedFirst_ || number - stagedFirst_ > stagedCount_ ||
      number - stagedFirst_ >= stagedSlots_ || record->Size() != length)
    return;
  const std::uint32_t at = number - stagedFirst_;
  std::uint8_t* const place = stagedRun_.get() + std::size_t{at} * length;
  if (!image_.Header.Encrypted) {
    std::memcpy(place, record->Data().data(), length);
    record->SetDirty(false);
  } else {
    try {
      record->SaveImage({place, length});
    } catch (...) {
      // Left open: the next write of the run tries it again and reports.
      return;
    }
  }
  stagedCount_ = std::max(stagedCount_, at + 1);
  stagedOpen_ = false;
  if (stagedUnsealed_) {
    stagedUnsealed_ = false;
    unsealedAt_[unsealedCount_++] = at;
    if (unsealedCount_ == unsealedAt_.size()) SealRun();
  }
}

void TDataFile::WriteStagedRun() {
  const std::uint32_t length = image_.Header.RecordLength;
  const auto writeRun = [&] {
    SealRun();
    if (stagedCount_ == 0) return;
    // Records past the count belong to appends that were undone; written,
    // they would leave the file longer than its header says.
    const std::uint32_t total = GetBufferCount();
    const std::uint32_t count =
        stagedFirst_ > total ? 0 : std::min(stagedCount_, total - stagedFirst_ + 1);
    if (count != 0) {
      WriteExact(GetFirstBufferOffset() + std::uint64_t{stagedFirst_ - 1} * length,
                 stagedRun_.get(), count * length);
      Table().SetChanged(*this);
    }
    stagedCount_ = 0;
  };
  if (stagedOpen_ && !stagedRecord_->IsPinned()) {
    StageReleased();
    if (stagedOpen_) {
      // Released where the run had no place for it: the run goes first.
      writeRun();
      StageReleased();
    }
    // Its image could not be made (a cipher that failed): said now.
    if (stagedOpen_ && stagedRecord_->Size() == length) {
      std::vector<std::uint8_t> image(length);
      stagedRecord_->SaveImage(image);
    }
  }
  writeRun();
}

bool TDataFile::LeaveRecordHash(const TRecord& record) {
  if (&record != stagedRecord_.get() || !stagedOpen_ || image_.Header.Encrypted ||
      record.Size() != image_.Header.RecordLength || record.Size() < kRecordHeaderSize)
    return false;
  if (hashPlainFrom_ != image_.DescStamp) {
    hashPlain_ = !HashZeroesFields(image_.FieldDescs);
    hashPlainFrom_ = image_.DescStamp;
  }
  if (!hashPlain_) return false;
  stagedUnsealed_ = true;
  return true;
}

void TDataFile::SealStagedRecord() noexcept {
  if (!stagedUnsealed_) return;
  stagedUnsealed_ = false;
  const std::span<std::uint8_t> data = stagedRecord_->Data();
  SetRecordHash(data, ComputePlainRecordHash(data));
}

void TDataFile::SealRun() noexcept {
  const std::size_t count = unsealedCount_;
  if (count == 0) return;
  unsealedCount_ = 0;
  const std::uint32_t length = image_.Header.RecordLength;
  const void* bodies[kMD5Lanes];
  std::uint32_t lengths[kMD5Lanes];
  std::uint8_t* places[kMD5Lanes];
  for (std::size_t i = 0; i < count; ++i) {
    places[i] = stagedRun_.get() + std::size_t{unsealedAt_[i]} * length;
    bodies[i] = places[i] + kRecordHeaderSize;
    lengths[i] = length - static_cast<std::uint32_t>(kRecordHeaderSize);
  }
  TMD5Digest digests[kMD5Lanes];
  MD5Buffers(bodies, lengths, digests, count);
  for (std::size_t i = 0; i < count; ++i) SetRecordHash({places[i], length}, digests[i]);
}

void TDataFile::DropStaged() noexcept {
  // One still held stays alive, out of every run, until it is replaced.
  if (stagedRecord_ != nullptr && !stagedRecord_->IsPinned()) stagedRecord_.reset();
  stagedOpen_ = false;
  stagedUnsealed_ = false;
  unsealedCount_ = 0;
  stagedRun_.reset();
  stagedSlots_ = 0;
  stagedCount_ = 0;
  stagedFirst_ = 0;
  stagedRoom_.reset();
}

void TDataFile::PassAppendedRecords(std::uint32_t number) {
  // Records appended through an exclusive cursor are written once and not
  // looked at again soon. Kept until the cache is full, a large cache took
  // fresh memory for every one and, once full, reused buffers that had long
  // left the processor's caches, which made a large cache slower than a
  // small one; written in runs of this many bytes, a few buffers serve the
  // whole load. The records reach the disk as an eviction from a small
  // cache always wrote them, before the header counts them: a load cut
  // short leaves what it left with a small cache, records past the count
  // that repair takes in. Runs of 64 KiB, the run's buffers and the
  // write's staging area together, were pushed out of the processor's
  // caches by the index pages the load changes between two writes: a
  // large cache missed a tenth more than a small one, whose limit gave it
  // runs of 32 KiB, for half the writes.
  constexpr std::uint32_t kAppendRunBytes = 32768;
  if (!Table().IsExclusive() || Table().InTransaction() || File().InMemory()) {
    appendRunFirst_ = appendRunNext_ = 0;
    return;
  }
  if (appendRunFirst_ == 0 || number != appendRunNext_ || number <= appendRunFirst_) {
    appendRunFirst_ = number;
    appendRunNext_ = number + 1;
    return;
  }
  appendRunNext_ = number + 1;
  const std::uint32_t limit = std::clamp<std::uint32_t>(
      kAppendRunBytes / std::max<std::uint32_t>(GetDiskBufferSize(), 1), 1, GetCacheLimit());
  if (number - appendRunFirst_ < limit) return;
  FlushDirty(true);
  ReleaseClean(appendRunFirst_, number - 1);
  appendRunFirst_ = number;
}

void TDataFile::FreeRecord(TRecord& record) {
  record.WillChange();
  image_.PushFreeRecord(static_cast<std::int32_t>(record.BufferNumber()), record.Data());
  record.SetDirty(true);
  // Read again only when an insertion reuses the slot: until then its
  // buffer is the first to give up.
  CoolWhenClean(record);
}

bool TDataFile::ReadStoredRecord(std::uint32_t number, std::span<std::uint8_t> bytes) {
  const std::uint32_t length = image_.Header.RecordLength;
  if (number < 1 || bytes.size() != length || length == 0) return false;
  const std::uint64_t offset = GetFirstBufferOffset() + std::uint64_t{number - 1} * length;
  return ReadExact(offset, bytes.data(), length, true) == length;
}

// --- header and descriptors ---

void TDataFile::ReadHeader() {
  WriteStagedRun();
  const TDataHeader before = image_.Header;
  try {
    // A header that is not all there leaves nothing to repair by.
    if (repairOpen_ && GetFileSize() < kDataHeaderSize) RaiseFileError(QUARIX_FILECORRUPT);
    ReadDataHeader(*IO(), image_);
    if (repairOpen_) {
      repairFaults_.clear();
      TakeRepairableHeader();
    }
    if (!repairOpen_) {
      image_.CheckHeaderOnOpen(GetFileSize(), EngineDigests());
      if (descsLoaded_ && (image_.Header.FieldCount != image_.FieldDescs.size() ||
                           image_.Header.RecordLength != ComputeRecordLength(image_.FieldDescs)))
        RaiseHeaderCorrupt();
    }
  } catch (...) {
    image_.Header = before;
    throw;
  }
}

// A header opened for repair is taken as far as one damaged byte cannot
// mislead: a wrong version or signature alone is a damaged header of this
// engine's table, both wrong is no table of it. What is mended here only in
// memory is written by the header repair.
void TDataFile::TakeRepairableHeader() {
  TDataHeader& h = image_.Header;
  const bool versionBad = h.Version != kCurrentTableVersion;
  const TSignatureDigests digests = EngineDigests();
  const bool signatureBad = !MD5DigestsEqual(h.Signature, digests.Current) &&
                            !MD5DigestsEqual(h.Signature, digests.Default);
  if (versionBad && signatureBad) image_.CheckHeaderOnOpen(GetFileSize(), digests);
  if (versionBad) {
    repairFaults_.push_back(TLogMessage::TableVersion);
    h.Version = kCurrentTableVersion;
  }
  if (signatureBad) {
    repairFaults_.push_back(TLogMessage::TableSignature);
    h.Signature = digests.Current;
  }
  // A plain table has no password check and an enciphered one always has
  // one; when the flag and the check disagree, descriptors that read
  // without the cipher tell a plain table.
  const bool hasCheck = std::ranges::any_of(h.PasswordCheck, [](std::uint8_t b) { return b != 0; });
  if (h.Encrypted != hasCheck) {
    const bool plain = FieldDescReadable(false);
    if (plain && hasCheck) {
      repairFaults_.push_back(TLogMessage::PasswordCheck);
      h.PasswordCheck.fill(0);
    }
    if (h.Encrypted == plain) {
      repairFaults_.push_back(TLogMessage::EncryptionFlag);
      h.Encrypted = !plain;
    }
  }
  if (repairPasswordCheck_ && *repairPasswordCheck_ != h.PasswordCheck) {
    repairFaults_.push_back(TLogMessage::PasswordCheck);
    h.PasswordCheck = *repairPasswordCheck_;
  }
  if (repairFieldCount_ && *repairFieldCount_ != h.FieldCount) {
    repairFaults_.push_back(TLogMessage::FieldCount);
    h.FieldCount = *repairFieldCount_;
  }
}

bool TDataFile::FirstFieldDescReadable() { return HasCipher() && FieldDescReadable(true); }

bool TDataFile::FieldDescReadable(bool decrypt) {
  if (GetFileSize() < kDataHeaderSize + std::uint64_t{kFieldDescSize}) return false;
  std::vector<std::uint8_t> area(kFieldDescSize);
  ReadFixed(kDataHeaderSize, area);
  if (decrypt) DecryptImage(area);
  const TFieldDesc desc =
      LoadFieldDesc(std::span<const std::uint8_t, kFieldDescSize>(area.data(), kFieldDescSize));
  return desc.FieldNo == 1 && desc.FieldType != 0 &&
         (desc.Computed || desc.RecordOffset == kRecordHeaderSize);
}

void TDataFile::SetRepairPasswordCheck(const TPasswordCheck& check) {
  repairPasswordCheck_ = check;
  TakeRepairableHeader();
}

// The field count that the descriptors themselves bear out. Each
// descriptor carries its own number and the record offset that follows
// from those before it, so a run of them is hard to fake: the header's count
// is kept while it is possible, a run that also gives the header's record
// length wins over it, and with neither the descriptors cannot be found.
std::uint16_t TDataFile::LocateFieldDescs() {
  const TDataHeader& h = image_.Header;
  const std::uint64_t size = GetFileSize();
  const std::uint64_t room = size > kDataHeaderSize ? (size - kDataHeaderSize) / kFieldDescSize : 0;
  const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(room, kMaxFieldCount));
  std::vector<std::uint8_t> area(most * kFieldDescSize);
  if (!area.empty()) {
    ReadFixed(kDataHeaderSize, area);
    if (h.Encrypted) DecryptImage(area);
  }
  std::size_t run = 0;
  std::uint32_t running = kRecordHeaderSize;
  // A run that stops at a descriptor of the right number whose offset does
  // not follow stops at a damaged descriptor, not at the end of the list.
  bool endsAtDescriptor = false;
  for (; run < most; ++run) {
    const TFieldDesc desc = LoadFieldDesc(std::span<const std::uint8_t, kFieldDescSize>(
        area.data() + run * kFieldDescSize, kFieldDescSize));
    if (desc.FieldNo != run + 1 || desc.FieldType == 0) break;
    if (desc.Computed) continue;
    if (desc.RecordOffset != running) {
      endsAtDescriptor = true;
      break;
    }
    running += GetPhysicalFieldSize(desc.FieldType, desc.SubType, desc.Size) + 1u;
  }
  const bool headerFits = h.FieldCount >= 1 && h.FieldCount <= most;
  if (run >= 1 && run != h.FieldCount && !(endsAtDescriptor && headerFits) &&
      RoundUpTo8(running) == h.RecordLength)
    return static_cast<std::uint16_t>(run);
  if (headerFits) return h.FieldCount;
  // A file cut inside its descriptors: the whole ones that are left do not
  // describe the records, and the bytes after them are descriptors, not
  // records. Nothing is left to repair by.
  if (run >= 1 && h.FieldCount > most && RoundUpTo8(running) != h.RecordLength)
    RaiseFileError(QUARIX_HEADERCORRUPT);
  if (run >= 1) return static_cast<std::uint16_t>(run);
  // Without descriptors no record can be told from the next: nothing is
  // left to repair by.
  RaiseFileError(QUARIX_FILECORRUPT);
}

bool TDataFile::StoreHeader(bool force) {
  // The header counts the staged records: they reach the file before it.
  WriteStagedRun();
  // Written apart from the buffers, so kept for the undo here.
  if (force || image_.Header.HeaderChanged) KeepForUndo(0, kDataHeaderSize);
  if (!WriteDataHeader(*IO(), image_, force, clock_())) return false;
  Table().SetChanged(*this);
  return true;
}

void TDataFile::IncChangeCount() {
  image_.IncChangeCount();
  Table().SetChanged(*this);
}

void TDataFile::TakeHeaderCopy(std::span<const std::uint8_t> header) {
  if (repairOpen_ || header.size() != kDataHeaderSize) {
    ReadHeader();
    return;
  }
  WriteStagedRun();
  const TDataHeader before = image_.Header;
  image_.LoadHeader(header.first<kDataHeaderSize>());
  if (descsLoaded_ && (image_.Header.FieldCount != image_.FieldDescs.size() ||
                       image_.Header.RecordLength != ComputeRecordLength(image_.FieldDescs))) {
    image_.Header = before;
    RaiseHeaderCorrupt();
  }
}

std::uint32_t TDataFile::ReadDiskChangeCount() {
  std::array<std::uint8_t, 4> counter{};
  ReadFixed(0, counter);
  return LoadLE<std::uint32_t>(counter.data());
}

void TDataFile::ReadFieldDescs() {
  if (image_.Header.Encrypted && !HasCipher()) RaiseFileError(QUARIX_NOTSUFFTABLERIGHTS);
  quarix::ReadFieldDescs(
      *IO(), image_, [this](std::span<std::uint8_t> area) { DecryptImage(area); }, !repairOpen_);
  descsLoaded_ = true;
}

bool TDataFile::WriteFieldDescs() {
  WriteStagedRun();
  if (image_.Header.Encrypted && !HasCipher()) RaiseFileError(QUARIX_NOTSUFFTABLERIGHTS);
  if (image_.DescsChanged)
    KeepForUndo(kDataHeaderSize, static_cast<std::uint32_t>(image_.DescAreaSize()));
  return quarix::WriteFieldDescs(
      *IO(), image_, [this](std::span<std::uint8_t> area) { EncryptImage(area); },
      Table().ForceBufferFlush());
}

void TDataFile::Empty() {
  DropStaged();
  EmptyBuffers();
  image_.Empty();
}

void TDataFile::VerifyHeader() {
  WriteStagedRun();
  image_.VerifyHeader(GetFileSize());
}

bool TDataFile::RepairHeader(const TRepairLog& log, bool verifyOnly) {
  for (const TLogMessage fault : repairFaults_) {
    if (log) log(TLogLine(fault).FixedUnless(verifyOnly));
  }
  const bool faults = !repairFaults_.empty();
  WriteStagedRun();
  // The record length may change; nothing cached fits the repaired layout.
  if (!verifyOnly) DiscardAll();
  const THeaderRepairResult result =
      RepairDataHeader(*IO(), image_, verifyOnly, log, Table().ForceBufferFlush());
  if (!verifyOnly) {
    ResetCache();
    repairFaults_.clear();
    image_.Header.HeaderChanged = true;
  }
  return result.Sound && !faults;
}

// --- locks ---

TDataLockPositions TDataFile::LockPositions() const {
  const TLockPositions p = GetEngineLimits().LockPositions;
  return {.DataLockTop = p.DataLockRegionTop,
          .MaxRecordCount = p.MaxRecordCount,
          .SemaphoreCount = p.SemaphoreCount};
}

bool TDataFile::SetRangeLock(bool lock, const std::optional<TLockRange>& range) {
  if (!range || range->Offset > INT64_MAX || range->Length > INT64_MAX) return false;
  return File().SetRangeLock(lock, static_cast<std::int64_t>(range->Offset),
                             static_cast<std::int64_t>(range->Length));
}

bool TDataFile::LockRecord(std::int32_t number) {
  return SetRangeLock(true, RecordLockRange(LockPositions(), number));
}

bool TDataFile::UnlockRecord(std::int32_t number) {
  return SetRangeLock(false, RecordLockRange(LockPositions(), number));
}

bool TDataFile::SetRecordsLock(bool lock, std::int32_t first, std::int32_t last) {
  if (first < 1 || last < first) return false;
  // Record n's byte lies n below the top, so the run's lowest byte is the
  // last record's.
  const std::optional<TLockRange> highest = RecordLockRange(LockPositions(), last);
  if (!highest || highest->Offset > INT64_MAX) return false;
  return File().SetRangeLockRun(lock, static_cast<std::int64_t>(highest->Offset), 1,
                                std::int64_t{last} - first + 1);
}

bool TDataFile::LockRecords(std::int32_t first, std::int32_t last) {
  return SetRecordsLock(true, first, last);
}

bool TDataFile::UnlockRecords(std::int32_t first, std::int32_t last) {
  return SetRecordsLock(false, first, last);
}

bool TDataFile::LockAllRecords() {
  return SetRangeLock(true, AllRecordsLockRange(LockPositions()));
}

bool TDataFile::UnlockAllRecords() {
  return SetRangeLock(false, AllRecordsLockRange(LockPositions()));
}

bool TDataFile::LockSemaphore(std::int32_t number) {
  return SetRangeLock(true, SemaphoreLockRange(LockPositions(), number));
}

bool TDataFile::UnlockSemaphore(std::int32_t number) {
  return SetRangeLock(false, SemaphoreLockRange(LockPositions(), number));
}

// --- kind operations ---

std::unique_ptr<TBuffer> TDataFile::NewBuffer() { return TRecord::MakeCached(*this); }

void TDataFile::CheckCanGrow() {
  // Asked at every record appended: the engine's limits are looked up once.
  const TEngineLimits limits = GetEngineLimits();
  if (GetBufferCount() >= limits.MaxRecordCount) RaiseFileError(QUARIX_TABLEFULL);
  CheckFileCanGrow(limits);
}

void TDataFile::IncBufferCount() {
  image_.IncNextRecordNo();
  Table().SetChanged(*this);
}

std::uint32_t TDataFile::GetMaxBufferCount() const {
  const TDataEngine& engine = GetEngine();
  return ComputeMaxBufferCount(engine.MaxTableDataBufferSize, engine.MaxTableDataBufferCount,
                               GetBufferSize(), sizeof(TRecord));
}

std::uint32_t TDataFile::GetReadAheadLimit() const {
  // Each window of a walk on a shared table costs four system calls (the
  // read lock, the change counter, the read, the unlock) whatever its
  // length, and a walk needs little of the cache beside its window: the
  // records it passed go first. A quarter is left for other cursors'
  // records; with half, a small cache paid a third more windows.
  const std::uint32_t limit = GetCacheLimit();
  return std::max<std::uint32_t>(1, limit - limit / 4);
}

std::uint32_t TDataFile::GetBufferCount() const {
  return image_.Header.NextRecordNo > 0 ? static_cast<std::uint32_t>(image_.Header.NextRecordNo - 1)
                                        : 0;
}

std::uint32_t TDataFile::GetChangeCount() const {
  return static_cast<std::uint32_t>(image_.Header.ChangeCount);
}

std::uint32_t TDataFile::GetReadThroughSlots() const {
  // A run of skipped slots inside a window costs a copy of its bytes; a
  // read of its own costs a system call and, on a shared table, a change
  // check of three more (the read lock, the header's change counter, the
  // unlock). Measured on a 1 % range of an exclusive table, bounds from 4
  // to 16 KiB come out alike; shorter ones pay for many reads, longer ones
  // copy mostly unwanted bytes. On a shared table an index walk meets
  // records entered again into freed slots every few entries, a few dozen
  // slots apart: read one by one, each paid the four calls, which cost
  // more than copying twice the bytes.
  constexpr std::uint32_t kGapBytes = 8192;
  constexpr std::uint32_t kCheckedGapBytes = 16384;
  const bool checked = !Table().IsExclusive() && !Table().StrictChangeDetection();
  const std::uint32_t length = std::max<std::uint32_t>(GetDiskBufferSize(), 1);
  return std::max<std::uint32_t>((checked ? kCheckedGapBytes : kGapBytes) / length, 1);
}

std::uint32_t TDataFile::GetReadWindow(TCacheCursor& cursor, TReadDirection& direction) {
  // Inside a transaction the cache holds the changed buffers until the
  // commit; windows that skip slots made a walk that changes every record
  // read its index pages again and again, so there every slot of a plain
  // run of records ahead is read and kept, as before.
  if (Table().InTransaction())
    return std::min(cursor.ReadAheadRecords(direction), GetReadAheadLimitValue());
  TReadAheadBounds bounds;
  bounds.Wanted = GetReadAheadLimitValue();
  bounds.Span = GetReadWindowSpan();
  bounds.Gap = GetReadThroughSlots();
  return std::min(cursor.ReadAheadWindow(direction, bounds), bounds.Span);
}

bool TDataFile::ReadsScattered() const {
  // Inside a transaction the cache keeps the changed buffers beside the
  // limit and the walk reads and keeps plain runs, as in GetReadWindow.
  return !Table().InTransaction();
}

bool TDataFile::SpillsInTransaction() const {
  // A table in memory keeps its changes in memory all the same, and one
  // opened for repair is never in a transaction worth the file.
  return !File().InMemory() && !repairOpen_;
}

bool TDataFile::GetReadAheadWanted(TCacheCursor& cursor, std::uint32_t first, std::uint32_t count,
                                   std::vector<std::uint32_t>& wanted) {
  if (Table().InTransaction()) return false;
  return cursor.ReadAheadWanted(first, count, wanted);
}

}  // namespace quarix
