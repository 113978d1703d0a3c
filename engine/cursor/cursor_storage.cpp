// What the index, record and full-text code reach the table's files
// through: pages of the current index, records, the header counters and the
// index path of the maintenance code; and the cursor's sorted key list.
#include "engine/cursor/cursor_storage.h"

#include <algorithm>

#include "engine/core/data_table.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/storage/index_file.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

// ---- Pages ----

TPageBuffer* TCursorStorage::GetIndexPage(std::uint32_t page) {
  return cursor_.Table().GetIndexPage(&cursor_, cursor_.indexNo_, page);
}

// Needs no check by the caller: a null page or a cursor whose table is already gone is passed
// over, so cleanup code can call this on every way out.
void TCursorStorage::ReleaseIndexPage(TPageBuffer* page) noexcept {
  if (cursor_.table_ != nullptr && page != nullptr) cursor_.table_->ReleaseIndexPage(page);
}

// With 10 pages in the file, numbers 1 to 10 pass, while 0 and 11 raise QUARIX_INDEXCORRUPT before
// the cache is asked.
TPageBuffer* TCursorStorage::PinPage(std::uint32_t page) {
  // Pages belong to an index; a number past the file would append one.
  if (cursor_.indexNo_ >= kIndexSlotCount || page == 0 ||
      page > cursor_.Table().GetIndexPageCount())
    cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  TPageBuffer* buffer = GetIndexPage(page);
  // GetIndexPage reports a reloaded table as null; here it becomes an exception, so callers can
  // use the result without a test.
  if (buffer == nullptr) throw TRetryRead{};
  return buffer;
}

// Applies the bounds of PinPage but asks the index file itself for the page, not the table.
TPageBuffer* TCursorStorage::PinWalkPage(std::uint32_t page) {
  if (cursor_.indexNo_ >= kIndexSlotCount || page == 0 ||
      page > cursor_.Table().GetIndexPageCount())
    cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  TPageBuffer* buffer = cursor_.Table().IndexFile().GetWalkPage(&cursor_, cursor_.indexNo_, page);
  if (buffer == nullptr) throw TRetryRead{};
  return buffer;
}

void TCursorStorage::PassedLeaf(std::uint32_t page) noexcept {
  cursor_.Table().IndexFile().PassedLeaf(page);
}

// There are four outcomes: true with a pinned root that the caller must release, false for an
// empty index, false with pinFailed set when the fetch must be repeated, and an exception for a
// damaged index.
bool TCursorStorage::ReadRootPage(TPageBuffer*& root, bool& pinFailed) {
  root = nullptr;
  pinFailed = false;
  const std::uint32_t number = GetRootPage();
  if (number == 0) return false;
  // GetIndexPage does no range check of its own, so a root number read from a damaged header has
  // to be stopped here.
  if (number > cursor_.Table().GetIndexPageCount()) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  TPageBuffer* page = GetIndexPage(number);
  if (page == nullptr) {
    pinFailed = true;
    return false;
  }
  const TPage& p = page->Page();
  // An empty index has root number 0 and returned above, so a root page without keys is damage,
  // not emptiness.
  if ((p.GetPageType() != ptRootNode && p.GetPageType() != ptRootLeaf) || p.GetKeyCount() == 0) {
    // The raise leaves the method, and root is still null, so the caller could not release this
    // pin.
    ReleaseIndexPage(page);
    cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  }
  root = page;
  return true;
}

std::uint32_t TCursorStorage::GetRootPage() const {
  // A cursor without an index slot gets 0, the same answer as an empty index, so ReadRootPage
  // reports it as empty and raises nothing.
  if (cursor_.indexNo_ >= kIndexSlotCount) return 0;
  // Must come before the root number is fetched, so that the number returned takes in whatever
  // this call changes.
  if (cursor_.indexNo_ == kPrimaryIndexNo) cursor_.bulkPrimaryKeys_.BeforeRead();
  return cursor_.Table().GetIndexRootPage(cursor_.indexNo_);
}

void TCursorStorage::SetRootPage(std::uint32_t page) {
  // Unlike the getter, which answers 0, a store without a valid slot has nowhere to go and raises.
  if (cursor_.indexNo_ >= kIndexSlotCount) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  cursor_.Table().SetIndexRootPage(cursor_.indexNo_, page);
}

// Names the full-text slot itself, so the answer does not depend on which index is current.
std::uint32_t TCursorStorage::GetTextParamRoot() const {
  return cursor_.Table().GetIndexDataRootPage(kFullTextIndexNo);
}

void TCursorStorage::SetTextParamRoot(std::uint32_t page) {
  cursor_.Table().SetIndexDataRootPage(kFullTextIndexNo, page);
}

TPageBuffer* TCursorStorage::NewIndexPage() {
  if (cursor_.indexNo_ >= kIndexSlotCount) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  TPageBuffer* page = cursor_.Table().IndexFile().TakeFreePage(&cursor_, cursor_.indexNo_);
  if (page == nullptr) throw TRetryRead{};
  return page;
}

void TCursorStorage::FreeIndexPage(TPageBuffer& page) {
  cursor_.Table().IndexFile().FreePage(page);
}

// The caller owns this buffer, and it goes with its unique_ptr; it is not handed back through
// ReleaseIndexPage.
std::unique_ptr<TPageBuffer> TCursorStorage::NewPageBuffer() const {
  return cursor_.Table().NewPageBuffer(cursor_.indexNo_);
}

std::vector<std::uint8_t> TCursorStorage::NewRecordBuffer() const {
  return std::vector<std::uint8_t>(cursor_.recordSize_, 0);
}

// ---- Records ----

void TCursorStorage::CheckRecordNo(std::uint32_t record) const {
  // Record numbers come from index pages and callers; one outside the file
  // would send the cache past its end.
  if (record == 0 || record > cursor_.Table().GetPhysicalRecordCount())
    cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
}

TRecord* TCursorStorage::ReadRecord(std::int32_t record, bool stampNumber,
                                    TReadDirection direction) {
  // The sign is tested before the cast, since -1 would turn into 4294967295. The error is
  // QUARIX_FILECORRUPT here, where CheckRecordNo raises QUARIX_INDEXCORRUPT.
  if (record <= 0 || static_cast<std::uint32_t>(record) > cursor_.Table().GetPhysicalRecordCount())
    cursor_.RaiseCursorError(QUARIX_FILECORRUPT);
  // A cached record is found without the layers of a read that may miss.
  TRecord* buffer = cursor_.table_->DataFile().CachedRecord(record);
  // The cache lookup does not pin, so the pin is taken here. Either way the caller owes one
  // ReleaseRecord.
  if (buffer != nullptr)
    buffer->Pin();
  else
    buffer = cursor_.table_->GetRecordBuffer(&cursor_, record, direction != rdNone, direction);
  if (buffer == nullptr) return nullptr;
  // A buffer shorter than the record header could not hold the status and number used below. It is
  // released first because the raise would lose the pin.
  if (buffer->Size() < kRecordHeaderSize) {
    cursor_.table_->ReleaseRecordBuffer(buffer);
    cursor_.RaiseCursorError(QUARIX_FILECORRUPT);
  }
  // The number stamped is the one the record was asked for by, whatever its bytes held; a deleted
  // slot is left as it is.
  if (stampNumber && buffer->GetStatus() != kRecordDeleted) buffer->SetRecordNo(record);
  return buffer;
}

void TCursorStorage::ReleaseRecord(TRecord* record) noexcept {
  if (cursor_.table_ != nullptr && record != nullptr) cursor_.table_->ReleaseRecordBuffer(record);
}

TRecord* TCursorStorage::NewRecord(std::vector<std::uint8_t>* before) {
  TRecord* record = cursor_.Table().DataFile().TakeFreeRecord(&cursor_, before);
  if (record == nullptr) throw TRetryRead{};
  return record;
}

void TCursorStorage::FreeRecord(TRecord& record) { cursor_.Table().DataFile().FreeRecord(record); }

// ---- Header counters ----

std::int32_t TCursorStorage::GetLastRecordID() const { return cursor_.Table().GetLastRecordID(); }
void TCursorStorage::SetLastRecordID(std::int32_t id) { cursor_.Table().SetLastRecordID(id); }
std::int32_t TCursorStorage::AllocateRecordID() { return cursor_.Table().AllocateRecordID(); }
void TCursorStorage::SetLastAutoIncValue(std::int32_t value) {
  cursor_.Table().SetLastAutoIncValue(value);
}
std::int32_t TCursorStorage::AllocateBlobID() { return cursor_.Table().AllocateBlobID(); }

// ---- Index path ----

void TCursorIndexMaintenance::ClearPathPages() noexcept { pathPage_.fill(0); }

void TCursorIndexMaintenance::ClearPathEntries() noexcept { pathEntry_.fill(0); }

void TCursorIndexMaintenance::PushPathLevel() {
  // Tested before the increment, so the level never passes kMaxIndexLevels; a deeper descent is
  // taken as a damaged index.
  if (pathLevel_ >= kMaxIndexLevels) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  ++pathLevel_;
}

void TCursorIndexMaintenance::PopPathLevel() noexcept {
  // Stops at level 1, so a surplus pop leaves the path at its top level and not at 0.
  if (pathLevel_ > 1) --pathLevel_;
}

// ---- Sorted key list ----

bool TCursorFiltering::FindKeyInList(std::span<const std::uint8_t> key, std::size_t& index) const {
  const std::uint32_t length = cursor_.GetKeyLength();
  std::size_t low = 0;
  std::size_t high = keyList_.size();
  // CompareKeys is given the full key length, so a shorter key is refused before its bytes are
  // read. The index of 0 is then only a filler, not a place to insert.
  if (key.size() < length) {
    index = 0;
    return false;
  }
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    // Only smaller keys move low up, so the search ends on the first key that is not smaller. In a
    // list of 10, 20, 30, a search for 20 ends at index 1 and is found; 25 ends at index 2, where
    // it would have to be inserted.
    if (cursor_.CompareKeys(keyList_[middle].data(), key.data(), length) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  index = low;
  // When every key is smaller, low equals the list's size, so the bound is tested before the
  // element is touched.
  return low < keyList_.size() &&
         cursor_.CompareKeys(keyList_[low].data(), key.data(), length) == 0;
}

void TCursorFiltering::ClearKeyList() noexcept {
  keyList_.clear();
  // Without a chosen index the emptied list cannot be taken for one built for an earlier index.
  keyListIndex_ = kNoIndexChosen;
  keyListPos_ = 0;
}

}  // namespace quarix
