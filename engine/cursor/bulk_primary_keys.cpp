#include "engine/cursor/bulk_primary_keys.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/util/scope_exit.h"
#include "engine/core/util/scoped_flag.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

namespace {

// A read in the middle of a small load (the dataset steps onto the first
// row it posts) writes the few keys held and the load goes on holding;
// the index is then written again whole. Beyond this many keys a read ends
// holding, so that reads cannot make the load quadratic.
constexpr std::size_t kRewriteLimit = 1024;

}  // namespace

bool TBulkPrimaryKeys::CanHold() const {
  return cursor_.IsOpen() && cursor_.remoteHandle_ == 0 && cursor_.exclusive_ &&
         !cursor_.readOnly_ && cursor_.Directory().IsMemory() && !cursor_.InTransaction() &&
         cursor_.Table().GetIndexRootPage(kPrimaryIndexNo) == 0 &&
         cursor_.Table().GetIndexDesc(kPrimaryIndexNo).KeySize > 0;
}

TBulkPrimaryKeys::~TBulkPrimaryKeys() { Unwatch(); }

void TBulkPrimaryKeys::Begin() {
  appending_ = true;
  if (holding_ || writtenInTransaction_ || rolledBack_ || !CanHold()) return;
  keySize_ = cursor_.Table().GetIndexDesc(kPrimaryIndexNo).KeySize;
  Forget();
  holding_ = true;
}

void TBulkPrimaryKeys::End() {
  appending_ = false;
  if (!holding_) return;
  if (slots_.size() > written_) Write();
  holding_ = false;
  if (!writtenInTransaction_) Forget();
  cursor_.FlushBuffers(false, false, false, true, false);
}

bool TBulkPrimaryKeys::Follows(std::span<const std::uint8_t> key) {
  if (!holding_) return false;
  // A transaction's rollback would take back the keys it saw written: from
  // there on the index is kept row by row.
  if (!cursor_.InTransaction() && key.size() >= keySize_ &&
      (slots_.empty() || After(keys_.data() + keys_.size() - keySize_, key.data())))
    return true;
  Stop();
  return false;
}

// Every append compares its key with the last one held: a key whose fields
// all order as their bytes (a generated RecordID among them) needs no walk
// through the fields for that.
bool TBulkPrimaryKeys::After(const std::uint8_t* last, const std::uint8_t* key) const {
  if (cursor_.indexNo_ == kPrimaryIndexNo && cursor_.keyBytewise_ && cursor_.keySize_ == keySize_)
    return std::memcmp(last, key, keySize_) < 0;
  return cursor_.CompareKeys(last, key, keySize_) < 0;
}

bool TBulkPrimaryKeys::Hold(std::span<const std::uint8_t> key, std::uint32_t slot) {
  if (!Follows(key)) return false;
  keys_.insert(keys_.end(), key.begin(), key.begin() + keySize_);
  slots_.push_back(slot);
  return true;
}

bool TBulkPrimaryKeys::HoldFollowing(std::span<const std::uint8_t> key, std::uint32_t slot) {
  if (!holding_ || key.size() < keySize_) return Hold(key, slot);
  keys_.insert(keys_.end(), key.begin(), key.begin() + keySize_);
  slots_.push_back(slot);
  return true;
}

bool TBulkPrimaryKeys::DropLast(std::uint32_t slot) noexcept {
  if (slots_.empty() || slots_.back() != slot) return false;
  const bool onlyHeld = holding_ && slots_.size() > written_;
  slots_.pop_back();
  keys_.resize(keys_.size() - keySize_);
  written_ = std::min(written_, slots_.size());
  return onlyHeld;
}

void TBulkPrimaryKeys::BeforeRead() {
  if (writing_) return;
  if (rolledBack_) {
    Restore();
    return;
  }
  // With nothing new held the index already answers right.
  if (!holding_ || slots_.size() <= written_) return;
  Write();
  if (writtenInTransaction_ || slots_.size() > kRewriteLimit) Stop();
}

void TBulkPrimaryKeys::TransactionEnded(bool rolledBack) noexcept {
  watched_ = nullptr;
  if (!writtenInTransaction_) return;
  writtenInTransaction_ = false;
  if (rolledBack)
    rolledBack_ = true;
  else if (!holding_)
    Forget();
}

void TBulkPrimaryKeys::Restore() {
  // The index is as it was before the transaction's write: its pages then
  // held the first writtenBefore_ keys.
  written_ = writtenBefore_;
  Write();
  rolledBack_ = false;
  if (!writtenInTransaction_ && !holding_) Forget();
}

void TBulkPrimaryKeys::Unwatch() noexcept {
  if (watched_ != nullptr) watched_->UnwatchTransactionEnd(*this);
  watched_ = nullptr;
}

void TBulkPrimaryKeys::Close() {
  const TScopeExit forget([this]() noexcept {
    holding_ = appending_ = writtenInTransaction_ = rolledBack_ = false;
    Unwatch();
    Forget();
  });
  End();
  BeforeRead();
}

void TBulkPrimaryKeys::Stop() {
  if (slots_.size() > written_) Write();
  holding_ = false;
  if (!writtenInTransaction_) Forget();
}

void TBulkPrimaryKeys::Forget() noexcept {
  keys_ = {};
  slots_ = {};
  written_ = 0;
}

void TBulkPrimaryKeys::Write() {
  const TScopedFlag busy(writing_, true);
  const std::uint8_t previous = cursor_.indexNo_;
  if (previous != kPrimaryIndexNo) cursor_.SelectIndex(kPrimaryIndexNo);
  // What an earlier read made this write is written again whole.
  const std::uint32_t root = cursor_.GetRootPage();
  if ((root != 0) != (written_ != 0)) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  writtenBefore_ = written_;
  if (root != 0) {
    cursor_.FreeIndexPages(root);
    cursor_.SetRootPage(0);
    written_ = 0;
  }
  TScratchVector<TSortedKey> sorted(slots_.size());
  for (std::size_t n = 0; n < slots_.size(); ++n)
    sorted[n] = {keys_.data() + n * keySize_, slots_[n]};
  const TIndexPageSupply pages{
      .Take = [&] { return cursor_.NewIndexPage(); },
      .Release = [&](TPageBuffer* page) { cursor_.ReleaseIndexPage(page); }};
  cursor_.SetRootPage(WriteSortedIndex(sorted, pages));
  written_ = slots_.size();
  if (previous != kPrimaryIndexNo && previous < kIndexSlotCount) cursor_.SelectIndex(previous);
  writtenInTransaction_ = cursor_.InTransaction();
  if (writtenInTransaction_ && watched_ == nullptr) {
    cursor_.Table().WatchTransactionEnd(*this);
    watched_ = &cursor_.Table();
  }
}

}  // namespace quarix
