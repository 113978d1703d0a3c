// The rows a change visits by their slots: found from the filters' bitmaps,
// which the index ranges and the record scans of activation have decided
// already, and each then taken as the current record in slot order, without
// the navigation that a walk repeats for every record it steps onto.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/util/quietly.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

bool TDataCursor::CollectVisibleSlots(std::vector<std::int32_t>& slots) {
  slots.clear();
  if (!open_ || IsRemote() || indexNo_ != kPhysicalOrder) return false;
  TReadAccess access(*this);
  // Without a filter the bitmap holds every slot, free ones too. A
  // callback's answer may change from one read to the next: only the walk
  // asks it at the time each record is reached.
  const bool filtered = std::any_of(filters_.begin(), filters_.end(),
                                    [](const auto& filter) { return filter->active; });
  if (!filtered || HasActiveCallbackFilter()) {
    access.End();
    return false;
  }
  // Inside read access the bitmaps are those of the table as it stands: a
  // change seen on entry has rebuilt them.
  // Read a word of the bitmap at a time, rather than searched again from
  // each slot found.
  const auto count = static_cast<std::uint32_t>(std::max(GetPhysicalRecordCount(), 0));
  const std::uint32_t* words = visible_.Words();
  const std::uint32_t wordCount = std::min(visible_.WordCount(), (count + 31) / 32);
  for (std::uint32_t w = 0; w < wordCount; ++w) {
    for (std::uint32_t word = words[w]; word != 0; word &= word - 1) {
      const std::uint32_t slot = w * 32 + static_cast<std::uint32_t>(std::countr_zero(word)) + 1;
      if (slot > count) break;
      slots.push_back(static_cast<std::int32_t>(slot));
    }
  }
  access.End();
  return true;
}

bool TDataCursor::TakeSlotForChange(std::int32_t slot, std::span<std::uint8_t> record,
                                    bool writtenLater) {
  if (!open_ || IsRemote()) return false;
  TReadAccess access(*this);
  if (slot < 1 || slot > GetPhysicalRecordCount()) {
    access.End();
    return false;
  }
  physRecNo_ = slot;
  bof_ = eof_ = false;
  spot_ = {};
  ReadCurrentRecord(rdForward);
  // A reload met on the way finds the place again, which a slot that is gone
  // leaves.
  if (physRecNo_ != slot || (bof_ && eof_) || GetRecordStatus(currentRecord_) == kRecordDeleted) {
    access.End();
    return false;
  }
  // Read, locked and handed over in one access: the record is read before
  // its lock is taken, so a writer that came between shows as another hash
  // (or a reload that moved the place), and the change is refused as an
  // edit of the record would be. A record the transaction holds locked
  // already (a change locks its rows before it starts) has had no other
  // writer since: there is neither a lock to take nor a hash to compare.
  if (!SlotHeldForChange(slot)) {
    const TMD5Digest read = GetRecordHash(currentRecord_);
    LockRecord(slot);
    const TMD5Digest locked = GetRecordHash(currentRecord_);
    if (!std::equal(std::begin(read.bytes), std::end(read.bytes), std::begin(locked.bytes)) ||
        GetRecordStatus(currentRecord_) == kRecordDeleted || physRecNo_ != slot) {
      Quietly([&] { UnlockRecord(slot); });
      RaiseCursorError(QUARIX_KEYORRECDELETED);
    }
  }
  // The reads ahead for the slots taken next take the buffers a walk passed
  // last first: this one, touched, stays in the cache until it is written,
  // instead of being read again then.
  if (writtenLater) Table().DataFile().CachedRecord(slot);
  // A slot written later is made current again by ReturnToTakenSlot, which
  // sets the record before the change then; a copy here would be overwritten
  // by the slots taken after it.
  if (!writtenLater) oldRecord_ = currentRecord_;
  const std::size_t length = std::min(record.size(), currentRecord_.size());
  std::copy_n(currentRecord_.begin(), length, record.begin());
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(length), record.end(), std::uint8_t{0});
  access.End();
  return true;
}

bool TDataCursor::SlotHeldForChange(std::int32_t slot) const {
  return GetSession().LockProtocol() == kOptimisticLocking || exclusive_ || noLocking_ ||
         Table().IsRecordTransLocked(slot);
}

void TDataCursor::ReturnToTakenSlot(std::int32_t slot, std::span<const std::uint8_t> taken) {
  if (taken.size() < currentRecord_.size()) RaiseCursorError(QUARIX_OUTOFRANGE);
  physRecNo_ = slot;
  bof_ = eof_ = false;
  spot_ = {};
  std::copy_n(taken.begin(), currentRecord_.size(), currentRecord_.begin());
  oldRecord_ = currentRecord_;
}

}  // namespace quarix
