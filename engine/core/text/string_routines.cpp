/*
 * Cuts, pads, searches, splits and replaces byte strings, and compares string lists. The plain
 * routines treat a NUL as an ordinary byte. The Z variants first shorten their text arguments at
 * the first NUL and then mostly reuse the plain ones, so whatever follows the NUL is neither
 * searched nor returned. Results are new strings, except in the trimming and splitting routines,
 * which change the caller's text or list.
 */
#include "engine/core/text/string_routines.h"

#include <algorithm>

namespace quarix {

namespace {

// Returns a view into the caller's text without copying, so it must not outlive that text.
std::string_view UpToNul(std::string_view s) noexcept {
  const std::size_t p = s.find('\0');
  return p == std::string_view::npos ? s : s.substr(0, p);
}

}  // namespace

std::string ToShortString(std::string_view s) {
  return std::string(s.substr(0, std::min(s.size(), kShortStringMax)));
}

// "7" padded to length 3 with '0' gives "007"; a text already long enough is returned whole, not
// cut.
std::string PadLeftChar(std::string_view text, std::size_t length, char ch) {
  if (text.size() >= length) return std::string(text);
  return std::string(length - text.size(), ch) + std::string(text);
}

std::string RepeatText(std::string_view text, int n) {
  std::string r;
  if (n <= 0) return r;
  r.reserve(text.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) r += text;
  return r;
}

std::string LeftChars(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, std::min(n, text.size())));
}

std::string RightChars(std::string_view text, std::size_t n) {
  // Clamping first keeps the subtraction below from wrapping around when n exceeds the length.
  n = std::min(n, text.size());
  return std::string(text.substr(text.size() - n));
}

std::string MidChars(std::string_view text, std::size_t start, std::size_t n) {
  if (start < 1) start = 1;
  // substr throws for a start beyond the end, so such a start yields an empty text here. Otherwise
  // start 2 with n = 3 takes "bcd" from "abcdef".
  if (start > text.size()) return {};
  return std::string(text.substr(start - 1, n));
}

std::size_t TextPos(std::string_view sub, std::string_view text) noexcept {
  // find would report an empty sub at the very beginning, which would come out as position 1
  // instead of not found.
  if (sub.empty()) return 0;
  const std::size_t p = text.find(sub);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::size_t TextLastPos(std::string_view sub, std::string_view text) noexcept {
  if (sub.empty()) return 0;
  const std::size_t p = text.rfind(sub);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::string SplitFirstPart(std::string& text, char delimiter) {
  const std::size_t p = text.find(delimiter);
  std::string first;
  if (p == std::string::npos) {
    first.swap(text);
  } else {
    first = text.substr(0, p);
    text.erase(0, p + 1);
  }
  return first;
}

// Works through its own copy of the text, as SplitFirstPart consumes it. Adjacent delimiters give
// an empty item: "a,,b" yields three.
void SplitToList(std::string text, char delimiter, std::vector<std::string>& list) {
  list.clear();
  while (!text.empty()) list.push_back(SplitFirstPart(text, delimiter));
}

void TrimCharZ(std::string& text, char ch) {
  TrimRightCharZ(text, ch);
  TrimLeftCharZ(text, ch);
}

void TrimRightCharZ(std::string& text, char ch) {
  // Cutting at the NUL first makes the trim act on the end of the visible text, not on bytes
  // stored behind it.
  text.resize(UpToNul(text).size());
  while (!text.empty() && text.back() == ch) text.pop_back();
}

void TrimLeftCharZ(std::string& text, char ch) {
  text.resize(UpToNul(text).size());
  std::size_t i = 0;
  while (i < text.size() && text[i] == ch) ++i;
  text.erase(0, i);
}

std::string LeftCharsZ(std::string_view text, std::size_t n) { return LeftChars(UpToNul(text), n); }

std::string RightCharsZ(std::string_view text, std::size_t n) {
  return RightChars(UpToNul(text), n);
}

std::string RepeatZ(std::string_view text, int n) {
  // Raises n to at least 1, where RepeatText alone would return an empty text for zero or less.
  return RepeatText(UpToNul(text), n <= 1 ? 1 : n);
}

std::size_t TextPosZ(std::string_view sub, std::string_view text) noexcept {
  return TextPos(UpToNul(sub), UpToNul(text));
}

std::size_t CountOccurrencesZ(std::string_view sub, std::string_view text) noexcept {
  sub = UpToNul(sub);
  text = UpToNul(text);
  if (sub.empty()) return 0;
  std::size_t count = 0;
  for (std::size_t p = text.find(sub); p != std::string_view::npos;
       p = text.find(sub, p + sub.size()))
    ++count;
  return count;
}

std::size_t ReplacedLengthZ(std::string_view old_text, std::string_view new_text,
                            std::string_view text) noexcept {
  old_text = UpToNul(old_text);
  new_text = UpToNul(new_text);
  text = UpToNul(text);
  const std::size_t count = CountOccurrencesZ(old_text, text);
  // Matches do not overlap, so their total length cannot exceed the text and the subtraction
  // cannot wrap. Replacing "-" by "--" in "a-b-c" gives 5 - 2 + 4 = 7.
  return text.size() - count * old_text.size() + count * new_text.size();
}

std::string ReplaceAllZ(std::string_view old_text, std::string_view new_text,
                        std::string_view text) {
  old_text = UpToNul(old_text);
  new_text = UpToNul(new_text);
  text = UpToNul(text);
  // An empty old_text must leave here: it would match at the same position forever in the loop
  // below.
  if (old_text.empty() || old_text == new_text) return std::string(text);
  std::string r;
  r.reserve(ReplacedLengthZ(old_text, new_text, text));
  std::size_t from = 0;
  for (std::size_t p = text.find(old_text); p != std::string_view::npos;
       p = text.find(old_text, from)) {
    r.append(text.substr(from, p - from));
    r.append(new_text);
    // The search resumes in the source behind the match, so inserted text is not replaced again:
    // "a" to "aa" turns "aba" into "aabaa".
    from = p + old_text.size();
  }
  r.append(text.substr(from));
  return r;
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') r += c;
  return r;
}

// Scans from the end and drops one of each pair of equal neighbouring quotes. Four in a row become
// two, three also become two; a single quote beside a double one is no pair.
std::string CollapseDoubledQuotes(char quote, std::string_view text) {
  std::string s(text);
  auto is_target = [quote](char c) {
    if (quote == '"' || quote == '\'') return c == quote;
    return c == '"' || c == '\'';
  };
  std::size_t i = s.size();
  while (i >= 2) {
    const std::size_t k = i - 1;
    if (is_target(s[k]) && s[k - 1] == s[k]) {
      s.erase(k, 1);
      // Steps over both characters of the pair, so the quote that stays is not paired again with
      // the one before it.
      i -= 2;
    } else {
      i -= 1;
    }
  }
  return s;
}

bool SameStringLists(TLocaleId locale, const std::vector<std::string>* a,
                     const std::vector<std::string>* b) {
  if ((a == nullptr) != (b == nullptr)) return false;
  // Both lists are absent here, which counts as equal.
  if (a == nullptr) return true;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i)
    if (CompareLocaleText(locale, (*a)[i], (*b)[i], true) != 0) return false;
  return true;
}

}  // namespace quarix
