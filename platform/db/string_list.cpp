/*
 * Keeps an ordered list of strings that can also be read as text lines, as a comma-separated text
 * or as name=value pairs. Changes report through Changed, which calls OnChange at once or, between
 * BeginUpdate and EndUpdate, holds the notice back so that a bulk change gives a single call. A
 * sorted list is kept in the order defined by Compare, and Find relies on that order for its
 * binary search, so whatever alters the comparison must sort again.
 */
#include "platform/db/string_list.h"

#include <algorithm>

#include "platform/db/charset.h"
#include "platform/db/db_errors.h"

namespace quarix::db {

namespace {

int CompareNoCase(const std::string& a, const std::string& b) {
  return CompareTextFold(Utf8ToCp1252(a), Utf8ToCp1252(b));
}

}  // namespace

const std::string& TStrings::Strings(int index) const {
  if (index < 0 || index >= Count()) DatabaseError("Índice de lista fuera de los límites");
  return lines_[index];
}

void TStrings::Put(int index, const std::string& value) {
  // Called only for its bounds check, which raises before anything is changed.
  Strings(index);
  lines_[index] = value;
  Changed();
}

int TStrings::Add(const std::string& value) {
  const int index = Count();
  Insert(index, value);
  return index;
}

void TStrings::Insert(int index, const std::string& value) {
  // An index equal to Count() is valid and appends.
  if (index < 0 || index > Count()) DatabaseError("Índice de lista fuera de los límites");
  lines_.insert(lines_.begin() + index, value);
  Changed();
}

void TStrings::Delete(int index) {
  Strings(index);
  lines_.erase(lines_.begin() + index);
  Changed();
}

void TStrings::Clear() {
  if (lines_.empty()) return;
  lines_.clear();
  Changed();
}

int TStrings::IndexOf(const std::string& value) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(lines_[i], value)) return i;
  }
  return -1;
}

void TStrings::AddStrings(const TStrings& other) {
  BeginUpdate();
  try {
    // Iterates over a copy, because adding a list to itself would otherwise grow the vector while
    // it is being read.
    for (const std::string& s : std::vector<std::string>(other.lines_)) Add(s);
  } catch (...) {
    EndUpdate();
    throw;
  }
  // Stands outside the try block: if OnChange raised in here, the handler above would lower the
  // update count a second time.
  EndUpdate();
}

// Every line ends in a newline, the last one too. SetText adds no empty line for that final
// newline, so the two round-trip.
std::string TStrings::Text() const {
  std::string out;
  for (const std::string& s : lines_) {
    out += s;
    out += '\n';
  }
  return out;
}

void TStrings::SetText(const std::string& text) {
  BeginUpdate();
  try {
    Clear();
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // Accepts CRLF as well as LF: "a\r\nb" gives the lines "a" and "b".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Add(line);
      start = end + 1;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) out += ',';
    const std::string& s = lines_[i];
    // Items with a space, comma or quote are quoted. An empty item is written as "" so that a list
    // holding one empty string differs from an empty list.
    if (s.find_first_of(" ,\"") == std::string::npos && !s.empty()) {
      out += s;
    } else {
      out += '"';
      for (char c : s) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
  }
  return out;
}

// Reverses CommaText. Only commas separate items, so unquoted spaces stay in the item, and "a,,b"
// yields an empty item in the middle.
void TStrings::SetCommaText(const std::string& text) {
  BeginUpdate();
  try {
    Clear();
    std::size_t i = 0;
    while (i < text.size()) {
      std::string item;
      if (text[i] == '"') {
        ++i;
        while (i < text.size()) {
          if (text[i] == '"') {
            // Two quotes inside a quoted item stand for one; a single quote closes it. Anything
            // between the closing quote and the next comma is dropped.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              item += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          item += text[i++];
        }
        while (i < text.size() && text[i] != ',') ++i;
      } else {
        while (i < text.size() && text[i] != ',') item += text[i++];
      }
      Add(item);
      if (i < text.size() && text[i] == ',') {
        ++i;
        // The loop ends after a trailing comma, so the empty item behind it is added here: "a,"
        // gives "a" and "".
        if (i == text.size()) Add("");
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::Names(int index) const {
  const std::string& s = Strings(index);
  const auto eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

int TStrings::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const auto eq = lines_[i].find('=');
    // A line without "=" has no name and is never matched, even if its whole text equals the name.
    if (eq != std::string::npos && SameText(lines_[i].substr(0, eq), name)) return i;
  }
  return -1;
}

std::string TStrings::Values(const std::string& name) const {
  const int i = IndexOfName(name);
  // Splits at the first "=", so for "a=b=c" the value of a is "b=c". A missing name also gives an
  // empty string.
  return i < 0 ? std::string() : lines_[i].substr(lines_[i].find('=') + 1);
}

void TStrings::SetValue(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name);
  // Setting an empty value removes the pair, so this method never stores a line such as "name=".
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i >= 0) {
    Put(i, name + "=" + value);
  } else {
    Add(name + "=" + value);
  }
}

void TStrings::BeginUpdate() { ++update_count_; }

void TStrings::EndUpdate() {
  if (update_count_ > 0) --update_count_;
  if (update_count_ == 0 && pending_) {
    // Cleared before the call, so a handler that opens and closes its own update does not trigger
    // the same notice again.
    pending_ = false;
    if (OnChange) OnChange(this);
  }
}

void TStrings::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TStrings*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  BeginUpdate();
  try {
    Clear();
    // AddStrings opens a nested update; its EndUpdate only lowers the count, and the one notice
    // comes from the outer EndUpdate.
    AddStrings(*other);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

bool TStrings::SameText(const std::string& a, const std::string& b) const {
  return CompareNoCase(a, b) == 0;
}

void TStrings::Changed() {
  if (update_count_ > 0) {
    pending_ = true;
  } else if (OnChange) {
    OnChange(this);
  }
}

void TStringList::SetSorted(bool value) {
  if (sorted_ == value) return;
  sorted_ = value;
  if (value) Sort();
}

void TStringList::SetCaseSensitive(bool value) {
  if (case_sensitive_ == value) return;
  case_sensitive_ = value;
  // The setting changes what Compare returns, and Find needs the lines in the order of the current
  // comparison.
  if (sorted_) Sort();
}

int TStringList::Compare(const std::string& a, const std::string& b) const {
  if (case_sensitive_) {
    const std::string ca = Utf8ToCp1252(a), cb = Utf8ToCp1252(b);
    // Case only breaks ties, so spellings of one word stay together: "b", "a", "A" sorts as "A",
    // "a", "b".
    const int folded = CompareTextFold(ca, cb);
    if (folded != 0) return folded;
    return ca < cb ? -1 : (ca > cb ? 1 : 0);
  }
  return CompareNoCase(a, b);
}

bool TStringList::SameText(const std::string& a, const std::string& b) const {
  return case_sensitive_ ? a == b : CompareNoCase(a, b) == 0;
}

// Sets index to the match or, if there is none, to the place where the value belongs: looking for
// "bb" in "a", "b", "c" gives 2. The lines must already be sorted by Compare.
bool TStringList::Find(const std::string& value, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = Compare(lines_[mid], value);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Unless duplicates are accepted, any match will do, and this ends the loop since hi is
        // now below lo. With dupAccept the search goes on to the left and finds the first equal
        // line.
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

int TStringList::Add(const std::string& value) {
  // Duplicate handling applies to sorted lists only; an unsorted list appends every value.
  if (!sorted_) return TStrings::Add(value);
  int index = 0;
  if (Find(value, index)) {
    if (duplicates_ == dupIgnore) return -1;
    if (duplicates_ == dupError) DatabaseError("La lista no admite duplicados");
  }
  // Calls the base version because Insert of this class refuses sorted lists, and the position
  // from Find already keeps the order.
  TStrings::Insert(index, value);
  return index;
}

void TStringList::Insert(int index, const std::string& value) {
  if (sorted_) DatabaseError("No se puede insertar en una lista ordenada");
  TStrings::Insert(index, value);
}

int TStringList::IndexOf(const std::string& value) const {
  if (!sorted_) return TStrings::IndexOf(value);
  int index = 0;
  return Find(value, index) ? index : -1;
}

void TStringList::Sort() {
  // Sorts a copy so that a list already in order sends no change notice. The stable sort keeps
  // lines that compare equal in their previous order.
  std::vector<std::string> sorted = lines_;
  std::stable_sort(
      sorted.begin(), sorted.end(),
      [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
  if (sorted == lines_) return;
  lines_ = std::move(sorted);
  Changed();
}

}  // namespace quarix::db
