// What the index, record and full-text code reach the table's files
// through: pages of the current index, records, the header counters and the
// index path of the maintenance code.
#include <algorithm>

#include "engine/core/storage/data_file.h"
#include "engine/core/data_table.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/format/record_layout.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

// ---- Pages ----

TPageBuffer* TDataCursor::GetIndexPage(std::uint32_t page) {
  return Table().GetIndexPage(this, indexNo_, page);
}

void TDataCursor::ReleaseIndexPage(TPageBuffer* page) noexcept {
  if (table_ != nullptr && page != nullptr) table_->ReleaseIndexPage(page);
}

TPageBuffer* TDataCursor::PinPage(std::uint32_t page) {
  // Pages belong to an index; a number past the file would append one.
  if (indexNo_ >= kIndexSlotCount || page == 0 || page > Table().GetIndexPageCount())
    RaiseCursorError(QUARIX_INDEXCORRUPT);
  TPageBuffer* buffer = GetIndexPage(page);
  if (buffer == nullptr) throw TRetryRead{};
  return buffer;
}

bool TDataCursor::ReadRootPage(TPageBuffer*& root, bool& pinFailed) {
  root = nullptr;
  pinFailed = false;
  const std::uint32_t number = GetRootPage();
  if (number == 0) return false;
  if (number > Table().GetIndexPageCount()) RaiseCursorError(QUARIX_INDEXCORRUPT);
  TPageBuffer* page = GetIndexPage(number);
  if (page == nullptr) {
    pinFailed = true;
    return false;
  }
  const TPage& p = page->Page();
  if ((p.GetPageType() != ptRootNode && p.GetPageType() != ptRootLeaf) || p.GetKeyCount() == 0) {
    ReleaseIndexPage(page);
    RaiseCursorError(QUARIX_INDEXCORRUPT);
  }
  root = page;
  return true;
}

std::uint32_t TDataCursor::GetRootPage() const {
  if (indexNo_ >= kIndexSlotCount) return 0;
  if (indexNo_ == kPrimaryIndexNo) bulkPrimaryKeys_.BeforeRead();
  return Table().GetIndexRootPage(indexNo_);
}

void TDataCursor::SetRootPage(std::uint32_t page) {
  if (indexNo_ >= kIndexSlotCount) RaiseCursorError(QUARIX_INDEXCORRUPT);
  Table().SetIndexRootPage(indexNo_, page);
}

std::uint32_t TDataCursor::GetTextParamRoot() const {
  return Table().GetIndexDataRootPage(kFullTextIndexNo);
}

void TDataCursor::SetTextParamRoot(std::uint32_t page) {
  Table().SetIndexDataRootPage(kFullTextIndexNo, page);
}

TPageBuffer* TDataCursor::NewIndexPage() {
  if (indexNo_ >= kIndexSlotCount) RaiseCursorError(QUARIX_INDEXCORRUPT);
  TPageBuffer* page = Table().IndexFile().TakeFreePage(this, indexNo_);
  if (page == nullptr) throw TRetryRead{};
  return page;
}

void TDataCursor::FreeIndexPage(TPageBuffer& page) { Table().IndexFile().FreePage(page); }

std::unique_ptr<TPageBuffer> TDataCursor::NewPageBuffer() const {
  return Table().NewPageBuffer(indexNo_);
}

std::vector<std::uint8_t> TDataCursor::NewRecordBuffer() const {
  return std::vector<std::uint8_t>(recordSize_, 0);
}

// ---- Records ----

void TDataCursor::CheckRecordNo(std::uint32_t record) const {
  // Record numbers come from index pages and callers; one outside the file
  // would send the cache past its end.
  if (record == 0 || record > Table().GetPhysicalRecordCount())
    RaiseCursorError(QUARIX_INDEXCORRUPT);
}

TRecord* TDataCursor::ReadRecord(std::int32_t record, bool stampNumber, TReadDirection direction) {
  if (record <= 0 || static_cast<std::uint32_t>(record) > Table().GetPhysicalRecordCount())
    RaiseCursorError(QUARIX_FILECORRUPT);
  TRecord* buffer = table_->GetRecordBuffer(this, record, direction != rdNone, direction);
  if (buffer == nullptr) return nullptr;
  if (buffer->Size() < kRecordHeaderSize) {
    table_->ReleaseRecordBuffer(buffer);
    RaiseCursorError(QUARIX_FILECORRUPT);
  }
  if (stampNumber && buffer->GetStatus() != kRecordDeleted) buffer->SetRecordNo(record);
  return buffer;
}

void TDataCursor::ReleaseRecord(TRecord* record) noexcept {
  if (table_ != nullptr && record != nullptr) table_->ReleaseRecordBuffer(record);
}

TRecord* TDataCursor::NewRecord() {
  TRecord* record = Table().DataFile().TakeFreeRecord(this);
  if (record == nullptr) throw TRetryRead{};
  return record;
}

void TDataCursor::FreeRecord(TRecord& record) { Table().DataFile().FreeRecord(record); }

// ---- Header counters ----

std::int32_t TDataCursor::GetLastRecordID() const { return Table().GetLastRecordID(); }
void TDataCursor::SetLastRecordID(std::int32_t id) { Table().SetLastRecordID(id); }
std::int32_t TDataCursor::AllocateRecordID() { return Table().AllocateRecordID(); }
void TDataCursor::SetLastAutoIncValue(std::int32_t value) { Table().SetLastAutoIncValue(value); }
std::int32_t TDataCursor::AllocateBlobID() { return Table().AllocateBlobID(); }

// ---- Index path ----

void TDataCursor::ClearPathPages() noexcept { pathPage_.fill(0); }

void TDataCursor::ClearPathEntries() noexcept { pathEntry_.fill(0); }

void TDataCursor::PushPathLevel() {
  if (pathLevel_ >= kMaxIndexLevels) RaiseCursorError(QUARIX_INDEXCORRUPT);
  ++pathLevel_;
}

void TDataCursor::PopPathLevel() noexcept {
  if (pathLevel_ > 1) --pathLevel_;
}

// ---- Sorted key list ----

bool TDataCursor::FindKeyInList(std::span<const std::uint8_t> key, std::size_t& index) const {
  const std::uint32_t length = GetKeyLength();
  std::size_t low = 0;
  std::size_t high = keyList_.size();
  if (key.size() < length) {
    index = 0;
    return false;
  }
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (CompareKeys(keyList_[middle].data(), key.data(), length) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  index = low;
  return low < keyList_.size() && CompareKeys(keyList_[low].data(), key.data(), length) == 0;
}

void TDataCursor::ClearKeyList() noexcept {
  keyList_.clear();
  keyListIndex_ = kNoIndexChosen;
  keyListPos_ = 0;
}

}  // namespace quarix
