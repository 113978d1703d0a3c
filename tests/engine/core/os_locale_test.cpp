/*
 * Checks locale identifiers, case mapping and text comparison on Windows-1252 bytes. Locale 0
 * compares by byte value, while the other locales used here follow language rules for accents,
 * case and special letters. Fixed cases pin single rules, and a generated set then checks that the
 * results fit together as an ordering. Comparisons are expected to return exactly -1, 0 or 1,
 * since the tests also compare negated results.
 */
#include "engine/core/os/os_locale.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quarix {
namespace {

constexpr TLocaleId kSpanish = 0x0C0A;
constexpr TLocaleId kSpanishTraditional = 0x040A;
constexpr TLocaleId kEnglish = 0x0409;

// Passes both texts as NUL-terminated strings. A count of 0 compares them whole, and a positive
// one stops after that many characters.
int Compare(TLocaleId locale, const std::string& a, const std::string& b, bool ignoreCase = false,
            int n = 0) {
  return LocaleCompareText(locale, a.c_str(), b.c_str(), ignoreCase, n);
}

TEST(OSLocale, Identifiers) {
  // The sort variant goes above the low 16 bits, giving 0x10407. A language id puts the
  // sublanguage above ten bits of primary language: 3 shifted left by 10 is 0x0C00, plus 0x0A is
  // 0x0C0A.
  EXPECT_EQ(OSMakeLCID(0x0407, 1), 0x10407u);
  EXPECT_EQ(OSMakeLangID(0x0A, 3), 0x0C0A);
  EXPECT_EQ(OSPrimaryLangID(0x0C0A), 0x0A);
  EXPECT_EQ(OSSubLangID(0x0C0A), 3);
  for (TLocaleId id : {0x0C0Au, 0x040Au, 0x0403u, 0x042Du, 0x0456u, 0x0409u, 0x0809u, 0x10407u})
    EXPECT_TRUE(OSIsValidLocale(id)) << std::hex << id;
  EXPECT_FALSE(OSIsValidLocale(0));
  EXPECT_FALSE(OSIsValidLocale(0x0411));
  for (const TOSLocaleInfo& info : OSEnumLocales()) {
    EXPECT_TRUE(OSIsValidLocale(info.id));
    EXPECT_EQ(info.abbreviation.size(), 3u);
    EXPECT_FALSE(info.name.empty());
  }
}

TEST(OSLocale, CaseMapping) {
  // "ñandú ÿ š" <-> "ÑANDÚ Ÿ Š" in Windows-1252, for locale 0 and a locale.
  const std::string lower =
      "\xF1"
      "and\xFA \xFF \x9A";
  // The literal is split because a hex escape takes in every hex digit that follows, so the A of
  // "AND" would become part of the first character. FF to 9F and 9A to 8A also show that case
  // cannot be mapped by one fixed offset.
  const std::string upper =
      "\xD1"
      "AND\xDA \x9F \x8A";
  for (TLocaleId locale : {0u, kSpanish}) {
    std::string text = lower;
    LocaleUpperCase(locale, text.data());
    EXPECT_EQ(text, upper);
    LocaleLowerCase(locale, text.data());
    EXPECT_EQ(text, lower);
    EXPECT_EQ(LocaleUpperCase(locale, std::string_view(lower)), upper);
  }
}

TEST(OSLocale, NoLocaleComparesBytes) {
  EXPECT_EQ(Compare(0, "abc", "ABC", true), 0);
  EXPECT_EQ(Compare(0, "abc", "abcd", true), -1) << "the terminating NUL takes part";
  EXPECT_EQ(Compare(0, "abc", "ABC"), 1);
  EXPECT_EQ(Compare(0, "abcX", "abcY", false, 3), 0);
  // The second text still has a character where the first has its terminator, and that third
  // position falls within the count, so the shorter text sorts first.
  EXPECT_EQ(Compare(0, "ab", "abX", false, 3), -1);
  // E9 is 233 and sorts after 'f', which is 102. Compared as signed char it would be -23 and sort
  // before it.
  EXPECT_EQ(Compare(0, "\xE9", "f"), 1) << "unsigned bytes";
  EXPECT_EQ(LocaleCompareChar(0, '\xE9', 'e'), 1);
  EXPECT_EQ(LocaleCompareChar(0, 'a', 'a'), 0);
  EXPECT_EQ(CompareShortText("diario", "DIARIO"), 0);
  EXPECT_EQ(CompareShortText("diario", "DIARIOS"), -1);
}

TEST(OSLocale, SpanishCollation) {
  const struct {
    const char* a;
    const char* b;
    bool ignoreCase;
    int expected;
  } cases[] = {
      {"Jos\xE9", "Jose", false, 0},  // accents ignored
      {"Pe\xF1"
       "a",
       "Pena", false, 1},  // ñ is a letter of its own, after n
      {"Pe\xF1"
       "a",
       "Peoa", false, -1},
      {"\xE1rbol", "arbol", false, 0},
      {"\xC1rbol", "arbol", true, 0},
      {"abc", "ABC", false, -1},  // lower case first
      {"abc", "ABC", true, 0},
      {"Abc", "abd", false, -1},  // letters before case
      {"a1", "ab", false, -1},    // digits before letters
      {"a-b", "a1", false, -1},   // symbols before digits
      {"Stra\xDF"
       "e",
       "Strasse", false, 0},  // ß is ss
      {"\xE6", "ae", false, 0},
      {"abc", "abcd", false, -1},
      {"", "a", false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Compare(kSpanish, c.a, c.b, c.ignoreCase), c.expected) << c.a << " / " << c.b;
    // Swapping the texts must negate the result, which catches rules applied to one side only. The
    // traditional Spanish locale has to agree on these same cases.
    EXPECT_EQ(Compare(kSpanish, c.b, c.a, c.ignoreCase), -c.expected) << c.b << " / " << c.a;
    EXPECT_EQ(Compare(kSpanishTraditional, c.a, c.b, c.ignoreCase), c.expected);
  }
  EXPECT_EQ(Compare(kEnglish,
                    "Pe\xF1"
                    "a",
                    "Pena"),
            0)
      << "only a tilde outside Spanish";
  // The phone book variant treats ü as "ue", while the default German order below treats it as a
  // plain u with an accent.
  EXPECT_EQ(Compare(0x10407,
                    "M\xFC"
                    "ller",
                    "Mueller"),
            0)
      << "German phone book";
  EXPECT_EQ(Compare(0x0407,
                    "M\xFC"
                    "ller",
                    "Muller"),
            0);
  EXPECT_EQ(Compare(kSpanish, "abcX", "abcY", false, 3), 0);
  EXPECT_EQ(LocaleCompareChar(kSpanish, '\xE9', 'e'), 0);
  EXPECT_EQ(LocaleCompareChar(kSpanish, '\xF1', 'n'), 1);
  EXPECT_EQ(LocaleCompareChar(kSpanish, 'a', 'A'), -1);
}

// The comparison must be a total order over any texts, or index pages built
// with it would be inconsistent.
TEST(OSLocale, CollationIsATotalOrder) {
  // These characters stress the rules that interact: case pairs, accents, ñ, symbols, digits, and
  // ß and æ, which compare as two letters.
  const std::string alphabet =
      "aAbnN\xF1\xD1\xE9\xC9"
      "eE1 -\xDF"
      "s\xE6\x9A\xFF";
  // The fixed seed yields the same texts in every run, so a failure can be repeated. Lengths run
  // from 0 to 4, which brings in empty texts and makes near matches likely.
  std::mt19937 random(1252);
  std::vector<std::string> texts;
  for (int i = 0; i < 120; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 5);
    for (int j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  for (TLocaleId locale : {0u, kSpanish, kEnglish, 0x10407u}) {
    for (bool ignoreCase : {false, true}) {
      const std::size_t count = texts.size();
      // Results are stored once per ordered pair, 14400 for 120 texts, so the 1728000 triples
      // below cost lookups and not new comparisons.
      std::vector<int> order(count * count);
      for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < count; ++j)
          order[i * count + j] = Compare(locale, texts[i], texts[j], ignoreCase);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(order[i * count + i], 0);
        for (std::size_t j = 0; j < count; ++j) {
          ASSERT_EQ(order[i * count + j], -order[j * count + i]) << texts[i] << " / " << texts[j];
          // If i is not after j and j is not after k, then i must not be after k. Using <= also
          // covers ties, so texts that compare equal must form consistent groups.
          for (std::size_t k = 0; k < count; ++k)
            if (order[i * count + j] <= 0 && order[j * count + k] <= 0) {
              ASSERT_LE(order[i * count + k], 0) << texts[i] << " " << texts[j] << " " << texts[k];
            }
        }
      }
    }
  }
}

}  // namespace
}  // namespace quarix
