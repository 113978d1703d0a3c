/*
 * Keeps strings in locale order and looks them up by binary search. The public lookups all go
 * through Search and differ in the comparison they hand it; Add uses Find to learn where to
 * insert. The searches rely on the items being in the order of the present locale, so after a
 * locale change Sort has to run first.
 */
#include "engine/expr/locale_string_list.h"

#include <algorithm>

namespace quarix {

namespace {

std::string_view Prefix(std::string_view s, std::size_t n) {
  return s.substr(0, std::min(n, s.size()));
}

}  // namespace

// The comparison gives the item's order against the sought text, negative meaning the item comes
// earlier. Without a match, index is the insertion point, which may equal Count().
template <typename Compare>
bool TLocaleStringList::Search(std::size_t low, Compare compare, std::size_t& index) const {
  // Half-open bounds keep the unsigned arithmetic clear of wrap-around.
  std::size_t lo = std::min(low, items_.size()), hi = items_.size();
  bool found = false;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = compare(items_[mid]);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
      if (c == 0) {
        found = true;
        // With duplicates accepted the search goes on leftwards and ends at the first equal item;
        // otherwise one hit is enough.
        if (duplicates_ != TDuplicates::dupAccept) {
          lo = mid;
          break;
        }
      }
    }
  }
  index = lo;
  return found;
}

bool TLocaleStringList::Find(std::string_view text, std::size_t& index) const {
  return Search(
      0, [&](const std::string& item) { return CompareLocaleText(locale_, item, text, true); },
      index);
}

bool TLocaleStringList::FindWithWildcard(std::string_view text, std::size_t& index) const {
  return Search(
      0,
      [&](const std::string& item) {
        // For run* both sides are cut to 3 bytes, so running is compared as run and matches.
        if (!item.empty() && item.back() == '*') {
          const std::size_t n = item.size() - 1;
          return CompareLocaleText(locale_, Prefix(item, n), Prefix(text, n), true);
        }
        return CompareLocaleText(locale_, item, text, true);
      },
      index);
}

bool TLocaleStringList::FindPrefixFrom(std::string_view text, std::size_t& index,
                                       std::size_t n) const {
  return Search(
      index,
      [&](const std::string& item) {
        return CompareLocaleText(locale_, Prefix(item, n), Prefix(text, n), true);
      },
      index);
}

std::size_t TLocaleStringList::Add(std::string_view text) {
  std::size_t index;
  if (Find(text, index) && duplicates_ == TDuplicates::dupIgnore) return index;
  // An accepted duplicate lands in front of the items equal to it.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::string(text));
  return index;
}

void TLocaleStringList::Delete(std::size_t i) {
  if (i < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
}

void TLocaleStringList::Sort() {
  // Equal items keep their relative order, and none is removed.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const std::string& a, const std::string& b) {
                     return CompareLocaleText(locale_, a, b, true) < 0;
                   });
}

}  // namespace quarix
