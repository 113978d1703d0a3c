/*
 * Checks a sorted word list that compares without regard to case and, depending on the locale, to
 * accents. Add places words in order, and the Find methods report a match together with an index.
 * The settings for duplicates and locale are made before words are added, as they affect how words
 * compare and which are kept.
 */
#include "engine/expr/locale_string_list.h"

#include <gtest/gtest.h>

namespace quarix {
namespace {

TEST(LocaleStringList, SortedCaseIgnoredWithoutDuplicates) {
  TLocaleStringList list;
  // The first spelling wins: MANZANA and Pera are dropped, which leaves four words.
  for (const char* w : {"pera", "Manzana", "uva", "MANZANA", "higo", "Pera"}) list.Add(w);
  ASSERT_EQ(list.Count(), 4u);
  EXPECT_EQ(list[0], "higo");
  EXPECT_EQ(list[1], "Manzana");
  EXPECT_EQ(list[3], "uva");
  std::size_t i = 99;
  EXPECT_TRUE(list.Find("PERA", i));
  EXPECT_EQ(i, 2u);
  EXPECT_FALSE(list.Find("kiwi", i));
  EXPECT_EQ(i, 1u);  // where it would go
  EXPECT_FALSE(list.Find("zzz", i));
  // A word after all others gets the index Count(), the place for appending.
  EXPECT_EQ(i, 4u);
  TLocaleStringList empty;
  EXPECT_FALSE(empty.Find("a", i));
  EXPECT_EQ(i, 0u);
}

TEST(LocaleStringList, WildcardAndPrefixSearches) {
  TLocaleStringList list;
  for (const char* w : {"ab", "WORD*", "zeta"}) list.Add(w);
  std::size_t i;
  // A stored word ending in * matches anything that begins with the part before it, including
  // exactly that part; "wor" is too short. Plain Find does not expand the asterisk.
  EXPECT_TRUE(list.FindWithWildcard("wordsmith", i));
  EXPECT_EQ(list[i], "WORD*");
  EXPECT_TRUE(list.FindWithWildcard("word", i));
  EXPECT_FALSE(list.FindWithWildcard("wor", i));
  EXPECT_FALSE(list.Find("wordsmith", i));

  TLocaleStringList words;
  for (const char* w : {"casa", "caso", "cesta", "perro"}) words.Add(w);
  i = 0;
  // Only the first two characters count, so "CE" leads to "cesta" whatever follows.
  EXPECT_TRUE(words.FindPrefixFrom("CEbolla", i, 2));
  EXPECT_EQ(words[i], "cesta");
  i = 3;  // the search starts at the given index
  EXPECT_FALSE(words.FindPrefixFrom("casa", i, 4));
  EXPECT_EQ(i, 3u);
  i = 99;  // a start past the end finds nothing and reads nothing
  EXPECT_FALSE(words.FindPrefixFrom("casa", i, 4));
  EXPECT_EQ(i, 4u);
}

TEST(LocaleStringList, AcceptedDuplicatesFindTheFirst) {
  TLocaleStringList list;
  list.SetDuplicates(TDuplicates::dupAccept);
  for (const char* w : {"b", "a", "B", "b", "c"}) list.Add(w);
  ASSERT_EQ(list.Count(), 5u);
  std::size_t i;
  EXPECT_TRUE(list.Find("b", i));
  // Three equal words lie at 1 to 3, and the search must settle on the lowest index.
  EXPECT_EQ(i, 1u);
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

TEST(LocaleStringListLocale, SpanishLocaleIgnoresAccentsButNotEnye) {
  TLocaleStringList list;
  list.SetLocaleID(0x0C0A);
  list.Add("cami\xF3n");  // camión
  // The literal is split because the a would otherwise be read as another digit of the hex escape.
  list.Add("pe\xF1" "a");  // peña
  std::size_t index = 99;
  EXPECT_TRUE(list.Find("camion", index));
  EXPECT_FALSE(list.Find("pena", index));

  // The same list is searched under the new locale, where the accent makes a difference again.
  list.SetLocaleID(0);
  EXPECT_FALSE(list.Find("camion", index));
}

}  // namespace
}  // namespace quarix
