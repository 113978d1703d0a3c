// The index checks of verify and repair: every live record's keys are in
// every index, and each B-tree is whole: pages inside the file and reached
// once, node keys equal to their child's first key, keys in strict order,
// subtree counts right, leaf links in order, record numbers inside the
// data file, and exactly one key per live record. The free page list must
// stay clear of every tree.
#include <cstdint>
#include <vector>

#include "engine/core/format/byte_routines.h"
#include "engine/core/data_table.h"
#include "engine/core/storage/index_file.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/maintenance/maintenance_access.h"
#include "engine/cursor/maintenance/table_repair.h"

namespace quarix {

// Rebuilds the record's key for index 0 and for each secondary index, and looks it up together
// with the record number. The loop runs through secondaries inclusive, so a table with 2 secondary
// indexes gets 3 lookups. The cursor is left on the last index tried, so a caller that needs
// another one must select it again.
bool TTableRepair::RecordKeysPresent(std::span<const std::uint8_t> record, std::int32_t recordNo) {
  TDataCursor& c = cursor_;
  const std::uint32_t secondaries = c.Table().GetIndexCount();
  TKeyBuffer key{};
  for (std::uint32_t i = 0; i <= secondaries; ++i) {
    TMaintenanceAccess::SelectIndex(c, static_cast<std::uint8_t>(i));
    c.BuildKeyFromRecord(record, key);
    if (!c.VerifyKeyEntry(key, static_cast<std::uint32_t>(recordNo))) return false;
  }
  return true;
}

// Walks the current index depth first from its root, so the leaves come up in key order and one
// TWalk can carry the previous key and leaf across page borders. The used vector is shared with
// the other checks: a page already marked there fails this tree.
bool TTableRepair::CheckIndexTree(std::uint64_t expectedKeys, std::vector<bool>& used) {
  TDataCursor& c = cursor_;
  struct TWalk {
    TDataCursor& cursor;
    std::vector<bool>& used;
    std::uint32_t pages;
    std::uint32_t slots;
    bool counts;
    std::vector<std::uint8_t> previous;
    bool havePrevious = false;
    std::uint32_t lastLeaf = 0;
    std::uint32_t lastLeafNext = 0;
    std::uint64_t keys = 0;

    bool Walk(std::uint32_t number, const std::uint8_t* first, std::uint64_t expected,
              std::uint32_t level) {
      // The mark is tested before the page is pinned, so a child reference back to an ancestor
      // ends here instead of recursing on.
      if (level > kMaxIndexLevels || number == 0 || number > pages || used[number]) return false;
      used[number] = true;
      TPagePin pin(cursor, TMaintenanceAccess::PinPage(cursor, number));
      const TPage& page = pin.Page();
      const std::uint32_t count = page.GetKeyCount();
      const std::uint32_t size = TMaintenanceAccess::KeySize(cursor);
      if (count == 0) return false;
      if (first != nullptr && CompareBytes(page.GetEntryKey(1).data(), first, size, false) != 0)
        return false;
      if (page.IsLeaf()) {
        // With leaves 5 and 9, leaf 5 must have previous page 0 and next page 9, and leaf 9 must
        // name 5 as its previous page.
        if (page.GetPrevPage() != lastLeaf || (lastLeaf != 0 && lastLeafNext != number))
          return false;
        for (std::uint32_t n = 1; n <= count; ++n) {
          const std::uint32_t record = page.GetEntryRef(n);
          if (record == 0 || record > slots) return false;
          const std::span<const std::uint8_t> key = page.GetEntryKey(n);
          if (key.size() < size) return false;
          // Equal keys fail too, and previous outlives the leaf, so the first key of a leaf is
          // also compared with the last key of the leaf before it.
          if (havePrevious && cursor.CompareKeys(previous.data(), key.data(), size) >= 0)
            return false;
          previous.assign(key.begin(), key.end());
          havePrevious = true;
        }
        keys += count;
        lastLeaf = number;
        lastLeafNext = page.GetNextPage();
        return !counts || count == expected;
      }
      std::uint64_t sum = 0;
      for (std::uint32_t n = 1; n <= count; ++n) {
        const std::vector<std::uint8_t> key(page.GetEntryKey(n).begin(), page.GetEntryKey(n).end());
        if (key.size() < size) return false;
        const std::uint32_t child = page.GetEntryRef(n);
        const std::uint32_t childCount = page.GetEntryCount(n);
        sum += childCount;
        if (!Walk(child, key.data(), childCount, level + 1)) return false;
      }
      // An index without counts skips this comparison, but its total number of keys is still
      // compared after the walk.
      return !counts || sum == expected;
    }
  };

  TDataTable& table = c.Table();
  const std::uint32_t pages = IndexPagesInFile();
  if (used.size() < std::size_t{pages} + 1) used.resize(std::size_t{pages} + 1, false);
  const std::uint32_t root = c.GetRootPage();
  // An empty tree has no root page at all; a root page with zero keys fails in Walk.
  if (root == 0) return expectedKeys == 0;
  TWalk walk{c, used, pages, table.GetPhysicalRecordCount(), !c.GetCurrentIndexDesc().NoCounts, {}};
  if (!walk.Walk(root, nullptr, expectedKeys, 1)) return false;
  return walk.lastLeafNext == 0 && walk.keys == expectedKeys;
}

// Run this with the marks CheckIndexTree left in used, or pages shared with a tree go unnoticed.
// Marking each free page as it is reached also stops a list that loops.
bool TTableRepair::CheckFreeIndexPages(std::vector<bool>& used) {
  TDataCursor& c = cursor_;
  TDataTable& table = c.Table();
  const std::uint32_t pages = IndexPagesInFile();
  if (used.size() < std::size_t{pages} + 1) used.resize(std::size_t{pages} + 1, false);
  std::uint32_t page = table.IndexFile().Catalog().GetFreePageHead();
  while (page != 0) {
    if (page > pages || used[page]) return false;
    used[page] = true;
    TPagePin pin(c, TMaintenanceAccess::PinPage(c, page));
    page = pin.Page().GetNextPage();
  }
  return true;
}

}  // namespace quarix
