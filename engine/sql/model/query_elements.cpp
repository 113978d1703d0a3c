/*
 * Gives select items a default alias, keeps correlation names in a list that ignores case, and
 * recognises aggregate calls in expression trees. Names are appended unsorted, so Sort must run
 * after the last Add and before Find, whose bisection relies on the same CompareTextFold order.
 */
#include "engine/sql/model/query_elements.h"

#include <algorithm>

#include "platform/db/charset.h"

namespace quarix {

void TResultField::SetName(std::string_view name) {
  Name = name;
  if (Alias.empty() && name != "*") Alias = name;
}

void TSourceAliasStringList::Add(std::string name, void* object) {
  items_.push_back({std::move(name), object});
}

void TSourceAliasStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(), [](const TItem& a, const TItem& b) {
    return CompareTextFold(a.Name, b.Name) < 0;
  });
}

bool TSourceAliasStringList::Find(std::string_view name, std::size_t& index) const {
  std::size_t low = 0;
  std::size_t high = items_.size();
  bool found = false;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int c = CompareTextFold(items_[middle].Name, name);
    if (c < 0) {
      low = middle + 1;
    } else {
      if (c == 0) {
        found = true;
        if (!acceptDuplicates_) {
          index = middle;
          return true;
        }
      }
      // An equal name also lowers the upper bound, so the search ends on the first of a run: for
      // "b" in a, b, b, c it probes 2, 1 and 0 and gives index 1.
      high = middle;
    }
  }
  index = low;
  return found;
}

bool IsAggregateCall(const TExpToken* node) {
  return node != nullptr && node->kind == etFunctionName && node->code >= fcSum &&
         node->code <= fcStdDev;
}

bool HasAggregateCall(const TExpToken* tree) {
  if (tree == nullptr) return false;
  if (IsAggregateCall(tree)) return true;
  if (HasAggregateCall(tree->left) || HasAggregateCall(tree->right)) return true;
  for (const TExpToken* a : tree->arguments) {
    if (HasAggregateCall(a)) return true;
  }
  return false;
}

}  // namespace quarix
