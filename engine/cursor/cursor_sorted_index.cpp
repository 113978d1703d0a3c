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

// At most this many distinct first 16 bytes for a sort by rank.
constexpr std::size_t kMaxRankedValues = 4096;

// Sorts entries whose first 16 bytes take few values (a client's name, a
// state, a date within a year) by the rank of their value: one look-up and
// one move of every entry, where the radix sort takes a pass for every
// byte position that differs, a dozen for names. Stable, as that sort is,
// so the order is the same. False, with the entries as they were, when
// there are more values than that.
bool SortPrefixesByRank(TScratchVector<TKeySortEntry>& entries,
                        TScratchVector<TKeySortEntry>& spare) {
  struct TValue {
    std::uint64_t High = 0;
    std::uint64_t Low = 0;
    std::uint32_t Count = 0;
  };
  constexpr std::size_t kTableSize = kMaxRankedValues * 2;
  std::vector<TValue> table(kTableSize);
  const std::size_t n = entries.size();
  std::vector<std::uint16_t> valueOf(n);
  std::size_t values = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const TKeySortEntry& e = entries[i];
    std::size_t at =
        static_cast<std::size_t>(
            ((e.High ^ (e.Low * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull) >> 51) %
        kTableSize;
    while (table[at].Count != 0 && (table[at].High != e.High || table[at].Low != e.Low))
      at = (at + 1) % kTableSize;
    if (table[at].Count == 0) {
      if (values == kMaxRankedValues) return false;
      ++values;
      table[at].High = e.High;
      table[at].Low = e.Low;
    }
    ++table[at].Count;
    valueOf[i] = static_cast<std::uint16_t>(at);
  }
  std::vector<std::uint16_t> ranked;
  ranked.reserve(values);
  for (std::size_t at = 0; at < kTableSize; ++at)
    if (table[at].Count != 0) ranked.push_back(static_cast<std::uint16_t>(at));
  std::sort(ranked.begin(), ranked.end(), [&](std::uint16_t a, std::uint16_t b) {
    return table[a].High != table[b].High ? table[a].High < table[b].High
                                          : table[a].Low < table[b].Low;
  });
  // Each value's count becomes the place of its first entry.
  std::uint32_t place = 0;
  for (const std::uint16_t at : ranked) {
    const std::uint32_t count = table[at].Count;
    table[at].Count = place;
    place += count;
  }
  spare.resize(n);
  for (std::size_t i = 0; i < n; ++i) spare[table[valueOf[i]].Count++] = entries[i];
  entries.swap(spare);
  return true;
}

// Sorts the entries by their first 16 bytes, a byte at a time from the
// last: each pass is a count and a move of every entry, where a comparison
// sort looks at each entry about log2(n) times. Bytes that are the same in
// every key (a date's century, the high bytes of a record identifier, the
// null flags) need no pass. The sort is stable, so entries equal that far
// stay in record order.
void RadixSortPrefixes(TScratchVector<TKeySortEntry>& entries,
                       TScratchVector<TKeySortEntry>& spare) {
  std::uint64_t highDiffers = 0;
  std::uint64_t lowDiffers = 0;
  const TKeySortEntry& first = entries.front();
  for (const TKeySortEntry& e : entries) {
    highDiffers |= e.High ^ first.High;
    lowDiffers |= e.Low ^ first.Low;
  }
  // Beyond two passes, keys of few values cost less by their rank.
  int passes = 0;
  for (unsigned shift = 0; shift < 64; shift += 8)
    passes += (((highDiffers >> shift) & 0xFF) != 0) + (((lowDiffers >> shift) & 0xFF) != 0);
  if (passes > 2 && SortPrefixesByRank(entries, spare)) return;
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

// Room after the last key, so that its first 16 bytes are read as two
// whole 8-byte loads whatever the key's size.
constexpr std::size_t kArenaSlack = 16;

// Byte keys sorted through their first 16 bytes held beside the sort's
// entries as two numbers: most comparisons then touch neither the arena
// nor memcmp, and only keys equal that far compare their remaining bytes.
// The arena holds kArenaSlack bytes past its last key. The last suffix
// bytes of each key are its record's RecordID, which ends every key of an
// index that is not unique.
void SortKeysAsBytes(const TScratchVector<std::uint8_t>& arena, std::uint32_t keySize,
                     std::uint32_t suffix, const TScratchVector<std::uint32_t>& records,
                     TScratchVector<TKeySortEntry>& entries, TScratchVector<TKeySortEntry>& spare,
                     TScratchVector<TSortedKey>& keys) {
  const std::uint8_t* base = arena.data();
  // The records were read in slot order, and in a table loaded one append
  // after another their RecordIDs rise in that order too. Then the sort
  // need not look at the RecordID at all: a stable sort on the bytes before
  // it leaves keys equal there in record order, which is the RecordID's.
  // That is three radix passes fewer for every such index, and none at all
  // for one whose values are all alike.
  std::uint32_t length = keySize;
  if (suffix != 0 && suffix < keySize && records.size() > 1) {
    const auto id = [&](std::size_t n) {
      std::uint32_t v;
      std::memcpy(&v, base + n * keySize + keySize - suffix, sizeof v);
      return kLittleEndianHost ? __builtin_bswap32(v) : v;
    };
    bool rising = suffix == sizeof(std::uint32_t);
    for (std::size_t n = 1; rising && n < records.size(); ++n) rising = id(n - 1) < id(n);
    if (rising) length = keySize - suffix;
  }
  // Eight bytes as one number, the first the most significant, zeros after
  // a shorter key: a whole load (the arena's slack keeps it inside), a byte
  // swap and a mask rather than a loop a byte at a time.
  const auto bigEndian = [](const std::uint8_t* p, std::uint32_t n) -> std::uint64_t {
    if (n == 0) return 0;
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if (kLittleEndianHost) v = __builtin_bswap64(v);
    return n >= 8 ? v : v & (~std::uint64_t{0} << (64 - 8 * n));
  };
  entries.resize(records.size());
  for (std::size_t n = 0; n < records.size(); ++n) {
    const std::uint8_t* key = base + n * keySize;
    entries[n] = {bigEndian(key, length), length > 8 ? bigEndian(key + 8, length - 8) : 0,
                  static_cast<std::uint32_t>(n)};
  }
  const std::uint32_t rest = length > 16 ? length - 16 : 0;
  const bool byIndex = length != keySize;
  const auto before = [&](const TKeySortEntry& a, const TKeySortEntry& b) {
    if (a.High != b.High) return a.High < b.High;
    if (a.Low != b.Low) return a.Low < b.Low;
    if (rest != 0) {
      const int c = std::memcmp(base + std::size_t{a.Index} * keySize + 16,
                                base + std::size_t{b.Index} * keySize + 16, rest);
      if (c != 0) return c < 0;
    }
    return byIndex && a.Index < b.Index;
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

// Whether two neighbours of the sorted entries hold the same key: only
// entries equal over their first 16 bytes can, so only those look further.
bool RepeatsKeyAsBytes(const TScratchVector<TKeySortEntry>& entries, const std::uint8_t* arena,
                       std::uint32_t keySize) {
  const std::uint32_t rest = keySize > 16 ? keySize - 16 : 0;
  for (std::size_t n = 1; n < entries.size(); ++n) {
    const TKeySortEntry& a = entries[n - 1];
    const TKeySortEntry& b = entries[n];
    if (a.High != b.High || a.Low != b.Low) continue;
    if (rest == 0 || std::memcmp(arena + std::size_t{a.Index} * keySize + 16,
                                 arena + std::size_t{b.Index} * keySize + 16, rest) == 0)
      return true;
  }
  return false;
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
  TScratchVector<std::uint8_t>& arena = work.Arena;
  TScratchVector<std::uint32_t>& records = work.Records;
  arena.resize(expected * keySize + kArenaSlack);
  records.clear();
  records.reserve(expected);
  // Every record handed to addKey is recordSize bytes long.
  const TRecordKeyPlan plan = cursor.PlanRecordKeys(recordSize);
  const auto addKey = [&](std::span<const std::uint8_t> record, std::uint32_t slot) {
    // More live records than the header counts: the table is not what
    // its counters say, which the key-by-key build copes with.
    if (records.size() >= expected) return false;
    std::uint8_t* key = arena.data() + records.size() * keySize;
    if (plan.Valid()) {
      plan.Build(record.data(), key);
    } else {
      try {
        cursor.BuildKeyFromRecord(record, {key, keySize});
      } catch (const std::exception&) {
        return false;
      }
    }
    records.push_back(slot);
    return true;
  };

  if (shared != nullptr && shared->Read && shared->RecordSize == recordSize &&
      shared->Slots.size() == expected && shared->Images.Size() == expected) {
    if (plan.Valid()) {
      // The kept images are the live records, exactly as many as the arena
      // holds keys.
      std::uint8_t* key = arena.data();
      shared->Images.ForEach([&](std::span<const std::uint8_t> record) {
        plan.Build(record.data(), key);
        key += keySize;
        return true;
      });
      records.assign(shared->Slots.begin(), shared->Slots.end());
    } else {
      std::size_t n = 0;
      if (!shared->Images.ForEach([&](std::span<const std::uint8_t> record) {
            return addKey(record, shared->Slots[n++]);
          }))
        return false;
    }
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
    // A region rather than the heap's: memory this large the heap maps
    // and unmaps at every build, a fault for every page each time.
    const TLargeRegion window(OSAllocateLargeRegion(std::size_t{windowSlots} * length));
    std::uint32_t windowFirst = 0;
    std::uint32_t windowCount = 0;
    // Slots before this one are read through the cache: a window came back
    // empty there (records past the file's end that only the cache holds).
    std::uint32_t cachedUntil = 0;
    // The first slot whose percent reaches the next step: progress is
    // worked out there rather than by a division at every slot.
    const auto reportFrom = [&] {
      const std::int64_t target = std::int64_t{lastReported} + step;
      return target >= 100 ? std::int64_t{slots} + 1 : (target * slots + 99) / 100;
    };
    std::int64_t nextReport = reportFrom();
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
      if (slot >= nextReport) {
        const auto percent = static_cast<std::int32_t>(std::int64_t{slot} * 100 / slots);
        if (percent >= lastReported + step && percent < 100) {
          lastReported = percent;
          cursor.DoProgress(static_cast<std::uint16_t>(percent));
        }
        nextReport = reportFrom();
      }
    }
    if (keep && records.size() == expected) {
      shared->Images = std::move(images);
      shared->Slots = records;
      shared->RecordSize = recordSize;
      shared->Read = true;
    }
  }

  TScratchVector<TSortedKey>& keys = work.Keys;
  keys.resize(records.size());
  const bool unique = cursor.IsIndexUnique(indexNo);
  const bool asBytes = KeysCompareAsBytes(cursor);
  if (asBytes) {
    SortKeysAsBytes(arena, keySize, unique ? 0 : kKeySuffixSize, records, work.Entries, work.Spare,
                    keys);
  } else {
    for (std::size_t n = 0; n < records.size(); ++n)
      keys[n] = {arena.data() + n * keySize, records[n]};
    std::sort(keys.begin(), keys.end(), [&](const TSortedKey& a, const TSortedKey& b) {
      return cursor.CompareKeys(a.Key, b.Key, keySize) < 0;
    });
  }
  // A non-unique key ends with the record's RecordID, so only a unique
  // index can hold two equal keys.
  if (unique && asBytes) {
    if (RepeatsKeyAsBytes(work.Entries, arena.data(), keySize)) return false;
  } else if (unique) {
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
