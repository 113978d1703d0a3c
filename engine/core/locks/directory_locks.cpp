#include "engine/core/locks/directory_locks.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <unordered_set>
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/format/counters.h"
#include "engine/core/locks/lock_wait_cap.h"
#include "engine/core/os/engine_random.h"
#include "engine/core/os/os_system.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/storage/base_file.h"
#include "engine/core/storage/byte_store.h"
#include "platform/db/charset.h"

namespace quarix {
namespace {

// The lock file's own locks do not follow the table settings.
constexpr std::uint16_t kLockFileRetries = 32768;
constexpr std::uint16_t kLockFileWait = 3;
constexpr int kOpenAttempts = 11;
constexpr int kOpenAttemptWait = 100;

void Pause(std::uint16_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Uniform over 1..65534, drawn anew for every try.
std::uint16_t DrawReadByte() noexcept {
  return static_cast<std::uint16_t>(1 + EngineRandom(kMaxLockReadByte));
}

bool ValidRange(std::int64_t start, std::int64_t length) noexcept {
  return start >= 0 && length > 0 && length <= std::numeric_limits<std::int64_t>::max() - start;
}

std::string CutName(std::string_view name) {
  return std::string(name.substr(0, std::min(name.size(), kMaxLockNameLength)));
}

// Holds the file object's handle section so that a seek and its transfer
// are not interleaved with another session's.
class TAccessSection {
 public:
  explicit TAccessSection(TEngineFile& file) : file_(file) { file_.BeginAccess(); }
  ~TAccessSection() { file_.EndAccess(); }
  TAccessSection(const TAccessSection&) = delete;
  TAccessSection& operator=(const TAccessSection&) = delete;

 private:
  TEngineFile& file_;
};

// The tables a new lock file names, each once whatever its case, as many
// as it has slots for.
std::vector<std::string> SlotNames(const TTableNameLister& listTableNames) {
  std::vector<std::string> listed;
  if (listTableNames) listTableNames(listed);
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const std::string& table : listed) {
    if (names.size() >= static_cast<std::size_t>(kMaxLockSlots)) break;
    std::string name = CutName(table);
    if (seen.insert(UpperCase(name)).second) names.push_back(std::move(name));
  }
  return names;
}

// Whether the bytes hold a whole image: the counter, a valid L and the
// names L counts.
bool LockFileImageReadable(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kLockImageHeaderSize) return false;
  const auto listLength = LoadLE<std::int32_t>(bytes.data() + 4);
  if (!IsValidLockListLength(listLength)) return false;
  const std::size_t end = kLockImageHeaderSize + static_cast<std::size_t>(listLength) -
                          static_cast<std::size_t>(kMinLockListLength);
  if (bytes.size() < end) return false;
  std::vector<std::string> names;
  return DecodeLockFileNames(bytes.subspan(kLockImageHeaderSize, end - kLockImageHeaderSize),
                             names);
}

}  // namespace

TDataDirectoryLocks::TDataDirectoryLocks(std::string_view directoryPath, bool inMemory,
                                         std::string databaseName)
    : databaseName_(std::move(databaseName)),
      inMemory_(inMemory),
      positions_(CurrentLockPositions()),
      lockFile_(IncludeTrailingDelimiter(directoryPath) + GetEngine().LockFileName(), inMemory) {
  lockFile_.SetHidden(true);
}

TDataDirectoryLocks::~TDataDirectoryLocks() {
  // The file object may stay open for other sessions of this process, whose
  // lock lists would otherwise keep whatever this object still held.
  for (const auto& slot : slots_) slot->ReleaseOwnLocks();
  if (allWriteHeld_) UnlockRegion(AllTablesRange(positions_));
  if (allTransHeld_ && transCovered_ > 0) UnlockRegion(CoveredTransRange());
  if (lockFileWriteHeld_) UnlockRegion(LockFileAccessRange(positions_));
  if (lockFileReadHeld_) UnlockRegionByte(lockFileReadByte_, LockFileAccessRange(positions_));
  slots_.clear();
  try {
    lockFile_.Close();
  } catch (...) {
    // Nothing is left to do with a file that will not close.
  }
}

void TDataDirectoryLocks::Raise(TErrorCode code) const {
  RaiseError(code, {.DatabaseName = databaseName_});
}

// ---- Opening, reading and writing the image ----

void TDataDirectoryLocks::AppendSlot(std::string name) {
  const auto slot = static_cast<std::int32_t>(slots_.size() + 1);
  slots_.push_back(std::make_unique<TDataTableLocks>(*this, slot, std::move(name)));
  // The directory-wide write range covers every slot, also those named
  // after it was taken; the transaction bytes only the slots they were
  // taken for.
  if (allTransHeld_ && static_cast<std::int64_t>(slot) <= transCovered_)
    slots_.back()->MarkHeld(kTransLockHeld);
  if (allWriteHeld_) slots_.back()->MarkHeld(kWriteLockHeld);
}

bool TDataDirectoryLocks::CreateLockFile(const TTableNameLister& listTableNames) {
  std::vector<std::string> names = SlotNames(listTableNames);

  // The name is this thread's alone, so two creators never share a
  // half-written file; the move never replaces a lock file that another
  // process made in the meantime, whose slots then hold for everyone.
  TEngineFile temporary(lockFile_.Name() + "." + std::to_string(OSGetCurrentThreadID()) + ".tmp",
                        inMemory_);
  temporary.SetHidden(true);
  bool created = false;
  try {
    temporary.CreateFile();
    created = true;
    const std::vector<std::uint8_t> image =
        EncodeLockFileImage({.ChangeCounter = NextCounter(0), .Names = names});
    temporary.Write(image.data(), static_cast<std::uint32_t>(image.size()));
    temporary.FlushOSBuffers();
    temporary.Close();
    temporary.Rename(lockFile_.Name());
  } catch (...) {
    try {
      temporary.Close();
      if (created) temporary.Delete();
    } catch (...) {
      // A stray temporary file does no harm to the directory.
    }
    return false;
  }
  slots_.clear();
  lastCounter_ = NextCounter(0);
  for (std::string& name : names) AppendSlot(std::move(name));
  return true;
}

void TDataDirectoryLocks::OpenLockFile(const TTableNameLister& listTableNames) {
  if (lockFile_.IsOpen()) return;
  lockingOff_ = false;
  auto exists = [this]() noexcept {
    try {
      return lockFile_.Exists();
    } catch (...) {
      return false;
    }
  };
  if (!exists()) {
    try {
      CreateLockFile(listTableNames);
    } catch (...) {
      // Whether another process made the file is what counts next.
    }
  }
  if (!exists()) {
    lockingOff_ = true;
    return;
  }
  bool remade = false;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    bool unreadable = false;
    try {
      lockFile_.Open();
      // A handle that cannot write cannot exclude other processes either.
      lockingOff_ = lockFile_.ReadOnlyAttribute() || lockFile_.ReadOnly();
      if (!slots_.empty()) return;
      ReadLockLockFile();
      try {
        ReadLockFile();
      } catch (const EQuarixEngineError& e) {
        // A short read: the image was cut or emptied. An image that reads
        // but makes no sense is left for the registrations to report.
        unreadable = e.ErrorCode() == QUARIX_READERR;
        try {
          ReadUnlockLockFile();
        } catch (...) {
          // The read's own error is the one worth keeping.
        }
        throw;
      } catch (...) {
        try {
          ReadUnlockLockFile();
        } catch (...) {
          // The read's own error is the one worth keeping.
        }
        throw;
      }
      ReadUnlockLockFile();
      return;
    } catch (...) {
      // A cut or emptied image would fail every read for good; with nobody
      // else holding the file it is made anew and read at once.
      if (unreadable && !remade && !lockingOff_ && RemakeUnreadableLockFile(listTableNames)) {
        remade = true;
        continue;
      }
      if (attempt < kOpenAttempts) Pause(kOpenAttemptWait);
    }
  }
  // An open file whose image cannot be read keeps locking on, so that every
  // registration reports the damage instead of the directory turning
  // read-only without a word.
  if (!lockFile_.IsOpen()) lockingOff_ = true;
}

bool TDataDirectoryLocks::RemakeUnreadableLockFile(const TTableNameLister& listTableNames) {
  try {
    lockFile_.Close();
    // The exclusive open is refused while any other handle holds the file,
    // and keeps every other opener out until the new image is whole.
    TEngineFile sole(lockFile_.Name(), inMemory_);
    sole.SetHidden(true);
    sole.SetExclusive(true);
    sole.Open();
    try {
      std::vector<std::uint8_t> found(static_cast<std::size_t>(
          std::min<std::uint64_t>(sole.GetSize(), kLockImageHeaderSize + static_cast<std::uint64_t>(kMaxLockListLength))));
      const std::int64_t read =
          found.empty() ? 0
                        : sole.ReadAt(0, found.data(), static_cast<std::uint32_t>(found.size()));
      found.resize(static_cast<std::size_t>(std::max<std::int64_t>(read, 0)));
      if (!LockFileImageReadable(found)) {
        const std::vector<std::string> names = SlotNames(listTableNames);
        const std::vector<std::uint8_t> image =
            EncodeLockFileImage({.ChangeCounter = NextCounter(0), .Names = names});
        if (sole.WriteAt(0, image.data(), static_cast<std::uint32_t>(image.size())) !=
            static_cast<std::int64_t>(image.size()))
          RaiseError(QUARIX_WRITEERR, {.DatabaseName = databaseName_, .TableName = sole.Name()});
        sole.FlushOSBuffers();
      }
    } catch (...) {
      sole.Close();
      throw;
    }
    sole.Close();
    lastCounter_ = 0;
    return true;
  } catch (...) {
    // Held by someone, or not writable: left as it is, and open again, so
    // that every registration reports the damage instead of the directory
    // turning read-only without a word.
    try {
      lockFile_.Open();
    } catch (...) {
      // The open loop tries again.
    }
    return false;
  }
}

void TDataDirectoryLocks::ReadLockFile() {
  if (lockingOff_) return;
  const TErrorContext where{.DatabaseName = databaseName_, .TableName = lockFile_.Name()};
  TAccessSection access(lockFile_);
  std::uint8_t header[kLockImageHeaderSize];
  if (lockFile_.Seek(kSeekFromStart, 0) != 0) RaiseError(QUARIX_READERR, where);
  lockFile_.Read(header, 4);
  const auto counter = LoadLE<std::int32_t>(header);
  if (counter == lastCounter_) return;
  lockFile_.Read(header + 4, 4);
  const auto listLength = LoadLE<std::int32_t>(header + 4);
  if (!IsValidLockListLength(listLength)) RaiseError(QUARIX_HEADERCORRUPT, where);
  std::vector<std::uint8_t> list(static_cast<std::size_t>(listLength - kMinLockListLength));
  if (!list.empty()) lockFile_.Read(list.data(), static_cast<std::uint32_t>(list.size()));
  std::vector<std::string> names;
  if (!DecodeLockFileNames(list, names)) RaiseError(QUARIX_HEADERCORRUPT, where);
  // Remembered only once the whole image was good, so that a failed read is
  // read again next time.
  lastCounter_ = counter;
  for (std::size_t i = slots_.size(); i < names.size(); ++i) AppendSlot(std::move(names[i]));
}

void TDataDirectoryLocks::WriteLockFile() {
  if (lockingOff_) return;
  TLockFileImage image{.ChangeCounter = NextCounter(lastCounter_), .Names = {}};
  image.Names.reserve(slots_.size());
  for (const auto& slot : slots_) image.Names.push_back(slot->TableName());
  const std::vector<std::uint8_t> bytes = EncodeLockFileImage(image);
  const TErrorContext where{.DatabaseName = databaseName_, .TableName = lockFile_.Name()};
  {
    TAccessSection access(lockFile_);
    // Names are only ever appended: the list goes first and the header that
    // makes it count last, so a write cut short leaves the old image whole.
    constexpr auto kHeader = static_cast<std::int64_t>(kLockImageHeaderSize);
    if (bytes.size() > kLockImageHeaderSize) {
      if (lockFile_.Seek(kSeekFromStart, kHeader) != kHeader) RaiseError(QUARIX_WRITEERR, where);
      lockFile_.Write(bytes.data() + kLockImageHeaderSize,
                      static_cast<std::uint32_t>(bytes.size() - kLockImageHeaderSize));
    }
    if (lockFile_.Seek(kSeekFromStart, 0) != 0) RaiseError(QUARIX_WRITEERR, where);
    lockFile_.Write(bytes.data(), static_cast<std::uint32_t>(kLockImageHeaderSize));
  }
  lockFile_.FlushOSBuffers();
  lastCounter_ = image.ChangeCounter;
}

TDataTableLocks& TDataDirectoryLocks::RegisterTable(std::string_view tableName) {
  std::string name = CutName(tableName);
  WriteLockLockFile();
  TDataTableLocks* result = nullptr;
  try {
    ReadLockFile();
    const std::int32_t index = FindTable(name);
    if (index >= 0) {
      result = slots_[static_cast<std::size_t>(index)].get();
    } else {
      if (slots_.size() >= static_cast<std::size_t>(kMaxLockSlots)) Raise(QUARIX_DATABASEFULL);
      AppendSlot(std::move(name));
      try {
        WriteLockFile();
      } catch (...) {
        // A slot the file does not hold would go to another table elsewhere.
        slots_.pop_back();
        throw;
      }
      result = slots_.back().get();
    }
  } catch (...) {
    try {
      WriteUnlockLockFile();
    } catch (...) {
      // The registration's own error is the one worth keeping.
    }
    throw;
  }
  WriteUnlockLockFile();
  return *result;
}

std::int32_t TDataDirectoryLocks::FindTable(std::string_view tableName) const {
  const std::string_view name = tableName.substr(0, std::min(tableName.size(), kMaxLockNameLength));
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (SameTextFold(slots_[i]->TableName(), name)) return static_cast<std::int32_t>(i);
  return -1;
}

// ---- Byte-range locks ----

bool TDataDirectoryLocks::LockRandomByte(std::uint16_t& readByte, std::uint16_t retries,
                                         std::uint16_t wait, std::int64_t base) {
  readByte = DrawReadByte();
  if (lockingOff_) return true;
  if (!lockFile_.IsOpen() || !ValidRange(base, kMaxLockReadByte)) return false;
  // As long in all as the retries and their waits would take, but a byte
  // that another session of this process frees is taken at once.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<std::uint32_t>(retries) * wait);
  bool first = true;
  return lockFile_.FileObject()->LockSharedByteWaiting(
      [&] {
        if (!first) readByte = DrawReadByte();
        first = false;
        return base + readByte - 1;
      },
      base, deadline, wait);
}

bool TDataDirectoryLocks::UnlockRandomByte(std::uint16_t readByte, std::int64_t base) {
  if (lockingOff_) return true;
  if (readByte < 1 || readByte > kMaxLockReadByte || !ValidRange(base, kMaxLockReadByte))
    return false;
  TBaseFile* const file = lockFile_.FileObject();
  return file != nullptr && file->UnlockSharedByte(base + readByte - 1, base);
}

bool TDataDirectoryLocks::LockRange(std::uint16_t retries, std::uint16_t wait, std::int64_t start,
                                    std::int64_t length) {
  if (lockingOff_) return true;
  if (!lockFile_.IsOpen() || !ValidRange(start, length)) return false;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<std::uint32_t>(retries) * wait);
  return lockFile_.FileObject()->LockRangeWaiting(start, length, deadline, wait);
}

bool TDataDirectoryLocks::RangeWaitedFor(const std::optional<TLockRange>& range) {
  if (lockingOff_ || !range || !lockFile_.IsOpen()) return false;
  return lockFile_.FileObject()->HasLockWaiters(static_cast<std::int64_t>(range->Offset),
                                                static_cast<std::int64_t>(range->Length));
}

bool TDataDirectoryLocks::RangeHeldByOtherProcess(const std::optional<TLockRange>& range) {
  if (lockingOff_ || !range || !lockFile_.IsOpen()) return false;
  return lockFile_.FileObject()->LockedByOtherProcess(static_cast<std::int64_t>(range->Offset),
                                                      static_cast<std::int64_t>(range->Length));
}

bool TDataDirectoryLocks::UnlockRange(std::int64_t start, std::int64_t length) {
  if (lockingOff_) return true;
  if (!ValidRange(start, length)) return false;
  return lockFile_.SetRangeLock(false, start, length);
}

bool TDataDirectoryLocks::LockRegion(std::uint16_t retries, std::uint16_t wait,
                                     const std::optional<TLockRange>& range) {
  return range && LockRange(retries, wait, static_cast<std::int64_t>(range->Offset),
                            static_cast<std::int64_t>(range->Length));
}

bool TDataDirectoryLocks::UnlockRegion(const std::optional<TLockRange>& range) {
  return range && UnlockRange(static_cast<std::int64_t>(range->Offset),
                              static_cast<std::int64_t>(range->Length));
}

bool TDataDirectoryLocks::LockRegionByte(std::uint16_t& readByte, std::uint16_t retries,
                                         std::uint16_t wait,
                                         const std::optional<TLockRange>& region) {
  return region &&
         LockRandomByte(readByte, retries, wait, static_cast<std::int64_t>(region->Offset));
}

bool TDataDirectoryLocks::UnlockRegionByte(std::uint16_t readByte,
                                           const std::optional<TLockRange>& region) {
  return region && UnlockRandomByte(readByte, static_cast<std::int64_t>(region->Offset));
}

// ---- The lock file's own locks ----

void TDataDirectoryLocks::ReadLockLockFile() {
  std::uint16_t readByte = 0;
  if (!LockRegionByte(readByte, kLockFileRetries, kLockFileWait, LockFileAccessRange(positions_)))
    Raise(QUARIX_LOCKREADLOCK);
  lockFileReadByte_ = readByte;
  lockFileReadHeld_ = true;
}

void TDataDirectoryLocks::ReadUnlockLockFile() {
  if (!UnlockRegionByte(lockFileReadByte_, LockFileAccessRange(positions_)))
    Raise(QUARIX_LOCKREADUNLOCK);
  lockFileReadHeld_ = false;
}

void TDataDirectoryLocks::WriteLockLockFile() {
  if (!LockRegion(kLockFileRetries, kLockFileWait, LockFileAccessRange(positions_)))
    Raise(QUARIX_LOCKWRITELOCK);
  lockFileWriteHeld_ = true;
}

void TDataDirectoryLocks::WriteUnlockLockFile() {
  if (!UnlockRegion(LockFileAccessRange(positions_))) Raise(QUARIX_LOCKWRITEUNLOCK);
  lockFileWriteHeld_ = false;
}

// ---- Directory-wide locks ----

std::optional<TLockRange> TDataDirectoryLocks::CoveredTransRange() const {
  return FirstTransRange(positions_, transCovered_);
}

void TDataDirectoryLocks::TransLockSlots(std::int64_t covered) {
  // Held already, the range would only collide with itself until the
  // retries ran out.
  if (allTransHeld_ && !lockingOff_) Raise(QUARIX_TRANSLOCK);
  const TDataEngine& engine = GetEngine();
  if (covered > 0 &&
      !LockRegion(CappedLockRetries(engine.TableTransLockRetryCount, engine.TableTransLockWaitTime),
                  engine.TableTransLockWaitTime, FirstTransRange(positions_, covered)))
    Raise(QUARIX_TRANSLOCK);
  allTransHeld_ = true;
  transCovered_ = covered;
  for (const auto& slot : slots_)
    if (slot->SlotNumber() <= covered) slot->MarkHeld(kTransLockHeld);
}

void TDataDirectoryLocks::TransLockAll() {
  TransLockSlots(static_cast<std::int64_t>(positions_.TableSlotCount));
}

void TDataDirectoryLocks::TransLockExistingTables(const TTableNameLister& listTableNames) {
  if (!lockingOff_) {
    // Tables that nobody has opened since the lock file was made have no
    // slot yet; they get one now, so that the transaction holds them too.
    std::vector<std::string> listed;
    if (listTableNames) listTableNames(listed);
    WriteLockLockFile();
    try {
      ReadLockFile();
      const std::size_t named = slots_.size();
      for (const std::string& table : listed) {
        if (slots_.size() >= static_cast<std::size_t>(kMaxLockSlots)) break;
        if (FindTable(table) < 0) AppendSlot(CutName(table));
      }
      if (slots_.size() != named) {
        try {
          WriteLockFile();
        } catch (...) {
          // A slot the file does not hold would go to another table elsewhere.
          slots_.resize(named);
          throw;
        }
      }
    } catch (...) {
      try {
        WriteUnlockLockFile();
      } catch (...) {
        // The registration's own error is the one worth keeping.
      }
      throw;
    }
    WriteUnlockLockFile();
  }
  TransLockSlots(static_cast<std::int64_t>(slots_.size()));
}

void TDataDirectoryLocks::TransUnlockAll() {
  // Nothing held is a failed unlock, as for any range.
  const bool unlocked =
      transCovered_ > 0 ? UnlockRegion(CoveredTransRange()) : allTransHeld_ || lockingOff_;
  if (!unlocked) Raise(QUARIX_TRANSUNLOCK);
  allTransHeld_ = false;
  transCovered_ = 0;
  bool failed = false;
  for (const auto& slot : slots_) {
    slot->ClearDirectoryHeld(kTransLockHeld);
    if (!slot->joinedDirectory_) continue;
    try {
      slot->TransUnlock();
    } catch (...) {
      failed = true;
    }
  }
  if (failed) Raise(QUARIX_TRANSUNLOCK);
}

void TDataDirectoryLocks::WriteLockAll() {
  if (allWriteHeld_ && !lockingOff_) Raise(QUARIX_TRANSLOCK);
  const TDataEngine& engine = GetEngine();
  if (!LockRegion(engine.TableWriteLockRetryCount, engine.TableWriteLockWaitTime,
                  AllTablesRange(positions_)))
    Raise(QUARIX_TRANSLOCK);
  allWriteHeld_ = true;
  for (const auto& slot : slots_) slot->MarkHeld(kWriteLockHeld);
}

void TDataDirectoryLocks::WriteUnlockAll() {
  if (!UnlockRegion(AllTablesRange(positions_))) Raise(QUARIX_TRANSUNLOCK);
  allWriteHeld_ = false;
  for (const auto& slot : slots_) slot->ClearDirectoryHeld(kWriteLockHeld);
}

}  // namespace quarix
