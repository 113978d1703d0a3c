// Keeping the B-tree of a cursor's current index as its records change:
// inserting, deleting and replacing keys with the subtree counts, the leaf
// and node links and the node keys kept right, splitting, merging and
// unlinking pages, freeing a subtree, and checking that an entry and a
// subtree hold what they should. The cursor is made of this part (as a
// base), so callers name these methods on the cursor. It builds on the
// search, whose page searches and key comparison it calls directly, and
// holds the index path it walks back up; the pages it pins are the
// cursor's.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/core/storage/index_page.h"
#include "engine/cursor/cursor_search.h"
#include "engine/cursor/cursor_types.h"

namespace quarix {

class TDataCursor;
struct TKeyInsertPlace;
class TPageBuffer;

class TCursorIndexMaintenance : public TCursorSearch {
 public:
  explicit TCursorIndexMaintenance(TDataCursor& cursor) noexcept
      : TCursorSearch(cursor), cursor_(cursor) {}
  TCursorIndexMaintenance(const TCursorIndexMaintenance&) = delete;
  TCursorIndexMaintenance& operator=(const TCursorIndexMaintenance&) = delete;

  // ---- Index maintenance (cursor_index_maintenance.cpp) ----
  void InsertKey(std::span<const std::uint8_t> key, std::uint32_t recordNo);
  // One descent for an append's unique check and its insert: the place of
  // the key, found without changing anything (true when the key is there
  // already), and the insert at that place.
  bool FindInsertPlace(std::span<const std::uint8_t> key, TKeyInsertPlace& place);
  void InsertKeyAt(const TKeyInsertPlace& place, std::span<const std::uint8_t> key,
                   std::uint32_t recordNo);
  // Raises 8965 when the key is not in the index.
  void DeleteKey(std::span<const std::uint8_t> key);
  void ReplaceKey(std::span<const std::uint8_t> oldKey, std::span<const std::uint8_t> newKey,
                  std::uint32_t recordNo);
  [[noreturn]] void RaiseKeyViolation() const;
  // Releases every page of a subtree, children first.
  void FreeIndexPages(std::uint32_t page);
  bool VerifyKeyEntry(std::span<const std::uint8_t> key, std::uint32_t recordNo);
  bool VerifySubtree(std::uint32_t page, const std::uint8_t* expectedFirstKey,
                     std::uint64_t expectedCount);

  // Keys that arrive in ascending order (a sorted merge): a full page keeps
  // the new key and the entries before it, and a full page's last key
  // starts the next page, where halving them would leave every page the
  // keys pass half empty. Other inserts split in halves.
  void SetInsertingInOrder(bool inOrder) noexcept { inOrder_ = inOrder; }

  // The index path: the page and entry a descent chose on every level,
  // which the page-level steps walk back up (cursor_storage.cpp).
  std::uint32_t GetPathLevel() const noexcept { return pathLevel_; }
  std::uint32_t GetPathPage() const noexcept { return pathPage_[pathLevel_]; }
  void SetPathPage(std::uint32_t page) noexcept { pathPage_[pathLevel_] = page; }
  std::uint32_t GetPathEntry() const noexcept { return pathEntry_[pathLevel_]; }
  void SetPathEntry(std::uint32_t entry) noexcept { pathEntry_[pathLevel_] = entry; }
  void ClearPathPages() noexcept;
  void ClearPathEntries() noexcept;
  // Raises 8965 past 64 levels.
  void PushPathLevel();
  void PopPathLevel() noexcept;

 protected:
  // ---- cursor_index_maintenance.cpp ----
  std::uint32_t FindInsertPosition(const TPage& page, const std::uint8_t* key) const;
  std::uint32_t FindDeletePosition(const TPage& page, const std::uint8_t* key) const;
  void InsertPageEntry(TPageBuffer* page, const std::uint8_t* key, std::uint32_t count,
                       std::uint32_t reference);
  void DeletePageEntry(TPageBuffer* page);
  void UpdateParentKey(const std::uint8_t* key);
  // The page keeps its first `kept` entries, the new page takes the rest;
  // 0 splits in halves, the larger half on the left.
  void SplitPage(TPageBuffer* page, TPageBuffer* newPage, std::uint32_t kept = 0);
  void UnlinkPage(TPageBuffer* page);
  void SetIndexRoot(std::uint32_t page);

  std::uint32_t pathLevel_ = 1;
  std::array<std::uint32_t, kMaxIndexLevels + 1> pathPage_{};
  std::array<std::uint32_t, kMaxIndexLevels + 1> pathEntry_{};
  bool inOrder_ = false;

 private:
  TDataCursor& cursor_;
};

}  // namespace quarix
