/*
 * Fixes the edge cases of the text helpers: positions count from 1, 0 means not found, and lengths
 * past the end are cut to what is there. The forms ending in Z stop at the first NUL, while the
 * others take the whole string.
 */
#include "engine/core/text/string_routines.h"

#include <gtest/gtest.h>

namespace quarix {
namespace {

using List = std::vector<std::string>;

TEST(StringRoutines, BasicForms) {
  EXPECT_EQ(PadLeftChar("7", 3, '0'), "007");
  EXPECT_EQ(PadLeftChar("1234", 3, '0'), "1234");
  EXPECT_EQ(RepeatText("ab", 3), "ababab");
  EXPECT_EQ(RepeatText("ab", -1), "");
  EXPECT_EQ(LeftChars("abc", 5), "abc");
  EXPECT_EQ(RightChars("abc", 2), "bc");
  EXPECT_EQ(MidChars("abcdef", 2, 3), "bcd");
  EXPECT_EQ(MidChars("abcdef", 5, 10), "ef");
  EXPECT_EQ(MidChars("abc", 9, 1), "");
  EXPECT_EQ(TextPos("b", "abcb"), 2u);
  EXPECT_EQ(TextLastPos("b", "abcb"), 4u);
  EXPECT_EQ(TextPos("x", "abc"), 0u);
  EXPECT_EQ(TextLastPos("", "abc"), 0u);
  EXPECT_EQ(ToShortString(std::string(300, 'x')).size(), 255u);
}

TEST(StringRoutines, Splitting) {
  struct Case {
    const char* text;
    List parts;
  } cases[] = {{"a,,b", {"a", "", "b"}},
               {"a,b,", {"a", "b"}},
               {",a", {"", "a"}},
               {"", {}},
               {"abc", {"abc"}}};
  for (const auto& c : cases) {
    // The old entry must vanish: splitting replaces the list.
    List list = {"stale"};
    // A separator at the end adds no empty part, but one at the start or in the middle does; an
    // empty text gives no parts.
    SplitToList(c.text, ',', list);
    EXPECT_EQ(list, c.parts) << c.text;
  }
  std::string rest = "one;two";
  EXPECT_EQ(SplitFirstPart(rest, ';'), "one");
  EXPECT_EQ(rest, "two");
  EXPECT_EQ(SplitFirstPart(rest, ';'), "two");
  EXPECT_EQ(rest, "");
}

TEST(StringRoutines, ZeroTerminatedForms) {
  std::string s("xxabxx\0yy", 9);
  TrimCharZ(s, 'x');
  EXPECT_EQ(s, "ab");
  std::string l = "--a-";
  TrimLeftCharZ(l, '-');
  EXPECT_EQ(l, "a-");
  // A count of 0 still gives the text once, unlike RepeatText, where -1 gives nothing.
  EXPECT_EQ(RepeatZ("ab", 0), "ab");
  EXPECT_EQ(RepeatZ("ab", 2), "abab");
  // Matches do not overlap: five letters hold two pairs and one letter left over, so replacing
  // gives "bba".
  EXPECT_EQ(CountOccurrencesZ("aa", "aaaaa"), 2u);
  EXPECT_EQ(CountOccurrencesZ("", "aaa"), 0u);
  EXPECT_EQ(ReplaceAllZ("aa", "b", "aaaaa"), "bba");
  EXPECT_EQ(ReplacedLengthZ("aa", "b", "aaaaa"), 3u);
  EXPECT_EQ(ReplaceAllZ("a", "xyz", "banana"), "bxyznxyznxyz");
  // Three matches each grow by two: 6 + 3 * 2 = 12, the length ReplaceAllZ produces.
  EXPECT_EQ(ReplacedLengthZ("a", "xyz", "banana"), 12u);
  EXPECT_EQ(ReplaceAllZ("", "x", "abc"), "abc");
  EXPECT_EQ(ReplaceAllZ("a", "a", "aaa"), "aaa");
  EXPECT_EQ(TextPosZ("c", std::string("ab\0c", 4)), 0u);
  EXPECT_EQ(LeftCharsZ(std::string("ab\0cd", 5), 4), "ab");
  EXPECT_EQ(RightCharsZ("abcd", 9), "abcd");
}

TEST(StringRoutines, QuotesAndLineBreaks) {
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
  EXPECT_EQ(CollapseDoubledQuotes('\'', "it''s"), "it's");
  EXPECT_EQ(CollapseDoubledQuotes('\'', "''''"), "''");
  EXPECT_EQ(CollapseDoubledQuotes('\'', "a\"\"b"), "a\"\"b");
  EXPECT_EQ(CollapseDoubledQuotes('"', "a\"\"b''"), "a\"b''");
  // A quote of 0 collapses doubled quotes of both kinds.
  EXPECT_EQ(CollapseDoubledQuotes(0, "a\"\"b''"), "a\"b'");
  // Pairs are taken from the left: the first two become one and the third stands alone.
  EXPECT_EQ(CollapseDoubledQuotes('\'', "'''"), "''");
}

TEST(StringRoutines, SameStringLists) {
  const List a = {"Uno", "dos"}, b = {"UNO", "DOS"}, c = {"uno"};
  EXPECT_TRUE(SameStringLists(0, &a, &b));
  EXPECT_FALSE(SameStringLists(0, &a, &c));
  EXPECT_FALSE(SameStringLists(0, &a, nullptr));
  // A missing list on either side makes the lists differ.
  EXPECT_FALSE(SameStringLists(0, nullptr, &a));
}

}  // namespace
}  // namespace quarix
