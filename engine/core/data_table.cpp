#include "engine/core/data_table.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/locks/directory_locks.h"
#include "engine/core/locks/table_locks.h"
#include "engine/core/os/os_files.h"
#include "engine/core/os/os_locale.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/os/storage_env.h"
#include "engine/core/storage/compression.h"
#include "engine/core/storage/engine_file.h"
#include "engine/core/text/string_routines.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// The sizes a repair falls back on when the data header names none that a
// file can have and the file itself does not tell.
constexpr std::uint32_t kRepairIndexPageSize = 4096;
constexpr std::uint32_t kRepairBlobBlockSize = 512;

// A file handle of the table outside its open files (deleting, renaming,
// copying): its errors name the table, as those of the open files do.
class TTableFileHandle final : public TEngineFile {
 public:
  TTableFileHandle(const TDataTable& table, std::string name, bool inMemory)
      : TEngineFile(std::move(name), inMemory), table_(&table) {}
  std::string GetName() const override { return table_->GetTableName(); }

 private:
  const TDataTable* table_;
};

constexpr std::uint16_t kCopyProgressStep = 100;

constexpr std::uint64_t kFieldDescCompressionByte = 479;

// What a BLOB field's stored values say about how they were written.
struct TStoredForm {
  bool Compressed = false;
  bool Plain = false;
  // The level class named by each compressed value's header, one bit each.
  std::uint8_t Classes = 0;
};

// Reads every live record's value of one BLOB field as stored, where the
// stored record length measures the file; values whose chain cannot be
// read say nothing. Records are read one at a time, so the cost in memory
// is one record and one value.
TStoredForm ReadStoredForm(TDataFile& data, TBlobFile& blobs, const TFieldDesc& field) {
  TStoredForm form;
  const TDataFileImage& image = data.Image();
  const std::uint32_t length = image.Header.RecordLength;
  const std::uint64_t first = image.FirstRecordOffset();
  const std::uint64_t size = data.GetFileSize();
  if (length < kRecordHeaderSize || size <= first || (size - first) % length != 0 ||
      std::uint64_t{field.RecordOffset} + 9 > length || field.RecordOffset < kRecordHeaderSize)
    return form;
  const std::uint64_t records = (size - first) / length;
  std::vector<std::uint8_t> record(length);
  for (std::uint64_t n = 0; n < records; ++n) {
    if (data.File().ReadAt(first + n * length, record.data(), length) != std::int64_t{length})
      break;
    if (image.Header.Encrypted) data.DecryptImage(record);
    const std::uint8_t* p = record.data() + field.RecordOffset;
    if (GetRecordStatus(record) != kRecordInUse || p[0] == 0) continue;
    const auto block = LoadLE<std::int32_t>(p + 1);
    if (block <= 0) continue;
    std::vector<std::uint8_t> value;
    try {
      value =
          blobs.Chains().ReadValue(static_cast<std::uint32_t>(block), LoadLE<std::int32_t>(p + 5));
    } catch (...) {
      continue;
    }
    if (value.empty()) continue;
    std::uint8_t levelClass = 0;
    if (IsWholeStream(value.data(), static_cast<std::uint32_t>(value.size()), &levelClass)) {
      form.Compressed = true;
      form.Classes |= static_cast<std::uint8_t>(1u << levelClass);
    } else {
      form.Plain = true;
    }
  }
  return form;
}

// The level to keep for values of that form: the damaged byte's low bits
// where they name a level the values' own headers allow, else the level
// each class is written by at its top.
std::uint8_t LevelForForm(const TStoredForm& form, std::uint8_t damaged) {
  static constexpr std::uint8_t kFrom[] = {1, 2, 6, 7};
  static constexpr std::uint8_t kTo[] = {1, 5, 6, 9};
  const std::uint8_t low = damaged & 0x0F;
  for (std::uint8_t c = 0; c < 4; ++c)
    if ((form.Classes & (1u << c)) != 0 && low >= kFrom[c] && low <= kTo[c]) return low;
  for (std::uint8_t c = 4; c-- > 0;)
    if ((form.Classes & (1u << c)) != 0) return kTo[c];
  return 6;
}

// A BLOB field's compression level above 9 is damage, and the level the
// rest of the byte suggests may not be the one the values were written
// with: 0 would hand out compressed bytes as the value, any other level
// fails on plain ones. The field's stored values tell which: whole
// compressed streams, or plain bytes. Where they disagree nothing can be
// chosen, and repair stops before anything is written. True when a level
// was mended.
bool MendCompressionLevels(TDataFile& data, TBlobFile& blobs, const TRepairLog& log) {
  bool mended = false;
  TDataFileImage& image = data.Image();
  for (std::size_t i = 0; i < image.FieldDescs.size(); ++i) {
    TFieldDesc& field = image.FieldDescs[i];
    if (field.FieldType != ftBlob || field.Computed || field.CompressionLevel <= 9) continue;
    const TStoredForm form = ReadStoredForm(data, blobs, field);
    // No value to go by: the header check keeps what it can of the byte.
    if (!form.Compressed && !form.Plain) continue;
    if (form.Compressed && form.Plain) {
      const std::uint64_t at =
          kDataHeaderSize + std::uint64_t{kFieldDescSize} * i + kFieldDescCompressionByte;
      if (log)
        log(TLogLine(TLogMessage::FieldCompressionByte, {field.Name, std::to_string(at)},
                     TLogOutcome::CannotBeFixed));
      image.Raise(QUARIX_HEADERCORRUPT);
    }
    if (log) log(TLogLine(TLogMessage::FieldCompression, {field.Name}, TLogOutcome::Fixed));
    field.CompressionLevel = form.Compressed ? LevelForForm(form, field.CompressionLevel) : 0;
    image.DescsChanged = true;
    mended = true;
  }
  return mended;
}

}  // namespace

TDataTable::TDataTable(TDataDirectory& directory, std::string name, std::string displayName)
    : directory_(&directory),
      name_(ToShortString(name)),
      displayName_(ToShortString(displayName)),
      password_(directory.Session()) {
  recordLocks_.SetSize(kInitialRecordLockRoom);
  transRecordLocks_.SetSize(kInitialRecordLockRoom);
  semaphores_.SetSize(kSemaphoreCount);
  dataFile_ = std::make_unique<TDataFile>(*this, DataFileName(), directory.IsMemory());
}

TDataTable::~TDataTable() {
  if (!open_) return;
  // Whoever still holds the table, an exclusive one keeps what it wrote
  // unless it is a temporary table, whose buffers are dropped.
  if (!IsRemote() && exclusive_ && !readOnly_ && !temporary_ && !inTransaction_) {
    try {
      FlushBuffers(true, false, false, false, false);
    } catch (const EQuarixEngineError&) {
      // Raising told the engine's error hook already. Whatever could not be
      // written is lost with the object; the files and locks must still be
      // given back, holding the table as it last stood whole.
      RestoreTableUndo();
    } catch (...) {
      RestoreTableUndo();
      ReportLostWrite();
    }
  }
  CloseFiles();
}

void TDataTable::ReportLostWrite() const noexcept {
  // Passes the loss to the engine's error hook the way every engine error
  // reaches it; nobody is left to catch it.
  try {
    RaiseError(QUARIX_WRITEERR,
               {.DatabaseName = directory_->GetDatabaseName(), .TableName = name_});
  } catch (...) {
  }
}

// ---- Identity ----

TDataSession& TDataTable::GetSession() const { return directory_->Session(); }

bool TDataTable::IsRemote() const { return GetSession().Remote(); }

const std::string& TDataTable::GetDisplayName() const noexcept {
  return displayName_.empty() ? name_ : displayName_;
}

void TDataTable::SetName(std::string_view name) {
  if (open_) RaiseTableError(QUARIX_TABLEOPEN);
  name_ = ToShortString(name);
}

void TDataTable::SetDisplayName(std::string_view name) { displayName_ = ToShortString(name); }

std::string TDataTable::GetTableName() const {
  return LeftChars(GetDisplayName(), kMaxErrorTableNameLength);
}

std::string TDataTable::GetDatabaseName() const { return directory_->GetDatabaseName(); }

bool TDataTable::StrictChangeDetection() const { return GetSession().StrictChangeDetection(); }

bool TDataTable::ForceBufferFlush() const { return GetSession().ForceBufferFlush(); }

std::string TDataTable::SpillFolder() const { return GetSession().GetPrivateDir(); }

std::size_t TDataTable::SlotOf(const TBufferedFile& file) const noexcept {
  if (indexFile_ != nullptr && &file == indexFile_.get()) return kIndexSlot;
  if (blobFile_ != nullptr && &file == blobFile_.get()) return kBlobSlot;
  return kDataSlot;
}

bool TDataTable::IsChanged(const TBufferedFile& file) const { return changed_[SlotOf(file)]; }

void TDataTable::SetChanged(const TBufferedFile& file) { changed_[SlotOf(file)] = true; }

// ---- Errors ----

void TDataTable::RaiseTableError(TErrorCode code) const {
  const std::string table = GetTableName();
  const std::string database = GetDatabaseName();
  RaiseError(code, {.DatabaseName = database, .TableName = table});
}

void TDataTable::RaiseNamed(const EQuarixEngineError& error) const {
  const TEngineErrorInfo& info = error.ErrorInfo();
  if (!info.DatabaseName.empty() && !info.TableName.empty() &&
      info.TableName.size() <= kMaxErrorTableNameLength)
    throw;
  const std::string table =
      info.TableName.empty() ? GetTableName() : LeftChars(info.TableName, kMaxErrorTableNameLength);
  const std::string database = info.DatabaseName.empty() ? GetDatabaseName() : info.DatabaseName;
  // The OS error that caused it goes with the error raised again.
  SetPendingOSError(info.OSErrorCode);
  SetPendingSocketError(info.SocketErrorCode);
  RaiseError(error.ErrorCode(), info.ServerName, info.UserName, database, table, info.FieldName,
             info.IndexName, info.Message, info.ProcedureName, info.EventName, info.Line,
             info.Column);
}

// ---- File names ----

std::string TDataTable::FileName(std::string_view extension) const {
  return directory_->DirectoryPath() +
         ApplyFileExt(name_, GetSession().Engine().TableDataExtension, extension);
}

std::string TDataTable::DataFileName() const {
  const TDataEngine& engine = GetSession().Engine();
  return FileName(temporary_ ? engine.TableDataTempExtension : engine.TableDataExtension);
}

std::string TDataTable::IndexFileName() const {
  const TDataEngine& engine = GetSession().Engine();
  return FileName(temporary_ ? engine.TableIndexTempExtension : engine.TableIndexExtension);
}

std::string TDataTable::BlobFileName() const {
  const TDataEngine& engine = GetSession().Engine();
  return FileName(temporary_ ? engine.TableBlobTempExtension : engine.TableBlobExtension);
}

std::string TDataTable::IndexBackupFileName(const TDataDirectory& directory) const {
  const TDataEngine& engine = GetSession().Engine();
  return directory.DirectoryPath() +
         ApplyFileExt(name_, engine.TableDataExtension, engine.TableIndexBackupExtension);
}

void TDataTable::SetFileFlags(TTableFile& file, bool forOpen) const {
  TEngineFile& handle = file.File();
  handle.SetInMemory(directory_->IsMemory());
  handle.SetExclusive(exclusive_);
  handle.SetReadOnly(readOnly_);
  handle.SetTemporary(temporary_ && forOpen);
}

bool TDataTable::BlobFieldsPresent() const noexcept {
  return dataFile_->Header().BlobFieldCount > 0;
}

bool TDataTable::BlobOpen() const noexcept {
  return blobFile_ != nullptr && blobFile_->IsOpen() && BlobFieldsPresent();
}

std::size_t TDataTable::HeldBlobBlocks() const noexcept {
  return blobFile_ != nullptr ? blobFile_->Chains().HeldCount() : 0;
}

bool TDataTable::HasBlobFile() const noexcept { return BlobOpen(); }

TDataFile& TDataTable::DataFile() const { return *dataFile_; }

TIndexFile& TDataTable::IndexFile() const {
  if (indexFile_ == nullptr) RaiseTableError(QUARIX_READERR);
  // Never served with an index that may be out of step with the records.
  if (writesLost_) RaiseTableError(QUARIX_INDEXCORRUPT);
  return *indexFile_;
}

TBlobFile& TDataTable::BlobFile() const {
  if (blobFile_ == nullptr || !BlobFieldsPresent()) RaiseTableError(QUARIX_READERR);
  return *blobFile_;
}

void TDataTable::InstallCipher(TTableFile& file) {
  file.SetCipher([this](std::span<std::uint8_t> bytes) { EncryptBuffer(bytes); },
                 [this](std::span<std::uint8_t> bytes) { DecryptBuffer(bytes); });
}

// ---- Opening and closing ----

void TDataTable::Open(bool noReference, bool verifyHeaders, bool forRepair, bool verifyOnly) {
  if (!noReference) IncRefCount();
  if (open_) return;
  if (IsRemote()) {
    open_ = true;
    return;
  }
  try {
    WithNames([&] {
      // A writer in another process rewrites headers, descriptors and pages
      // under its write lock: an open that read them between two of its
      // writes would take a sound table for a damaged one. A shared open
      // therefore reads all of them under the table's read lock.
      TDataTableLocks* const slot = SharedOpenSlot(forRepair);
      const bool held = slot != nullptr && slot->ReadLock();
      try {
        OpenFiles(verifyHeaders, forRepair, verifyOnly);
      } catch (...) {
        if (held) {
          try {
            slot->ReadUnlock();
          } catch (...) {
            // The open's own error is the one worth keeping.
          }
        }
        throw;
      }
      if (held) slot->ReadUnlock();
    });
    openedForRepair_ = forRepair;
    // A repair is what mends a table whose undo failed.
    if (forRepair) writesLost_ = false;
    BeginTableUndo();
  } catch (...) {
    // Closed whatever the directory's settings say: a half-open table must
    // not stay behind.
    CloseFiles();
    if (!noReference) DecRefCount();
    throw;
  }
}

TDataTableLocks* TDataTable::SharedOpenSlot(bool forRepair) {
  TDataDirectoryLocks* directoryLocks = directory_->Locks();
  if (exclusive_ || forRepair || directoryLocks == nullptr) return nullptr;
  // No slot for a table that is missing (the open fails and must leave no
  // name behind in the lock file) or that has a file nobody may write (it
  // gets no slot once open either).
  if (directory_->IsMemory()) {
    dataFile_->File().SetName(DataFileName());
    SetFileFlags(*dataFile_, true);
    if (!dataFile_->File().Exists()) return nullptr;
  } else {
    if (OSFileAttributeState(DataFileName()) != OS_ATTR_WRITABLE) return nullptr;
    for (const std::string& name : {IndexFileName(), BlobFileName()})
      if (OSFileAttributeState(name) == OS_ATTR_READ_ONLY) return nullptr;
  }
  return &directoryLocks->RegisterTable(
      ExtractTableName(name_, GetSession().Engine().TableDataExtension));
}

void TDataTable::OpenFiles(bool verifyHeaders, bool forRepair, bool verifyOnly) {
  indexNeedsRepair_ = false;
  lostIndexDefs_.reset();
  open_ = true;
  dataFile_->File().SetName(DataFileName());
  SetFileFlags(*dataFile_, true);
  if (forRepair)
    dataFile_->OpenForRepair([this](TDataFile& file) { CheckRepairPassword(file); });
  else
    dataFile_->Open([this](TDataFile& file) { CheckPassword(file.Header().PasswordCheck); });

  const TDataHeader& header = dataFile_->Header();
  const bool memory = directory_->IsMemory();
  auto makeIndexFile = [&](std::uint32_t pageSize) {
    indexFile_.reset();
    indexFile_ = std::make_unique<TIndexFile>(*this, pageSize, IndexFileName(), memory);
    SetFileFlags(*indexFile_, true);
    if (header.Encrypted) InstallCipher(*indexFile_);
  };
  if (forRepair) {
    makeIndexFile(RepairPageSize());
  } else {
    makeIndexFile(static_cast<std::uint32_t>(std::max(header.IndexPageSize, 0)));
  }
  OpenIndexFile(forRepair, verifyOnly);

  blobFile_.reset();
  if (BlobFieldsPresent()) {
    auto makeBlobFile = [&](std::uint32_t blockSize) {
      blobFile_.reset();
      blobFile_ = std::make_unique<TBlobFile>(*this, blockSize, BlobFileName(), memory);
      SetFileFlags(*blobFile_, true);
      if (header.Encrypted) InstallCipher(*blobFile_);
    };
    if (forRepair) {
      const bool valid = IsValidBlobBlockSize(static_cast<std::uint32_t>(header.BlobBlockSize));
      makeBlobFile(valid ? static_cast<std::uint32_t>(header.BlobBlockSize) : kRepairBlobBlockSize);
      if (!blobFile_->File().Exists() && !dataFile_->File().ReadOnly()) {
        // The records keep their other fields; their values are reported
        // and cleared by the repair.
        blobFile_->CreateFile();
        blobFile_->StoreHeader(true);
        blobFile_->Close();
      }
      blobFile_->OpenForRepair();
      const std::uint32_t blockSize = RepairBlockSize();
      if (blockSize != blobFile_->BlockSize()) {
        makeBlobFile(blockSize);
        blobFile_->OpenForRepair();
      }
    } else {
      makeBlobFile(static_cast<std::uint32_t>(std::max(header.BlobBlockSize, 0)));
      blobFile_->Open();
    }
  }

  readOnly_ = dataFile_->File().ReadOnly() || indexFile_->File().ReadOnly() ||
              (blobFile_ != nullptr && blobFile_->File().ReadOnly());
  readOnlyAttribute_ = dataFile_->File().ReadOnlyAttribute() ||
                       indexFile_->File().ReadOnlyAttribute() ||
                       (blobFile_ != nullptr && blobFile_->File().ReadOnlyAttribute());
  if (readOnlyAttribute_) readOnly_ = true;

  locks_ = nullptr;
  TDataDirectoryLocks* directoryLocks = directory_->Locks();
  if (!exclusive_ && !readOnlyAttribute_ && directoryLocks != nullptr)
    // Processes meet on one slot per table however they spell its name:
    // with or without the data extension or a folder.
    locks_ = &directoryLocks->RegisterTable(
        ExtractTableName(name_, GetSession().Engine().TableDataExtension));

  const bool readLocked = locks_ != nullptr && locks_->ReadLock();
  try {
    ReadHeaders();
    if (verifyHeaders) VerifyHeadersOnOpen();
  } catch (...) {
    if (readLocked) {
      try {
        locks_->ReadUnlock();
      } catch (...) {
        // The open's own error is the one worth keeping.
      }
    }
    throw;
  }
  if (readLocked) locks_->ReadUnlock();
}

// The page size the index file bears out. The header's own is kept while
// the file's pages fit it; a page size that measures the file exactly by
// the index header's page count wins over it; a header value that no index
// file can have gives way to the default, and the index is rebuilt.
std::uint32_t TDataTable::RepairPageSize() {
  const std::int32_t stored = dataFile_->Header().IndexPageSize;
  const bool valid = stored >= static_cast<std::int32_t>(kMinIndexPageSize) &&
                     stored <= static_cast<std::int32_t>(kMaxIndexPageSize);
  std::uint32_t pageSize = valid ? static_cast<std::uint32_t>(stored) : kRepairIndexPageSize;
  TIndexFile probe(*this, pageSize, IndexFileName(), directory_->IsMemory());
  SetFileFlags(probe, true);
  probe.File().SetReadOnly(true);
  if (dataFile_->Header().Encrypted) InstallCipher(probe);
  if (!probe.File().Exists()) return pageSize;
  try {
    probe.OpenForRepair();
  } catch (const EQuarixEngineError&) {
    // An index file that cannot even be read is made anew with this size.
    return pageSize;
  }
  const std::uint64_t size = probe.GetFileSize();
  const std::uint32_t pages = probe.GetBufferCount();
  probe.Close();
  if (pages == 0 || size <= kIndexFirstPageOffset) return pageSize;
  const std::uint64_t excess = size - kIndexFirstPageOffset;
  if (excess == std::uint64_t{pages} * pageSize) return pageSize;
  if (excess % pages == 0) {
    const std::uint64_t measured = excess / pages;
    if (measured >= kMinIndexPageSize && measured <= kMaxIndexPageSize && measured % 8 == 0)
      pageSize = static_cast<std::uint32_t>(measured);
  }
  return pageSize;
}

// The same for the BLOB file, whose block size the values depend on: a
// wrong one would read every chain as damage.
std::uint32_t TDataTable::RepairBlockSize() {
  const std::uint32_t blockSize = blobFile_->BlockSize();
  const std::uint64_t size = blobFile_->GetFileSize();
  const std::uint32_t blocks = blobFile_->GetBufferCount();
  if (blocks == 0 || size <= kBlobHeaderSize) return blockSize;
  const std::uint64_t excess = size - kBlobHeaderSize;
  if (excess == std::uint64_t{blocks} * blockSize) return blockSize;
  if (!(excess % blocks == 0 && excess / blocks <= UINT32_MAX && (excess / blocks) % 8 == 0 &&
        IsValidBlobBlockSize(static_cast<std::uint32_t>(excess / blocks))))
    return blockSize;
  // The file measures exactly by another size, as one cut short does just
  // as well: the blocks tell which size they were written in. The data
  // header's own size wins a tie, unless it was no block size at all.
  const auto measured = static_cast<std::uint32_t>(excess / blocks);
  const std::uint64_t forMeasured = blobFile_->BlockSizeEvidence(measured);
  const std::uint64_t forHeld = blobFile_->BlockSizeEvidence(blockSize);
  const std::int32_t stored = dataFile_->Header().BlobBlockSize;
  const bool storedValid = stored > 0 && IsValidBlobBlockSize(static_cast<std::uint32_t>(stored));
  if (forMeasured > forHeld || (forMeasured == forHeld && !storedValid)) return measured;
  return blockSize;
}

void TDataTable::OpenIndexFile(bool forRepair, bool verifyOnly) {
  try {
    if (forRepair)
      indexFile_->OpenForRepair();
    else
      indexFile_->Open();
  } catch (const EQuarixEngineError& e) {
    const TErrorCode code = e.ErrorCode();
    // A missing file is made anew at any open; an unreadable one (emptied,
    // cut inside its header, or not an index file) only by a repair, which
    // reports what it lost. Never through a handle that may not write.
    if (code == QUARIX_READERR && forRepair && verifyOnly) indexFile_->RaiseCorrupt();
    if (!(code == QUARIX_OSENOENT || (code == QUARIX_READERR && forRepair)) ||
        dataFile_->File().ReadOnly())
      throw;
    indexNeedsRepair_ = true;
    RecreateIndexFile(code == QUARIX_READERR);
  }
}

std::vector<std::uint8_t> TDataTable::ReadIndexFileStart(const std::string& name) {
  try {
    TTableFileHandle handle(*this, name, directory_->IsMemory());
    if (!handle.Exists()) return {};
    handle.SetReadOnly(true);
    handle.SetExclusive(exclusive_);
    handle.Open();
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(handle.GetSize(), kIndexFirstPageOffset)));
    const std::int64_t read =
        bytes.empty() ? 0
                      : handle.ReadAt(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    handle.Close();
    bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(read, 0)));
    return bytes;
  } catch (const EQuarixEngineError&) {
    // Only for the report of what was lost.
    return {};
  }
}

TImageDecrypt TDataTable::IndexDecrypt() const {
  if (!dataFile_->Header().Encrypted) return {};
  return [this](std::span<std::uint8_t> bytes) { DecryptBuffer(bytes); };
}

void TDataTable::RecreateIndexFile(bool keepOldAsBackup) {
  indexFile_->Close();
  if (keepOldAsBackup) {
    const bool memory = directory_->IsMemory();
    const std::vector<std::uint8_t> old = ReadIndexFileStart(IndexFileName());
    const std::vector<std::uint8_t> kept = ReadIndexFileStart(IndexBackupFileName(*directory_));
    TLostIndexDefs lost = ReadLostIndexDefs(old, 1, IndexDecrypt());
    NameLostFromBackup(lost, 1, ReadSecondaryIndexNames(kept, IndexDecrypt()));
    lostIndexDefs_ = lost;
    // The unreadable file is set aside rather than overwritten: whatever
    // can still be read of it stays available. One too short to hold any
    // definition does not take the place of a backup that names them.
    TTableFileHandle backup(*this, IndexBackupFileName(*directory_), memory);
    TTableFileHandle cut(*this, IndexFileName(), memory);
    if (backup.Exists() && old.size() <= kIndexHeaderSize) {
      cut.Delete();
    } else {
      if (backup.Exists()) backup.Delete();
      cut.Rename(backup.Name());
    }
  }
  indexFile_->CreateFile();
  // The least catalog a table can be opened with, so that the file is sound
  // until the repair defines the table's indexes again.
  TIndexCatalog& catalog = indexFile_->Catalog();
  const std::vector<TIndexFieldInfo> fields = IndexFieldInfos(dataFile_->Image());
  catalog.DefinePrimaryIndex(DefaultPrimaryIndexDesc(), fields);
  catalog.SetIndexDesc(kFullTextSlot, FullTextIndexDesc());
  indexFile_->StoreHeader(true);
  indexFile_->WriteIndexDescs(true);
  indexFile_->Close();
  indexFile_->Open();
}

void TDataTable::Close(bool discardTemporary, bool keepReference) {
  if (!open_) return;
  if (!keepReference) DecRefCount();
  if (inTransaction_ || refCount_ > 0) return;
  if (!keepReference && directory_->KeepTablesOpen() && !exclusive_) return;
  if (!IsRemote() && exclusive_ && !readOnly_) {
    if (discardTemporary && temporary_) {
      DiscardBuffers(false, false, false);
    } else {
      // A failed write keeps the table open with its buffers, so that
      // nothing is dropped without the caller knowing.
      WithNames([&] { FlushBuffers(true, false, false, false, false); });
    }
  }
  EndTableUndo();
  CloseFiles();
}

void TDataTable::CloseFiles() noexcept {
  EndTableUndo();
  ReleaseAllLocks();
  locks_ = nullptr;
  readHolds_ = 0;
  auto closeQuietly = [](TTableFile* file) noexcept {
    if (file == nullptr) return;
    try {
      file->Close();
    } catch (...) {
      // The handle is given back whatever the registry answered.
    }
  };
  closeQuietly(indexFile_.get());
  closeQuietly(blobFile_.get());
  closeQuietly(dataFile_.get());
  indexNeedsRepair_ = false;
  changed_[kDataSlot] = changed_[kIndexSlot] = changed_[kBlobSlot] = false;
  open_ = false;
}

// ---- Creating, deleting, renaming ----

void TDataTable::CreateFiles(const TTableDefinition& definition) {
  // A registry entry reused for a new table may still hold its old files.
  if (open_) CloseFiles();
  IncRefCount();
  open_ = true;
  if (IsRemote()) return;
  const bool memory = directory_->IsMemory();
  bool dataMade = false;
  bool indexMade = false;
  bool blobMade = false;
  try {
    WithNames([&] {
      indexFile_.reset();
      blobFile_.reset();
      dataFile_->File().SetName(DataFileName());
      SetFileFlags(*dataFile_, false);
      dataFile_->SetCipher({}, {});
      dataFile_->CreateFile();
      dataMade = true;
      TTableInfo info = definition.Info;
      info.PasswordCheck = {};
      if (info.Encrypted) {
        GetSession().AddPassword(definition.Password);
        info.PasswordCheck = GetPasswordDigest(definition.Password);
        InstallCipher(*dataFile_);
      }
      dataFile_->SetFieldDescs(definition.Fields);
      dataFile_->Image().SetTableInfo(info);
      dataFile_->StoreHeader(true);
      dataFile_->WriteFieldDescs();

      indexFile_ = std::make_unique<TIndexFile>(
          *this, static_cast<std::uint32_t>(std::max(info.IndexPageSize, 0)), IndexFileName(),
          memory);
      SetFileFlags(*indexFile_, false);
      if (info.Encrypted) InstallCipher(*indexFile_);
      indexFile_->CreateFile();
      indexMade = true;
      const std::vector<TIndexFieldInfo> fields = IndexFieldInfos(dataFile_->Image());
      TIndexCatalog& catalog = indexFile_->Catalog();
      if (definition.Indexes.empty()) {
        catalog.DefinePrimaryIndex(DefaultPrimaryIndexDesc(), fields);
      } else {
        catalog.DefinePrimaryIndex(definition.Indexes.front(), fields);
        for (std::size_t i = 1; i < definition.Indexes.size(); ++i)
          catalog.AddSecondaryIndex(definition.Indexes[i], fields);
      }
      // Every index file carries the full-text slot, used or not.
      catalog.SetIndexDesc(kFullTextSlot, definition.FullTextIndex.value_or(FullTextIndexDesc()));
      indexFile_->StoreHeader(true);
      indexFile_->WriteIndexDescs(true);

      if (BlobFieldsPresent()) {
        blobFile_ = std::make_unique<TBlobFile>(
            *this, static_cast<std::uint32_t>(std::max(info.BlobBlockSize, 0)), BlobFileName(),
            memory);
        SetFileFlags(*blobFile_, false);
        if (info.Encrypted) InstallCipher(*blobFile_);
        blobFile_->CreateFile();
        blobMade = true;
        blobFile_->StoreHeader(true);
      }
      changed_[kDataSlot] = changed_[kIndexSlot] = changed_[kBlobSlot] = false;
    });
  } catch (...) {
    CloseFiles();
    DecRefCount();
    auto remove = [&](bool made, const std::string& name) noexcept {
      if (!made) return;
      try {
        TTableFileHandle file(*this, name, memory);
        if (file.Exists()) file.Delete();
      } catch (...) {
        // The creation's own error is the one worth keeping.
      }
    };
    remove(blobMade, BlobFileName());
    remove(indexMade, IndexFileName());
    remove(dataMade, DataFileName());
    indexFile_.reset();
    blobFile_.reset();
    throw;
  }
}

void TDataTable::DeleteFiles() {
  if (IsRemote()) return;
  WithNames([&] {
    const bool memory = directory_->IsMemory();
    TTableFileHandle data(*this, DataFileName(), memory);
    // Nothing is touched when there is no table: a missing data file is
    // reported before any other file goes.
    if (!data.Exists()) RaiseTableError(QUARIX_OSENOENT);
    data.Delete();
    TTableFileHandle index(*this, IndexFileName(), memory);
    if (index.Exists()) index.Delete();
    TTableFileHandle blob(*this, BlobFileName(), memory);
    if (blob.Exists()) blob.Delete();
  });
}

void TDataTable::RenameFiles(const TDataDirectory& target, std::string_view newName,
                             bool toBackupNames) {
  if (IsRemote()) return;
  WithNames([&] {
    const bool memory = directory_->IsMemory();
    // Memory files and disk files live in separate registries.
    if (target.IsMemory() != memory) RaiseTableError(QUARIX_OSENOTSAM);
    const TDataEngine& engine = GetSession().Engine();
    auto targetName = [&](std::string_view extension) {
      return target.DirectoryPath() + ApplyFileExt(newName, engine.TableDataExtension, extension);
    };
    const struct {
      std::string from;
      std::string to;
    } moves[] = {
        {DataFileName(), targetName(toBackupNames ? engine.TableDataBackupExtension
                                                  : (temporary_ ? engine.TableDataTempExtension
                                                                : engine.TableDataExtension))},
        {IndexFileName(), targetName(toBackupNames ? engine.TableIndexBackupExtension
                                                   : (temporary_ ? engine.TableIndexTempExtension
                                                                 : engine.TableIndexExtension))},
        {BlobFileName(), targetName(toBackupNames ? engine.TableBlobBackupExtension
                                                  : (temporary_ ? engine.TableBlobTempExtension
                                                                : engine.TableBlobExtension))},
    };
    if (!TTableFileHandle(*this, moves[0].from, memory).Exists()) RaiseTableError(QUARIX_OSENOENT);
    std::vector<std::pair<std::string, std::string>> done;
    try {
      for (const auto& move : moves) {
        TTableFileHandle file(*this, move.from, memory);
        if (!file.Exists()) continue;
        if (toBackupNames) {
          TTableFileHandle old(*this, move.to, memory);
          if (old.Exists()) old.Delete();
        }
        file.Rename(move.to);
        done.emplace_back(move.from, move.to);
      }
    } catch (...) {
      // Half a renamed table can be opened under neither name.
      for (auto it = done.rbegin(); it != done.rend(); ++it) {
        try {
          TTableFileHandle(*this, it->second, memory).Rename(it->first);
        } catch (...) {
          // The rename's own error is the one worth keeping.
        }
      }
      throw;
    }
  });
}

void TDataTable::EmptyFiles() {
  WithNames([&] {
    dataFile_->Empty();
    dataFile_->Trim();
    IndexFile().Empty();
    indexFile_->Trim();
    if (BlobOpen()) {
      blobFile_->Empty();
      blobFile_->Trim();
    }
  });
}

void TDataTable::EmptyIndexFile() {
  WithNames([&] {
    IndexFile().Empty();
    indexFile_->Trim();
  });
}

void TDataTable::BackupIndexFile(const TDataDirectory& directory) {
  WithNames([&] {
    FlushBuffers(false, false, false, false, false);
    IndexFile().File().CopyToFile(IndexBackupFileName(directory), 0, kCopyProgressStep, nullptr,
                                  nullptr);
  });
}

void TDataTable::RestoreIndexFile(const TDataDirectory& directory, bool skipCopy,
                                  bool deleteBackup) {
  WithNames([&] {
    const std::string backupName = IndexBackupFileName(directory);
    const bool memory = directory.IsMemory();
    if (!skipCopy) {
      TIndexFile& index = IndexFile();
      index.File().CopyFromFile(backupName, kCopyProgressStep, nullptr, nullptr);
      // What is cached and held in memory belongs to the file replaced.
      index.DiscardAll();
      index.ReadHeader();
      index.ReadIndexDescs();
      changed_[kIndexSlot] = false;
    }
    TTableFileHandle backup(*this, backupName, memory);
    if (deleteBackup) {
      if (backup.Exists()) backup.Delete();
      return;
    }
    const std::string home = IndexBackupFileName(*directory_);
    if (memory == directory_->IsMemory() && SameTextFold(backupName, home)) return;
    if (!backup.Exists()) return;
    backup.SetExclusive(true);
    backup.Open();
    backup.CopyToFile(home, 0, kCopyProgressStep, nullptr, nullptr);
    backup.Close();
    backup.Delete();
  });
}

// ---- Headers ----

std::int32_t TDataTable::GetRecordCount() const { return dataFile_->Image().GetRecordCount(); }
void TDataTable::SetRecordCount(std::int32_t count) { dataFile_->Image().SetRecordCount(count); }
void TDataTable::IncRecordCount() { dataFile_->Image().IncRecordCount(); }
void TDataTable::DecRecordCount() { dataFile_->Image().DecRecordCount(); }
std::uint16_t TDataTable::GetFieldCount() const { return dataFile_->Header().FieldCount; }
std::uint16_t TDataTable::GetBlobFieldCount() const { return dataFile_->Header().BlobFieldCount; }
std::uint16_t TDataTable::GetRecordSize() const { return dataFile_->Header().RecordLength; }
std::int32_t TDataTable::GetBlobBlockSize() const { return dataFile_->Header().BlobBlockSize; }
std::int32_t TDataTable::GetIndexPageSize() const { return dataFile_->Header().IndexPageSize; }
std::uint32_t TDataTable::GetLocaleId() const { return dataFile_->Header().LocaleID; }
std::uint16_t TDataTable::GetUserMajorVersion() const {
  return dataFile_->Header().UserMajorVersion;
}
std::uint16_t TDataTable::GetUserMinorVersion() const {
  return dataFile_->Header().UserMinorVersion;
}
std::uint8_t TDataTable::GetTableVersion() const { return dataFile_->Header().Version; }
std::string TDataTable::GetDescription() const { return dataFile_->Header().Description; }
TDateTime TDataTable::GetLastUpdated() const { return dataFile_->Image().GetLastUpdate(); }
bool TDataTable::IsEncrypted() const { return dataFile_->Header().Encrypted; }
std::int32_t TDataTable::GetLastRecordID() const { return dataFile_->Image().GetLastRecordID(); }
void TDataTable::SetLastRecordID(std::int32_t id) { dataFile_->Image().SetLastRecordID(id); }
std::int32_t TDataTable::AllocateRecordID() { return dataFile_->Image().NextRecordID(); }
std::int32_t TDataTable::GetLastAutoIncValue() const { return dataFile_->Image().GetLastAutoInc(); }
void TDataTable::SetLastAutoIncValue(std::int32_t value) {
  dataFile_->Image().SetLastAutoInc(value);
}
std::int32_t TDataTable::AllocateBlobID() { return dataFile_->Image().NextBlobID(); }
std::int32_t TDataTable::GetNextFreeRecord() const { return dataFile_->GetFreeRecordNo(); }
void TDataTable::SetNextFreeRecord(std::int32_t record) { dataFile_->SetFreeRecordHead(record); }

const TFieldDesc* TDataTable::GetFieldDesc(int position) const {
  return dataFile_->Image().GetFieldDesc(position);
}
bool TDataTable::SetFieldDesc(int position, const TFieldDesc& desc) {
  return dataFile_->Image().UpdateFieldDesc(position, desc);
}
const TFieldDesc* TDataTable::FindFieldByNumber(int number) {
  return dataFile_->Image().FindFieldDescByNumber(number);
}
const TFieldDesc* TDataTable::FindFieldByName(std::string_view name) {
  return dataFile_->Image().FindFieldDescByName(name);
}
int TDataTable::GetFieldNumber(std::string_view name) const {
  return dataFile_->Image().GetFieldIndex(name);
}

std::uint32_t TDataTable::GetIndexCount() const {
  return IndexFile().Catalog().GetSecondaryCount();
}
void TDataTable::SetIndexCount(std::uint32_t count) {
  IndexFile().Catalog().SetSecondaryCount(count);
}
bool TDataTable::HasDefaultPrimaryIndex() const { return IndexFile().Catalog().IsDefaultPrimary(); }
const TIndexDesc& TDataTable::GetIndexDesc(std::uint32_t slot) const {
  return IndexFile().Catalog().Desc(slot);
}
TTableDescStamps TDataTable::GetDescStamps() const {
  return {dataFile_->Image().DescStamp, IndexFile().Catalog().DescStamp()};
}
void TDataTable::SetIndexDesc(std::uint32_t slot, const TIndexDesc& desc) {
  IndexFile().Catalog().SetIndexDesc(slot, desc);
}
void TDataTable::UpdateIndexDesc(std::uint32_t slot, const TIndexDesc& desc) {
  IndexFile().Catalog().UpdateIndexDesc(slot, desc);
}
bool TDataTable::IndexNameExists(std::string_view name) const {
  return IndexFile().Catalog().IndexNameExists(name);
}
void TDataTable::AddPrimaryIndexDesc(const TIndexDesc& desc) {
  IndexFile().Catalog().DefinePrimaryIndex(desc, IndexFieldInfos(dataFile_->Image()));
}
void TDataTable::AddSecondaryIndexDesc(const TIndexDesc& desc) {
  IndexFile().Catalog().AddSecondaryIndex(desc, IndexFieldInfos(dataFile_->Image()));
}
void TDataTable::DeleteIndexDesc(std::uint32_t slot) {
  IndexFile().Catalog().RemoveIndex(slot, true);
}
std::uint32_t TDataTable::GetIndexRootPage(std::uint32_t slot) const {
  if (pendingKeys_ != nullptr && slot < 32 && ((pendingIndexes_ >> slot) & 1u) != 0)
    WritePendingKeys();
  return IndexFile().Catalog().GetRootPage(slot);
}

void TDataTable::WritePendingKeys() const {
  TPendingIndexKeys* holder = pendingKeys_;
  if (holder == nullptr) return;
  // Forgotten first: the writing itself reads the roots.
  pendingKeys_ = nullptr;
  pendingIndexes_ = 0;
  holder->WritePendingKeys();
}
void TDataTable::SetIndexRootPage(std::uint32_t slot, std::uint32_t page) {
  IndexFile().Catalog().SetRootPage(slot, page);
}
std::uint32_t TDataTable::GetIndexDataRootPage(std::uint32_t slot) const {
  return IndexFile().Catalog().GetDataRootPage(slot);
}
void TDataTable::SetIndexDataRootPage(std::uint32_t slot, std::uint32_t page) {
  IndexFile().Catalog().SetDataRootPage(slot, page);
}
std::uint32_t TDataTable::GetNextFreeIndexPage() const {
  return IndexFile().Catalog().GetFreePageNo();
}
void TDataTable::SetNextFreeIndexPage(std::uint32_t page) {
  IndexFile().Catalog().SetFreePageHead(page);
}
std::uint32_t TDataTable::GetNextFreeBlobBlock() const { return BlobFile().GetFreeBlockNo(); }
void TDataTable::SetNextFreeBlobBlock(std::uint32_t block) { BlobFile().SetFreeBlockHead(block); }

std::uint32_t TDataTable::GetDataChangeCount() const { return dataFile_->GetChangeCount(); }
std::uint32_t TDataTable::GetIndexChangeCount() const { return IndexFile().GetChangeCount(); }
std::uint32_t TDataTable::GetBlobChangeCount() const {
  return BlobOpen() ? blobFile_->GetChangeCount() : 0;
}
std::uint32_t TDataTable::GetPhysicalRecordCount() const { return dataFile_->GetBufferCount(); }
std::uint32_t TDataTable::GetIndexPageCount() const { return IndexFile().GetBufferCount(); }
std::uint32_t TDataTable::GetBlobBlockCount() const {
  return BlobOpen() ? blobFile_->GetBufferCount() : 0;
}
std::uint64_t TDataTable::GetDataFileSize() const { return dataFile_->GetFileEnd(); }
std::uint64_t TDataTable::GetIndexFileSize() const { return IndexFile().GetFileEnd(); }
std::uint64_t TDataTable::GetBlobFileSize() const {
  return BlobOpen() ? blobFile_->GetFileEnd() : 0;
}

std::array<std::uint8_t, kDataHeaderSize> TDataTable::GetDataHeaderImage() const {
  std::array<std::uint8_t, kDataHeaderSize> image{};
  dataFile_->Image().SaveHeader(image);
  return image;
}

std::array<std::uint8_t, kIndexHeaderSize> TDataTable::GetIndexHeaderImage() const {
  std::array<std::uint8_t, kIndexHeaderSize> image{};
  IndexFile().Catalog().SaveHeaderImage(image);
  return image;
}

std::array<std::uint8_t, kBlobHeaderSize> TDataTable::GetBlobHeaderImage() const {
  std::array<std::uint8_t, kBlobHeaderSize> image{};
  SaveBlobHeader(BlobFile().Header(), image);
  return image;
}

void TDataTable::SetHeaderInfo(const TTableInfo& info, std::string_view password) {
  TTableInfo stored = info;
  stored.PasswordCheck = {};
  if (info.Encrypted) {
    GetSession().AddPassword(password);
    stored.PasswordCheck = GetPasswordDigest(password);
  }
  dataFile_->Image().SetTableInfo(stored);
  // The files encipher with the table's password from now on, or stop.
  auto apply = [&](TTableFile* file) {
    if (file == nullptr) return;
    if (info.Encrypted)
      InstallCipher(*file);
    else
      file->SetCipher({}, {});
  };
  apply(dataFile_.get());
  apply(indexFile_.get());
  apply(blobFile_.get());
}

// ---- Buffers ----

TRecord* TDataTable::GetRecordBuffer(TCacheCursor* cursor, std::int32_t record, bool readAhead,
                                     TReadDirection direction) {
  return dataFile_->GetRecord(cursor, record, readAhead, direction);
}

void TDataTable::ReleaseRecordBuffer(TRecord* record) noexcept { dataFile_->ReleaseRecord(record); }

TPageBuffer* TDataTable::GetIndexPage(TCacheCursor* cursor, std::uint32_t kind,
                                      std::uint32_t page) {
  return IndexFile().GetPage(cursor, kind, page);
}

void TDataTable::ReleaseIndexPage(TPageBuffer* page) noexcept {
  if (indexFile_ != nullptr) indexFile_->ReleasePage(page);
}

TBlockBuffer* TDataTable::GetBlobBlock(TCacheCursor* cursor, std::uint32_t block, bool readAhead) {
  return BlobFile().GetBlock(cursor, block, readAhead);
}

void TDataTable::ReleaseBlobBlock(TBlockBuffer* block) noexcept {
  if (blobFile_ != nullptr) blobFile_->ReleaseBlock(block);
}

std::unique_ptr<TRecord> TDataTable::NewRecordBuffer() const {
  auto record = std::make_unique<TRecord>(*dataFile_);
  record->Clear(0);
  return record;
}

std::unique_ptr<TPageBuffer> TDataTable::NewPageBuffer(std::uint32_t kind) const {
  auto page = std::make_unique<TPageBuffer>(IndexFile());
  page->Clear(kind);
  return page;
}

// ---- Flushing and change detection ----

bool TDataTable::FlushFile(TTableFile& file, std::size_t slot, bool forceHeader, bool osFlush,
                           bool trim) {
  const bool buffers = file.FlushDirty(false);
  bool descs = false;
  if (slot == kDataSlot)
    descs = dataFile_->WriteFieldDescs();
  else if (slot == kIndexSlot)
    descs = indexFile_->WriteIndexDescs(false);
  const bool force = forceHeader || buffers || descs || changed_[slot];
  const bool header =
      slot == kDataSlot ? StoreDataHeader(force) : file.StoreHeaderForSessions(force);
  if ((buffers || descs || header) && (osFlush || ForceBufferFlush())) file.File().FlushOSBuffers();
  if (trim) file.Trim();
  changed_[slot] = false;
  return header;
}

void TDataTable::FlushBuffers(bool trimCaches, bool forceDataHeader, bool forceIndexHeader,
                              bool forceBlobHeader, bool osFlush) {
  if (readOnly_ || IsRemote()) return;
  if (inTransaction_) {
    IncChangeCounts(forceDataHeader, forceIndexHeader, forceBlobHeader);
    return;
  }
  WithNames([&] {
    bool dataHeader = false;
    bool otherHeader = false;
    // BLOB blocks first and records last: a file that cannot grow (a full
    // disk) fails before any record on disk refers to what it would hold.
    if (BlobOpen())
      otherHeader |= FlushFile(*blobFile_, kBlobSlot, forceBlobHeader, osFlush, trimCaches);
    if (IndexOpen())
      otherHeader |= FlushFile(*indexFile_, kIndexSlot, forceIndexHeader, osFlush, trimCaches);
    if (dataFile_->IsOpen())
      dataHeader = FlushFile(*dataFile_, kDataSlot, forceDataHeader, osFlush, trimCaches);
    // Blocks that records gave up join the free list only now that those
    // records are on disk: reused earlier, a write cut before the data file
    // would leave committed records naming blocks that hold other values.
    bool released = false;
    if (BlobOpen() && blobFile_->Chains().HeldCount() > 0) {
      blobFile_->Chains().ReleaseHeld();
      released = FlushFile(*blobFile_, kBlobSlot, false, osFlush, trimCaches);
    }
    // Other sessions compare only the data header's counter, so it moves
    // whenever any file of the table changed, and again after the free list
    // took the released blocks.
    if (((!dataHeader && otherHeader) || released) && dataFile_->IsOpen()) {
      StoreDataHeader(true);
      if (osFlush || ForceBufferFlush()) dataFile_->File().FlushOSBuffers();
      changed_[kDataSlot] = false;
    }
  });
  TableWholeOnDisk();
}

bool TDataTable::StoreDataHeader(bool force) {
  // This object's own commit is nothing it must catch up with.
  const std::uint64_t before = ProcessSeals();
  // Assigned, not built: the room is most often a copy sealed before,
  // whose bytes already have their space.
  const bool stored = dataFile_->StoreHeaderForSessions(force, [this](TWriteJournal::THeaders& h) {
    const auto data = GetDataHeaderImage();
    h.Data.assign(data.begin(), data.end());
    h.Index.clear();
    h.Blob.clear();
    if (IndexOpen()) {
      const auto index = GetIndexHeaderImage();
      h.Index.assign(index.begin(), index.end());
    }
    if (BlobOpen()) {
      const auto blob = GetBlobHeaderImage();
      h.Blob.assign(blob.begin(), blob.end());
    }
  });
  if (stored && before == sealsSeen_) sealsSeen_ = before + 1;
  return stored;
}

std::uint64_t TDataTable::ProcessSeals() const noexcept {
  if (dataFile_ == nullptr) return 0;
  TBaseFile* object = dataFile_->File().FileObject();
  return object == nullptr ? 0 : object->Journal().Seals();
}

void TDataTable::BeginWriteUndo() noexcept {
  // Every write keeps what it replaces, whatever room the disk has: an
  // EIO, a quota, the file size limit or a failed fsync leave a table half
  // written as surely as a full disk.
  if (dataFile_->IsOpen()) dataFile_->BeginWriteUndo();
  if (IndexOpen()) indexFile_->BeginWriteUndo();
  if (BlobOpen()) blobFile_->BeginWriteUndo();
}

void TDataTable::EndWriteUndo() noexcept {
  if (dataFile_->IsOpen()) dataFile_->EndWriteUndo();
  if (IndexOpen()) indexFile_->EndWriteUndo();
  if (BlobOpen()) blobFile_->EndWriteUndo();
}

bool TDataTable::UndoWrites() noexcept {
  bool sound = true;
  for (TTableFile* file :
       {static_cast<TTableFile*>(blobFile_.get()), static_cast<TTableFile*>(indexFile_.get()),
        static_cast<TTableFile*>(dataFile_.get())}) {
    if (file == nullptr || !file->IsOpen()) continue;
    sound = file->UndoWrites() && sound;
    // The headers the undone flush filed for the other sessions of the
    // process are no longer on disk; whoever missed a count since drops
    // everything rather than trust what was filed.
    if (TBaseFile* object = file->File().FileObject()) object->Journal().NoteWholeFile();
    SetChanged(*file);
  }
  // The files hold part of what failed and cannot be put back: the index
  // may be out of step with the records, which only a repair mends.
  if (!sound) writesLost_ = true;
  return sound;
}

void TDataTable::BeginTableUndo() noexcept {
  // An exclusive table writes as its cache makes room, long before its
  // headers count what those writes hold; the undo then spans every write
  // since the table was last whole on disk, so that a table that cannot
  // write all it holds is put back to that point instead of being left
  // needing repair. Repair and temporary tables have their own ways back.
  if (!exclusive_ || readOnly_ || IsRemote() || temporary_ || directory_->IsMemory() ||
      openedForRepair_)
    return;
  if (tableUndo_) EndTableUndo();
  tableUndo_ = true;
  for (TTableFile* file :
       {static_cast<TTableFile*>(dataFile_.get()), static_cast<TTableFile*>(indexFile_.get()),
        static_cast<TTableFile*>(blobFile_.get())})
    if (file != nullptr && file->IsOpen()) file->BeginWriteUndo(true);
}

void TDataTable::EndTableUndo() noexcept {
  if (!tableUndo_) return;
  tableUndo_ = false;
  for (TTableFile* file :
       {static_cast<TTableFile*>(dataFile_.get()), static_cast<TTableFile*>(indexFile_.get()),
        static_cast<TTableFile*>(blobFile_.get())})
    if (file != nullptr) file->EndAllWriteUndos();
}

void TDataTable::TableWholeOnDisk() noexcept {
  // Only with no operation's own undo open: that one still needs the
  // table's below it.
  if (tableUndo_ && dataFile_->WriteUndoDepth() == 1) BeginTableUndo();
}

void TDataTable::RestoreTableUndo() noexcept {
  if (!tableUndo_) return;
  try {
    WithNames([&] { UndoWrites(); });
  } catch (...) {
    writesLost_ = true;
  }
  EndTableUndo();
}

void TDataTable::FlushCommit(bool trimCaches, bool osFlush) {
  // A commit that fails half-way would leave some files with the
  // transaction's changes and others without; put back, they all hold
  // what they did before, and the transaction keeps its changes for a
  // retry or a rollback. Trimmed only once all is written, since a buffer
  // the undo marks changed again must still be in the cache.
  if (writesLost_) RaiseTableError(QUARIX_INDEXCORRUPT);
  BeginWriteUndo();
  try {
    FlushBuffers(false, false, false, false, osFlush);
  } catch (...) {
    const bool undone = UndoWrites();
    inTransaction_ = true;
    EndWriteUndo();
    if (!undone) RaiseTableError(QUARIX_INDEXCORRUPT);
    throw;
  }
  EndWriteUndo();
  TableWholeOnDisk();
  if (!trimCaches) return;
  if (BlobOpen()) blobFile_->Trim();
  if (IndexOpen()) indexFile_->Trim();
  if (dataFile_->IsOpen()) dataFile_->Trim();
}

void TDataTable::IncChangeCounts(bool data, bool index, bool blob) {
  if (data && dataFile_->IsOpen()) dataFile_->IncChangeCount();
  if (index && IndexOpen()) indexFile_->IncChangeCount();
  if (blob && BlobOpen()) blobFile_->IncChangeCount();
}

void TDataTable::TransactionCounts(bool begin) noexcept {
  for (TTableFile* file :
       {static_cast<TTableFile*>(dataFile_.get()), static_cast<TTableFile*>(indexFile_.get()),
        static_cast<TTableFile*>(blobFile_.get())}) {
    if (file == nullptr) continue;
    if (begin && file->IsOpen())
      file->BeginTransactionCounts();
    else
      file->EndTransactionCounts();
  }
}

void TDataTable::DiscardBuffers(bool trimCaches, bool reReadHeaders, bool reReadIndexDescs) {
  WithNames([&] {
    auto discard = [&](TTableFile& file, std::size_t slot) {
      file.DiscardAll();
      if (trimCaches) file.Trim();
      if (reReadHeaders) {
        file.ReadHeader();
        changed_[slot] = false;
      }
    };
    if (dataFile_->IsOpen()) discard(*dataFile_, kDataSlot);
    if (IndexOpen()) {
      discard(*indexFile_, kIndexSlot);
      if (reReadIndexDescs) indexFile_->ReadIndexDescs();
    }
    if (BlobOpen()) discard(*blobFile_, kBlobSlot);
  });
}

void TDataTable::FlushOSBuffers() {
  if (readOnly_ || IsRemote() || ForceBufferFlush()) return;
  WithNames([&] {
    if (dataFile_->IsOpen()) dataFile_->File().FlushOSBuffers();
    if (IndexOpen()) indexFile_->File().FlushOSBuffers();
    if (BlobOpen()) blobFile_->File().FlushOSBuffers();
  });
}

bool TDataTable::ReloadIfChanged() {
  if (IsRemote() || !dataFile_->IsOpen()) return false;
  bool changed = false;
  WithNames([&] {
    // Read first: a seal made after it moves it again for the next read.
    sealsSeen_ = ProcessSeals();
    const std::uint32_t now = dataFile_->ReadDiskChangeCount();
    if (now == dataFile_->GetChangeCount()) return;
    changed = true;
    if (ReloadFromWriter(now)) return;
    // Any writer moves the data file's count whenever it writes any file of
    // the table. When every count missed was written by this process, its
    // journals name all that changed in the three files; otherwise another
    // process wrote, and nothing cached can be trusted.
    const bool ours = dataFile_->ReloadChanged(true);
    if (IndexOpen()) indexFile_->ReloadChanged(ours);
    if (BlobOpen()) blobFile_->ReloadChanged(ours);
  });
  return changed;
}

bool TDataTable::ReloadFromWriter(std::uint32_t now) {
  TBaseFile* object = dataFile_->File().FileObject();
  if (object == nullptr) return false;
  // Kept by the thread, so that catching up, which every lock of a busy
  // table does, allocates nothing once the list has grown.
  thread_local std::vector<TWriteJournal::TRun> runs;
  TTableFile::TSealedHeaders headers;
  if (!object->Journal().WrittenSince(dataFile_->GetChangeCount(), now, runs, &headers) ||
      headers == nullptr)
    return false;
  // A file the writer did not have open has no header in the copy.
  if ((IndexOpen() && headers->Index.empty()) || (BlobOpen() && headers->Blob.empty()))
    return false;
  dataFile_->ReloadFromCopy(headers->Data, &runs);
  if (IndexOpen()) indexFile_->ReloadFromCopy(headers->Index);
  if (BlobOpen()) blobFile_->ReloadFromCopy(headers->Blob);
  return true;
}

void TDataTable::ReadHeaders() {
  sealsSeen_ = ProcessSeals();
  WithNames([&] {
    dataFile_->ReadHeader();
    if (IndexOpen()) indexFile_->ReadHeader();
    if (BlobOpen()) blobFile_->ReadHeader();
  });
}

void TDataTable::VerifyHeadersOnOpen() {
  WithNames([&] {
    dataFile_->VerifyHeader();
    if (IndexOpen() && !indexNeedsRepair_)
      indexFile_->VerifyHeader(IndexFieldInfos(dataFile_->Image()));
    if (BlobOpen()) blobFile_->VerifyHeader();
  });
}

THeaderCheckResult TDataTable::VerifyHeaders(const TRepairLog& log, bool repair) {
  THeaderCheckResult result;
  WithNames([&] {
    const bool levelsMended =
        repair && BlobOpen() && MendCompressionLevels(*dataFile_, *blobFile_, log);
    result.DataSound = dataFile_->RepairHeader(log, !repair) && !levelsMended;
    // The sizes the other files were opened with are the ones their bytes
    // bear out; the data header must name them.
    TDataHeader& header = dataFile_->Image().Header;
    auto sizeCheck = [&](std::int32_t& stored, std::uint32_t used, TLogMessage message) {
      if (stored == static_cast<std::int32_t>(used)) return;
      if (log) log(TLogLine(message).FixedUnless(!repair));
      result.DataSound = false;
      if (repair) {
        stored = static_cast<std::int32_t>(used);
        header.HeaderChanged = true;
      }
    };
    if (indexFile_ != nullptr && indexFile_->IsOpen())
      sizeCheck(header.IndexPageSize, indexFile_->PageSize(), TLogMessage::IndexPageSize);
    if (BlobOpen())
      sizeCheck(header.BlobBlockSize, blobFile_->BlockSize(), TLogMessage::BlobBlockSize);
    if (header.LocaleID != 0 && !OSIsValidLocale(header.LocaleID)) {
      // The keys are sorted again with the locale the table keeps.
      if (log) log(TLogLine(TLogMessage::Locale).FixedUnless(!repair));
      result.DataSound = false;
      result.IndexSound = false;
      if (repair) {
        header.LocaleID = 0;
        header.HeaderChanged = true;
      }
    }
    if (IndexOpen()) {
      if (log) ReportLostIndexDefs(log);
      result.IndexSound =
          indexFile_->RepairHeader(IndexFieldInfos(dataFile_->Image()), log, !repair) &&
          result.IndexSound;
    }
    if (BlobOpen()) result.BlobSound = blobFile_->RepairHeader(log, !repair);
  });
  return result;
}

// The secondary index definitions an emptied or cut index file took with
// it: those of a file the repair open made anew, or of the slots a file cut
// inside its definitions no longer holds.
void TDataTable::ReportLostIndexDefs(const TRepairLog& log) {
  if (lostIndexDefs_) {
    if (!lostIndexDefs_->None())
      log(TLogLine(TLogMessage::IndexFileMadeAnew).WithDetail(lostIndexDefs_->Describe()));
    return;
  }
  if (!indexFile_->DescsShort()) return;
  const std::uint64_t size = indexFile_->GetFileSize();
  std::vector<std::uint8_t> start(static_cast<std::size_t>(size));
  if (!start.empty() &&
      indexFile_->File().ReadAt(0, start.data(), static_cast<std::uint32_t>(start.size())) !=
          static_cast<std::int64_t>(start.size()))
    return;
  // The first slot whose descriptor the cut reached.
  const auto from = static_cast<std::uint32_t>(
      size > kIndexHeaderSize ? (size - kIndexHeaderSize) / kIndexDescSize : 0);
  TLostIndexDefs lost = ReadLostIndexDefs(start, from, IndexDecrypt());
  NameLostFromBackup(lost, from,
                     ReadSecondaryIndexNames(ReadIndexFileStart(IndexBackupFileName(*directory_)),
                                             IndexDecrypt()));
  if (!lost.None()) log(TLogLine(TLogMessage::IndexFileCut).WithDetail(lost.Describe()));
}

// ---- Passwords ----

void TDataTable::CheckPassword(const TPasswordCheck& check) {
  TMD5Digest encrypted{};
  std::memcpy(encrypted.bytes, check.data(), sizeof encrypted.bytes);
  TDataSession& session = GetSession();
  for (;;) {
    if (const TDataPassword* found = session.FindPasswordByDigest(encrypted)) {
      password_.Assign(*found);
      InstallCipher(*dataFile_);
      return;
    }
    if (!session.AskPassword()) RaiseTableError(QUARIX_NOTSUFFTABLERIGHTS);
  }
}

void TDataTable::CheckRepairPassword(TDataFile& file) {
  const TPasswordCheck& check = file.Header().PasswordCheck;
  TMD5Digest encrypted{};
  std::memcpy(encrypted.bytes, check.data(), sizeof encrypted.bytes);
  TDataSession& session = GetSession();
  if (session.FindPasswordByDigest(encrypted) == nullptr) {
    for (std::size_t i = 0; i < session.PasswordCount(); ++i) {
      password_.Assign(session.PasswordAt(i));
      InstallCipher(*dataFile_);
      if (!file.FirstFieldDescReadable()) continue;
      const TMD5Digest digest = session.PasswordAt(i).EncryptedDigest();
      TPasswordCheck mended{};
      std::memcpy(mended.data(), digest.bytes, mended.size());
      file.SetRepairPasswordCheck(mended);
      return;
    }
  }
  CheckPassword(check);
}

TPasswordCheck TDataTable::GetPasswordDigest(std::string_view text) {
  TDataSession& session = GetSession();
  for (;;) {
    if (const TDataPassword* found = session.FindPassword(text)) {
      password_.Assign(*found);
      const TMD5Digest encrypted = found->EncryptedDigest();
      TPasswordCheck check{};
      std::memcpy(check.data(), encrypted.bytes, check.size());
      return check;
    }
    if (!session.AskPassword()) RaiseTableError(QUARIX_NOTSUFFTABLERIGHTS);
  }
}

void TDataTable::EncryptBuffer(std::span<std::uint8_t> bytes) const {
  TCipherContext* context = password_.CipherContext();
  if (context == nullptr) RaiseTableError(QUARIX_NOTSUFFTABLERIGHTS);
  if (bytes.size() > UINT32_MAX) RaiseTableError(QUARIX_WRITEERR);
  password_.Session().Engine().EncryptBuffer(*context, bytes.data(),
                                             static_cast<std::uint32_t>(bytes.size()));
}

void TDataTable::DecryptBuffer(std::span<std::uint8_t> bytes) const {
  TCipherContext* context = password_.CipherContext();
  if (context == nullptr) RaiseTableError(QUARIX_NOTSUFFTABLERIGHTS);
  if (bytes.size() > UINT32_MAX) RaiseTableError(QUARIX_READERR);
  password_.Session().Engine().DecryptBuffer(*context, bytes.data(),
                                             static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace quarix
