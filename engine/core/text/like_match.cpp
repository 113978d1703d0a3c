/*
 * Matches text against patterns with wildcards. A pattern is first parsed into items, which
 * settles escapes and the choice of wildcard characters, so one matching loop serves both public
 * matchers. They differ in the wildcards they pass and in the character comparison they hand to
 * the loop. Both must match the whole text, not just a part of it.
 */
#include "engine/core/text/like_match.h"

#include <vector>

namespace quarix {

namespace {

std::string_view UpToNul(std::string_view s) {
  const std::size_t p = s.find('\0');
  return p == std::string_view::npos ? s : s.substr(0, p);
}

enum class PatKind { kAnyRun, kOne, kLiteral };

// The character matters only for literals; the matching loop does not compare it for the two
// wildcard kinds.
struct PatItem {
  PatKind kind;
  char ch;
};

// An escape as the last pattern character has nothing to quote and stands
// for itself.
std::vector<PatItem> ParsePattern(std::string_view pattern, char any_run, char one, bool has_one,
                                  bool has_escape, char escape) {
  std::vector<PatItem> items;
  items.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // The escape is tested before the wildcards, so it wins if the same character is also a
    // wildcard.
    if (has_escape && c == escape && i + 1 < pattern.size()) {
      items.push_back({PatKind::kLiteral, pattern[++i]});
    } else if (c == any_run) {
      items.push_back({PatKind::kAnyRun, c});
    } else if (has_one && c == one) {
      items.push_back({PatKind::kOne, c});
    } else {
      items.push_back({PatKind::kLiteral, c});
    }
  }
  return items;
}

// Greedy match with one backtrack point at the latest run; trailing runs
// match the empty rest of the text.
template <typename Equal>
bool MatchItems(std::string_view text, const std::vector<PatItem>& items, Equal equal) {
  std::size_t ti = 0, pi = 0;
  // A star equal to items.size() means that no run has been met yet, so there is nothing to go
  // back to.
  std::size_t star = items.size(), mark = 0;
  while (ti < text.size()) {
    if (pi < items.size() && items[pi].kind == PatKind::kAnyRun) {
      // The run first matches nothing; mark remembers where its match ends.
      star = pi++;
      mark = ti;
    } else if (pi < items.size() &&
               (items[pi].kind == PatKind::kOne || equal(text[ti], items[pi].ch))) {
      ++ti;
      ++pi;
    } else if (star < items.size()) {
      // Lets the latest run take one more character and retries the items after it. For "abab" and
      // "*ab" the first "ab" leaves text over, so the run grows until it covers "ab" and the rest
      // matches.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < items.size() && items[pi].kind == PatKind::kAnyRun) ++pi;
  return pi == items.size();
}

}  // namespace

int CompareCharZ(TLocaleId locale, char text_char, char pattern_char) {
  if (locale == 0) {
    // The bytes are compared as unsigned, so codes from 128 up rank above ASCII even where char is
    // signed.
    return static_cast<int>(static_cast<unsigned char>(text_char)) -
           static_cast<int>(static_cast<unsigned char>(pattern_char));
  }
  return CompareLocaleText(locale, std::string_view(&text_char, 1),
                           std::string_view(&pattern_char, 1), false);
}

bool MatchLikeZ(TLocaleId locale, std::string_view text, std::string_view pattern, char escape) {
  const auto items = ParsePattern(UpToNul(pattern), '%', '_', true, escape != '\0', escape);
  return MatchItems(UpToNul(text), items,
                    [locale](char t, char p) { return CompareCharZ(locale, t, p) == 0; });
}

bool MatchWildcard(std::string_view name, std::string_view pattern, bool sql_style,
                   bool case_sensitive, std::string_view escape) {
  // In file style '_' is passed but switched off by the flag, so it is matched as an ordinary
  // character.
  const auto items = ParsePattern(pattern, sql_style ? '%' : '*', '_', sql_style, !escape.empty(),
                                  escape.empty() ? '\0' : escape[0]);
  return MatchItems(name, items, [case_sensitive](char t, char p) {
    // The last argument asks for case to be ignored, hence the negation. Locale 0 is used whatever
    // locale a table has.
    return CompareLocaleText(0, std::string_view(&t, 1), std::string_view(&p, 1),
                             !case_sensitive) == 0;
  });
}

}  // namespace quarix
