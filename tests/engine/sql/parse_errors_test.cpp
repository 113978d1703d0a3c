// Every message is checked whole, with its code, line and column, for
// statements that start at line 3, column 7 of a script.
#include "parse_error_case.h"
#include "sql_test_helpers.h"

namespace quarix {
namespace {

// Feeds tables of bad statements through one parameterized test, which hands its fixture and the
// current row to CheckError so that the parser's error can be compared with the row. The three
// tables cover how a statement opens, SELECT queries, and INSERT, UPDATE and DELETE; each is
// registered under its own prefix for the same ParseErrors suite. Deriving from SqlTest gives the
// rows access to ErrorOf, and WithParamInterface supplies GetParam. Two plain tests at the end
// call ErrorOf directly for the composed error text and for a NUL byte, which the tables do not
// cover.
class ParseErrors : public SqlTest, public ::testing::WithParamInterface<TErrorCase> {};

TEST_P(ParseErrors, GiveTheMessageAtThePlace) { CheckError(*this, GetParam()); }

const TErrorCase kStatementStart[] = {
    {"",
     "Missing SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
     "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT in SQL statement",
     3, 7},
    {"MERGE INTO t",
     "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
     "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found MERGE "
     "in SQL statement",
     3, 7},
    {"CREATE VIEW v",
     "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 3, 14},
    {"DROP t", "Expected TABLE or INDEX but instead found t in SQL statement", 3, 12},
    {"EMPTY t", "Expected TABLE but instead found t in SQL statement", 3, 13},
    {"START WORK", "Expected TRANSACTION but instead found WORK in SQL statement", 3, 13},
    {"( UPDATE t", "Expected SELECT but instead found UPDATE in SQL statement", 3, 9},
    {"SELECT a\nFROM t\nWHERE", "Missing expression in SELECT SQL statement", 5, 6},
};
// Googletest numbers the cases by their position in the array, so the empty text is case 0. A row
// inserted in the middle renumbers those after it, which matters when a single case is picked by
// filter.
INSTANTIATE_TEST_SUITE_P(StatementStart, ParseErrors, ::testing::ValuesIn(kStatementStart));

// The place is not always the last word read. Both duplicate-name rows point at column 21, the
// first table, not at the repeated name, and nested aggregates point at the outer SUM, column 14.
// TOP 3000000000 fails as a non-Integer because it exceeds 2147483647, the largest 32-bit signed
// value. In "SELECT a t" the t is accepted after the column, so the error is the FROM missing at
// the end, column 17.
const TErrorCase kQueries[] = {
    {"SELECT a FROM t ORDER BY a UNION SELECT a FROM u",
     "Expected end of statement but instead found UNION in SELECT SQL statement", 3, 34},
    {"SELECT a FROM ((x JOIN y ON x.k = y.k) WHERE a > 1",
     "Expected ) but instead found WHERE in SELECT SQL statement", 3, 46},
    {"SELECT a FROM ((x JOIN y ON x.k = y.k)", "Missing ) in SELECT SQL statement", 3, 45},
    {"SELECT a FROM (x)", "Expected end of statement but instead found ) in SELECT SQL statement",
     3, 23},
    {"SELECT a FROM x, y,\n  z x",
     "Duplicate table or table correlation name x in SELECT SQL statement", 3, 21},
    {"SELECT a FROM x a1 JOIN y a1 ON a1.k = 1",
     "Duplicate table or table correlation name a1 in SELECT SQL statement", 3, 21},
    {"SELECT a FROM x JOIN y ON x.k = y.k FULL JOIN z ON y.k = z.k",
     "Invalid expression FULL found in SELECT SQL statement", 3, 43},
    {"SELECT a FROM x FULL JOIN y ON x.k = y.k",
     "Invalid expression FULL found in SELECT SQL statement", 3, 23},
    {"SELECT a FROM x FULL OUTER JOIN y ON x.k = y.k",
     "Invalid expression FULL found in SELECT SQL statement", 3, 23},
    {"SELECT a FROM t WHERE a IN (SELECT b INTO r FROM u)",
     "Invalid expression INTO found in SELECT SQL statement", 3, 44},
    {"SELECT @@IDENTITY FROM t",
     "Expected end of statement but instead found FROM in SELECT SQL statement", 3, 25},
    {"SELECT @IDENTITY", "Expected @ but instead found IDENTITY in SELECT SQL statement", 3, 15},
    {"SELECT a t", "Missing FROM in SELECT SQL statement", 3, 17},
    {"SELECT a FROM t GROUP a", "Expected BY but instead found a in SELECT SQL statement", 3, 29},
    {"SELECT a FROM t TOP x", "Expected Integer but instead found x in SELECT SQL statement", 3,
     27},
    {"SELECT a FROM t TOP 3000000000",
     "Expected Integer but instead found 3000000000 in SELECT SQL statement", 3, 27},
    {"SELECT a FROM t ENCRYPTED WITH secret",
     "Expected String but instead found secret in SELECT SQL statement", 3, 38},
    {"SELECT a FROM t LOCALE CODE 99999999",
     "Expected locale code but instead found 99999999 in SELECT SQL statement", 3, 35},
    {"SELECT a FROM t LOCALE Klingon",
     "Expected locale constant but instead found Klingon in SELECT SQL statement", 3, 30},
    {"SELECT a FROM t x LEFT y ON x.k = y.k",
     "Expected JOIN but instead found y in SELECT SQL statement", 3, 30},
    {"SELECT a FROM x JOIN y z WHERE",
     "Expected ON but instead found WHERE in SELECT SQL statement", 3, 32},
    // Only EXCLUSIVE and ON end a joined table: any other word is its alias.
    {"SELECT a FROM x JOIN y WHERE", "Missing ON in SELECT SQL statement", 3, 35},
    {"SELECT a + 1 AS 2 FROM t", "Expected column name but instead found 2 in SELECT SQL statement",
     3, 23},
    {"SELECT SUM(MAX(a)) FROM t", "Invalid nesting of aggregate functions in SELECT SQL statement",
     3, 14},
    {"SELECT SUM(a) + b FROM t",
     "Invalid use of non-aggregated column in expression in SELECT SQL statement", 3, 23},
    {"SELECT a FROM t GROUP BY a + 1",
     "Expected end of statement but instead found + in SELECT SQL statement", 3, 34},
    {"SELECT a FROM t ORDER BY 'x'",
     "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
     "'x' in SELECT SQL statement",
     3, 32},
};
INSTANTIATE_TEST_SUITE_P(Queries, ParseErrors, ::testing::ValuesIn(kQueries));

// A FROM clause in UPDATE has to begin with the updated table under the same correlation name, so
// u and y are refused where they stand. In "UPDATE t a = 1" the a passes as a correlation name and
// the error falls on the = at column 18. COMMIT INTERVAL 0 shows that a well-formed number can
// still be refused for its value.
const TErrorCase kChanges[] = {
    {"INSERT t VALUES (1)", "Expected INTO but instead found t in INSERT SQL statement", 3, 14},
    {"INSERT INTO t (a, b) WITH 1",
     "Expected VALUES or SELECT but instead found WITH in INSERT SQL statement", 3, 28},
    // The context of a nested statement stays for the rest of the text.
    {"INSERT INTO t (SELECT a FROM u", "Missing ) in SELECT SQL statement", 3, 37},
    {"INSERT INTO t VALUES (1) COMMIT EVERY",
     "Expected INTERVAL and/or FLUSH but instead found EVERY in INSERT SQL statement", 3, 39},
    {"INSERT INTO t VALUES (1) COMMIT INTERVAL 0",
     "Expected Integer but instead found 0 in INSERT SQL statement", 3, 48},
    {"UPDATE t SET a = 1 FROM u WHERE a = 2",
     "Expected UPDATE table name but instead found u in UPDATE SQL statement", 3, 31},
    {"UPDATE t x SET a = 1 FROM t y",
     "Expected UPDATE table correlation name but instead found y in UPDATE SQL statement", 3, 35},
    {"UPDATE 't' SET a = 1", "Expected table name but instead found 't' in UPDATE SQL statement", 3,
     14},
    {"UPDATE t a = 1", "Expected SET but instead found = in UPDATE SQL statement", 3, 18},
    {"UPDATE t SET a 1", "Expected = but instead found 1 in UPDATE SQL statement", 3, 22},
    {"UPDATE t SET 1 = 1", "Expected column name but instead found 1 in UPDATE SQL statement", 3,
     20},
    {"DELETE t", "Expected FROM but instead found t in DELETE SQL statement", 3, 14},
    {"DELETE FROM t WHERE a = 1 ORDER BY a",
     "Expected end of statement but instead found ORDER in DELETE SQL statement", 3, 33},
};
INSTANTIATE_TEST_SUITE_P(Changes, ParseErrors, ::testing::ValuesIn(kChanges));

// Checks the composed text that a user would read, while the tables check its parts separately.
TEST_F(SqlTest, ErrorTextCarriesCodeMessageLineAndColumn) {
  const TParseError e = ErrorOf("SELECT a FROM t ORDER BY a UNION SELECT a FROM u");
  // UNION is at offset 27, and 7 + 27 gives column 34, the same place as in the first row of
  // kQueries, although no start position is passed here.
  EXPECT_EQ(e.What,
            "QUARIX Engine Error # 11949 SQL parsing error - Expected end of statement but "
            "instead found UNION in SELECT SQL statement at line 3, column 34");
}

TEST_F(SqlTest, NulInsideTheTextIsRefusedWhereItStands) {
  using namespace std::string_view_literals;
  // The sv suffix takes the length from the literal, so the NUL and what follows it reach the
  // parser; a view built from a plain char pointer would end at the NUL.
  const TParseError e = ErrorOf("DELETE FROM t\r\n  \0 WHERE id = 5"sv);
  EXPECT_EQ(e.Code, QUARIX_SQLPARSE);
  // The message names no DELETE, although the text begins with one.
  EXPECT_EQ(e.Message, "Invalid character #0 found in SQL statement");
  EXPECT_EQ(e.Line, 4);
  EXPECT_EQ(e.Column, 3);
}

}  // namespace
}  // namespace quarix
