/*
 * Orders two texts, or upper-cases one, as a given locale demands. Locale 0 is settled from bytes
 * and fixed folding, and other locales go to the collation.
 */
#include "engine/core/text/locale_text.h"

#include <algorithm>
#include <cstring>

#include "platform/db/charset.h"

namespace quarix {

namespace {

int CompareBytesOf(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  // An empty view may carry a null pointer, which memcmp must not receive even for zero bytes.
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  // With an equal common prefix the shorter text sorts first: "ab" before "abc".
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

int CompareLocaleText(TLocaleId locale, std::string_view a, std::string_view b,
                      bool ignore_case) {
  if (locale == 0) {
    if (!ignore_case) return CompareBytesOf(a, b);
    const int c = CompareTextFold(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // The collation reads zero-terminated texts; engine strings hold no NUL.
  const std::string za(a), zb(b);
  return LocaleCompareText(locale, za.c_str(), zb.c_str(), ignore_case);
}

std::string UpperLocaleText(TLocaleId locale, std::string_view s) {
  return locale == 0 ? UpperCase(s) : LocaleUpperCase(locale, s);
}

}  // namespace quarix
