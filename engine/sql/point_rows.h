// The rows of a joined table held in memory by the value of a unique
// whole-number key. A join that looks up one row of a small table for each
// row of a large one reads that table once instead: each look-up is then a
// hash probe, not a descent of the index and a read of the record through
// the table's cache, which the large side's walk keeps emptying.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace quarix {

class TDataCursor;

class TPointRows {
 public:
  // Reads every record of the cursor's table in physical order and files
  // it under its key field's value; records whose key is NULL are left
  // out. The cursor is left on the index it was on, with no current
  // record. False, holding nothing, when the records would take more than
  // maxBytes.
  bool Load(TDataCursor& cursor, std::int16_t keyField, std::size_t maxBytes);
  // The record whose key holds the value; empty for none.
  std::span<const std::uint8_t> Find(std::int64_t key) const;
  void Clear();
  bool Loaded() const noexcept { return loaded_; }
  std::size_t Count() const noexcept { return rows_.size(); }

 private:
  std::unordered_map<std::int64_t, std::uint32_t> rows_;
  std::vector<std::uint8_t> bytes_;
  std::size_t recordSize_ = 0;
  bool loaded_ = false;
};

}  // namespace quarix
