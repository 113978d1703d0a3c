// The visible-record bitmap over physical record numbers. Physical order
// always walks it; in index order it is in use while filters are active.
// Without filters it holds every record slot, deleted ones included, and
// the visible count is the table's record count. Active filters join their
// bitmaps (and the range's) into it in CombineFilterResults, keep them
// current in FilterRecordWritten and FilterRecordDeleted, and decide each
// record in RecordPassesFilters.
#include <algorithm>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/record_layout.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

void TCursorFiltering::UpdateFilterFlag() {
  filterActive_ =
      cursor_.indexNo_ == kPhysicalOrder ||
      std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->active; });
}

void TCursorFiltering::RefreshRange() {
  cursor_.ComputeRangeBounds();
  if (filterActive_) BuildAllFilterResults();
  CombineFilterResults();
  BuildOrderedKeyList();
}

void TCursorFiltering::CombineFilterResults() {
  if (!filterActive_) return;
  const auto slots = static_cast<std::uint32_t>(cursor_.GetPhysicalRecordCount());
  visible_.SetSize(slots);
  if (slots == 0) {
    visibleCount_ = 0;
    return;
  }
  visible_.SetAll();
  const bool anyActive =
      std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->active; });
  if (!anyActive) {
    visibleCount_ = cursor_.GetTotalRecordCount();
    return;
  }
  for (const auto& filter : filters_) {
    if (!filter->active) continue;
    // A filter built before the table grew holds no bit for the new slots.
    if (filter->records.Size() != slots) filter->records.SetSize(slots);
    visible_.AndBitmap(filter->records);
  }
  if (cursor_.rangeActive_ && cursor_.indexNo_ < kIndexSlotCount) {
    rangeBitmap_.SetSize(slots);
    BuildRangeBitmap(rangeBitmap_);
    visible_.AndBitmap(rangeBitmap_);
  }
  visibleCount_ = static_cast<std::int32_t>(
      std::min<std::int64_t>(visible_.CountSet(), std::max(cursor_.GetTotalRecordCount(), 0)));
}

void TCursorFiltering::BuildOrderedKeyList() {
  cursor_.ClearKeyList();
  if (!filterActive_ || cursor_.indexNo_ >= kIndexSlotCount || cursor_.rangeActive_ || visibleCount_ <= 0) return;
  const std::int32_t slots = cursor_.GetPhysicalRecordCount();
  const std::uint8_t threshold = cursor_.GetSession().Engine().TableFilterIndexThreshhold;
  if (slots <= 0 || std::int64_t{visibleCount_} * 100 > std::int64_t{threshold} * slots) return;
  std::vector<std::uint8_t> record(cursor_.recordSize_, 0);
  std::uint32_t recordNo = 0;
  // The visible records are few and scattered here: reading ahead around
  // each one would read most of the file.
  while (visible_.FindNext(recordNo)) {
    if (recordNo > static_cast<std::uint32_t>(slots)) break;
    TRecord* buffer = cursor_.ReadRecord(static_cast<std::int32_t>(recordNo), true, rdNone);
    if (buffer == nullptr) buffer = cursor_.ReadRecord(static_cast<std::int32_t>(recordNo), true, rdNone);
    if (buffer == nullptr) {
      // The table changed twice under the build: navigation walks the index.
      cursor_.ClearKeyList();
      return;
    }
    const std::span<const std::uint8_t> data = buffer->Data();
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), record.size()), record.begin());
    cursor_.ReleaseRecord(buffer);
    if (quarix::GetRecordStatus(record) == kRecordDeleted) continue;
    std::vector<std::uint8_t> key(cursor_.keySize_, 0);
    cursor_.BuildKeyFromRecord(record, key);
    keyList_.push_back(std::move(key));
  }
  std::sort(keyList_.begin(), keyList_.end(), [this](const auto& a, const auto& b) {
    return cursor_.CompareKeys(a.data(), b.data(), cursor_.keySize_) < 0;
  });
  keyListIndex_ = cursor_.indexNo_;
  keyListPos_ = 0;
}

// Nothing tells a callback filter that its answer changed: its results are
// built again at every read.
bool TCursorFiltering::FiltersNeedRebuild() const { return HasActiveCallbackFilter(); }

bool TCursorFiltering::RecordPassesFilters(std::uint32_t recordNo,
                                      std::span<const std::uint8_t> record) {
  if (cursor_.GetPhysicalRecordCount() == 0) return false;
  if (cursor_.indexNo_ == kPhysicalOrder) return true;
  if (cursor_.GetRecordStatus(record) == kRecordDeleted) return false;
  if (cursor_.rangeActive_) {
    // Asked for every record of a ranged walk: zeroing the whole buffer
    // cost more than the rest of the check. The key's own bytes, the only
    // ones compared, are written by BuildKeyFromRecord.
    TKeyBuffer key;
    cursor_.BuildKeyFromRecord(record, key);
    if (!cursor_.InRange(key)) return false;
  }
  if (!filterActive_) return true;
  bool passes = true;
  for (const auto& filter : filters_) {
    if (!filter->active) continue;
    const bool accepted =
        filter->records.Size() >= recordNo && filter->records.IsSet(recordNo) &&
        TestFilterRecord(filter->tree, filter->callback, filter->userData, recordNo, record);
    if (!accepted && filter->records.Size() >= recordNo) filter->records.ClearBit(recordNo);
    passes = passes && accepted;
  }
  return passes && visible_.IsSet(recordNo);
}

void TCursorFiltering::FilterRecordWritten(std::uint32_t recordNo, std::span<const std::uint8_t> record,
                                      std::span<const std::uint8_t> oldRecord) {
  if (!filterActive_) return;
  const auto slots = static_cast<std::uint32_t>(cursor_.GetPhysicalRecordCount());
  if (visible_.Size() < slots) visible_.SetSize(slots);
  bool anyActive = false;
  for (const auto& filter : filters_) {
    if (!filter->active) continue;
    anyActive = true;
    if (filter->records.Size() < slots) filter->records.SetSize(slots);
    if (TestFilterRecord(filter->tree, filter->callback, filter->userData, recordNo, record))
      filter->records.SetBit(recordNo);
    else
      filter->records.ClearBit(recordNo);
  }
  if (anyActive) {
    CombineFilterResults();
  } else {
    // Without filters every record is visible.
    visible_.SetBit(recordNo);
    visibleCount_ = cursor_.GetTotalRecordCount();
  }
  if (keyList_.empty() || keyListIndex_ != cursor_.indexNo_) return;
  std::vector<std::uint8_t> key(cursor_.keySize_, 0);
  if (!oldRecord.empty()) {
    cursor_.BuildKeyFromRecord(oldRecord, key);
    std::size_t at = 0;
    if (cursor_.FindKeyInList(key, at)) keyList_.erase(keyList_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  if (!visible_.IsSet(recordNo)) return;
  cursor_.BuildKeyFromRecord(record, key);
  std::size_t at = 0;
  if (!cursor_.FindKeyInList(key, at))
    keyList_.insert(keyList_.begin() + static_cast<std::ptrdiff_t>(at), std::move(key));
}

void TCursorFiltering::FilterRecordDeleted(std::uint32_t recordNo,
                                      std::span<const std::uint8_t> record) {
  if (!filterActive_) return;
  bool anyActive = false;
  for (const auto& filter : filters_) {
    if (!filter->active) continue;
    anyActive = true;
    if (recordNo <= filter->records.Size()) filter->records.ClearBit(recordNo);
  }
  if (anyActive) {
    CombineFilterResults();
  } else {
    // Deleted slots stay in the bitmap of physical order: its readers look
    // at the status byte themselves.
    visibleCount_ = cursor_.GetTotalRecordCount();
  }
  if (keyList_.empty() || keyListIndex_ != cursor_.indexNo_) return;
  std::vector<std::uint8_t> key(cursor_.keySize_, 0);
  cursor_.BuildKeyFromRecord(record, key);
  std::size_t at = 0;
  if (cursor_.FindKeyInList(key, at)) keyList_.erase(keyList_.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace quarix
