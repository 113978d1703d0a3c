// Inserting and deleting keys in the B-tree of the current index, keeping
// the subtree counts, the leaf and node links and the node keys right.
// Overfull pages split, keeping the larger half on the left; node pages
// that fall below half their capacity merge with, or borrow from, a
// neighbour under the same parent; empty leaves leave the tree; a root node
// left with one entry hands the root to its child. Freed pages go to the
// index file's free list.
//
// The descent records, for every level, the page and the entry chosen there
// (the index path), which the page-level steps walk back up.
#include "engine/cursor/cursor_index_maintenance.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/format/byte_routines.h"
#include "engine/core/data_table.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/key_insert_places.h"

namespace quarix {

namespace {

// Two page types mark a root, one for nodes and one for leaves. The descents expect this mark at
// level 1 and at no other level, so a page that gains or loses the root role must change its type
// too.
bool IsRootPage(const TPage& page) noexcept {
  return page.GetPageType() == ptRootNode || page.GetPageType() == ptRootLeaf;
}

// A copy of one page entry that owns its key bytes, so it stays valid while the page it came from
// is edited, cleared or freed.
struct TEntry {
  std::vector<std::uint8_t> Key;
  std::uint32_t Ref = 0;
  std::uint32_t Count = 0;
};

TEntry EntryOf(const TPage& page, std::uint32_t n) {
  const std::span<const std::uint8_t> key = page.GetEntryKey(n);
  return {{key.begin(), key.end()}, page.GetEntryRef(n), page.GetEntryCount(n)};
}

// InsertEntry puts the new entry behind the given position and moves position on to it, so the key
// count as input means the end of the page, and 0 elsewhere in this code means the front.
void AppendEntry(TPage& page, const TEntry& entry) {
  std::uint32_t position = page.GetKeyCount();
  page.InsertEntry(entry.Key, position);
  page.SetEntryRef(position, entry.Ref);
  page.SetEntryCount(position, entry.Count);
}

// Takes out the entries but leaves the page type and the neighbour links alone; the sharing step
// of DeletePageEntry relies on this when it refills two pages in place.
void ClearEntries(TPage& page) {
  std::uint32_t position = page.GetKeyCount();
  while (page.GetKeyCount() > 0) {
    position = page.GetKeyCount();
    page.DeleteEntry(position);
  }
}

}  // namespace

// Binary search for the entry behind which a key belongs. With keys 10, 20, 30 and key 25, the
// last entry is above it, middle 2 gives result 2, middle 3 lowers high to 2, and 2 is returned.
// Key 5 gives 0, as does an empty page.
std::uint32_t TCursorIndexMaintenance::FindInsertPosition(const TPage& page, const std::uint8_t* key) const {
  // The equal entry, or the last entry below the key, or 0 when every entry
  // is above it.
  std::uint32_t low = 1;
  std::uint32_t high = page.GetKeyCount();
  // Books and imports add their keys mostly in ascending order, each past
  // every key the tree holds: the last entry is looked at first, which
  // settles such a key with one comparison at each level.
  if (high != 0 && CompareKeys(page.GetEntryKey(high).data(), key, keySize_) <= 0) return high;
  std::uint32_t result = 0;
  while (low <= high) {
    const std::uint32_t middle = (low + high) / 2;
    if (CompareKeys(page.GetEntryKey(middle).data(), key, keySize_) <= 0) {
      result = middle;
      low = middle + 1;
    } else {
      // Cannot wrap below zero: low starts at 1, so middle is at least 1.
      high = middle - 1;
    }
  }
  return result;
}

// Raises the 0 of a key below the first entry to 1, so that the caller has an entry to look at. On
// an empty page the 1 names no entry, which is why DeleteKey tests the key count first.
std::uint32_t TCursorIndexMaintenance::FindDeletePosition(const TPage& page, const std::uint8_t* key) const {
  return std::max<std::uint32_t>(FindInsertPosition(page, key), 1);
}

// Page 0 stands for an empty tree: InsertKey then starts a new root leaf, and VerifyKeyEntry
// answers false.
void TCursorIndexMaintenance::SetIndexRoot(std::uint32_t page) { cursor_.SetRootPage(page); }

// ---- Inserting ----

void TCursorIndexMaintenance::InsertKey(std::span<const std::uint8_t> key, std::uint32_t recordNo) {
  // Longer keys are accepted and cut to keySize_ bytes; shorter ones are refused, because the
  // comparisons read keySize_ bytes.
  if (indexNo_ >= kIndexSlotCount || key.size() < keySize_) cursor_.RaiseCursorError(QUARIX_INVALIDKEY);
  const std::span<const std::uint8_t> entryKey = key.first(keySize_);
  std::uint32_t page = cursor_.GetRootPage();
  // An empty tree needs no descent and no path: one root leaf is made, filled and entered as the
  // root.
  if (page == 0) {
    TPagePin root(cursor_, cursor_.NewIndexPage());
    root->Edit([&](TPage& p) {
      p.SetPageType(ptRootLeaf);
      std::uint32_t position = 0;
      p.InsertEntry(entryKey, position);
      p.SetEntryRef(position, recordNo);
      p.UpdateCompression(position, true);
    });
    SetIndexRoot(root.Number());
    cursor_.NoteWordKey(entryKey, true);
    return;
  }
  pathLevel_ = 1;
  ClearPathPages();
  ClearPathEntries();
  for (;;) {
    TPagePin pin(cursor_, cursor_.PinPage(page));
    const TPage& p = pin.Page();
    // Catches a link that leads to an empty page, to a data page, back to a root, or from the root
    // slot to a page without the root mark. The steps below need at least one entry.
    if (p.GetKeyCount() == 0 || IsRootPage(p) != (pathLevel_ == 1) || p.GetPageType() == ptData)
      cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
    pathPage_[pathLevel_] = page;
    const std::uint32_t position = FindInsertPosition(p, entryKey.data());
    if (p.IsLeaf()) {
      pathEntry_[pathLevel_] = position;
      // The path must be complete here, since a split of this leaf finds its parent through it.
      // The leaf position may be 0, which puts the key at the front.
      InsertPageEntry(pin.Get(), entryKey.data(), 1, recordNo);
      cursor_.NoteWordKey(entryKey, true);
      return;
    }
    // A key below every key of the node goes down its first entry.
    const std::uint32_t entry = std::max<std::uint32_t>(position, 1);
    pathEntry_[pathLevel_] = entry;
    // Counts go up on the way down, one for each node passed. The steps at the leaf therefore need
    // not walk back up to count the new key.
    pin->Edit([&](TPage& node) { node.IncEntryCount(entry); });
    // Read from the buffer again: a change may have given it a new page.
    page = pin.Page().GetEntryRef(entry);
    PushPathLevel();
  }
}

// Finds where a key would go without changing the tree, and answers true when the key is already
// there. In an empty tree Levels stays 0, which InsertKeyAt takes as a sign to descend by itself.
bool TCursorIndexMaintenance::FindInsertPlace(std::span<const std::uint8_t> key, TKeyInsertPlace& place) {
  if (indexNo_ >= kIndexSlotCount || key.size() < keySize_) cursor_.RaiseCursorError(QUARIX_INVALIDKEY);
  return RetryOnReload([&] {
    place.IndexNo = indexNo_;
    // Set inside the repeated block, so that a second run starts from a clean place and not from
    // the levels of the first.
    place.Levels = 0;
    std::copy_n(key.begin(), keySize_, place.Key.begin());
    std::uint32_t page = cursor_.GetRootPage();
    // The same choices as InsertKey's own descent, so that the insert can
    // take them as they are.
    for (std::uint32_t level = 1; page != 0; ++level) {
      // Bounds the arrays of place and also ends the walk when links form a circle.
      if (level > kMaxIndexLevels) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
      TPagePin pin(cursor_, cursor_.PinPage(page));
      const TPage& p = pin.Page();
      if (p.GetKeyCount() == 0 || IsRootPage(p) != (level == 1) || p.GetPageType() == ptData)
        cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
      const std::uint32_t position = FindInsertPosition(p, key.data());
      place.Pages[level] = page;
      if (p.IsLeaf()) {
        place.Entries[level] = position;
        place.Levels = level;
        return position != 0 &&
               CompareKeys(p.GetEntryKey(position).data(), key.data(), keySize_) == 0;
      }
      const std::uint32_t entry = std::max<std::uint32_t>(position, 1);
      place.Entries[level] = entry;
      page = p.GetEntryRef(entry);
    }
    return false;
  });
}

// Inserts at a place found earlier by FindInsertPlace and saves the key comparisons of a second
// descent. The checks cover page kinds, entry ranges and links, not key order, so place must have
// been found for this same key with the leaf's entries unchanged since.
void TCursorIndexMaintenance::InsertKeyAt(const TKeyInsertPlace& place, std::span<const std::uint8_t> key,
                              std::uint32_t recordNo) {
  if (indexNo_ >= kIndexSlotCount || key.size() < keySize_) cursor_.RaiseCursorError(QUARIX_INVALIDKEY);
  const std::uint32_t levels = place.Levels;
  // Another root page means that the tree has grown, shrunk or been emptied since the place was
  // found, so its levels no longer count from the right page.
  if (place.IndexNo != indexNo_ || levels == 0 || levels > kMaxIndexLevels ||
      cursor_.GetRootPage() != place.Pages[1]) {
    InsertKey(key, recordNo);
    return;
  }
  // Every page of the path is pinned and looked at before the first count
  // goes up: a path that no longer leads from the root to a leaf is left
  // unchanged and the key descends afresh, rather than counted half-way.
  std::array<TPageBuffer*, kMaxIndexLevels + 1> pinned;
  std::uint32_t held = 0;
  const TScopeExit release([&] {
    for (std::uint32_t level = 1; level <= held; ++level) cursor_.ReleaseIndexPage(pinned[level]);
  });
  bool leads = true;
  for (std::uint32_t level = 1; level <= levels && leads; ++level) {
    pinned[level] = cursor_.PinPage(place.Pages[level]);
    // Raised after the pin has succeeded, so that the scope exit releases exactly the pages that
    // were pinned, even if a later PinPage raises.
    held = level;
    const TPage& p = pinned[level]->Page();
    const std::uint32_t entry = place.Entries[level];
    const bool leaf = level == levels;
    // A node entry must exist and lead to the next page of the path. In the leaf, entry 0 is
    // allowed, because it means the key goes before the first one.
    leads = p.GetKeyCount() != 0 && IsRootPage(p) == (level == 1) && p.GetPageType() != ptData &&
            p.IsLeaf() == leaf && entry <= p.GetKeyCount() &&
            (leaf || (entry != 0 && p.GetEntryRef(entry) == place.Pages[level + 1]));
  }
  if (!leads) {
    InsertKey(key, recordNo);
    return;
  }
  const std::span<const std::uint8_t> entryKey = key.first(keySize_);
  pathLevel_ = 1;
  ClearPathPages();
  ClearPathEntries();
  // Repeats what InsertKey does on its way down: records the path, raises the count and moves
  // pathLevel_, which InsertPageEntry reads to find its own level.
  for (std::uint32_t level = 1; level < levels; ++level) {
    const std::uint32_t entry = place.Entries[level];
    pathPage_[level] = place.Pages[level];
    pathEntry_[level] = entry;
    pinned[level]->Edit([&](TPage& node) { node.IncEntryCount(entry); });
    PushPathLevel();
  }
  pathPage_[levels] = place.Pages[levels];
  pathEntry_[levels] = place.Entries[levels];
  InsertPageEntry(pinned[levels], entryKey.data(), 1, recordNo);
  cursor_.NoteWordKey(entryKey, true);
}

// Passes a changed first key up. The key of a node entry equals the first key of its child, so the
// parent's entry is rewritten, and the walk goes on while that entry is itself the first of its
// page. If the child hangs under entry 3, one parent is changed and the walk ends.
void TCursorIndexMaintenance::UpdateParentKey(const std::uint8_t* key) {
  const std::span<const std::uint8_t> k(key, keySize_);
  for (std::uint32_t level = pathLevel_; level > 1; --level) {
    const std::uint32_t entry = std::max<std::uint32_t>(pathEntry_[level - 1], 1);
    pathEntry_[level - 1] = entry;
    TPagePin parent(cursor_, cursor_.PinPage(pathPage_[level - 1]));
    if (entry > parent.Page().GetKeyCount()) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
    parent->Edit([&](TPage& p) { p.SetEntryKey(entry, k); });
    if (entry != 1) return;
  }
}

// Adds one entry behind pathEntry_ at the level in pathLevel_, for leaves and nodes alike, and
// calls itself for the parent when the page splits. The count is 1 for a key in a leaf and the
// subtree total for a new child page.
void TCursorIndexMaintenance::InsertPageEntry(TPageBuffer* page, const std::uint8_t* key, std::uint32_t count,
                                  std::uint32_t reference) {
  const std::uint32_t level = pathLevel_;
  std::uint32_t position = pathEntry_[level];
  page->Edit([&](TPage& p) {
    if (position > p.GetKeyCount()) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
    p.InsertEntry(std::span<const std::uint8_t>(key, keySize_), position);
    p.SetEntryRef(position, reference);
    p.SetEntryCount(position, count);
    p.UpdateCompression(position, true);
  });
  // From here on the path names the new entry, no longer the one before it.
  pathEntry_[level] = position;
  if (position == 1) UpdateParentKey(key);
  // The entry goes in first and the size is tested afterwards, so a split divides the entries with
  // the new one already in its place.
  if (!page->Page().IsOverfull()) return;

  TPagePin created(cursor_, cursor_.NewIndexPage());
  // Must be read before SplitPage, which gives both halves a plain node or leaf type.
  const bool wasRoot = IsRootPage(page->Page());
  // Keys coming in order never come back to a page they passed: the new
  // key and what stands before it stay, at least half the page, and what
  // follows moves; the last key of a page starts the next one alone.
  std::uint32_t kept = 0;
  if (inOrder_) {
    const std::uint32_t count = page->Page().GetKeyCount();
    // With 101 entries and the new one at 101, 100 stay and 1 moves; at 60, 60 stay; at 20, the
    // lower bound of 51 applies. The cap of count - 1 leaves at least one entry for the new page.
    kept = std::min<std::uint32_t>(std::max<std::uint32_t>(position, count - count / 2), count - 1);
  }
  SplitPage(page, created.Get(), kept);
  // Copies, because GetEntryKey returns a view into the page and the pages above are edited while
  // these keys are still needed.
  const std::vector<std::uint8_t> oldFirst(page->Page().GetEntryKey(1).begin(),
                                           page->Page().GetEntryKey(1).end());
  const std::vector<std::uint8_t> newFirst(created.Page().GetEntryKey(1).begin(),
                                           created.Page().GetEntryKey(1).end());
  const auto oldTotal = static_cast<std::uint32_t>(page->Page().GetTotalCount());
  const auto newTotal = static_cast<std::uint32_t>(created.Page().GetTotalCount());
  if (wasRoot) {
    if (level != 1) cursor_.RaiseCursorError(QUARIX_TABLEFULL);
    TPagePin root(cursor_, cursor_.NewIndexPage());
    // The tree grows at the top: the old root keeps its page number and becomes the left child,
    // and the new root starts with two entries whose counts add up to the whole tree.
    root->Edit([&](TPage& p) {
      p.SetPageType(ptRootNode);
      AppendEntry(p, {oldFirst, page->BufferNumber(), oldTotal});
      AppendEntry(p, {newFirst, created.Number(), newTotal});
    });
    SetIndexRoot(root.Number());
    return;
  }
  if (level < 2 || pathPage_[level - 1] == 0) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  TPagePin parent(cursor_, cursor_.PinPage(pathPage_[level - 1]));
  const std::uint32_t entry = std::max<std::uint32_t>(pathEntry_[level - 1], 1);
  if (entry > parent.Page().GetKeyCount()) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  // Has to come before the new entry is added: if the parent splits in turn, it sums its entries,
  // and the old count would still include the keys that moved. Since oldTotal and newTotal
  // together equal the former count, the levels above stay right.
  parent->Edit([&](TPage& p) { p.SetEntryCount(entry, oldTotal); });
  pathEntry_[level - 1] = entry;
  // The call below and its UpdateParentKey take their level from pathLevel_, so it is lowered for
  // the parent and put back afterwards, also when an error passes through.
  pathLevel_ = level - 1;
  try {
    InsertPageEntry(parent.Get(), newFirst.data(), newTotal, created.Number());
  } catch (...) {
    pathLevel_ = level;
    throw;
  }
  pathLevel_ = level;
}

// Moves the entries behind the first kept ones to newPage and links it in after page. The caller
// still has to enter newPage in the parent. A kept of 0, or one that would leave newPage empty,
// means an even split: of 101 entries, 51 stay and 50 move.
void TCursorIndexMaintenance::SplitPage(TPageBuffer* page, TPageBuffer* newPage,
                                        std::uint32_t kept) {
  const TPage& old = page->Page();
  const std::uint32_t count = old.GetKeyCount();
  if (kept == 0 || kept >= count) kept = count - count / 2;
  // Neither half is a root afterwards, even if page was one, because a new root is then placed
  // above both.
  const TPageType type = old.IsNode() ? ptNode : ptLeaf;
  const std::uint32_t oldNext = old.GetNextPage();
  const std::uint32_t body = old.PageSize() - kPageHeaderSize;

  // The upper half moves as one block of entries: a split comes every few
  // hundred keys, and moving them one by one cost as much as the keys'
  // own inserts.
  newPage->Edit([&](TPage& p) {
    p.SetPageType(type);
    p.AppendEntriesOf(old, kept + 1);
    p.SetPrevPage(page->BufferNumber());
    p.SetNextPage(oldNext);
  });
  page->Edit([&](TPage& p) {
    p.SetPageType(type);
    p.KeepFirstEntries(kept);
    p.SetNextPage(newPage->BufferNumber());
  });
  // Without this the page after the pair would still point back to the old page, and a walk
  // backwards would skip the new one.
  if (oldNext != 0) {
    TPagePin next(cursor_, cursor_.PinPage(oldNext));
    next->Edit([&](TPage& p) { p.SetPrevPage(newPage->BufferNumber()); });
  }
  page->Edit([](TPage& p) { p.RecomputeCompression(); });
  newPage->Edit([](TPage& p) { p.RecomputeCompression(); });
  if (!page->Page().IsCompressedLeaf()) return;

  // Packed sizes differ by key: move entries one by one until both fit.
  while (page->Page().GetPackedSize() > body && page->Page().GetKeyCount() > 1) {
    const TEntry last = EntryOf(page->Page(), page->Page().GetKeyCount());
    page->Edit([&](TPage& p) {
      std::uint32_t position = p.GetKeyCount();
      p.DeleteEntry(position);
      p.RecomputeCompression();
    });
    newPage->Edit([&](TPage& p) {
      std::uint32_t position = 0;
      p.InsertEntry(last.Key, position);
      p.SetEntryRef(position, last.Ref);
      p.RecomputeCompression();
    });
  }
  // The right page may have been too large from the start or have become so through the loop
  // above; its first entries go back to the end of the left page.
  while (newPage->Page().GetPackedSize() > body && newPage->Page().GetKeyCount() > 1) {
    const TEntry first = EntryOf(newPage->Page(), 1);
    newPage->Edit([&](TPage& p) {
      std::uint32_t position = 1;
      p.DeleteEntry(position);
      p.RecomputeCompression();
    });
    page->Edit([&](TPage& p) {
      AppendEntry(p, first);
      p.RecomputeCompression();
    });
  }
  // Giving entries back can fill the left page again, so both sizes are tested once more. If no
  // division was found that fits, the error is raised here.
  if (page->Page().GetPackedSize() > body || newPage->Page().GetPackedSize() > body)
    cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
}

// ---- Deleting ----

void TCursorIndexMaintenance::DeleteKey(std::span<const std::uint8_t> key) {
  if (indexNo_ >= kIndexSlotCount || key.size() < keySize_) cursor_.RaiseCursorError(QUARIX_INVALIDKEY);
  // Asked before the descent, so that a missing key is reported while the counts are still
  // untouched.
  if (!cursor_.KeyExists(key)) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT, {.IndexName = index_.Name});
  std::uint32_t page = cursor_.GetRootPage();
  if (page == 0) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  pathLevel_ = 1;
  ClearPathPages();
  ClearPathEntries();
  for (;;) {
    TPagePin pin(cursor_, cursor_.PinPage(page));
    const TPage& p = pin.Page();
    if (p.GetKeyCount() == 0 || IsRootPage(p) != (pathLevel_ == 1) || p.GetPageType() == ptData)
      cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
    pathPage_[pathLevel_] = page;
    const std::uint32_t entry = FindDeletePosition(p, key.data());
    pathEntry_[pathLevel_] = entry;
    if (p.IsLeaf()) {
      if (CompareKeys(p.GetEntryKey(entry).data(), key.data(), keySize_) != 0)
        cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
      DeletePageEntry(pin.Get());
      cursor_.NoteWordKey(key.first(keySize_), false);
      return;
    }
    pin->Edit([&](TPage& node) { node.DecEntryCount(entry); });
    page = pin.Page().GetEntryRef(entry);
    PushPathLevel();
  }
}

// Joins the two neighbours to each other: of pages 4, 7, 9, unlinking 7 makes 4 and 9 point at one
// another. It reads the page's own links, so it has to run before the page is freed. The parent's
// entry is not touched.
void TCursorIndexMaintenance::UnlinkPage(TPageBuffer* page) {
  const std::uint32_t prior = page->Page().GetPrevPage();
  const std::uint32_t next = page->Page().GetNextPage();
  if (prior != 0) {
    TPagePin pin(cursor_, cursor_.PinPage(prior));
    pin->Edit([&](TPage& p) { p.SetNextPage(next); });
  }
  if (next != 0) {
    TPagePin pin(cursor_, cursor_.PinPage(next));
    pin->Edit([&](TPage& p) { p.SetPrevPage(prior); });
  }
  page->Edit([](TPage& p) {
    p.SetPrevPage(0);
    p.SetNextPage(0);
  });
}

// Removes the entry at pathEntry_ on the level in pathLevel_, then repairs the tree from this page
// upwards. Each page that goes away takes its entry out of the parent through the same method, so
// one key can shorten several levels.
void TCursorIndexMaintenance::DeletePageEntry(TPageBuffer* page) {
  const std::uint32_t level = pathLevel_;
  std::uint32_t position = pathEntry_[level];
  page->Edit([&](TPage& p) {
    if (position == 0 || position > p.GetKeyCount()) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
    // Called while the entry is still in the page, just as the insert calls it after adding the
    // entry.
    p.UpdateCompression(position, false);
    p.DeleteEntry(position);
  });
  pathEntry_[level] = position;
  const TPage& p = page->Page();
  const std::uint32_t count = p.GetKeyCount();
  // The entry that moved up to first place gives the parent its new key. An emptied page has no
  // such key.
  if (count > 0 && position == 1) {
    const std::vector<std::uint8_t> first(p.GetEntryKey(1).begin(), p.GetEntryKey(1).end());
    UpdateParentKey(first.data());
  }

  // Removes this page's entry from its parent, one level up.
  auto removeFromParent = [&] {
    if (level < 2 || pathPage_[level - 1] == 0) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
    TPagePin parent(cursor_, cursor_.PinPage(pathPage_[level - 1]));
    pathLevel_ = level - 1;
    try {
      DeletePageEntry(parent.Get());
    } catch (...) {
      pathLevel_ = level;
      throw;
    }
    pathLevel_ = level;
  };

  if (p.IsLeaf()) {
    // A leaf stays however few keys it has; the half-full rule below applies to nodes.
    if (count > 0) return;
    if (level == 1) {
      // The last key of the index is gone, and the tree goes back to having no root page.
      cursor_.FreeIndexPage(*page);
      SetIndexRoot(0);
      return;
    }
    UnlinkPage(page);
    cursor_.FreeIndexPage(*page);
    removeFromParent();
    return;
  }

  if (level == 1) {
    if (count != 1) return;
    // The root's only child becomes the root.
    const std::uint32_t child = p.GetEntryRef(1);
    TPagePin pin(cursor_, cursor_.PinPage(child));
    pin->Edit([](TPage& c) {
      // The descents test the root mark at level 1, so the child must take it over before it is
      // entered as the root.
      c.SetPageType(c.IsLeaf() ? ptRootLeaf : ptRootNode);
      c.SetPrevPage(0);
      c.SetNextPage(0);
      c.RecomputeCompression();
    });
    SetIndexRoot(child);
    cursor_.FreeIndexPage(*page);
    return;
  }
  const std::uint32_t capacity = p.GetCapacity();
  // With a capacity of 101 the limit is 50: a node with 50 entries stays, one with 49 goes on to
  // merge or share.
  if (count >= capacity / 2) return;

  if (pathPage_[level - 1] == 0) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  TPagePin parent(cursor_, cursor_.PinPage(pathPage_[level - 1]));
  const std::uint32_t entry = pathEntry_[level - 1];
  const std::uint32_t siblings = parent.Page().GetKeyCount();
  if (entry == 0 || entry > siblings) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  // Only a neighbour under the same parent can share or take the entries;
  // a page that is its parent's only child stays as it is.
  if (siblings < 2) return;
  // The left neighbour is preferred; the first child of a parent has none there and takes the
  // right one.
  const bool partnerLeft = entry > 1;
  const std::uint32_t partnerEntry = partnerLeft ? entry - 1 : entry + 1;
  const std::uint32_t partnerNo = parent.Page().GetEntryRef(partnerEntry);
  // The neighbour found through the parent must be the one the page itself links to. If the two
  // disagree, nothing is moved.
  if (partnerNo != (partnerLeft ? p.GetPrevPage() : p.GetNextPage()) || partnerNo == 0)
    cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  TPagePin partner(cursor_, cursor_.PinPage(partnerNo));
  if (!partner.Page().IsNode()) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
  const std::uint32_t total = count + partner.Page().GetKeyCount();

  // Strictly below capacity, so the merged page keeps a free place. With capacity 100, nodes of 49
  // and 50 merge into 99, while 49 and 51 share instead.
  if (total < capacity) {
    // Merge: the page's entries join the partner and the page goes.
    std::vector<TEntry> entries;
    for (std::uint32_t n = 1; n <= count; ++n) entries.push_back(EntryOf(p, n));
    partner->Edit([&](TPage& q) {
      if (partnerLeft) {
        for (const TEntry& e : entries) AppendEntry(q, e);
      } else {
        // Inserted at the front from last to first, so that they end up in their old order ahead
        // of the partner's own entries.
        for (std::uint32_t i = static_cast<std::uint32_t>(entries.size()); i > 0; --i) {
          std::uint32_t position = 0;
          q.InsertEntry(entries[i - 1].Key, position);
          q.SetEntryRef(position, entries[i - 1].Ref);
          q.SetEntryCount(position, entries[i - 1].Count);
        }
      }
    });
    UnlinkPage(page);
    page->Edit([](TPage& q) { ClearEntries(q); });
    cursor_.FreeIndexPage(*page);
    const auto partnerTotal = static_cast<std::uint32_t>(partner.Page().GetTotalCount());
    const std::vector<std::uint8_t> partnerFirst(partner.Page().GetEntryKey(1).begin(),
                                                 partner.Page().GetEntryKey(1).end());
    // The partner's entry now counts both pages, and the total is right again once the page's own
    // entry is removed below. A right partner also starts with a smaller key; a left one keeps its
    // first key.
    parent->Edit([&](TPage& q) {
      q.SetEntryCount(partnerEntry, partnerTotal);
      if (!partnerLeft) q.SetEntryKey(partnerEntry, partnerFirst);
    });
    // The next step pins the parent again and may free it or make the partner the new root, so
    // both pins are given up first.
    partner.Reset();
    parent.Reset();
    removeFromParent();
    return;
  }

  // Share: the underfull page ends with half of the entries of both.
  std::vector<TEntry> entries;
  TPageBuffer* left = partnerLeft ? partner.Get() : page;
  TPageBuffer* right = partnerLeft ? page : partner.Get();
  for (TPageBuffer* b : {left, right})
    for (std::uint32_t n = 1; n <= b->Page().GetKeyCount(); ++n)
      entries.push_back(EntryOf(b->Page(), n));
  const auto all = static_cast<std::uint32_t>(entries.size());
  // With 49 entries here and 60 in the partner, all is 109: the underfull page gets 54 and the
  // partner 55, whichever side the partner is on.
  const std::uint32_t leftCount = partnerLeft ? all - all / 2 : all / 2;
  left->Edit([&](TPage& q) {
    ClearEntries(q);
    for (std::uint32_t i = 0; i < leftCount; ++i) AppendEntry(q, entries[i]);
  });
  right->Edit([&](TPage& q) {
    ClearEntries(q);
    for (std::uint32_t i = leftCount; i < all; ++i) AppendEntry(q, entries[i]);
  });
  const std::uint32_t leftEntry = partnerLeft ? partnerEntry : entry;
  const auto leftTotal = static_cast<std::uint32_t>(left->Page().GetTotalCount());
  const auto rightTotal = static_cast<std::uint32_t>(right->Page().GetTotalCount());
  // The keys only moved between two children, so the parent's total is unchanged and the levels
  // above need no update. The right page is at least the parent's second entry, so its new key
  // need not be passed further up.
  parent->Edit([&](TPage& q) {
    q.SetEntryCount(leftEntry, leftTotal);
    q.SetEntryCount(leftEntry + 1, rightTotal);
    q.SetEntryKey(leftEntry + 1, entries[leftCount].Key);
  });
}

// The old key goes first, so an unknown old key raises before the new one is added. With two equal
// keys the effect is a new record number for the key.
void TCursorIndexMaintenance::ReplaceKey(std::span<const std::uint8_t> oldKey,
                             std::span<const std::uint8_t> newKey, std::uint32_t recordNo) {
  DeleteKey(oldKey);
  InsertKey(newKey, recordNo);
}

void TCursorIndexMaintenance::RaiseKeyViolation() const {
  const std::string name = index_.Name.empty() ? std::string("Primary") : index_.Name;
  cursor_.RaiseCursorError(QUARIX_KEYVIOL, {.IndexName = name});
}

// Frees a whole subtree, children before their parent, and does nothing for page 0. The root
// number is not reset here; that is left to the caller.
void TCursorIndexMaintenance::FreeIndexPages(std::uint32_t page) {
  struct TWalker {
    TDataCursor& cursor;
    void Free(std::uint32_t number, std::uint32_t level) {
      if (level > kMaxIndexLevels) cursor.RaiseCursorError(QUARIX_INDEXCORRUPT);
      std::vector<std::uint32_t> children;
      {
        // The child numbers are copied and the pin is dropped before going down, so the walk does
        // not hold a pin for every level above it.
        TPagePin pin(cursor, cursor.PinPage(number));
        const TPage& p = pin.Page();
        if (p.IsNode())
          for (std::uint32_t n = 1; n <= p.GetKeyCount(); ++n) children.push_back(p.GetEntryRef(n));
      }
      for (std::uint32_t child : children) Free(child, level + 1);
      TPagePin pin(cursor, cursor.PinPage(number));
      pin->Edit([](TPage& p) { ClearEntries(p); });
      cursor.FreeIndexPage(*pin.Get());
    }
  };
  if (page == 0) return;
  TWalker{cursor_}.Free(page, 1);
}

// ---- Verification ----

bool TCursorIndexMaintenance::VerifyKeyEntry(std::span<const std::uint8_t> key, std::uint32_t recordNo) {
  if (indexNo_ >= kIndexSlotCount || key.size() < keySize_) return false;
  std::uint32_t page = cursor_.GetRootPage();
  if (page == 0) return false;
  for (std::uint32_t level = 1; level <= kMaxIndexLevels; ++level) {
    TPagePin pin(cursor_, cursor_.PinPage(page));
    const TPage& p = pin.Page();
    if (p.GetKeyCount() == 0) return false;
    const std::uint32_t entry =
        SearchPage(p, key.data(), keySize_, TLeafRule::LastAtOrBelow, p.IsLeaf());
    if (p.IsLeaf())
      return CompareKeys(p.GetEntryKey(entry).data(), key.data(), keySize_) == 0 &&
             p.GetEntryRef(entry) == recordNo;
    const std::uint32_t child = p.GetEntryRef(entry);
    TPagePin childPin(cursor_, cursor_.PinPage(child));
    if (childPin.Page().GetKeyCount() == 0 ||
        CompareBytes(childPin.Page().GetEntryKey(1).data(), p.GetEntryKey(entry).data(), keySize_,
                     false) != 0)
      return false;
    page = child;
  }
  return false;
}

// Checks every page below the given one: page numbers, first keys, record numbers and counts. A
// null expectedFirstKey skips the key test for the top page, which has no parent entry to compare
// with.
bool TCursorIndexMaintenance::VerifySubtree(std::uint32_t page, const std::uint8_t* expectedFirstKey,
                                std::uint64_t expectedCount) {
  struct TChecker {
    TDataCursor& cursor;
    bool Check(std::uint32_t number, const std::uint8_t* first, std::uint64_t count,
               std::uint32_t level) {
      // Tested before the page is pinned, so a wild link is answered with false. The level limit
      // also ends the recursion if links form a circle.
      if (level > kMaxIndexLevels || number == 0 || number > cursor.Table().GetIndexPageCount())
        return false;
      TPagePin pin(cursor, cursor.PinPage(number));
      const TPage& p = pin.Page();
      const std::uint32_t keys = p.GetKeyCount();
      if (keys == 0) return false;
      if (first != nullptr &&
          CompareBytes(p.GetEntryKey(1).data(), first, cursor.keySize_, false) != 0)
        return false;
      // An index marked NoCounts is checked for keys and links alone.
      const bool counts = !cursor.index_.NoCounts;
      if (p.IsLeaf()) {
        const auto slots = static_cast<std::uint32_t>(cursor.GetPhysicalRecordCount());
        for (std::uint32_t n = 1; n <= keys; ++n) {
          // Record numbers run from 1 to the number of record slots in the table.
          const std::uint32_t record = p.GetEntryRef(n);
          if (record == 0 || record > slots) return false;
        }
        return !counts || keys == count;
      }
      std::uint64_t sum = 0;
      for (std::uint32_t n = 1; n <= keys; ++n) {
        const std::vector<std::uint8_t> key(p.GetEntryKey(n).begin(), p.GetEntryKey(n).end());
        const std::uint32_t child = p.GetEntryRef(n);
        const std::uint32_t childCount = p.GetEntryCount(n);
        sum += childCount;
        // What the entry states is what the child must show: a node with entries counting 40 and
        // 35 checks its children for these numbers and must itself have been reached with 75.
        if (!Check(child, key.data(), childCount, level + 1)) return false;
      }
      return !counts || sum == count;
    }
  };
  if (indexNo_ >= kIndexSlotCount) return false;
  return RetryOnReload(
      [&] { return TChecker{cursor_}.Check(page, expectedFirstKey, expectedCount, 1); });
}

}  // namespace quarix
