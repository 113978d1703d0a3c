/*
 * Checks two pattern matchers against fixed expectations: MatchLikeZ, which takes a locale number
 * and a single escape character, and MatchWildcard, which takes flags for SQL style and case and
 * an escape string. Tables of text, pattern and expected result drive most tests, and a failing
 * row prints its own text and pattern. Further tests cover an embedded NUL, long inputs and
 * accented letters.
 */
#include "engine/core/text/like_match.h"

#include <gtest/gtest.h>

#include <string>

namespace quarix {
namespace {

TEST(LikeMatch, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    // Zero means no escape character. With one set, the next wildcard is literal: "1%!%" under '!'
    // matches "100%" because % takes "00" and !% takes the final percent sign. An escape that ends
    // the pattern stands for itself.
    char escape;
    bool match;
  } cases[] = {
      {"ABC", "A%C", 0, true},
      {"AC", "A%C", 0, true},
      {"ABD", "A%C", 0, false},
      {"AC", "A_C", 0, false},
      {"ABC", "A_C", 0, true},
      {"ABBC", "A_C", 0, false},
      {"A%", "A\\%", '\\', true},
      {"AB", "A\\%", '\\', false},
      {"A%B", "A\\%", '\\', false},
      {"A_", "A\\_", '\\', true},
      {"AX", "A\\_", '\\', false},
      {"A\\", "A\\", '\\', true},
      {"", "%", 0, true},
      {"", "", 0, true},
      {"", "_", 0, false},
      {"a", "", 0, false},
      {"abc", "abc", 0, true},
      {"abc", "ABC", 0, false},
      {"a", "a%%", 0, true},
      {"a", "a%", 0, true},
      {"xaabab", "%aab%b", 0, true},
      {"mississippi", "m%iss%ppi", 0, true},
      {"abcab", "%ab", 0, true},
      {"abcac", "%ab", 0, false},
      {"a%b", "a%%b", 0, true},
      {"100%", "1%!%", '!', true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchLikeZ(0, c.text, c.pattern, c.escape), c.match)
        << "'" << c.text << "' LIKE '" << c.pattern << "'";
}

TEST(LikeMatch, StopsAtNul) {
  // The explicit length keeps the bytes after the NUL. Were they matched too, "AB%D" would
  // succeed, so its failure shows that the text ends at the NUL.
  const std::string text("AB\0CD", 5);
  EXPECT_TRUE(MatchLikeZ(0, text, "AB", 0));
  EXPECT_FALSE(MatchLikeZ(0, text, "AB%D", 0));
}

TEST(Wildcard, FileAndSqlStyles) {
  struct Case {
    const char* name;
    const char* pattern;
    // Without sql, only * is a wildcard here, while ?, % and _ match themselves. The last row
    // needs bytes F1 and D1 to compare equal when case is ignored.
    bool sql, case_sensitive;
    const char* escape;
    bool match;
  } cases[] = {
      {"table.dat", "*.dat", false, false, "", true},
      {"TABLE.DAT", "*.dat", false, false, "", true},
      {"TABLE.DAT", "*.dat", false, true, "", false},
      {"table.idx", "*.dat", false, false, "", false},
      {"a", "?", false, false, "", false},
      {"?", "?", false, false, "", true},
      {"anything", "*", false, false, "", true},
      {"", "*", false, false, "", true},
      {"", "", false, false, "", true},
      {"x", "", false, false, "", false},
      {"", "a", false, false, "", false},
      {"abc", "a%", false, false, "", false},
      {"abc", "a%", true, true, "", true},
      {"abc", "a_c", true, true, "", true},
      {"abc", "a_c", false, true, "", false},
      {"a_c", "a_c", false, true, "", true},
      {"a%", "a\\%", true, true, "\\", true},
      {"ab", "a\\%", true, true, "\\", false},
      {"diario.dat", "d*o.*", false, false, "", true},
      {"\xF1"
       "and\xFA",
       "\xD1*", false, false, "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchWildcard(c.name, c.pattern, c.sql, c.case_sensitive, c.escape), c.match)
        << "'" << c.name << "' vs '" << c.pattern << "' sql=" << c.sql;
}

TEST(Wildcard, LongInputStaysFast) {
  // Backtracking patterns must not explode on long names.
  const std::string name(5000, 'a');
  // The name holds no b, so a matcher that retries every placement of the stars would run through
  // an enormous number of combinations before failing.
  EXPECT_FALSE(MatchWildcard(name, "*a*a*a*a*a*b", false, true, ""));
  EXPECT_FALSE(MatchLikeZ(0, name, "%a%a%a%a%a%b", 0));
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

TEST(LikeMatchLocale, AccentedLetterMatchesPlainLetterOnlyWithALocale) {
  EXPECT_TRUE(MatchLikeZ(0x0C0A, "Jos\xE9 P\xE9rez", "Jose%", '\0'));
  EXPECT_FALSE(MatchLikeZ(0, "Jos\xE9 P\xE9rez", "Jose%", '\0'));
  // Even with the locale, F1 does not match a plain n, unlike E9 and e. The literal is split so
  // that the a is not read as another hex digit.
  EXPECT_FALSE(MatchLikeZ(0x0C0A, "Pe\xF1" "a", "Pena", '\0'));
}

}  // namespace
}  // namespace quarix
