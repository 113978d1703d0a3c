// What the index, record and full-text code of a local cursor, and the
// table maintenance, reach the table's files through: pinned pages of the
// current index, records and free slots and the header counters. The
// cursor is made of this part (as a base), so that code names the helpers
// on the cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/storage/cache_callbacks.h"
#include "engine/cursor/cursor_types.h"

namespace quarix {

class TDataCursor;
class TPageBuffer;
class TRecord;

class TCursorStorage {
 public:
  explicit TCursorStorage(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  TCursorStorage(const TCursorStorage&) = delete;
  TCursorStorage& operator=(const TCursorStorage&) = delete;

  // Pinned pages of the current index; none when another process changed
  // the table and the caches were reloaded.
  TPageBuffer* GetIndexPage(std::uint32_t page);
  void ReleaseIndexPage(TPageBuffer* page) noexcept;
  // The current index's root, pinned. False when the index is empty, or when
  // the pin failed, which pinFailed then tells.
  bool ReadRootPage(TPageBuffer*& root, bool& pinFailed);
  std::uint32_t GetRootPage() const;
  void SetRootPage(std::uint32_t page);
  std::uint32_t GetTextParamRoot() const;
  void SetTextParamRoot(std::uint32_t page);
  // A page of the current index from the free list or the end of the file,
  // pinned and cleared.
  TPageBuffer* NewIndexPage();
  void FreeIndexPage(TPageBuffer& page);
  std::unique_ptr<TPageBuffer> NewPageBuffer() const;
  std::vector<std::uint8_t> NewRecordBuffer() const;
  // A pinned record; a record in use gets its own number when asked. None
  // when another process changed the table and the caches were reloaded.
  TRecord* ReadRecord(std::int32_t record, bool stampNumber, TReadDirection direction);
  void ReleaseRecord(TRecord* record) noexcept;
  // The next free slot, pinned, cleared and stamped with its number; the
  // free list moves on. Before, when given, receives the bytes a slot of
  // the free list held.
  TRecord* NewRecord(std::vector<std::uint8_t>* before = nullptr);
  // Marks the record deleted and puts it at the head of the free list.
  void FreeRecord(TRecord& record);
  std::int32_t GetLastRecordID() const;
  void SetLastRecordID(std::int32_t id);
  std::int32_t AllocateRecordID();
  void SetLastAutoIncValue(std::int32_t value);
  std::int32_t AllocateBlobID();

 protected:
  // A pinned page of the current index; a fetch that found the table
  // reloaded throws TRetryRead.
  TPageBuffer* PinPage(std::uint32_t page);
  // As PinPage, for a leaf a walk steps onto from its neighbour; the walk
  // tells when it has stepped off one (PassedLeaf), so that a long walk
  // reuses the memory of the leaves it read and left.
  TPageBuffer* PinWalkPage(std::uint32_t page);
  void PassedLeaf(std::uint32_t page) noexcept;
  void CheckRecordNo(std::uint32_t record) const;

 private:
  TDataCursor& cursor_;
};

}  // namespace quarix
