/*
 * Keeps a set of record numbers in 32-bit words and answers counts, searches in both directions
 * and combinations a word at a time. Shrinking, OR, inversion and filling mask the last word,
 * because the count and the searches read whole words and trust that no bit past the size is set.
 * Words in use and words allocated are tracked apart, so the searches stop at wordCount_ and not
 * at the vector's end.
 */
#include "engine/core/records_bitmap.h"

#include <algorithm>
#include <bit>

namespace quarix {

namespace {

constexpr std::uint32_t kAllOnes = ~std::uint32_t{0};

// Filter results are mostly empty or full words; only the others are
// counted bit by bit (the bit count is a library call on plain x86-64).
std::uint32_t WordBitCount(std::uint32_t word) noexcept {
  return word == kAllOnes ? 32u : static_cast<std::uint32_t>(std::popcount(word));
}

// Bit index (0..31) of the k-th lowest (1-based) set bit; the word holds at
// least k set bits.
int NthLowestBit(std::uint32_t word, std::uint32_t k) noexcept {
  while (--k > 0) word &= word - 1;
  // Each round above cleared the lowest set bit: binary 10110 with k = 2 becomes 10100, whose
  // lowest set bit has index 2.
  return std::countr_zero(word);
}

// Bit index of the k-th highest set bit.
int NthHighestBit(std::uint32_t word, std::uint32_t k) noexcept {
  while (--k > 0) word &= ~(std::uint32_t{1} << (31 - std::countl_zero(word)));
  return 31 - std::countl_zero(word);
}

}  // namespace

std::uint32_t TRecordsBitmap::LastWordMask() const noexcept {
  const std::uint32_t remainder = size_ % 32;
  // A size of 40 leaves a remainder of 8 and the mask 0xFF. With remainder 0 the shift formula
  // would give 0 and wipe a last word that is full.
  return remainder == 0 ? kAllOnes : (std::uint32_t{1} << remainder) - 1;
}

void TRecordsBitmap::SetSize(std::uint32_t n) {
  if (n == size_) return;
  if (n == 0) {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<std::uint32_t>().swap(words_);
    size_ = 0;
    wordCount_ = 0;
    return;
  }
  // Rounds up in 64 bits, so that adding 31 to a size near the 32-bit limit cannot wrap. 33
  // records need 2 words.
  const auto newWordCount = static_cast<std::uint32_t>((std::uint64_t{n} + 31) / 32);
  if (newWordCount > words_.size()) words_.resize(newWordCount, 0);
  const bool shrinking = n < size_;
  const std::uint32_t oldWordCount = wordCount_;
  size_ = n;
  wordCount_ = newWordCount;
  if (shrinking) {
    // Words dropped from use must be zeroed, since a later growth takes them back without
    // clearing. Going from 100 to 40 records zeroes words 2 and 3, and the mask below keeps the
    // low 8 bits of word 1.
    std::fill(words_.begin() + newWordCount, words_.begin() + oldWordCount, 0);
    words_[newWordCount - 1] &= LastWordMask();
  }
}

bool TRecordsBitmap::IsSet(std::uint32_t r) const noexcept {
  if (r == 0 || r > size_) return false;
  return (words_[(r - 1) / 32] >> ((r - 1) % 32)) & 1;
}

void TRecordsBitmap::SetBit(std::uint32_t r) noexcept {
  if (r == 0 || r > size_) return;
  words_[(r - 1) / 32] |= std::uint32_t{1} << ((r - 1) % 32);
}

void TRecordsBitmap::ClearBit(std::uint32_t r) noexcept {
  if (r == 0 || r > size_) return;
  words_[(r - 1) / 32] &= ~(std::uint32_t{1} << ((r - 1) % 32));
}

std::uint32_t TRecordsBitmap::CountSet() const noexcept {
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < wordCount_; ++i) {
    const std::uint32_t word = words_[i];
    if (word == 0) continue;
    count += WordBitCount(word);
  }
  return count;
}

bool TRecordsBitmap::FindNext(std::uint32_t& r, std::uint32_t count) const noexcept {
  std::uint32_t remaining = std::max<std::uint32_t>(count, 1);
  // Widened so that the highest 32-bit record number does not wrap to 0 and restart the search.
  const std::uint64_t start = std::uint64_t{r} + 1;
  if (start > size_) return false;
  const auto bit = static_cast<std::uint32_t>(start - 1);
  std::uint32_t w = bit / 32;
  // Drops the records up to r from the first word: for r = 34 the search starts at bit 2 of word
  // 1, so records 33 and 34 are masked off.
  std::uint32_t word = words_[w] & (kAllOnes << (bit % 32));
  for (;;) {
    // Zero words add nothing and full words add 32 without a scan.
    if (word != 0) {
      // A search for the next single record needs only the lowest set bit, so the bit count is
      // skipped.
      if (remaining == 1) {
        r = w * 32 + static_cast<std::uint32_t>(std::countr_zero(word)) + 1;
        return true;
      }
      const auto set = WordBitCount(word);
      if (set >= remaining) {
        r = w * 32 + static_cast<std::uint32_t>(NthLowestBit(word, remaining)) + 1;
        return true;
      }
      remaining -= set;
    }
    if (++w >= wordCount_) return false;
    word = words_[w];
  }
}

bool TRecordsBitmap::FindPrior(std::uint32_t& r, std::uint32_t count) const noexcept {
  std::uint32_t remaining = std::max<std::uint32_t>(count, 1);
  if (r <= 1) return false;
  // An r past the end searches from the last record: with 100 records, r = 500 starts at record
  // 100.
  const std::uint32_t from = std::min(r - 1, size_);
  if (from == 0) return false;
  const std::uint32_t bit = from - 1;
  std::uint32_t w = bit / 32;
  const std::uint32_t top = bit % 32;
  // Keeps bits 0 to top. Top 31 is handled apart because shifting a 32-bit value by 32 is
  // undefined.
  std::uint32_t word = words_[w] & (top == 31 ? kAllOnes : (std::uint32_t{1} << (top + 1)) - 1);
  for (;;) {
    if (word != 0) {
      if (remaining == 1) {
        r = w * 32 + static_cast<std::uint32_t>(31 - std::countl_zero(word)) + 1;
        return true;
      }
      const auto set = WordBitCount(word);
      if (set >= remaining) {
        r = w * 32 + static_cast<std::uint32_t>(NthHighestBit(word, remaining)) + 1;
        return true;
      }
      remaining -= set;
    }
    if (w == 0) return false;
    word = words_[--w];
  }
}

void TRecordsBitmap::AndBitmap(const TRecordsBitmap& other) noexcept {
  for (std::uint32_t i = 0; i < wordCount_; ++i)
    words_[i] &= i < other.wordCount_ ? other.words_[i] : 0;
}

void TRecordsBitmap::OrBitmap(const TRecordsBitmap& other) noexcept {
  const std::uint32_t common = std::min(wordCount_, other.wordCount_);
  for (std::uint32_t i = 0; i < common; ++i) words_[i] |= other.words_[i];
  // The other bitmap may be larger within the same last word: ORing 60 records into 40 would
  // otherwise bring in bits for records 41 to 60.
  if (wordCount_ > 0) words_[wordCount_ - 1] &= LastWordMask();
}

void TRecordsBitmap::Invert() noexcept {
  for (std::uint32_t i = 0; i < wordCount_; ++i) words_[i] = ~words_[i];
  if (wordCount_ > 0) words_[wordCount_ - 1] &= LastWordMask();
}

void TRecordsBitmap::ClearAll() noexcept { std::fill(words_.begin(), words_.end(), 0); }

void TRecordsBitmap::SetAll() noexcept {
  std::fill(words_.begin(), words_.begin() + wordCount_, kAllOnes);
  if (wordCount_ > 0) words_[wordCount_ - 1] &= LastWordMask();
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
  if (this == &other) return;
  SetSize(other.size_);
  // After SetSize both have the same word count, and spare words here are already zero, so copying
  // the words in use is enough.
  std::copy(other.words_.begin(), other.words_.begin() + wordCount_, words_.begin());
}

}  // namespace quarix
