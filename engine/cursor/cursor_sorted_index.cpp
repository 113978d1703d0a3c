#include "engine/cursor/cursor_sorted_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/storage/data_file.h"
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

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// Below this many keys a comparison sort costs less than the passes of a
// radix sort over its counters.
constexpr std::size_t kRadixSortMinimum = 1024;

// Sorts the entries by their first 16 bytes, a byte at a time from the
// last: each pass is a count and a move of every entry, where a comparison
// sort looks at each entry about log2(n) times. Bytes that are the same in
// every key (a date's century, the high bytes of a record identifier, the
// null flags) need no pass. The sort is stable, so entries equal that far
// stay in record order.
void RadixSortPrefixes(std::vector<TKeySortEntry>& entries, std::vector<TKeySortEntry>& spare) {
  std::uint64_t highDiffers = 0;
  std::uint64_t lowDiffers = 0;
  const TKeySortEntry& first = entries.front();
  for (const TKeySortEntry& e : entries) {
    highDiffers |= e.High ^ first.High;
    lowDiffers |= e.Low ^ first.Low;
  }
  spare.resize(entries.size());
  TKeySortEntry* from = entries.data();
  TKeySortEntry* to = spare.data();
  const std::size_t n = entries.size();
  for (int pass = 0; pass < 16; ++pass) {
    const bool low = pass < 8;
    const unsigned shift = static_cast<unsigned>(pass % 8) * 8;
    if ((((low ? lowDiffers : highDiffers) >> shift) & 0xFF) == 0) continue;
    // A byte that never falls from one entry to the next in the order the
    // entries stand now would move none of them (a date under a fixed
    // prefix, records loaded in the key's order): a look that stops at the
    // first fall costs little where the pass is needed and saves the count
    // and the move where it is not.
    const auto byteOf = [&](const TKeySortEntry& e) {
      return ((low ? e.Low : e.High) >> shift) & 0xFF;
    };
    std::size_t rising = 1;
    while (rising < n && byteOf(from[rising - 1]) <= byteOf(from[rising])) ++rising;
    if (rising >= n) continue;
    std::size_t place[256] = {};
    for (std::size_t i = 0; i < n; ++i) ++place[byteOf(from[i])];
    std::size_t at = 0;
    for (std::size_t& p : place) {
      const std::size_t count = p;
      p = at;
      at += count;
    }
    for (std::size_t i = 0; i < n; ++i) to[place[byteOf(from[i])]++] = from[i];
    std::swap(from, to);
  }
  if (from != entries.data()) entries.swap(spare);
}

// Byte keys sorted through their first 16 bytes held beside the sort's
// entries as two numbers: most comparisons then touch neither the arena
// nor memcmp, and only keys equal that far compare their remaining bytes.
void SortKeysAsBytes(const std::vector<std::uint8_t>& arena, std::uint32_t keySize,
                     const std::vector<std::uint32_t>& records, std::vector<TKeySortEntry>& entries,
                     std::vector<TKeySortEntry>& spare, std::vector<TSortedKey>& keys) {
  // Eight bytes as one number, the first the most significant, zeros after
  // a shorter key: a whole load and a byte swap rather than a loop a byte
  // at a time, which cost as much as the sort itself.
  const auto bigEndian = [](const std::uint8_t* p, std::uint32_t n) {
    std::uint64_t v = 0;
    if (n >= 8) {
      std::memcpy(&v, p, 8);
      return kLittleEndianHost ? __builtin_bswap64(v) : v;
    }
    for (std::uint32_t i = 0; i < 8; ++i) v = (v << 8) | (i < n ? p[i] : 0u);
    return v;
  };
  entries.resize(records.size());
  for (std::size_t n = 0; n < records.size(); ++n) {
    const std::uint8_t* key = arena.data() + n * keySize;
    entries[n] = {bigEndian(key, keySize), keySize > 8 ? bigEndian(key + 8, keySize - 8) : 0,
                  static_cast<std::uint32_t>(n)};
  }
  const std::uint32_t rest = keySize > 16 ? keySize - 16 : 0;
  const std::uint8_t* base = arena.data();
  const auto before = [&](const TKeySortEntry& a, const TKeySortEntry& b) {
    if (a.High != b.High) return a.High < b.High;
    if (a.Low != b.Low) return a.Low < b.Low;
    return rest != 0 && std::memcmp(base + std::size_t{a.Index} * keySize + 16,
                                    base + std::size_t{b.Index} * keySize + 16, rest) < 0;
  };
  // Records read in slot order often give their keys in order already (an
  // index on the RecordID, a table loaded in the index's order): one look
  // through them costs far less than the sort.
  const bool sorted = std::is_sorted(entries.begin(), entries.end(), before);
  if (!sorted && entries.size() < kRadixSortMinimum) {
    std::sort(entries.begin(), entries.end(), before);
  } else if (!sorted) {
    RadixSortPrefixes(entries, spare);
    // Keys longer than 16 bytes that are equal that far are ordered by the
    // rest, one run of them at a time.
    if (rest != 0) {
      for (std::size_t start = 0, end = 0; start < entries.size(); start = end) {
        end = start + 1;
        while (end < entries.size() && entries[end].High == entries[start].High &&
               entries[end].Low == entries[start].Low)
          ++end;
        if (end - start > 1 &&
            !std::is_sorted(entries.begin() + start, entries.begin() + end, before))
          std::sort(entries.begin() + start, entries.begin() + end, before);
      }
    }
  }
  for (std::size_t n = 0; n < entries.size(); ++n)
    keys[n] = {arena.data() + std::size_t{entries[n].Index} * keySize, records[entries[n].Index]};
}

}  // namespace

// Keeping a copy of the records costs their size again in memory: beyond
// this the table is read once for each index instead.
constexpr std::uint64_t kMaxSharedRecordBytes = 256ull << 20;

bool BuildIndexFromSortedKeys(TDataCursor& cursor, std::uint8_t indexNo, std::int32_t& lastReported,
                              TLiveRecords* shared) {
  if (indexNo == kFullTextIndexNo || cursor.GetRootPage() != 0) return false;
  const std::uint32_t keySize = cursor.GetKeyLength();
  const std::int32_t slots = cursor.GetPhysicalRecordCount();
  const std::int32_t live = cursor.GetTotalRecordCount();
  const std::uint16_t step = std::max<std::uint16_t>(cursor.GetProgressStep(), 1);
  const std::uint32_t recordSize = cursor.GetRecordSize();
  if (keySize == 0) return false;

  // The keys side by side; the sorted list points into them, so the arena
  // is sized once before the first pointer is taken.
  TLiveRecords local;
  TLiveRecords& work = shared != nullptr ? *shared : local;
  const std::size_t expected = static_cast<std::size_t>(std::max(live, 0));
  std::vector<std::uint8_t>& arena = work.Arena;
  std::vector<std::uint32_t>& records = work.Records;
  arena.resize(expected * keySize);
  records.clear();
  records.reserve(expected);
  const auto addKey = [&](std::span<const std::uint8_t> record, std::uint32_t slot) {
    // More live records than the header counts: the table is not what
    // its counters say, which the key-by-key build copes with.
    if (records.size() * keySize >= arena.size()) return false;
    try {
      cursor.BuildKeyFromRecord(record, {arena.data() + records.size() * keySize, keySize});
    } catch (const std::exception&) {
      return false;
    }
    records.push_back(slot);
    return true;
  };

  if (shared != nullptr && shared->Read && shared->RecordSize == recordSize &&
      shared->Slots.size() == expected) {
    for (std::size_t n = 0; n < shared->Slots.size(); ++n)
      if (!addKey(shared->Images[n], shared->Slots[n])) return false;
  } else {
    const bool keep = shared != nullptr && recordSize != 0 && recordSize <= kLargeBlockSize &&
                      std::uint64_t{expected} * recordSize <= kMaxSharedRecordBytes;
    if (shared != nullptr) shared->Forget();
    TRecordImages images;
    if (keep) images.Reset(recordSize);
    // A slot shorter than a record is read as if padded with zeros.
    std::vector<std::uint8_t> padded(recordSize, 0);
    // The records are read in slot order, whole windows at a time: the
    // cursor's index and position say nothing about which come next.
    const TScopedFlag slotOrder(cursor.judgingFilter_, true);
    // Each window comes straight from the file into one reused area, a
    // record changed and not yet written from the cache: read through the
    // cache slot by slot, every record cost a buffer of its own and its
    // upkeep, which a pass that looks at each once does not need.
    TDataFile& file = cursor.Table().DataFile();
    const std::uint32_t length = std::max<std::uint32_t>(file.GetDiskBufferSize(), 1);
    constexpr std::uint32_t kWindowBytes = 256 * 1024;
    const auto windowSlots = std::max<std::uint32_t>(kWindowBytes / length, 1);
    const auto window =
        std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{windowSlots} * length);
    std::uint32_t windowFirst = 0;
    std::uint32_t windowCount = 0;
    // Slots before this one are read through the cache: a window came back
    // empty there (records past the file's end that only the cache holds).
    std::uint32_t cachedUntil = 0;
    for (std::int32_t slot = 1; slot <= slots && live > 0; ++slot) {
      const auto number = static_cast<std::uint32_t>(slot);
      if (number - windowFirst >= windowCount && number >= cachedUntil) {
        const TDataFile::TRecordRun got = file.ReadRecordRun(
            &cursor, number, windowSlots, {window.get(), std::size_t{windowSlots} * length});
        // A table changed under the build dropped the caches: the slot is
        // read through them below, and the next window after it.
        windowFirst = number;
        windowCount = got.Success ? got.Count : 0;
        if (got.Success && got.Count == 0) cachedUntil = number + windowSlots;
      }
      TRecord* buffer = nullptr;
      std::span<const std::uint8_t> record;
      if (number - windowFirst < windowCount) {
        record = {window.get() + std::size_t{number - windowFirst} * length, length};
      } else {
        while ((buffer = cursor.ReadRecord(slot, true, rdForward)) == nullptr) {
        }
        record = buffer->Data();
      }
      // The key and the kept image come straight from the window or the
      // cached slot.
      if (record.size() >= recordSize) {
        record = record.first(recordSize);
      } else {
        std::fill(std::copy(record.begin(), record.end(), padded.begin()), padded.end(), 0);
        record = padded;
      }
      bool added = true;
      if (GetRecordStatus(record) != kRecordDeleted) {
        added = addKey(record, static_cast<std::uint32_t>(slot));
        if (added && keep) images.Append(record);
      }
      if (buffer != nullptr) cursor.ReleaseRecord(buffer);
      if (!added) return false;
      const auto percent = static_cast<std::int32_t>(std::int64_t{slot} * 100 / slots);
      if (percent >= lastReported + step && percent < 100) {
        lastReported = percent;
        cursor.DoProgress(static_cast<std::uint16_t>(percent));
      }
    }
    if (keep && records.size() == expected) {
      shared->Images = std::move(images);
      shared->Slots = records;
      shared->RecordSize = recordSize;
      shared->Read = true;
    }
  }

  std::vector<TSortedKey>& keys = work.Keys;
  keys.resize(records.size());
  if (KeysCompareAsBytes(cursor)) {
    SortKeysAsBytes(arena, keySize, records, work.Entries, work.Spare, keys);
  } else {
    for (std::size_t n = 0; n < records.size(); ++n)
      keys[n] = {arena.data() + n * keySize, records[n]};
    std::sort(keys.begin(), keys.end(), [&](const TSortedKey& a, const TSortedKey& b) {
      return cursor.CompareKeys(a.Key, b.Key, keySize) < 0;
    });
  }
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
