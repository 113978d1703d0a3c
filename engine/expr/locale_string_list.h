// A sorted string list that compares with a locale, case ignored: stop
// words of the text index and the word lists built while indexing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/text/locale_text.h"

namespace quarix {

enum class TDuplicates { dupIgnore, dupAccept };

class TLocaleStringList {
 public:
  TLocaleStringList() = default;

  TLocaleId GetLocaleID() const { return locale_; }
  // Set before adding items; a change does not re-sort.
  void SetLocaleID(TLocaleId locale) { locale_ = locale; }
  TDuplicates GetDuplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }

  std::size_t Count() const { return items_.size(); }
  const std::string& operator[](std::size_t i) const { return items_.at(i); }
  void Clear() { items_.clear(); }
  void Delete(std::size_t i);

  // Inserts in order; an ignored duplicate gives the index of the one held.
  std::size_t Add(std::string_view text);
  void Sort();

  // Binary searches; index receives the match or the insertion point.
  bool Find(std::string_view text, std::size_t& index) const;
  // An item ending in '*' matches every text that begins with the rest.
  bool FindWithWildcard(std::string_view text, std::size_t& index) const;
  // Starts at index and compares the first n characters only.
  bool FindPrefixFrom(std::string_view text, std::size_t& index, std::size_t n) const;

 private:
  template <typename Compare>
  bool Search(std::size_t low, Compare compare, std::size_t& index) const;

  std::vector<std::string> items_;
  TLocaleId locale_ = 0;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
};

}  // namespace quarix
