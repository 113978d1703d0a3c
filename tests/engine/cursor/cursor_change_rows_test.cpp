// Slots taken for change a few at a time and written afterwards: the buffer
// each take pins is let go whatever happens, and a store goes into it only
// while the cache still holds it for its slot.
#include <array>
#include <map>

#include "cursor_test_helpers.h"
#include "engine/core/storage/data_file.h"

namespace quarix {

namespace {

// Slots of the cursor's table whose cached buffer is still pinned.
std::vector<std::uint32_t> PinnedSlots(TDataCursor& cursor) {
  TDataFile& file = cursor.Table().DataFile();
  std::vector<std::uint32_t> pinned;
  for (const std::uint32_t n : file.MruNumbers()) {
    const TRecord* buffer = file.CachedRecord(static_cast<std::int32_t>(n));
    if (buffer != nullptr && buffer->IsPinned()) pinned.push_back(n);
  }
  return pinned;
}

}  // namespace

TEST_F(CursorTest, SlotsTakenAheadAreStoredThroughTheirPinnedBuffersOnlyWhileCached) {
  struct TCase {
    const char* what;
    // The cache dropped between the takes and the stores, as a reload does:
    // the pinned buffers stay alive out of the cache.
    bool dropCache;
  };
  const TCase cases[] = {{"the cache keeps the buffers", false},
                         {"the cache was dropped meanwhile", true}};
  CreateTable("t", MakeDefinition({{"Id", ftInteger}, {"K", ftInteger}}, {{"", {1}, true}}));
  {
    auto cursor = Open("t");
    TRecordBuffer r(*cursor);
    for (int id = 1; id <= 6; ++id) {
      r.Clear();
      r.Int("Id", id).Int("K", 0);
      cursor->AppendRecord(r.Span(), false);
    }
  }
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ++round;
    auto cursor = Open("t");
    cursor->SwitchToIndex(kPhysicalOrder);
    constexpr int kSlots = 3;
    std::vector<TRecordBuffer> taken(kSlots, TRecordBuffer(*cursor));
    std::array<TRecord*, kSlots> held{};
    for (int k = 0; k < kSlots; ++k) {
      ASSERT_TRUE(cursor->TakeSlotForChange(k + 2, taken[k].Span(), true, &held[k]));
      ASSERT_NE(held[k], nullptr);
      EXPECT_TRUE(held[k]->IsPinned());
      EXPECT_EQ(held[k]->BufferNumber(), static_cast<std::uint32_t>(k + 2));
    }
    if (c.dropCache) cursor->Table().DataFile().DiscardAll();
    for (int k = 0; k < kSlots; ++k) {
      TRecordBuffer changed(*cursor);
      changed.Bytes() = taken[k].Bytes();
      changed.Int("K", 10 * round + k);
      cursor->ReturnToTakenSlot(k + 2, taken[k].Span(), &held[k]);
      EXPECT_EQ(held[k], nullptr);
      // Outside a transaction the change writes its row out at once, which
      // a buffer still pinned would refuse.
      cursor->ModifyRecord(changed.Span(), true, false, false);
    }
    EXPECT_EQ(PinnedSlots(*cursor), std::vector<std::uint32_t>{});
    // Read back by another cursor: a store into a buffer out of the cache
    // would be lost, and the row would read as before.
    auto reader = Open("t");
    TRecordBuffer r(*reader);
    std::map<int, int> rows;
    reader->SetToBegin();
    while (reader->GetNextRecord(r.Span()) == 0) rows[r.GetInt("Id")] = r.GetInt("K");
    const std::map<int, int> expected = {
        {1, 0}, {2, 10 * round}, {3, 10 * round + 1}, {4, 10 * round + 2}, {5, 0}, {6, 0}};
    EXPECT_EQ(rows, expected);
  }
}

}  // namespace quarix
