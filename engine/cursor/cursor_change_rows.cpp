// The rows a change visits by their slots: found from the filters' bitmaps,
// which the index ranges and the record scans of activation have decided
// already, and each then taken as the current record in slot order, without
// the navigation that a walk repeats for every record it steps onto.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/format/record_layout.h"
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
  const auto count = static_cast<std::uint32_t>(std::max(GetPhysicalRecordCount(), 0));
  std::uint32_t slot = 0;
  while (visible_.FindNext(slot) && slot <= count) slots.push_back(static_cast<std::int32_t>(slot));
  access.End();
  return true;
}

bool TDataCursor::TakeSlotForChange(std::int32_t slot) {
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
  const bool taken =
      physRecNo_ == slot && !(bof_ && eof_) && GetRecordStatus(currentRecord_) != kRecordDeleted;
  access.End();
  return taken;
}

}  // namespace quarix
