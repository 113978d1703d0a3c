// A bit set over 1-based physical record numbers: filter results, SQL
// intermediate results and the set of records a table holds locked.
#pragma once

#include <cstdint>
#include <vector>

namespace quarix {

// Record r is bit (r - 1) mod 32 of word (r - 1) div 32. Bits above the size
// are always 0, in the last word and in any storage kept beyond it, so that
// counts and combinations never see stale records.
//
// Not locked: one thread at a time, or under the lock of its owner.
class TRecordsBitmap {
 public:
  TRecordsBitmap() = default;

  // Grows or shrinks to n records. New records are clear; records above n are
  // cleared. Storage only grows, except that a size of 0 frees it.
  void SetSize(std::uint32_t n);

  std::uint32_t Size() const noexcept { return size_; }
  std::uint32_t RoundedSize() const noexcept { return wordCount_ * 32; }
  std::uint32_t Remainder() const noexcept { return size_ % 32; }
  std::uint32_t WordCount() const noexcept { return wordCount_; }
  std::size_t AllocatedBytes() const noexcept { return words_.size() * sizeof(std::uint32_t); }
  const std::uint32_t* Words() const noexcept { return words_.data(); }

  // Records outside 1..Size() are never set: IsSet answers false and the
  // others do nothing.
  bool IsSet(std::uint32_t r) const noexcept;
  void SetBit(std::uint32_t r) noexcept;
  void ClearBit(std::uint32_t r) noexcept;

  std::uint32_t CountSet() const noexcept;

  // Moves r to the count-th set record after (before) r and answers true, or
  // answers false and leaves r alone when fewer remain. A count of 0 counts
  // as 1. FindNext from 0 finds the first set record.
  bool FindNext(std::uint32_t& r, std::uint32_t count = 1) const noexcept;
  bool FindPrior(std::uint32_t& r, std::uint32_t count = 1) const noexcept;

  // Combine record by record. A record beyond the other bitmap's size counts
  // as clear there; the result never reaches past this bitmap's size.
  void AndBitmap(const TRecordsBitmap& other) noexcept;
  void OrBitmap(const TRecordsBitmap& other) noexcept;

  void Invert() noexcept;
  void ClearAll() noexcept;
  void SetAll() noexcept;

  // Same size and bits as the other.
  void Assign(const TRecordsBitmap& other);

 private:
  // The bits of the last word that belong to records; all ones for a full word.
  std::uint32_t LastWordMask() const noexcept;

  std::vector<std::uint32_t> words_;  // the storage; at least wordCount_ words
  std::uint32_t size_ = 0;
  std::uint32_t wordCount_ = 0;
};

}  // namespace quarix
