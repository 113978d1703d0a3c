#include "engine/cursor/cursor_sorted_index.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>
#include <vector>

#include "engine/core/format/record_layout.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/storage/table_buffers.h"
#include "engine/core/util/scoped_flag.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

namespace {

// Keys of ascending fields laid end to end, without a locale's collation,
// order as their bytes do: the sort then needs no field-by-field compare.
bool KeysCompareAsBytes(TDataCursor& cursor) {
  const bool collated = cursor.GetLocaleID() != 0;
  std::uint32_t offset = 0;
  for (std::size_t n = 0; n < cursor.GetKeyFieldCount(); ++n) {
    const TKeyField& field = cursor.GetKeyField(n);
    if (field.Descending || (field.IsString && collated) || field.Offset != offset) return false;
    offset += field.Size + 1;
  }
  return true;
}

}  // namespace

bool BuildIndexFromSortedKeys(TDataCursor& cursor, std::uint8_t indexNo,
                              std::int32_t& lastReported) {
  if (indexNo == kFullTextIndexNo || cursor.GetRootPage() != 0) return false;
  const std::uint32_t keySize = cursor.GetKeyLength();
  const std::int32_t slots = cursor.GetPhysicalRecordCount();
  const std::int32_t live = cursor.GetTotalRecordCount();
  const std::uint16_t step = std::max<std::uint16_t>(cursor.GetProgressStep(), 1);
  if (keySize == 0) return false;

  // The keys side by side; the sorted list points into them, so the arena
  // is sized once before the first pointer is taken.
  std::vector<std::uint8_t> arena(static_cast<std::size_t>(std::max(live, 0)) * keySize);
  std::vector<std::uint32_t> records;
  records.reserve(static_cast<std::size_t>(std::max(live, 0)));
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  // The records are read in slot order, whole windows at a time: the
  // cursor's index and position say nothing about which come next.
  const TScopedFlag slotOrder(cursor.judgingFilter_, true);
  for (std::int32_t slot = 1; slot <= slots && live > 0; ++slot) {
    TRecord* buffer = nullptr;
    while ((buffer = cursor.ReadRecord(slot, true, rdForward)) == nullptr) {
    }
    const std::span<const std::uint8_t> data = buffer->Data();
    std::copy_n(data.begin(), std::min(data.size(), record.size()), record.begin());
    cursor.ReleaseRecord(buffer);
    if (GetRecordStatus(record) != kRecordDeleted) {
      // More live records than the header counts: the table is not what
      // its counters say, which the key-by-key build copes with.
      if (records.size() * keySize >= arena.size()) return false;
      try {
        cursor.BuildKeyFromRecord(record, {arena.data() + records.size() * keySize, keySize});
      } catch (const std::exception&) {
        return false;
      }
      records.push_back(static_cast<std::uint32_t>(slot));
    }
    const auto percent = static_cast<std::int32_t>(std::int64_t{slot} * 100 / slots);
    if (percent >= lastReported + step && percent < 100) {
      lastReported = percent;
      cursor.DoProgress(static_cast<std::uint16_t>(percent));
    }
  }

  std::vector<TSortedKey> keys(records.size());
  for (std::size_t n = 0; n < records.size(); ++n)
    keys[n] = {arena.data() + n * keySize, records[n]};
  if (KeysCompareAsBytes(cursor))
    std::sort(keys.begin(), keys.end(), [keySize](const TSortedKey& a, const TSortedKey& b) {
      return std::memcmp(a.Key, b.Key, keySize) < 0;
    });
  else
    std::sort(keys.begin(), keys.end(), [&](const TSortedKey& a, const TSortedKey& b) {
      return cursor.CompareKeys(a.Key, b.Key, keySize) < 0;
    });
  // A non-unique key ends with the record's RecordID, so only a unique
  // index can hold two equal keys.
  if (cursor.IsIndexUnique(indexNo)) {
    for (std::size_t n = 1; n < keys.size(); ++n)
      if (cursor.CompareKeys(keys[n - 1].Key, keys[n].Key, keySize) == 0) return false;
  }

  const TIndexPageSupply pages{
      .Take = [&] { return cursor.NewIndexPage(); },
      .Release = [&](TPageBuffer* page) { cursor.ReleaseIndexPage(page); }};
  cursor.SetRootPage(WriteSortedIndex(keys, pages));
  cursor.DoProgress(100);
  return true;
}

}  // namespace quarix
