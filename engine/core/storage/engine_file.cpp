/*
 * Opens, reads, writes, copies and locks one engine file, on disk or in memory, by passing calls
 * on to a file object and handle obtained from a file registry. Open or CreateFile stores that
 * pair, and Close or the destructor gives it back; a null file_ is what the other methods take to
 * mean that nothing is open. Failures are reported in two ways: stream calls, copies and registry
 * calls raise an engine error, while the positioned calls, range locks, Truncate and Flush return
 * -1, null or false for the caller to test. Changes to the content are noted in the file's journal
 * before the bytes move.
 */
#include "engine/core/storage/engine_file.h"

#include <limits>
#include <mutex>

#include "engine/core/engine_error.h"

namespace quarix {

TEngineFile::TEngineFile(std::string name, bool inMemory, TFileRegistry* registry)
    : inMemory_(inMemory), name_(std::move(name)), registry_(registry) {}

TEngineFile::~TEngineFile() {
  // The result is dropped rather than passed to Check, because raising out of a destructor would
  // end the program.
  if (file_ != nullptr) Registry().CloseEngineFile(file_, inMemory_, handle_);
}

TFileRegistry& TEngineFile::Registry() const {
  return registry_ != nullptr ? *registry_ : GetFileRegistry();
}

void TEngineFile::RaiseFileError(TErrorCode code) const {
  const std::string name = GetName();
  RaiseError(code, {.TableName = name});
}

// Registry and copy calls return an error as its negated code: -8961 raises 8961, while zero and
// above pass through as the result.
std::int32_t TEngineFile::Check(std::int32_t result) const {
  if (result < 0) {
    // Widened to 64 bits first, since negating the lowest 32-bit value would overflow; a code too
    // large for TErrorCode becomes QUARIX_OSUNKNOWN.
    const std::int64_t code = -static_cast<std::int64_t>(result);
    RaiseFileError(code <= std::numeric_limits<TErrorCode>::max() ? static_cast<TErrorCode>(code)
                                                                  : QUARIX_OSUNKNOWN);
  }
  return result;
}

bool TEngineFile::Exists() { return Registry().FileExists(name_, inMemory_); }

void TEngineFile::Open() {
  if (open_) return;
  if (!Exists()) RaiseFileError(QUARIX_OSENOENT);
  readOnlyAttribute_ = false;
  TBaseFile* file = nullptr;
  // The pair goes into locals until Check has passed, so a failed open leaves this object closed.
  const std::int32_t handle = Check(Registry().OpenEngineFile(
      name_, inMemory_, file, readOnlyAttribute_, readOnly_, exclusive_, temporary_, hidden_));
  file_ = file;
  handle_ = static_cast<std::uint32_t>(handle);
  open_ = true;
}

void TEngineFile::Close() {
  if (file_ != nullptr) {
    TBaseFile* file = file_;
    const std::uint32_t handle = handle_;
    // Cleared before the result is checked: when closing raises, the object already counts as
    // closed, and the destructor won't hand the same handle back twice.
    file_ = nullptr;
    handle_ = 0;
    open_ = false;
    Check(Registry().CloseEngineFile(file, inMemory_, handle));
  }
  open_ = false;
}

void TEngineFile::CreateFile() {
  Close();
  TBaseFile* file = nullptr;
  const std::int32_t handle =
      Check(Registry().CreateEngineFile(name_, inMemory_, temporary_, hidden_, file));
  file_ = file;
  handle_ = static_cast<std::uint32_t>(handle);
  open_ = true;
}

void TEngineFile::Delete() { Check(Registry().DeleteEngineFile(name_, inMemory_)); }

void TEngineFile::Rename(std::string_view newName) {
  Check(Registry().RenameEngineFile(name_, inMemory_, newName));
  // Reached only when the registry succeeded, so after a failed rename the old name still stands.
  name_ = newName;
}

void TEngineFile::CopyToFile(std::string_view destName, std::uint8_t level, std::uint16_t step,
                             TCopyProgress progress, void* progressData) {
  if (file_ == nullptr) RaiseFileError(QUARIX_READERR);
  // The qualification is needed: inside the class, the plain name would find this member instead
  // of the free function.
  Check(quarix::CopyToFile(Registry(), *file_, handle_, step, progress, progressData, level,
                           destName, inMemory_));
}

void TEngineFile::CopyFromFile(std::string_view sourceName, std::uint16_t step,
                               TCopyProgress progress, void* progressData) {
  if (file_ == nullptr) RaiseFileError(QUARIX_WRITEERR);
  // Noted before copying starts, because a copy that fails part of the way has already changed the
  // content.
  file_->Journal().NoteWholeFile();
  Check(quarix::CopyFromFile(Registry(), *file_, handle_, step, progress, progressData, sourceName,
                             inMemory_));
}

void TEngineFile::CopyToOpenFile(TEngineFile& dest, std::uint8_t level, std::uint16_t step,
                                 TCopyProgress progress, void* progressData) {
  if (file_ == nullptr) RaiseFileError(QUARIX_READERR);
  if (dest.file_ == nullptr) dest.RaiseFileError(QUARIX_WRITEERR);
  Check(quarix::CopyToOpenFile(*file_, handle_, step, progress, progressData, level, dest.handle_,
                               *dest.file_));
}

void TEngineFile::CopyFromOpenFile(TEngineFile& source, std::uint16_t step, TCopyProgress progress,
                                   void* progressData, std::int64_t length) {
  if (file_ == nullptr) RaiseFileError(QUARIX_WRITEERR);
  if (source.file_ == nullptr) source.RaiseFileError(QUARIX_READERR);
  file_->Journal().NoteWholeFile();
  Check(quarix::CopyFromOpenFile(*file_, handle_, step, progress, progressData, length,
                                 source.handle_, *source.file_));
}

void TEngineFile::SkipCopiedData(TEngineFile& source, std::int64_t length) {
  if (source.file_ == nullptr) source.RaiseFileError(QUARIX_READERR);
  quarix::SkipCopiedData(*source.file_, source.handle_, length);
}

std::uint32_t TEngineFile::Read(void* buffer, std::uint32_t count, bool shortAllowed) {
  if (file_ == nullptr) RaiseFileError(QUARIX_READERR);
  const std::int32_t n = file_->Read(handle_, buffer, count);
  // The sign is tested first, as a negative count cast to unsigned would look huge. With 512 bytes
  // asked for and 100 read, the call raises unless shortAllowed is set, and then returns 100.
  if (n < 0 || static_cast<std::uint32_t>(n) > count ||
      (static_cast<std::uint32_t>(n) != count && !shortAllowed)) {
    RaiseFileError(QUARIX_READERR);
  }
  return static_cast<std::uint32_t>(n);
}

void TEngineFile::Write(const void* buffer, std::uint32_t count) {
  if (file_ == nullptr) RaiseFileError(QUARIX_WRITEERR);
  // Written at the handle's position, which is not known here.
  file_->Journal().NoteWholeFile();
  const std::int32_t n = file_->Write(handle_, buffer, count);
  if (n < 0 || static_cast<std::uint32_t>(n) != count) RaiseFileError(QUARIX_WRITEERR);
}

void TEngineFile::FlushOSBuffers() {
  if (file_ != nullptr && !file_->Flush(handle_)) RaiseFileError(QUARIX_WRITEERR);
}

std::int64_t TEngineFile::Seek(int origin, std::int64_t offset) {
  return file_ != nullptr ? file_->Seek(handle_, origin, offset) : 0;
}

// Pairs with EndAccess on the same thread. The mutex is recursive, so GetSize and Truncate can be
// called in between, but the file must stay open: after a Close, EndAccess finds no file and
// unlocks nothing.
void TEngineFile::BeginAccess() {
  if (file_ != nullptr) file_->Access().lock();
}

void TEngineFile::EndAccess() noexcept {
  if (file_ != nullptr) file_->Access().unlock();
}

bool TEngineFile::SetRangeLock(bool lock, std::int64_t offset, std::int64_t length) {
  if (file_ == nullptr) return false;
  return lock ? file_->LockRange(offset, length) : file_->UnlockRange(offset, length);
}

bool TEngineFile::SetRangeLockRun(bool lock, std::int64_t offset, std::int64_t unit,
                                  std::int64_t count) {
  if (file_ == nullptr) return false;
  return lock ? file_->LockRangeRun(offset, unit, count)
              : file_->UnlockRangeRun(offset, unit, count);
}

std::int64_t TEngineFile::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) {
  // An offset above INT64_MAX would turn negative in the cast below. The count read is returned
  // unchecked, so the caller has to compare it with what it asked for.
  if (file_ == nullptr || offset > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  return file_->ReadAt(handle_, static_cast<std::int64_t>(offset), buffer, count);
}

std::int64_t TEngineFile::WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) {
  if (file_ == nullptr || offset > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  // A count of 0 moves nothing; ending the file is Truncate's job. Noted
  // before the transfer: a write that fails half-way has changed bytes too.
  file_->Journal().NoteWritten(offset, count);
  return file_->WriteAt(handle_, static_cast<std::int64_t>(offset), buffer, count);
}

std::uint8_t* TEngineFile::WriteRoom(std::uint64_t offset, std::uint32_t count) {
  if (file_ == nullptr || offset > static_cast<std::uint64_t>(INT64_MAX)) return nullptr;
  return file_->WriteRoom(static_cast<std::int64_t>(offset), count);
}

std::uint64_t TEngineFile::GetSize() {
  if (file_ == nullptr) return 0;
  // Measuring moves the handle's position to the end and back; the lock keeps other users of the
  // same mutex from working at the moved position.
  std::lock_guard<std::recursive_mutex> access(file_->Access());
  const std::int64_t position = file_->Seek(handle_, kSeekFromCurrent, 0);
  const std::int64_t size = file_->Seek(handle_, kSeekFromEnd, 0);
  // Restored before the size is tested, so that the raise below doesn't leave the position at the
  // end.
  file_->Seek(handle_, kSeekFromStart, position);
  if (size < 0) RaiseFileError(QUARIX_READERR);
  return static_cast<std::uint64_t>(size);
}

bool TEngineFile::Truncate(std::uint64_t size) {
  if (file_ == nullptr || size > static_cast<std::uint64_t>(INT64_MAX)) return false;
  std::lock_guard<std::recursive_mutex> access(file_->Access());
  file_->Journal().NoteWholeFile();
  const auto at = static_cast<std::int64_t>(size);
  if (file_->Seek(handle_, kSeekFromStart, at) != at) return false;
  const std::uint8_t none = 0;
  // A write of zero bytes ends the file at the current position: after seeking to 4096, the end
  // should be at 4096, which the last seek confirms.
  if (file_->Write(handle_, &none, 0) != 0) return false;
  return file_->Seek(handle_, kSeekFromEnd, 0) == at;
}

// Reports failure, or no open file, as false, where FlushOSBuffers raises on failure and does
// nothing without a file.
bool TEngineFile::Flush() { return file_ != nullptr && file_->Flush(handle_); }

}  // namespace quarix
