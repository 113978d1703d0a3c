// The records of the active key range read once in key order for a caller
// that takes each once and leaves the cursor where it stands: the index's
// leaves give the record numbers and each record comes straight from the
// table's cache, without the cursor's navigation, which builds and checks
// the key of every record it steps onto.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/storage/table_buffers.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

bool TDataCursor::ReadRangeRecords(std::vector<std::uint8_t>& images, std::size_t maxBytes) {
  if (!open_ || IsRemote() || !rangeActive_ || filterActive_ || indexNo_ >= kIndexSlotCount ||
      recordSize_ == 0) {
    images.clear();
    return false;
  }
  TReadAccess access(*this);
  const bool read = RetryOnReload([&] {
    std::vector<std::uint32_t> records;
    TIndexSpot spot;
    if (CompareKeys(rangeLow_.data(), rangeHigh_.data(), keySize_) > 0 ||
        !LowerBoundSpot(rangeLow_.data(), spot)) {
      images.clear();
      return true;
    }
    while (spot.Valid()) {
      const TPage& page = *spot.Page;
      const std::uint32_t count = page.GetKeyCount();
      if (CompareKeys(spot.Key().data(), rangeHigh_.data(), keySize_) > 0) break;
      const std::uint32_t last =
          CompareKeys(page.GetEntryKey(count).data(), rangeHigh_.data(), keySize_) > 0
              ? SearchPage(page, rangeHigh_.data(), keySize_, TLeafRule::LastAtOrBelow, true)
              : count;
      for (std::uint32_t entry = spot.Entry; entry <= last; ++entry)
        records.push_back(page.GetEntryRef(entry));
      if (records.size() * recordSize_ > maxBytes) return false;
      if (last != count || page.GetNextPage() == 0) break;
      TIndexSpot next;
      FollowLeafLink(spot, true, next);
      spot = std::move(next);
    }
    // Every record's place is written whole below; the caller's buffer
    // keeps its size from run to run, so only what it grows by is cleared.
    images.resize(records.size() * recordSize_);
    // Read in slot order, each into its place in key order: records that
    // lie close together come in one read of the file and never become
    // cached buffers, which a pass that looks at each once would only turn
    // over.
    std::vector<std::uint32_t> order(records.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const bool inSlotOrder = std::is_sorted(records.begin(), records.end());
    if (!inSlotOrder)
      std::stable_sort(order.begin(), order.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return records[a] < records[b]; });
    TDataFile& file = Table().DataFile();
    const std::uint32_t length = std::max<std::uint32_t>(file.GetDiskBufferSize(), 1);
    constexpr std::uint32_t kRunBytes = 128 * 1024;
    const std::uint32_t runSlots = std::max<std::uint32_t>(kRunBytes / length, 1);
    // Scratch for the runs, overwritten by each read.
    std::unique_ptr<std::uint8_t[]> run;
    std::size_t runBytes = 0;
    std::uint32_t runFirst = 0;
    std::uint32_t runCount = 0;
    const auto place = [&](std::uint32_t at, std::span<const std::uint8_t> data) {
      const auto to = images.begin() + static_cast<std::ptrdiff_t>(std::size_t{at} * recordSize_);
      const std::size_t taken = std::min<std::size_t>(data.size(), recordSize_);
      std::copy_n(data.begin(), taken, to);
      // A record shorter than the cursor's (a damaged file) is padded.
      std::fill(to + static_cast<std::ptrdiff_t>(taken), to + recordSize_, std::uint8_t{0});
    };
    // Records in key order that follow one another in the file are read
    // straight into their places: the scratch run and a second copy of
    // every byte are spared, which counts where the pass meets cold caches.
    const bool readInPlace = inSlotOrder && length == recordSize_;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::uint32_t recordNo = records[order[k]];
      const bool runMissed =
          runCount == 0 || recordNo < runFirst || recordNo - runFirst >= runCount;
      if (readInPlace && runMissed) {
        std::size_t last = k;
        while (last + 1 < records.size() && records[last + 1] == records[last] + 1) ++last;
        if (last > k) {
          const auto count = static_cast<std::uint32_t>(last - k + 1);
          const TDataFile::TRecordRun got =
              file.ReadRecordRun(this, recordNo, count,
                                 std::span<std::uint8_t>(images.data() + k * recordSize_,
                                                         std::size_t{count} * recordSize_));
          if (!got.Success) throw TRetryRead{};
          // What the read could not place is taken one by one below.
          runCount = 0;
          if (got.Count > 0) {
            k += got.Count - 1;
            continue;
          }
        }
      }
      if (runMissed) {
        // The run reaches as far as the wanted records that fit in it.
        std::size_t last = k;
        while (last + 1 < order.size() && records[order[last + 1]] - recordNo < runSlots) ++last;
        const std::uint32_t count = records[order[last]] - recordNo + 1;
        if (runBytes < std::size_t{count} * length) {
          runBytes = std::size_t{count} * length;
          run = std::make_unique_for_overwrite<std::uint8_t[]>(runBytes);
        }
        const TDataFile::TRecordRun got = file.ReadRecordRun(
            this, recordNo, count, std::span<std::uint8_t>(run.get(), std::size_t{count} * length));
        // The table changed under the walk and the caches were dropped.
        if (!got.Success) throw TRetryRead{};
        runFirst = recordNo;
        runCount = got.Count;
      }
      if (recordNo - runFirst < runCount) {
        place(order[k], std::span<const std::uint8_t>(
                            run.get() + std::size_t{recordNo - runFirst} * length, length));
        continue;
      }
      TRecord* record = ReadRecord(static_cast<std::int32_t>(recordNo), true, rdNone);
      if (record == nullptr) throw TRetryRead{};
      place(order[k], record->Data());
      ReleaseRecord(record);
    }
    return true;
  });
  access.End();
  if (!read) images.clear();
  return read;
}

}  // namespace quarix
