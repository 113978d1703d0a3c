/*
 * Folds the case of Windows-1252 bytes and converts such text to and from UTF-8. Case lookups and
 * comparisons go through one pair of 256-entry tables built on first use. Both conversions rely on
 * kHigh, indexed by byte in one direction and searched by code point in the other, since only
 * bytes 0x80 to 0x9F can differ from the code point of the same number. Input that cannot be
 * converted to Windows-1252 gives '?' rather than an error.
 */
#include "platform/db/charset.h"

#include <array>

namespace quarix {

namespace {

struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};

  CaseTables() {
    // Both tables start as the identity, so a byte without a partner, such as a digit or ß, maps
    // to itself.
    for (int c = 0; c < 256; ++c) {
      upper[c] = static_cast<unsigned char>(c);
      lower[c] = static_cast<unsigned char>(c);
    }
    auto pair = [this](int lo, int up) {
      upper[lo] = static_cast<unsigned char>(up);
      lower[up] = static_cast<unsigned char>(lo);
    };
    for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 0x20);
    // 0xF7 is ÷ and 0xD7 is ×, which are no case pair. The range stops before 0xFF because ÿ minus
    // 0x20 would hit ß (0xDF); its capital is paired separately below.
    for (int c = 0xE0; c <= 0xFE; ++c)
      if (c != 0xF7) pair(c, c - 0x20);
    pair(0x9A, 0x8A);  // š Š
    pair(0x9C, 0x8C);  // œ Œ
    pair(0x9E, 0x8E);  // ž Ž
    pair(0xFF, 0x9F);  // ÿ Ÿ
  }
};

const CaseTables& Tables() {
  static const CaseTables tables;
  return tables;
}

// Unicode code points of 0x80..0x9F; the five holes map to themselves.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes suffice, as the callers pass a byte value or a kHigh entry, both below 0x10000. The
// euro sign, 0x20AC, becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char FromCodePoint(char32_t cp) {
  // 0x80 to 0x9F are left out so that they go through kHigh: the five holes are found there, but
  // U+0080 is not and gives '?'. U+201C sits at index 19 and returns 0x93.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

unsigned char UpperChar(unsigned char c) noexcept { return Tables().upper[c]; }
unsigned char LowerChar(unsigned char c) noexcept { return Tables().lower[c]; }

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(LowerChar(static_cast<unsigned char>(c)));
  return r;
}

// The order is that of the folded bytes, not of an alphabet: ñ folds to 0xD1 and sorts after z,
// which folds to 0x5A. When one text begins the other, the shorter comes first.
int CompareTextFold(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = UpperChar(static_cast<unsigned char>(a[i]));
    const int cb = UpperChar(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameTextFold(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && CompareTextFold(a, b) == 0;
}

std::string Cp1252ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80 && c < 0xA0)
      AppendUtf8(out, kHigh[c - 0x80]);
    else
      AppendUtf8(out, c);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view s) {
  // Plain ASCII, the usual text of codes, numbers and most names, is the
  // same in both: it goes over in one copy.
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  if (i == s.size()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  out.append(s.data(), i);
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    char32_t cp;
    if (c < 0x80) {
      extra = 0;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {  // stray continuation or invalid lead byte
      out.push_back('?');
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      // The bound is tested first, so a sequence cut off by the end of the text fails without
      // reading past it.
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Only the lead byte is consumed, so the bytes after it are read afresh: C3 41 gives "?A".
    if (!ok) {
      out.push_back('?');
      ++i;
      continue;
    }
    out.push_back(FromCodePoint(cp));
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

}  // namespace quarix
