#include "engine/core/storage/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/storage/index_file.h"

namespace quarix {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t LeU32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void StoreLE4(Bytes& b, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TPageIndexParams Params(std::uint16_t keySize, bool unique, TIndexCompression c,
                        bool noCounts = false) {
  return {.KeySize = keySize, .Unique = unique, .NoCounts = noCounts, .Compression = c};
}

// Appends a key at the end of a leaf and keeps its packing current, the way
// the index maintenance code does.
void Append(TPage& page, const Bytes& key, std::uint32_t record) {
  std::uint32_t position = page.GetKeyCount();
  page.InsertEntry(key, position);
  page.SetEntryRef(position, record);
  page.UpdateCompression(position, true);
}

TEST(IndexPage, DuplicateByteWorkedExample) {
  TPage page(1024);
  page.Clear(Params(4, true, icDuplicateByte));
  page.SetPageType(ptLeaf);
  Append(page, {0x41, 0x42, 0x43, 0x00}, 7);
  Append(page, {0x41, 0x42, 0x44, 0x00}, 9);
  EXPECT_EQ(page.GetLeadCount(2), 2);
  EXPECT_EQ(page.GetPackedSize(), 16);

  Bytes image(1024, 0xEE);
  page.SaveImage(image);
  const Bytes expected = {2,    2,    0,    0,    0,    0, 0, 0, 0, 0, 0, 16, 0,  // header
                          0x00, 0x41, 0x42, 0x43, 0x00, 7, 0, 0, 0,               // 9 bytes
                          0x02, 0x44, 0x00, 9,    0,    0, 0};                    // 7 bytes
  EXPECT_EQ(Bytes(image.begin(), image.begin() + expected.size()), expected);
  EXPECT_TRUE(std::all_of(image.begin() + expected.size(), image.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST(IndexPage, TrailingByteWorkedExample) {
  TPage page(1024);
  page.Clear(Params(8, false, icTrailingByte));
  page.SetPageType(ptRootLeaf);
  Append(page, {0x41, 0, 0, 0, 0x80, 0, 0, 0x07}, 0x01020304);
  EXPECT_EQ(page.GetTrailCount(1), 3);  // the suffix's zeros are not counted
  Bytes image(1024);
  page.SaveImage(image);
  const Bytes body = {0x03, 0x41, 0x80, 0x00, 0x00, 0x07, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(Bytes(image.begin() + 13, image.begin() + 13 + body.size()), body);
  EXPECT_EQ(image[11], body.size());

  TPage loaded(1024);
  loaded.Clear(page.IndexParams());
  loaded.LoadImage(image, 1);
  const auto key = loaded.GetEntryKey(1);
  EXPECT_EQ(Bytes(key.begin(), key.end()), (Bytes{0x41, 0, 0, 0, 0x80, 0, 0, 0x07}));
}

TEST(IndexPage, CountsNeverExceed254) {
  const std::uint16_t k = 600;
  Bytes a(k, 0), b(k, 0);
  std::fill(a.begin(), a.begin() + 300, 0x55);
  std::fill(b.begin(), b.begin() + 300, 0x55);
  a[300] = 1;
  b[300] = 2;
  EXPECT_EQ(PackLeadCount(a, b), 254u);
  EXPECT_EQ(PackTrailCount(a, 0, true), 254u);
  EXPECT_EQ(PackTrailCount(a, 0, false), 254u);

  TPage page(4096);
  page.Clear(Params(k, true, icFull));
  page.SetPageType(ptLeaf);
  Append(page, a, 1);
  Append(page, b, 2);
  Bytes image(4096);
  page.SaveImage(image);
  TPage loaded(4096);
  loaded.Clear(page.IndexParams());
  loaded.LoadImage(image, 1);
  EXPECT_EQ(Bytes(loaded.GetEntryKey(2).begin(), loaded.GetEntryKey(2).end()), b);
  EXPECT_EQ(loaded.GetLeadCount(2), 254);
  EXPECT_EQ(loaded.GetTrailCount(2), 254);
}

// Reference packing written out directly from the format, to check the
// page's incremental bookkeeping against.
struct TRef {
  std::uint32_t Lead, Trail, Size;
};

std::vector<TRef> ReferencePacking(const std::vector<Bytes>& keys, TIndexCompression c,
                                   bool unique) {
  std::vector<TRef> out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Bytes& key = keys[i];
    const std::uint32_t k = static_cast<std::uint32_t>(key.size());
    std::uint32_t lead = 0, trail = 0;
    if ((c == icDuplicateByte || c == icFull) && i > 0) {
      while (lead < k && lead < 254 && keys[i - 1][lead] == key[lead]) ++lead;
    }
    if (c == icTrailingByte || c == icFull) {
      std::uint32_t end = k, span = k - lead;
      if (!unique) {
        span = k - lead < 5 ? 0 : k - lead - 4;
        end = k - 4;
      }
      while (trail < span && trail < 254 && key[end - 1 - trail] == 0) ++trail;
    }
    std::uint32_t size = k + 4;
    if (c == icDuplicateByte) size = k - lead + 5;
    if (c == icTrailingByte) size = k - trail + 5;
    if (c == icFull) size = k - lead - trail + 6;
    out.push_back({lead, trail, size});
  }
  return out;
}

Bytes RandomKey(std::mt19937& rng, std::uint16_t k, bool unique) {
  Bytes key(k, 0);
  const std::uint32_t body = unique ? k : k - 4;
  // Few distinct byte values and zero tails of random length give long
  // shared prefixes and trailing zero runs, the cases the packing is for.
  const std::uint32_t filled = std::uniform_int_distribution<std::uint32_t>(0, body)(rng);
  for (std::uint32_t i = 0; i < filled; ++i) {
    key[i] = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 2)(rng) * 0x41);
  }
  if (!unique) {
    for (std::uint32_t i = body; i < k; ++i) key[i] = static_cast<std::uint8_t>(rng());
  }
  return key;
}

struct TPackCase {
  std::uint32_t PageSize;
  std::uint16_t KeySize;
};

class IndexPagePacking : public ::testing::TestWithParam<TPackCase> {};

TEST_P(IndexPagePacking, RoundTripOfRandomSortedKeys) {
  const auto [pageSize, k] = GetParam();
  std::mt19937 rng(pageSize * 31 + k);
  for (TIndexCompression c : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
    for (bool unique : {true, false}) {
      SCOPED_TRACE(testing::Message() << "compression " << int(c) << " unique " << unique);
      std::vector<Bytes> keys;
      for (int i = 0; i < 4000; ++i) keys.push_back(RandomKey(rng, k, unique));
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

      TPage page(pageSize);
      page.Clear(Params(k, unique, c));
      page.SetPageType(ptLeaf);
      std::uint32_t added = 0;
      for (const Bytes& key : keys) {
        Append(page, key, ++added);
        if (page.IsOverfull()) {
          std::uint32_t last = page.GetKeyCount();
          page.UpdateCompression(last, false);
          page.DeleteEntry(last);
          break;
        }
      }
      ASSERT_GT(page.GetKeyCount(), 2);
      const auto ref = ReferencePacking(
          std::vector<Bytes>(keys.begin(), keys.begin() + page.GetKeyCount()), c, unique);
      std::uint32_t refSize = 0;
      for (const TRef& r : ref) refSize += r.Size;
      EXPECT_EQ(page.GetPackedSize(), c == icNone ? 0u : refSize);

      Bytes image(pageSize);
      page.SaveImage(image);
      TPage loaded(pageSize);
      loaded.Clear(page.IndexParams());
      loaded.LoadImage(image, 1);
      ASSERT_EQ(loaded.GetKeyCount(), page.GetKeyCount());
      EXPECT_EQ(loaded.GetPackedSize(), page.GetPackedSize());
      for (std::uint32_t n = 1; n <= loaded.GetKeyCount(); ++n) {
        const auto key = loaded.GetEntryKey(n);
        ASSERT_EQ(Bytes(key.begin(), key.end()), keys[n - 1]) << "entry " << n;
        EXPECT_EQ(loaded.GetEntryRef(n), n);
        EXPECT_EQ(loaded.GetLeadCount(n), ref[n - 1].Lead);
        EXPECT_EQ(loaded.GetTrailCount(n), ref[n - 1].Trail);
      }
      const std::size_t used = c == icNone ? page.GetKeyCount() * (k + 4u) : refSize;
      EXPECT_TRUE(std::all_of(image.begin() + 13 + used, image.end(),
                              [](std::uint8_t b) { return b == 0; }));
    }
  }
}

TEST_P(IndexPagePacking, UpdateCompressionMatchesRecomputation) {
  const auto [pageSize, k] = GetParam();
  std::mt19937 rng(pageSize + k);
  for (TIndexCompression c : {icDuplicateByte, icTrailingByte, icFull}) {
    for (bool unique : {true, false}) {
      SCOPED_TRACE(testing::Message() << "compression " << int(c) << " unique " << unique);
      TPage page(pageSize);
      page.Clear(Params(k, unique, c));
      page.SetPageType(ptLeaf);
      std::vector<Bytes> keys;  // the page's keys in order
      for (int step = 0; step < 600; ++step) {
        const bool insert = keys.size() < 3 || std::uniform_int_distribution<int>(0, 2)(rng) > 0;
        if (insert && keys.size() < 200) {
          Bytes key = RandomKey(rng, k, unique);
          const auto at = std::lower_bound(keys.begin(), keys.end(), key);
          if (at != keys.end() && *at == key) continue;
          std::uint32_t position = static_cast<std::uint32_t>(at - keys.begin());
          keys.insert(at, key);
          page.InsertEntry(key, position);
          page.UpdateCompression(position, true);
        } else if (!keys.empty()) {
          std::uint32_t n = std::uniform_int_distribution<std::uint32_t>(
              1, static_cast<std::uint32_t>(keys.size()))(rng);
          keys.erase(keys.begin() + (n - 1));
          page.UpdateCompression(n, false);
          page.DeleteEntry(n);
        }
        const auto ref = ReferencePacking(keys, c, unique);
        std::uint32_t refSize = 0;
        for (const TRef& r : ref) refSize += r.Size;
        ASSERT_EQ(page.GetPackedSize(), refSize) << "step " << step;
        ASSERT_EQ(page.ComputePackedSize(), refSize);
        for (std::uint32_t n = 1; n <= keys.size(); ++n) {
          ASSERT_EQ(page.GetLeadCount(n), ref[n - 1].Lead) << "step " << step << " entry " << n;
          ASSERT_EQ(page.GetTrailCount(n), ref[n - 1].Trail);
        }
      }
    }
  }
}

// A leaf written from sorted keys takes each after the last and refuses the
// one that would overfill it. Page after page, it must hold exactly what the
// inserts at the end that the tree's upkeep makes leave, to the byte of the
// saved image, and the refused key must leave the page as it was: the index
// files written by a build are compared with those of earlier builds.
TEST_P(IndexPagePacking, LeavesFilledFromSortedKeysAreWhatInsertsAtTheEndLeave) {
  const auto [pageSize, k] = GetParam();
  std::mt19937 rng(pageSize * 7 + k);
  for (TIndexCompression c : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
    for (bool unique : {true, false}) {
      SCOPED_TRACE(testing::Message() << "compression " << int(c) << " unique " << unique);
      std::vector<Bytes> keys;
      for (int i = 0; i < 3000; ++i) keys.push_back(RandomKey(rng, k, unique));
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
      std::size_t at = 0;
      int pages = 0;
      while (at < keys.size()) {
        TPage filled(pageSize);
        TPage inserted(pageSize);
        for (TPage* p : {&filled, &inserted}) {
          p->Clear(Params(k, unique, c));
          p->SetPageType(ptLeaf);
        }
        const std::size_t first = at;
        for (; at < keys.size(); ++at) {
          const std::uint32_t record = static_cast<std::uint32_t>(at * 2654435761u);
          Bytes before(pageSize);
          filled.SaveImage(before);
          if (!filled.AppendLeafEntry(keys[at], record)) {
            Bytes after(pageSize);
            filled.SaveImage(after);
            EXPECT_EQ(after, before) << "the refused key changed the page";
            EXPECT_EQ(filled.GetPackedSize(), filled.ComputePackedSize());
            break;
          }
          Append(inserted, keys[at], record);
          ASSERT_FALSE(inserted.IsOverfull()) << "a key that overfills the page was taken";
        }
        ASSERT_GT(at, first) << "an empty page refused a key";
        if (at < keys.size()) {
          // What the refused key does to the page it was refused by.
          Append(inserted, keys[at], 0);
          EXPECT_TRUE(inserted.IsOverfull());
          std::uint32_t last = inserted.GetKeyCount();
          inserted.UpdateCompression(last, false);
          inserted.DeleteEntry(last);
        }
        ASSERT_EQ(filled.GetKeyCount(), inserted.GetKeyCount());
        EXPECT_EQ(filled.GetPackedSize(), inserted.GetPackedSize());
        Bytes a(pageSize), b(pageSize);
        filled.SaveImage(a);
        inserted.SaveImage(b);
        ASSERT_EQ(a, b) << "page " << pages;
        ++pages;
      }
      EXPECT_GT(pages, 2);
    }
  }
}

// The pages of an index build take its sorted keys a page at a time. For
// keys of every length, in every packing, each page must take the same keys
// as appending them one by one does and save the same bytes: a lead count
// worked out against the wrong key, a key taken that overfills the page or
// one refused that fits would all change the files a build writes.
TEST(IndexPage, LeavesFilledFromSortedKeysAtOnceAreWhatAppendsOneByOneLeave) {
  std::mt19937 rng(59);
  for (std::uint16_t k = 1; k <= 70; ++k) {
    for (TIndexCompression c : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
      for (bool unique : {true, false}) {
        if (!unique && k <= 4) continue;  // no room beside the RecordID
        SCOPED_TRACE(testing::Message()
                     << "key size " << k << " compression " << int(c) << " unique " << unique);
        std::vector<Bytes> keys;
        for (int i = 0; i < 500; ++i) keys.push_back(RandomKey(rng, k, unique));
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::vector<TSortedKey> sorted;
        for (std::size_t n = 0; n < keys.size(); ++n)
          sorted.push_back({keys[n].data(), static_cast<std::uint32_t>(n * 2654435761u)});
        std::size_t at = 0;
        while (at < keys.size()) {
          TPage single(1024);
          TPage bulk(1024);
          for (TPage* p : {&single, &bulk}) {
            p->Clear(Params(k, unique, c));
            p->SetPageType(ptLeaf);
          }
          std::size_t next = at;
          while (next < keys.size() && single.AppendLeafEntry(keys[next], sorted[next].Record))
            ++next;
          const std::size_t taken = bulk.AppendLeafEntries(std::span(sorted).subspan(at));
          ASSERT_EQ(taken, next - at) << "at key " << at;
          ASSERT_EQ(bulk.GetKeyCount(), single.GetKeyCount());
          EXPECT_EQ(bulk.GetPackedSize(), single.GetPackedSize());
          EXPECT_EQ(bulk.GetPackedSize(), bulk.ComputePackedSize());
          Bytes a(1024), b(1024);
          single.SaveImage(a);
          bulk.SaveImage(b);
          ASSERT_EQ(a, b) << "at key " << at;
          at = next;
        }
      }
    }
  }
}

// A leaf whose keys fill it to the last byte takes the last of them and
// refuses the next, however they are appended; a page that already holds
// keys goes on packing against its last one.
TEST(IndexPage, ALeafFilledExactlyTakesItsLastKey) {
  // Fully packed, unique, 7 bytes: distinct first bytes and a non-zero last
  // byte take 13 bytes an entry, a zero last byte 12. 78 entries, three of
  // them with a zero last byte, make the 1,011 bytes of a 1 KiB page's body.
  std::vector<Bytes> keys;
  for (int i = 0; i < 80; ++i) {
    Bytes key(7, 0x20);
    key[0] = static_cast<std::uint8_t>(i + 1);
    key[6] = i == 10 || i == 40 || i == 70 ? 0 : 0x30;
    keys.push_back(key);
  }
  std::vector<TSortedKey> sorted;
  for (std::size_t n = 0; n < keys.size(); ++n)
    sorted.push_back({keys[n].data(), static_cast<std::uint32_t>(n + 1)});
  for (std::size_t before : {0, 1, 30}) {
    SCOPED_TRACE(testing::Message() << before << " keys appended one by one first");
    TPage page(1024);
    page.Clear(Params(7, true, icFull));
    page.SetPageType(ptLeaf);
    for (std::size_t n = 0; n < before; ++n) ASSERT_TRUE(page.AppendLeafEntry(keys[n], n + 1));
    EXPECT_EQ(page.AppendLeafEntries(std::span(sorted).subspan(before)), 78 - before);
    EXPECT_EQ(page.GetPackedSize(), 1024u - 13u);
    EXPECT_EQ(page.AppendLeafEntries(std::span(sorted).subspan(78)), 0u);
    EXPECT_FALSE(page.AppendLeafEntry(keys[78], 79));
    TPage inserted(1024);
    inserted.Clear(Params(7, true, icFull));
    inserted.SetPageType(ptLeaf);
    for (std::size_t n = 0; n < 78; ++n) Append(inserted, keys[n], n + 1);
    EXPECT_FALSE(inserted.IsOverfull());
    Bytes a(1024), b(1024);
    page.SaveImage(a);
    inserted.SaveImage(b);
    EXPECT_EQ(a, b);
  }
  // Without packing, 333-byte keys take 337 bytes an entry: three fill the
  // body exactly.
  std::vector<Bytes> wide(4, Bytes(333, 0));
  std::vector<TSortedKey> wideSorted;
  for (std::size_t n = 0; n < wide.size(); ++n) {
    wide[n][0] = static_cast<std::uint8_t>(n);
    wideSorted.push_back({wide[n].data(), static_cast<std::uint32_t>(n)});
  }
  TPage page(1024);
  page.Clear(Params(333, true, icNone));
  page.SetPageType(ptLeaf);
  EXPECT_EQ(page.AppendLeafEntries(wideSorted), 3u);
  EXPECT_FALSE(page.IsOverfull());
}

INSTANTIATE_TEST_SUITE_P(PageSizes, IndexPagePacking,
                         ::testing::Values(TPackCase{1024, 9}, TPackCase{1024, 40},
                                           TPackCase{4096, 24}, TPackCase{4096, 300},
                                           TPackCase{16384, 70}, TPackCase{16384, 600}));

TEST(IndexPage, NodeEntriesWithAndWithoutCounts) {
  for (bool noCounts : {false, true}) {
    TPage page(1024);
    page.Clear(Params(5, true, icFull, noCounts));
    page.SetPageType(ptRootNode);
    for (std::uint8_t i = 1; i <= 3; ++i) {
      std::uint32_t position = i - 1;
      page.InsertEntry(Bytes{1, 0, 0, 0, i}, position);
      page.SetEntryRef(position, 10 + i);
      page.SetEntryCount(position, 100 * i);
    }
    EXPECT_EQ(page.GetCapacity(), noCounts ? 1011u / 9 : 1011u / 13);
    EXPECT_EQ(page.GetTotalCount(), noCounts ? 0u : 600u);
    EXPECT_EQ(page.GetCountBefore(3), noCounts ? 0u : 300u);
    page.IncEntryCount(2);
    EXPECT_EQ(page.GetEntryCount(2), noCounts ? 0u : 201u);

    Bytes image(1024);
    page.SaveImage(image);
    const std::size_t entry = noCounts ? 9 : 13;
    EXPECT_EQ(image[0], ptRootNode);
    EXPECT_EQ(image[11], 0);  // nodes are never packed
    EXPECT_EQ(LeU32(image, 13 + entry + 5), 12u);
    if (!noCounts) {
      EXPECT_EQ(LeU32(image, 13 + entry + 9), 201u);
    }
    EXPECT_EQ(image[13 + 3 * entry], 0);

    TPage loaded(1024);
    loaded.Clear(page.IndexParams());
    loaded.LoadImage(image, 13);
    EXPECT_EQ(loaded.GetEntryRef(3), 13u);
    EXPECT_EQ(loaded.GetTotalCount(), page.GetTotalCount());
  }
}

TEST(IndexPage, EntryEditing) {
  TPage page(1024);
  page.Clear(Params(4, true, icNone));
  page.SetPageType(ptLeaf);
  EXPECT_EQ(page.GetEntryRef(1), 0u);  // empty page
  page.SetEntryRef(1, 5);              // ignored on an empty page
  EXPECT_EQ(page.GetKeyCount(), 0);
  for (std::uint8_t i = 0; i < 3; ++i) Append(page, {i, i, i, i}, i + 1u);
  EXPECT_EQ(page.GetTotalCount(), 3u);
  EXPECT_EQ(page.GetCountBefore(3), 2u);
  EXPECT_EQ(page.GetEntryCount(2), 1u);
  std::uint32_t position = 3;
  page.DeleteEntry(position);
  EXPECT_EQ(position, 2u);  // lowered to the new key count
  position = 1;
  page.DeleteEntry(position);
  EXPECT_EQ(position, 1u);
  EXPECT_EQ(page.GetEntryRef(1), 2u);
  EXPECT_EQ(page.GetCapacity(), 1011u / 8);
  EXPECT_FALSE(page.IsOverfull());

  EXPECT_THROW(page.GetEntryKey(2), EQuarixEngineError);
  std::uint32_t beyond = 5;
  EXPECT_THROW(page.InsertEntry(Bytes{1, 2, 3, 4}, beyond), EQuarixEngineError);
  std::uint32_t start = 0;
  EXPECT_THROW(page.InsertEntry(Bytes{1, 2, 3}, start), EQuarixEngineError);
}

// A split moves the upper half of a page as one block: the halves must hold
// every key, reference and subtree count once, in order, and a move from a
// page of another index or past the end is refused before anything moves.
TEST(IndexPage, SplitHalvesKeepEveryEntryOnce) {
  for (const bool node : {false, true}) {
    TPage full(1024);
    full.Clear(Params(5, true, icNone));
    full.SetPageType(node ? ptNode : ptLeaf);
    for (std::uint8_t i = 1; i <= 9; ++i) {
      std::uint32_t position = i - 1;
      full.InsertEntry(Bytes{1, 0, 0, 0, i}, position);
      full.SetEntryRef(position, 10u + i);
      full.SetEntryCount(position, 100u * i);
    }
    const std::uint64_t total = full.GetTotalCount();
    TPage upper(1024);
    upper.Clear(full.IndexParams());
    upper.SetPageType(full.GetPageType());
    upper.AppendEntriesOf(full, 6);
    full.KeepFirstEntries(5);
    ASSERT_EQ(full.GetKeyCount(), 5);
    ASSERT_EQ(upper.GetKeyCount(), 4);
    EXPECT_TRUE(upper.IsDirty());
    for (std::uint8_t i = 1; i <= 9; ++i) {
      const TPage& half = i <= 5 ? full : upper;
      const std::uint32_t n = i <= 5 ? i : i - 5u;
      EXPECT_EQ(half.GetEntryKey(n)[4], i);
      EXPECT_EQ(half.GetEntryRef(n), 10u + i);
      EXPECT_EQ(half.GetEntryCount(n), node ? 100u * i : 1u);
    }
    EXPECT_EQ(full.GetTotalCount() + upper.GetTotalCount(), node ? total : 9u);

    TPage other(1024);
    other.Clear(Params(6, true, icNone));
    other.SetPageType(ptLeaf);
    EXPECT_THROW(other.AppendEntriesOf(full, 1), EQuarixEngineError);
    EXPECT_THROW(upper.AppendEntriesOf(full, 0), EQuarixEngineError);
    EXPECT_THROW(upper.AppendEntriesOf(full, 6), EQuarixEngineError);
    EXPECT_THROW(full.KeepFirstEntries(6), EQuarixEngineError);
    EXPECT_EQ(other.GetKeyCount(), 0);
    EXPECT_EQ(upper.GetKeyCount(), 4);
  }
}

TEST(IndexPage, DataPageKeepsRawBody) {
  TPage page(1024);
  page.Clear({});
  page.SetPageType(ptData);
  page.SetRawSize();
  page.SetNextPage(3);
  ASSERT_EQ(page.RawData().size(), 1011u);
  page.RawData()[0] = 0xAB;
  page.RawData()[1010] = 0xCD;
  Bytes image(1024);
  page.SaveImage(image);
  EXPECT_EQ(image[0], ptData);
  EXPECT_EQ(image[13], 0xAB);
  EXPECT_EQ(image[1023], 0xCD);
  TPage loaded(1024);
  loaded.Clear({});
  loaded.LoadImage(image, 3);
  EXPECT_EQ(loaded.GetNextPage(), 3u);
  EXPECT_EQ(loaded.RawData()[1010], 0xCD);
}

// A flush stages page images in memory it does not clear between runs, so
// a save must write every byte of its image: what an earlier, fuller page
// left there would otherwise go to the file after this page's entries.
TEST(IndexPage, SaveWritesTheWholeImageWhateverItHeldBefore) {
  struct TKind {
    const char* name;
    TPageIndexParams params;
    TPageType type;
    int entries;
  };
  const TKind kinds[] = {
      {"node with counts", Params(6, false, icNone), ptRootNode, 5},
      {"node without counts", Params(6, false, icNone, true), ptNode, 5},
      {"plain leaf", Params(6, true, icNone), ptLeaf, 7},
      {"leaf, leading bytes packed", Params(9, true, icDuplicateByte), ptLeaf, 7},
      {"leaf, trailing bytes packed", Params(9, false, icTrailingByte), ptRootLeaf, 7},
      {"leaf, fully packed", Params(9, false, icFull), ptLeaf, 7},
      {"empty leaf", Params(6, true, icFull), ptRootLeaf, 0},
      {"data page", {}, ptData, 0},
  };
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TPage page(1024);
    page.Clear(kind.params);
    page.SetPageType(kind.type);
    page.SetPrevPage(2);
    page.SetNextPage(3);
    for (int i = 0; i < kind.entries; ++i) {
      Bytes key(kind.params.KeySize, 0);
      key[0] = 0x30;
      key[1] = static_cast<std::uint8_t>(0x40 + i);
      if (page.IsLeaf()) {
        Append(page, key, static_cast<std::uint32_t>(i + 1));
      } else {
        std::uint32_t position = page.GetKeyCount();
        page.InsertEntry(key, position);
        page.SetEntryRef(position, 1);
        page.SetEntryCount(position, static_cast<std::uint32_t>(i + 10));
      }
    }
    if (kind.type == ptData) {
      page.SetRawSize();
      std::fill(page.RawData().begin(), page.RawData().begin() + 40, 0x5A);
    }
    Bytes clean(1024, 0);
    page.SaveImage(clean);
    for (const std::uint8_t before : {0xFF, 0xA5}) {
      Bytes used(1024, before);
      page.SaveImage(used);
      EXPECT_EQ(used, clean) << "over bytes " << int{before};
    }
    TPage loaded(1024);
    loaded.Clear(kind.params);
    loaded.LoadImage(clean, 3);
    EXPECT_EQ(loaded.GetKeyCount(), page.GetKeyCount());
  }
}

// A page read from the file is loaded into memory that held another page
// before (a cached page is cleared and loaded again, keeping its room), and
// its slots are not cleared first. Every byte of every slot must still be
// what the page held when it was written, including the bytes the image
// does not carry (a leaf's count, the packing counts of an unpacked page):
// pages are compared slot for slot, and a save must give the same image.
TEST(IndexPage, LoadedPagesHoldExactlyWhatWasSavedWhateverTheirMemoryHeld) {
  struct TShape {
    const char* name;
    TPageIndexParams params;
    TPageType type;
    int entries;  // -1: as many as the page takes
    bool split;   // the upper half of a split, then the lower one
  };
  const TShape shapes[] = {
      {"empty leaf", Params(6, true, icFull), ptRootLeaf, 0, false},
      {"node with counts", Params(6, false, icNone), ptRootNode, 9, false},
      {"node without counts", Params(6, false, icNone, true), ptNode, 9, false},
      {"full node", Params(6, false, icNone), ptNode, -1, false},
      {"split node", Params(6, false, icNone), ptNode, -1, true},
      {"plain leaf", Params(6, true, icNone), ptLeaf, 9, false},
      {"full plain leaf", Params(6, true, icNone), ptLeaf, -1, false},
      {"leaf, leading bytes packed", Params(9, true, icDuplicateByte), ptLeaf, -1, false},
      {"leaf, trailing bytes packed", Params(9, false, icTrailingByte), ptRootLeaf, -1, false},
      {"full packed unique leaf", Params(12, true, icFull), ptLeaf, -1, false},
      {"full packed leaf with suffixes", Params(12, false, icFull), ptLeaf, -1, false},
      {"short keys, suffix only", Params(5, false, icFull), ptLeaf, -1, false},
      {"split packed leaf", Params(12, false, icFull), ptLeaf, -1, true},
  };
  // What the memory held before: a leaf of one long key repeated, packed to
  // a few bytes an entry, which takes several times the page in memory,
  // then a node whose slots have every byte set, so that a slot byte the
  // load leaves alone shows.
  TPage before(1024);
  before.Clear(Params(40, false, icFull));
  before.SetPageType(ptLeaf);
  for (std::uint32_t i = 0; i < 90; ++i) {
    Bytes key(40, 0xEE);
    StoreLE4(key, 36, 0xEEEEEE00 + i);
    Append(before, key, 0xDDDDDDDD);
  }
  TPage node(1024);
  node.Clear(Params(12, false, icNone));
  node.SetPageType(ptNode);
  for (std::uint32_t i = 0; i < 45; ++i) {
    std::uint32_t position = i;
    node.InsertEntry(Bytes(12, 0xEE), position);
    node.SetEntryRef(position, 2);
    node.SetEntryCount(position, 0x7CCCCCCC);
  }
  std::vector<std::pair<TPageIndexParams, Bytes>> earlier;
  for (TPage* p : {&before, &node}) {
    earlier.emplace_back(p->IndexParams(), Bytes(1024));
    p->SaveImage(earlier.back().second);
  }

  for (const TShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    TPage page(1024);
    page.Clear(shape.params);
    page.SetPageType(shape.type);
    const std::uint32_t k = shape.params.KeySize;
    for (std::uint32_t i = 0; shape.entries < 0 || i < static_cast<std::uint32_t>(shape.entries);
         ++i) {
      // Shared leads and zero tails of varying length, and a RecordID
      // suffix on the keys of a non-unique index.
      Bytes key(k, 0);
      key[0] = static_cast<std::uint8_t>(0x30 + i / 40);
      key[1] = static_cast<std::uint8_t>(i % 40);
      for (std::uint32_t b = 2; b < std::min<std::uint32_t>(k, 2 + i % 5); ++b) key[b] = 0x41;
      if (!shape.params.Unique && k >= 4) StoreLE4(key, k - 4, 1000 + i);
      if (page.IsLeaf()) {
        Append(page, key, i + 1);
      } else {
        std::uint32_t position = page.GetKeyCount();
        page.InsertEntry(key, position);
        page.SetEntryRef(position, 2);
        page.SetEntryCount(position, i + 10);
      }
      if (page.IsOverfull()) {
        std::uint32_t last = page.GetKeyCount();
        if (page.IsLeaf()) page.UpdateCompression(last, false);
        page.DeleteEntry(last);
        break;
      }
    }
    std::vector<TPage> halves;
    if (shape.split) {
      const std::uint32_t half = page.GetKeyCount() / 2;
      TPage upper(1024);
      upper.Clear(page.IndexParams());
      upper.SetPageType(page.GetPageType());
      upper.AppendEntriesOf(page, half + 1);
      page.KeepFirstEntries(half);
      upper.RecomputeCompression();
      page.RecomputeCompression();
      halves.push_back(upper);
    }
    halves.push_back(page);
    for (const TPage& written : halves) {
      Bytes image(1024);
      TPage copy(1024);
      copy.Assign(written);
      copy.SaveImage(image);
      TPage loaded(1024);
      for (const auto& [params, earlierImage] : earlier) {
        loaded.Clear(params);
        loaded.LoadImage(earlierImage, 3);
      }
      loaded.Clear(written.IndexParams());
      loaded.LoadImage(image, 3);
      ASSERT_EQ(loaded.GetKeyCount(), written.GetKeyCount());
      EXPECT_EQ(loaded.GetPackedSize(), written.GetPackedSize());
      const auto a = loaded.RawData();
      const auto b = written.RawData();
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t at = 0; at < a.size(); ++at)
        ASSERT_EQ(a[at], b[at]) << "slot " << at / (k + 10) + 1 << " byte " << at % (k + 10);
      Bytes again(1024, 0xA5);
      loaded.SaveImage(again);
      EXPECT_EQ(again, image);
    }
  }
}

// The page's entries as they stand, packed whole by a page that never
// saved or read anything before.
Bytes PackedWhole(const TPage& page) {
  TPage fresh(page.PageSize());
  fresh.Clear(page.IndexParams());
  fresh.SetPageType(page.GetPageType());
  fresh.SetPrevPage(page.GetPrevPage());
  fresh.SetNextPage(page.GetNextPage());
  if (page.GetKeyCount() > 0) fresh.AppendEntriesOf(page, 1);
  Bytes image(page.PageSize(), 0);
  fresh.SaveImage(image);
  return image;
}

// A save packs only the entries changed since the page was last saved or
// read. Each edit the tree's upkeep makes, one after another on the same
// page, must leave an image byte for byte that of the page packed whole,
// over memory that held something else: the file must not show how the
// page got there.
TEST(IndexPage, SavesAfterEachEditAreThoseOfThePagePackedWhole) {
  struct TKind {
    const char* name;
    TPageIndexParams params;
    TPageType type;
  };
  const TKind kinds[] = {
      {"node with counts", Params(12, false, icNone), ptNode},
      {"node without counts", Params(12, false, icNone, true), ptNode},
      {"plain leaf", Params(12, true, icNone), ptLeaf},
      {"leaf, leading bytes packed", Params(12, true, icDuplicateByte), ptLeaf},
      {"leaf, trailing bytes packed, unique", Params(12, true, icTrailingByte), ptLeaf},
      {"leaf, trailing bytes packed", Params(12, false, icTrailingByte), ptLeaf},
      {"leaf, fully packed, unique", Params(12, true, icFull), ptLeaf},
      {"leaf, fully packed", Params(12, false, icFull), ptLeaf},
  };
  // Keys in the order of v; the longer the stem, the fewer trailing zeros
  // and the longer the lead shared with the key before.
  const auto keyOf = [](const TPageIndexParams& params, std::uint32_t v, std::uint32_t stem) {
    Bytes key(params.KeySize, 0);
    key[0] = 0x30;
    key[1] = static_cast<std::uint8_t>(v >> 8);
    key[2] = static_cast<std::uint8_t>(v);
    for (std::uint32_t b = 3; b < std::min<std::uint32_t>(3 + stem, params.KeySize - 4); ++b)
      key[b] = 0x41;
    if (!params.Unique) StoreLE4(key, params.KeySize - 4, 5000 + v);
    return key;
  };
  // Inserts and deletes keep the packing counts current as the tree does.
  const auto insert = [](TPage& p, std::uint32_t before, const Bytes& key, std::uint32_t ref) {
    std::uint32_t position = before;
    p.InsertEntry(key, position);
    p.SetEntryRef(position, ref);
    if (p.IsLeaf())
      p.UpdateCompression(position, true);
    else
      p.SetEntryCount(position, ref + 100);
  };
  const auto erase = [](TPage& p, std::uint32_t n) {
    if (p.IsLeaf()) p.UpdateCompression(n, false);
    p.DeleteEntry(n);
  };

  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const TPageIndexParams& params = kind.params;
    TPage page(1024);
    page.Clear(params);
    page.SetPageType(kind.type);
    for (std::uint32_t i = 1; i <= 24; ++i) insert(page, i - 1, keyOf(params, i * 10, i % 4), i);
    TPage upper(1024);
    upper.Clear(params);
    upper.SetPageType(kind.type);
    for (std::uint32_t i = 1; i <= 6; ++i) insert(upper, i - 1, keyOf(params, 900 + i, i % 3), i);

    const std::uint32_t mid = 12;
    const std::pair<const char*, std::function<void(TPage&)>> edits[] = {
        {"none", [](TPage&) {}},
        {"insert at the end",
         [&](TPage& p) { insert(p, p.GetKeyCount(), keyOf(params, 800, 2), 77); }},
        {"insert at the front", [&](TPage& p) { insert(p, 0, keyOf(params, 1, 1), 78); }},
        {"insert in the middle", [&](TPage& p) { insert(p, mid, keyOf(params, 125, 3), 79); }},
        {"delete the last", [&](TPage& p) { erase(p, p.GetKeyCount()); }},
        {"delete in the middle", [&](TPage& p) { erase(p, mid); }},
        {"delete the first", [&](TPage& p) { erase(p, 1); }},
        {"replace with a longer key",
         [&](TPage& p) {
           p.SetEntryKey(mid, keyOf(params, 121, 8));
           p.RecomputeCompression();
         }},
        {"replace with a shorter key",
         [&](TPage& p) {
           p.SetEntryKey(mid, keyOf(params, 121, 0));
           p.RecomputeCompression();
         }},
        {"new record", [&](TPage& p) { p.SetEntryRef(mid + 1, 4242); }},
        {"new subtree count", [&](TPage& p) { p.SetEntryCount(mid + 2, 999); }},
        {"split",
         [&](TPage& p) {
           p.KeepFirstEntries(p.GetKeyCount() / 2);
           p.RecomputeCompression();
         }},
        {"merge",
         [&](TPage& p) {
           p.AppendEntriesOf(upper, 1);
           p.RecomputeCompression();
         }},
        {"made the root", [&](TPage& p) { p.SetPageType(p.IsLeaf() ? ptRootLeaf : ptRootNode); }},
        {"new sibling", [&](TPage& p) { p.SetNextPage(3); }},
        {"turned into the other kind",
         [&](TPage& p) { p.SetPageType(p.IsLeaf() ? ptRootNode : ptRootLeaf); }},
        {"turned back", [&](TPage& p) { p.SetPageType(p.IsLeaf() ? ptRootNode : ptRootLeaf); }},
        {"emptied", [&](TPage& p) { p.KeepFirstEntries(0); }},
        {"refilled",
         [&](TPage& p) {
           for (std::uint32_t i = 1; i <= 5; ++i) insert(p, i - 1, keyOf(params, i, 5 - i), i);
         }},
    };
    Bytes image(1024, 0);
    page.SaveImage(image);
    ASSERT_EQ(image, PackedWhole(page));
    // The same page read from a file whose bytes after the entries another
    // writer left set, into memory that held a fuller page before.
    TPage fuller(1024);
    fuller.Assign(page);
    fuller.AppendEntriesOf(upper, 1);
    fuller.RecomputeCompression();
    Bytes fullerImage(1024);
    fuller.SaveImage(fullerImage);
    Bytes read = image;
    std::fill(read.end() - 100, read.end(), 0x77);
    TPage loaded(1024);
    loaded.Clear(params);
    loaded.LoadImage(fullerImage, 1000);
    loaded.Clear(params);
    loaded.LoadImage(read, 1000);

    for (TPage* start : {&page, &loaded}) {
      SCOPED_TRACE(start == &page ? "built in memory" : "read");
      for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        edit(*start);
        Bytes saved(1024, 0xA5);
        start->SaveImage(saved);
        ASSERT_EQ(saved, PackedWhole(*start));

        // A cursor may keep the page as it was while a copy of it is
        // changed and saved: neither save may show in the other's.
        const Bytes kept = saved;
        const std::shared_ptr<TPage> copy = start->CopyForChange();
        insert(*copy, std::min<std::uint32_t>(2, copy->GetKeyCount()), keyOf(params, 15, 6), 55);
        Bytes copied(1024, 0xA5);
        copy->SaveImage(copied);
        ASSERT_EQ(copied, PackedWhole(*copy));
        Bytes again(1024, 0x5A);
        start->SaveImage(again);
        ASSERT_EQ(again, kept);
      }
    }
  }
}

// A save refused for an overfull page leaves nothing half done for the
// save after the page was brought back within its size.
TEST(IndexPage, SaveAfterARefusedOneIsThatOfThePagePackedWhole) {
  for (const TIndexCompression c : {icNone, icFull}) {
    SCOPED_TRACE(int{c});
    TPage page(1024);
    page.Clear(Params(40, true, c));
    page.SetPageType(ptLeaf);
    std::uint32_t n = 0;
    Bytes image(1024);
    // Saved after each append, so that the page keeps its packed body and
    // packs from it.
    for (; n < 4; ++n) {
      Append(page, Bytes(40, static_cast<std::uint8_t>(0x40 + n)), n + 1);
      page.SaveImage(image);
    }
    while (!page.IsOverfull()) {
      Bytes key(40, 0x70);
      key[0] = static_cast<std::uint8_t>(0x50 + n / 200);
      key[1] = static_cast<std::uint8_t>(n % 200);
      Append(page, key, ++n);
    }
    EXPECT_THROW(page.SaveImage(image), EQuarixEngineError);
    std::uint32_t last = page.GetKeyCount();
    page.UpdateCompression(last, false);
    page.DeleteEntry(last);
    last = page.GetKeyCount();
    page.UpdateCompression(last, false);
    page.DeleteEntry(last);
    Bytes saved(1024, 0xA5);
    page.SaveImage(saved);
    EXPECT_EQ(saved, PackedWhole(page));
  }
}

// A page handed to other sessions is read on their threads while each
// changes a copy of its own: what one copy saves never shows in the page it
// was copied from or in another copy of it.
TEST(IndexPage, CopiesOfASharedPageSaveOnlyTheirOwnChanges) {
  for (const TIndexCompression c : {icNone, icFull}) {
    SCOPED_TRACE(int{c});
    auto original = std::make_shared<TPage>(1024);
    original->Clear(Params(12, true, c));
    original->SetPageType(ptLeaf);
    Bytes image(1024);
    // Saved after each append: the page keeps its packed body.
    for (std::uint32_t n = 0; n < 20; ++n) {
      Bytes key(12, 0x41);
      key[1] = static_cast<std::uint8_t>(n);
      Append(*original, key, n + 1);
      original->SaveImage(image);
    }
    const std::shared_ptr<const TPage> shared = original;
    const Bytes before = image;
    const std::shared_ptr<TPage> first = shared->CopyForChange();
    const std::shared_ptr<TPage> second = shared->CopyForChange();
    first->SetEntryRef(1, 900);
    Bytes saved(1024);
    first->SaveImage(saved);
    EXPECT_EQ(saved, PackedWhole(*first));
    second->SetEntryRef(second->GetKeyCount(), 901);
    second->SaveImage(saved);
    EXPECT_EQ(saved, PackedWhole(*second));
    shared->CopyForChange()->SaveImage(saved);
    EXPECT_EQ(saved, before);
  }
}

// Only a page saved again keeps a packed body, sized to its entries: a page
// read, or saved once as most of a large commit's are, holds its entries
// alone, and a page loaded anew gives the body back.
TEST(IndexPage, OnlyAPageSavedAgainKeepsAPackedBody) {
  const TPageIndexParams params = Params(12, true, icFull);
  TPage page(4096);
  page.Clear(params);
  page.SetPageType(ptLeaf);
  for (std::uint32_t n = 0; n < 60; ++n) {
    Bytes key(12, 0);
    key[0] = 0x30;
    key[1] = static_cast<std::uint8_t>(n);
    key[2] = 0x42;
    Append(page, key, n + 1);
  }
  Bytes image(4096);
  page.SaveImage(image);
  EXPECT_EQ(page.KeptBodyBytes(), 0u);
  TPage read(4096);
  read.Clear(params);
  read.LoadImage(image, 10);
  EXPECT_EQ(read.KeptBodyBytes(), 0u);
  read.SaveImage(image);
  EXPECT_EQ(read.KeptBodyBytes(), 0u);

  page.SaveImage(image);
  EXPECT_GT(page.KeptBodyBytes(), 0u);
  EXPECT_LT(page.KeptBodyBytes(), (4096u - 13u) / 2);
  page.Clear(params);
  page.LoadImage(image, 10);
  EXPECT_EQ(page.KeptBodyBytes(), 0u);
}

TEST(IndexPage, OverfullPageIsNotWritten) {
  TPage page(1024);
  page.Clear(Params(300, true, icNone));
  page.SetPageType(ptLeaf);
  for (std::uint32_t i = 0; i < 4; ++i) Append(page, Bytes(300, static_cast<std::uint8_t>(i)), i);
  EXPECT_TRUE(page.IsOverfull());
  Bytes image(1024);
  EXPECT_THROW(page.SaveImage(image), EQuarixEngineError);
}

// A valid two-entry image of each kind, then one field damaged.
struct TDamage {
  const char* Name;
  TPageIndexParams Params;
  Bytes Image;  // header and body; padded to the page size
};

Bytes Page(std::initializer_list<std::uint8_t> bytes) {
  Bytes b(bytes);
  b.resize(1024, 0);
  return b;
}

TEST(IndexPage, DamagedImagesAreRefused) {
  const auto dup = Params(4, true, icDuplicateByte);
  const auto trailing = Params(8, false, icTrailingByte);
  const auto node = Params(4, true, icNone);
  const std::vector<TDamage> cases = {
      {"unknown page type", dup, Page({5, 0, 0})},
      {"sibling beyond the file", dup, Page({2, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0})},
      {"node key count too large", node, Page({1, 200, 0})},
      {"leaf key count too large", Params(4, true, icNone), Page({2, 0x10, 0x27})},
      {"packed key count too large", dup, Page({2, 0xFF, 0xFF})},
      {"entries run past the page", dup,
       [] {
         Bytes b = Page({2, 200, 0});
         std::fill(b.begin() + 13, b.end(), 0);
         return b;
       }()},
      {"lead on the first entry", dup, Page({2, 1,    0,    0,    0, 0, 0, 0, 0, 0, 0, 8, 0,  //
                                             1, 0x42, 0x43, 0x00, 1, 0, 0, 0})},
      {"lead beyond the key", dup, Page({2, 2,    0,    0,    0,    0, 0, 0, 0, 0, 0, 14, 0,  //
                                         0, 0x41, 0x42, 0x43, 0x00, 1, 0, 0, 0, 9, 1, 0,  0, 0})},
      {"trail into the suffix", trailing, Page({2, 1,    0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0,  //
                                                5, 0x80, 0, 0, 7, 1, 0, 0, 0})},
      {"packed size disagrees", dup, Page({2, 1,    0,    0,    0,    0, 0, 0, 0, 0, 0, 99, 0,  //
                                           0, 0x41, 0x42, 0x43, 0x00, 1, 0, 0, 0})},
      {"child page 0", node, Page({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                   1, 2, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0})},
      {"child beyond the file", node, Page({0, 1, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,  //
                                            1, 2, 3, 4, 11, 0, 0, 0, 1, 0, 0, 0})},
      {"negative subtree count", node, Page({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  //
                                             1, 2, 3, 4, 2, 0, 0, 0, 0, 0, 0, 0x80})},
  };
  for (const TDamage& d : cases) {
    SCOPED_TRACE(d.Name);
    TPage page(1024);
    page.SetErrorNames("Diario", "/datos");
    page.Clear(d.Params);
    try {
      page.LoadImage(d.Image, 10);
      ADD_FAILURE() << "accepted";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_INDEXCORRUPT);
      EXPECT_EQ(e.ErrorInfo().TableName, "Diario");
    }
    EXPECT_EQ(page.GetKeyCount(), 0);
  }
}

}  // namespace
}  // namespace quarix
