/*
 * Feeds texts to the expression parser and checks the trees it builds, the errors it throws and
 * the place where it stops reading. One table of texts with their expected trees drives three
 * tests: parsing, turning a tree back into text that parses to an equal tree, and copying. Other
 * tests cover node positions and types, limits on nesting, and what the parser passes to its owner
 * for parameter markers and subqueries. A returned tree alone doesn't prove that the whole text
 * was read, so the table tests also check that the parser has reached the end token.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/expr/expression_error.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_test_support.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_tree.h"

namespace quarix {
namespace {

using testing::Dump;
using testing::FakeCatalog;
using testing::FakeStatement;

// The tables below write flags as plain numbers. Their rows show 1 letting in aggregates, 2 a lone
// star, 4 predicates such as LIKE, 8 the ? marker and 32 qualified names; the 34 given for t.* is
// 2 and 32 together.
constexpr TParseFlags kAll =
    pfAggregates | pfStar | pfPredicates | pfParameters | pfSubQueries | pfQualifiedNames;

// A parser set up as a filter parser, with custom functions available.
struct Filter {
  // Declared before the parser because the parser keeps a pointer to it: members are destroyed in
  // reverse order, so the catalog outlives its user. That pointer also ties the two to one
  // address.
  FakeCatalog catalog;
  TExpressionParser parser;
  // Without an owner a ? marker still parses, and reads as NULL, but a subquery is refused even
  // with its flag set, as the error table's row with flags 20 shows.
  explicit Filter(TExpressionOwner* owner = nullptr) : parser(owner) {
    // Both settings come back in the errors: Code() returns this value, and the context closes the
    // message, as in "Missing ) in filter expression".
    parser.errorCode = QUARIX_INVALIDFILTER;
    parser.context = "filter expression";
    parser.customFunctions = &catalog;
  }
  // Loads the first token before parsing, since ParseExpression starts from the current token, and
  // takes ownership of the raw tree it returns. It may be called again on the same Filter with a
  // new text. Trailing input is no error here: for "a b" the result is just the tree of a, so a
  // caller who needs the whole text read must check for ttEnd.
  TExpressionPtr Parse(const std::string& text, TParseFlags flags) {
    parser.SetText(text);
    parser.NextToken();
    return TExpressionPtr(parser.ParseExpression(flags));
  }
};

struct GrammarCase {
  const char* text;
  // The flags don't reach into every part of a text. "a LIKE 'x'" is refused with 0, yet "IF(a
  // LIKE 'x%' THEN 1 ELSE 2)" parses with 0, because the condition of an IF admits predicates by
  // itself.
  TParseFlags flags;
  // The tree in Dump's prefix form: operator first, then operands. A function is # with its code,
  // T and F stand for the boolean constants, and the prefixes L: and F: mark large integer and
  // float constants.
  const char* tree;
};

// Shared by three tests, so a row added here must parse to its end, survive the trip through text
// and copy cleanly. Some rows show rewriting: "CASE x WHEN 1 THEN 'a' END" becomes the condition
// (= x 1), and the absent ELSE adds a NULL, so the value list is one longer than the condition
// list. Integer constants widen by size: 2147483647 stays plain, 2147483648 turns into L: and a
// twenty-digit number into F:. NOT binds looser than = but tighter than AND.
const GrammarCase kGrammar[] = {
    // Precedence and associativity.
    {"a OR b AND c", 4, "(or a (and b c))"},
    {"a AND b OR c", 4, "(or (and a b) c)"},
    {"NOT a = b AND c", 4, "(and (not (= a b)) c)"},
    {"a + b * c", 4, "(+ a (* b c))"},
    {"(a + b) * c", 4, "(* (+ a b) c)"},
    {"a - b - c", 4, "(- (- a b) c)"},
    {"a - (b - c)", 4, "(- a (- b c))"},
    {"a / b MOD 3 * c", 4, "(* (mod (/ a b) 3) c)"},
    {"a * -b", 4, "(* a (neg b))"},
    {"-(a + b) * +c", 4, "(* (neg (+ a b)) (pos c))"},
    {"-(-1)", 4, "(neg (neg 1))"},
    {"a = b + 1", 4, "(= a (+ b 1))"},
    {"(a = b) = (c = d)", 4, "(= (= a b) (= c d))"},
    {"NOT (NOT a)", 4, "(not (not a))"},
    {"NOT (a OR b)", 4, "(not (or a b))"},
    {"a || 'x' | | b", 4, "(+ (+ a 'x') b)"},
    // Comparisons.
    {"a < b", 0, "(< a b)"},
    {"a <> b", 0, "(<> a b)"},
    {"a >< b", 0, "(<> a b)"},
    {"a < > b", 0, "(<> a b)"},
    {"a <= b", 0, "(<= a b)"},
    {"a >= b", 0, "(>= a b)"},
    {"a > b", 0, "(> a b)"},
    // Predicates.
    {"x LIKE 'a%' ESCAPE '\\'", 4, "(like x 'a%' '\\')"},
    {"x NOT LIKE 'a%'", 4, "(notlike x 'a%')"},
    {"NOT x LIKE 'a%'", 4, "(not (like x 'a%'))"},
    {"x BETWEEN 1 AND 5 AND y", 4, "(and (between x 1 5) y)"},
    {"x NOT BETWEEN a - 1 AND a + 1", 4, "(notbetween x (- a 1) (+ a 1))"},
    {"x IN (1, 2, 'a')", 4, "(in x 1 2 'a')"},
    {"x NOT IN ((1 + 2))", 4, "(notin x (+ 1 2))"},
    {"x IS NULL", 4, "(= x NULL)"},
    {"x is not null OR y", 4, "(or (<> x NULL) y)"},
    // Constants.
    {"#65", 4, "'A'"},
    {"''", 4, "NULL"},
    {"'It''s'", 4, "'It's'"},
    {"2147483647", 4, "2147483647"},
    {"2147483648", 4, "L:2147483648"},
    {"12345678901234567890", 4, "F:1.23457e+19"},
    {".5 + 1.5e1", 4, "(+ F:0.5 F:15)"},
    {"TRUE AND NOT false", 4, "(and T (not F))"},
    {"NULL", 4, "NULL"},
    // Names.
    {"[Left] = 'x'", 4, "(= Left 'x')"},
    {"\"Left\" = 'x'", 4, "(= Left 'x')"},
    {"Year = 1", 4, "(= Year 1)"},
    {"[ padded ] = 1", 4, "(= padded 1)"},
    {"t.a = [c:\\data\\Diario.dat].Importe", 32, "(= t.a Diario.Importe)"},
    {"*", 2, "*"},
    {"t.*", 34, "t.*"},
    {"COUNT(*) + SUM(a)", 1, "(+ #23(*) #21(a))"},
    {"? = a", 8, "(= NULL a)"},
    // Built-in functions.
    {"UPPER(a) = LCASE('X')", 4, "(= #31(a) #32('X'))"},
    {"LEFT(x FOR 2) || RIGHT(x, 1) || REPEAT(x FOR 3)", 4, "(+ (+ #46(x,2) #47(x,1)) #48(x,3))"},
    {"CONCAT(a WITH b)", 4, "#49(a,b)"},
    {"LENGTH(a)", 4, "#45(a)"},
    {"SUBSTRING(x FROM 1 FOR 2)", 4, "#38(x,1,2)"},
    {"SUBSTRING(x, 2)", 4, "#38(x,2)"},
    {"REPLACE(a WITH b IN c)", 4, "#39(a,b,c)"},
    {"POSITION('a' IN b) + POS('c', d) + OCCURS('e' IN f)", 4,
     "(+ (+ #40('a',b) #40('c',d)) #41('e',f))"},
    {"CAST(x AS INTEGER)", 4, "#50<6.0>(x)"},
    {"CAST(x AS int identity)", 4, "#50<6.29>(x)"},
    {"CAST(x AS CHAR(10))", 4, "#50<1.31>(x,10)"},
    {"CAST(x, VARCHAR(20))", 4, "#50<1.0>(x,20)"},
    {"CAST(x AS DECIMAL(10, 2))", 4, "#50<8.0>(x,10,2)"},
    {"CAST(x AS DECIMAL)", 4, "#50<8.0>(x)"},
    {"CAST(a + 1 AS MEMO)", 4, "#50<3.22>((+ a 1))"},
    {"CAST(x AS BOOL) OR CAST(y AS money) = 1", 4, "(or #50<4.0>(x) (= #50<7.21>(y) 1))"},
    {"TRIM(BOTH 'a' FROM x)", 4, "#44('a',x)"},
    {"TRIM(LEADING 'a', x) || TRIM(TRAILING 'b' FROM x)", 4, "(+ #42('a',x) #43('b',x))"},
    {"ALLTRIM(x) || LTRIM(x) || RTRIM(x)", 4, "(+ (+ #44(' ',x) #42(' ',x)) #43(' ',x))"},
    {"EXTRACT(YEAR FROM x)", 4, "#51(x)"},
    {"EXTRACT(msecond, x)", 4, "#60(x)"},
    {"YEARSFROMMSECS(a) + MSECSFROMMSECS(b)", 4, "(+ #61(a) #66(b))"},
    {"ABS(a) + ROUND(b TO 2) + ROUND(c) + MOD(d, 3)", 4,
     "(+ (+ (+ #70(a) #71(b,2)) #71(c)) #72(d,3))"},
    {"ATAN2(a, b) * POWER(a TO 2)", 4, "(* #76(a,b) #86(a,2))"},
    {"CEIL(a) + FLOOR(b) + TRUNC(c, 1) + SIGN(d)", 4, "(+ (+ (+ #77(a) #82(b)) #93(c,1)) #89(d))"},
    {"PI + PI() + RAND + RAND() + RAND(RANGE 10) + RAND(5)", 4,
     "(+ (+ (+ (+ (+ #85() #85()) #88()) #88()) #88(10)) #88(5))"},
    {"CURRENT_DATE = CURRENT_DATE()", 4, "(= #99() #99())"},
    {"IF(a LIKE 'x%' THEN 1 ELSE 2)", 0, "#67((like a 'x%'),1,2)"},
    {"IFNULL(a, 0, 1)", 4, "#69(a,0,1)"},
    {"NULLIF(a, 1)", 4, "#105(a,1)"},
    {"COALESCE(a, b OR c, 1)", 4, "#68(a,(or b c),1)"},
    {"TEXTSEARCH('w' IN body) AND TEXTOCCURS('w', body) > 1", 4,
     "(and #94('w',body) (> #95('w',body) 1))"},
    {"LASTAUTOINC('t') + IDENT_CURRENT('u')", 4, "(+ #96('t') #97('u'))"},
    {"CASE x WHEN 1 THEN 'a' END", 4, "#106(#107((= x 1)),#108('a',NULL))"},
    {"CASE WHEN a > 1 THEN 'x' WHEN a < 0 THEN 'y' ELSE 'z' END", 4,
     "#106(#107((> a 1),(< a 0)),#108('x','y','z'))"},
    {"myfunc(a, 1) + NOARGS()", 4, "(+ #98(a,1) #98())"},
};

TEST(ExpressionGrammar, TreeTable) {
  for (const auto& c : kGrammar) {
    Filter f;
    try {
      auto tree = f.Parse(c.text, c.flags);
      EXPECT_EQ(Dump(tree.get()), c.tree) << c.text;
      // Catches a parse that gave up early. The parser simply stops at a token it can't use, so
      // the tree could match while part of the text went unread.
      EXPECT_EQ(f.parser.TokenType(), ttEnd) << c.text;
    } catch (const TExpressionError& e) {
      // Handled per row, so one refused text is reported by name and the remaining rows still run.
      ADD_FAILURE() << c.text << ": " << e.Message();
    }
  }
}

// Compares trees and not texts, which leaves ExpressionToText free to spell things differently
// from the source as long as the meaning and the required flags stay the same.
TEST(ExpressionGrammar, TextOfParsedTreeParsesBackToTheSameTree) {
  for (const auto& c : kGrammar) {
    Filter f;
    try {
      auto tree = f.Parse(c.text, c.flags);
      const std::string text = ExpressionToText(tree.get());
      // The same parser is given a new text while the first tree is still in use, so this also
      // shows that a finished tree doesn't depend on the parser's current text.
      auto again = f.Parse(text, c.flags);
      EXPECT_TRUE(SameExpression(tree.get(), again.get()))
          << c.text << " -> " << text << " -> " << Dump(again.get());
      EXPECT_EQ(f.parser.TokenType(), ttEnd) << text;
    } catch (const TExpressionError& e) {
      ADD_FAILURE() << c.text << ": " << e.Message();
    }
  }
}

TEST(ExpressionGrammar, CopyIsTheSameAndIndependent) {
  for (const auto& c : kGrammar) {
    Filter f;
    // Nothing catches a parse error here; a throw ends the whole test, and the tree test above is
    // the one that names the row.
    auto tree = f.Parse(c.text, c.flags);
    TExpressionPtr copy(CopyExpression(tree.get()));
    EXPECT_TRUE(SameExpression(tree.get(), copy.get())) << c.text;
    // Dump and the generated text are compared as well, since either could reveal a field that the
    // copy lost and SameExpression doesn't look at.
    EXPECT_EQ(Dump(copy.get()), Dump(tree.get()));
    EXPECT_EQ(ExpressionToText(copy.get()), ExpressionToText(tree.get()));
    tree.reset();  // the copy must not share a node with the original
    // The original is gone, so the expected string comes from the table. A child pointer still
    // leading into the old tree would make this walk read freed memory.
    EXPECT_EQ(Dump(copy.get()), c.tree);
  }
}

// The text spans two lines to pin down how positions count: CR LF is one line break, columns start
// at 1 and begin again on each line.
TEST(ExpressionGrammar, NodeTextsTypesAndPositions) {
  Filter f;
  auto tree = f.Parse("a IS NOT NULL AND\r\n  -b + LENGTH(c) < 2147483648 * 1.5", 4);
  ASSERT_EQ(Dump(tree.get()), "(and (<> a NULL) (< (+ (neg b) #45(c)) (* L:2147483648 F:1.5)))");
  const TExpToken* isNot = tree->left;
  // The node is an ordinary <> against NULL, but it keeps the words of the source as its text, and
  // the generated text has IS NOT NULL again and not <>.
  EXPECT_EQ(isNot->text, "IS NOT NULL");
  EXPECT_EQ(isNot->type, ftBoolean);
  EXPECT_EQ(ExpressionToText(isNot), "a IS NOT NULL");
  const TExpToken* less = tree->right;
  EXPECT_EQ(less->line, 2);
  EXPECT_EQ(less->column, 18);
  const TExpToken* sum = less->left;
  const TExpToken* negate = sum->left;
  EXPECT_EQ(negate->text, "-b");
  EXPECT_EQ(negate->line, 2);
  EXPECT_EQ(negate->column, 3);
  EXPECT_EQ(sum->right->type, ftInteger);
  EXPECT_EQ(sum->right->size, 4);
  EXPECT_EQ(sum->right->text, "LENGTH");
  const TExpToken* product = less->right;
  EXPECT_EQ(product->type, ftLargeInt);  // an operator takes its left operand's type
  EXPECT_EQ(product->size, 8);
  // The operands keep their own types: the product is a large integer because 2147483648 is one,
  // while 1.5 beside it stays a float.
  EXPECT_EQ(product->right->type, ftFloat);
  EXPECT_EQ(tree->text, "AND");
}

// One variable holds each tree in turn; assigning the next frees the one before, so nothing may
// keep a pointer into an earlier tree.
TEST(ExpressionGrammar, ConstantsAndCustomFunctionsCarryTypes) {
  Filter f;
  auto t = f.Parse("TRUE", 4);
  EXPECT_EQ(t->type, ftBoolean);
  EXPECT_EQ(t->size, 2);
  // A character with code 0 is still a string of one character, with a size one larger than that.
  // It must not be taken for the empty string, which parses as NULL in the table above.
  t = f.Parse("#0", 4);
  EXPECT_EQ(t->type, ftString);
  EXPECT_EQ(t->size, 2);
  EXPECT_EQ(t->Value()[0], 0);
  // The parser has no built-in knowledge of this function; its type, subtype and size come from
  // the catalog. The table's lower-case myfunc shows that names are found without regard to case.
  t = f.Parse("MYFUNC(1, 2)", 4);
  EXPECT_EQ(t->type, ftFloat);
  EXPECT_EQ(t->subType, fstMoney);
  EXPECT_EQ(t->size, 8);
  EXPECT_EQ(t->text, "MYFUNC");
  t = f.Parse("CURRENT_GUID", 4);
  EXPECT_EQ(t->type, ftString);
  EXPECT_EQ(t->size, 39);
}

TEST(ExpressionGrammar, QualifierNamesTheTableFileWithoutItsDataExtension) {
  // The table name is what follows the last slash, backslash or colon, less a final .dat in either
  // case. Only that one extension goes: "Diario.bak.dat" leaves "Diario.bak", and "Diario.idx"
  // stays whole because it names something other than a data file.
  const struct {
    const char* text;
    const char* table;
    const char* column;
  } cases[] = {
      {"Diario.Importe", "Diario", "Importe"},
      {"[c:\\datos\\Diario.DAT].Importe", "Diario", "Importe"},
      {"[/datos/2024/Diario.dat].[Fecha alta]", "Diario", "Fecha alta"},
      {"[Diario.bak.dat].x", "Diario.bak", "x"},
      {"[Diario.idx].x", "Diario.idx", "x"},
      {"\"a:b\".x", "b", "x"},
  };
  Filter f;
  for (const auto& c : cases) {
    auto t = f.Parse(c.text, pfQualifiedNames);
    EXPECT_EQ(t->kind, etColumnName) << c.text;
    EXPECT_EQ(t->tableName, c.table) << c.text;
    EXPECT_EQ(t->columnName, c.column) << c.text;
  }
}

TEST(ExpressionGrammar, StopsAtTheFirstTokenThatCannotContinue) {
  Filter f;
  // Comparisons don't chain. After (= a b) the second = is left as the current token for the
  // caller to judge. Its offset is 6 because offsets count from 0, unlike columns, which count
  // from 1.
  auto t = f.Parse("a = b = c", 4);
  EXPECT_EQ(Dump(t.get()), "(= a b)");
  EXPECT_TRUE(f.parser.TokenIs('='));
  EXPECT_EQ(f.parser.GetTokenOffset(), 6u);
  t = f.Parse("a b", 4);
  EXPECT_EQ(Dump(t.get()), "a");
  EXPECT_EQ(f.parser.GetTokenOffset(), 2u);
  // The end token lies behind trailing blanks, so its offset equals the length of the text, here
  // 2.
  t = f.Parse("x ", 4);
  EXPECT_EQ(f.parser.GetTokenOffset(), 2u);
  EXPECT_EQ(f.parser.TokenType(), ttEnd);
}

struct ErrorCase {
  const char* text;
  TParseFlags flags;
  // The full text of the message. Running out of input mostly reads "Missing X", whereas a wrong
  // token reads "Expected X but instead found Y".
  const char* message;
  int line;
  // Column of the offending token, counted from 1. When the text ends too soon it is one past the
  // last character: "(a" reports column 3.
  int column;
};

TEST(ExpressionGrammar, ErrorTable) {
  const ErrorCase cases[] = {
      {"", 4, "Missing expression in filter expression", 1, 1},
      {"a +", 4, "Missing expression in filter expression", 1, 4},
      {"- -a", 4, "Expected expression but instead found - in filter expression", 1, 3},
      {"a | b", 4, "Expected | but instead found b in filter expression", 1, 5},
      {"1.2.3", 4, "Expected numeric expression but instead found 1.2.3 in filter expression", 1,
       1},
      {"1e999", 4, "Expected numeric expression but instead found 1e999 in filter expression", 1,
       1},
      {"#256", 4, "Expected character constant but instead found #256 in filter expression", 1, 1},
      {"x = #", 4, "Expected character constant but instead found # in filter expression", 1, 5},
      {"Left = 'x'", 4, "Expected ( but instead found = in filter expression", 1, 6},
      {"SUM(a)", 4, "Invalid expression SUM found in filter expression", 1, 1},
      {"SUM(*)", 1, "Invalid expression * found in filter expression", 1, 5},
      {"a = ?", 4, "Invalid expression ? found in filter expression", 1, 5},
      {"t.a", 4, "Invalid expression . found in filter expression", 1, 2},
      {"t.'x'", 32, "Expected identifier but instead found 'x' in filter expression", 1, 3},
      {"a LIKE 'x'", 0, "Invalid expression LIKE found in filter expression", 1, 3},
      {"x IN (SELECT a FROM t)", 4, "Invalid expression SELECT found in filter expression", 1, 7},
      {"x IN (SELECT a FROM t)", 20, "Invalid expression SELECT found in filter expression", 1, 7},
      {"MYFUNC(a)", 4, "Expected , but instead found ) in filter expression", 1, 9},
      {"MYFUNC(a, b, c)", 4, "Expected ) but instead found , in filter expression", 1, 12},
      {"NOARGS", 4, "Missing ( in filter expression", 1, 7},
      {"CAST(x AS CHAR)", 4, "Expected ( but instead found ) in filter expression", 1, 15},
      {"CAST(x AS FOO)", 4, "Expected SQL data type but instead found FOO in filter expression", 1,
       11},
      {"CAST(x FOR INTEGER)", 4, "Expected AS or , but instead found FOR in filter expression", 1,
       8},
      {"CAST(x AS DECIMAL(10))", 4, "Expected , but instead found ) in filter expression", 1, 21},
      {"x BETWEEN 1 OR 2", 4, "Expected AND but instead found OR in filter expression", 1, 13},
      {"x IS 1", 4, "Expected NULL or NOT but instead found 1 in filter expression", 1, 6},
      {"x IS NOT 1", 4, "Expected NULL but instead found 1 in filter expression", 1, 10},
      {"x NOT = 1", 4, "Expected expression but instead found = in filter expression", 1, 7},
      {"TRIM(a FROM b)", 4,
       "Expected LEADING, TRAILING, or BOTH but instead found a in filter expression", 1, 6},
      {"EXTRACT(CENTURY FROM d)", 4,
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND "
       "but "
       "instead found CENTURY in filter expression",
       1, 9},
      {"SUBSTRING(a TO 1)", 4, "Expected FROM or , but instead found TO in filter expression", 1,
       13},
      {"ATAN2(a 1)", 4, "Expected , but instead found 1 in filter expression", 1, 9},
      {"CASE x 1", 4, "Expected WHEN but instead found 1 in filter expression", 1, 8},
      {"CASE x WHEN 1 'a' END", 4, "Expected THEN but instead found 'a' in filter expression", 1,
       15},
      {"CASE WHEN 1 THEN 2", 4, "Missing END in filter expression", 1, 19},
      {"(a", 4, "Missing ) in filter expression", 1, 3},
      {"*", 4, "Invalid expression * found in filter expression", 1, 1},
      {"* + 1", 2, "Invalid expression * found in filter expression", 1, 1},
      {"a\r\n  AND )", 4, "Expected expression but instead found ) in filter expression", 2, 7},
      {"=", 4, "Expected expression but instead found = in filter expression", 1, 1},
      {"/", 4, "Expected expression but instead found / in filter expression", 1, 1},
      {"a = 'abc", 4, "Expected ' but instead found 'abc in filter expression", 1, 5},
  };
  for (const auto& c : cases) {
    // A fresh parser for each row, so that whatever a failed parse leaves behind can't affect the
    // next one.
    Filter f;
    try {
      f.Parse(c.text, c.flags);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const TExpressionError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.text;
      EXPECT_EQ(e.Line(), c.line) << c.text;
      EXPECT_EQ(e.Column(), c.column) << c.text;
      EXPECT_EQ(e.Code(), QUARIX_INVALIDFILTER) << c.text;
    }
  }
}

TEST(ExpressionGrammar, LongMessagesAreCut) {
  Filter f;
  try {
    // Only the throw matters here. The long name parses well and the error is the absent operand
    // after +, whose message doesn't quote the name.
    f.Parse("x = " + std::string(400, 'a') + " +", 4);
    FAIL();
  } catch (const TExpressionError&) {
  }
  try {
    f.Parse("1 + '" + std::string(400, 'a'), 4);
    FAIL();
  } catch (const TExpressionError& e) {
    // An unclosed string is quoted in its message, so 400 characters push it past the limit. The
    // exact size shows that the message is cut to the limit and not dropped or replaced.
    EXPECT_EQ(e.Message().size(), kMaxErrorMessage);
  }
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ExpressionGrammar, HostileInputIsAnErrorNotACrash) {
  // Each text grows deep in its own way: parentheses, prefix operators, nested calls, nested CASE.
  // The chains of + and AND are different, as they nest nothing in the text but lean the tree to
  // the left, one level per operator: (+ (+ 1 1) 1). Without a limit on that depth, a recursive
  // walk over the tree could run out of stack.
  const std::string cases[] = {
      Repeat("(", 100000) + "1" + Repeat(")", 100000),
      Repeat("(", 100000),
      Repeat("NOT ", 50000) + "x",
      Repeat("-", 100000) + "1",
      "1" + Repeat(" + 1", 100000),
      "a = 1" + Repeat(" AND a = 1", 5000),
      Repeat("UPPER(", 5000) + "x" + Repeat(")", 5000),
      Repeat("CASE WHEN ", 5000) + "1",
  };
  for (const auto& text : cases) {
    Filter f;
    // Only the first 40 characters are printed on failure, since a text can be 200001 characters
    // long.
    EXPECT_THROW(f.Parse(text, kAll), TExpressionError) << text.substr(0, 40);
  }
}

TEST(ExpressionGrammar, ModerateDepthAndWideListsAreFine) {
  Filter f;
  // Parentheses leave no node of their own, so a hundred pairs reduce to the constant.
  auto t = f.Parse(Repeat("(", 100) + "1" + Repeat(")", 100), 4);
  EXPECT_EQ(Dump(t.get()), "1");
  t = f.Parse("x IN (1" + Repeat(", 1", 20000) + ")", 4);
  // The list holds 20001 constants, and x itself is argument 0. Width isn't depth, so a list of
  // this length is accepted.
  EXPECT_EQ(t->arguments.size(), 20002u);
  // A chain of 500 ANDs stays under the depth limit that refuses 5000 of them in the test above.
  t = f.Parse("a = 1" + Repeat(" AND a = 1", 500), 4);
  EXPECT_EQ(t->code, ocAnd);
}

TEST(ExpressionGrammar, ParameterMarkersReachTheOwnerInTextOrder) {
  FakeStatement statement(false);
  Filter f(&statement);
  auto t = f.Parse("? = a AND b > ?", pfPredicates | pfParameters);
  ASSERT_EQ(statement.parameters.size(), 2u);
  // The owner receives the very nodes of the tree, not copies. The tree still owns them, so the
  // pointers hold only as long as t does.
  EXPECT_EQ(statement.parameters[0], t->left->left);
  EXPECT_EQ(statement.parameters[1], t->right->right);
  // A marker reads as NULL, and its text "?" tells it from a NULL written in the source.
  EXPECT_TRUE(statement.parameters[0]->isNull);
  EXPECT_EQ(statement.parameters[0]->text, "?");

  // A failed parse hands over nothing, so the owner never holds freed nodes.
  EXPECT_THROW(f.Parse("? = ? +", pfPredicates | pfParameters), TExpressionError);
  EXPECT_EQ(statement.parameters.size(), 2u);
}

TEST(ExpressionGrammar, SubQueriesGoThroughTheOwner) {
  FakeStatement statement(true);
  Filter f(&statement);
  // Just an address to recognize: the parser hands the current query around as an opaque pointer,
  // so an int will do.
  int outer = 0;
  f.parser.currentQuery = &outer;
  // The inner parentheses of IN (1, 2) and the trailing AND y check that the subquery ends at its
  // own closing parenthesis and that the outer expression goes on from there.
  auto t = f.Parse("x NOT IN (SELECT a FROM t WHERE b IN (1, 2)) AND y", kAll);
  ASSERT_EQ(Dump(t.get()), "(and (notinsel x ) y)");
  const TExpToken* arg = t->left->arguments[1];
  // The argument keeps the subquery's source text, which is how ExpressionToText below can write
  // it out again.
  EXPECT_EQ(arg->text, "SELECT a FROM t WHERE b IN (1, 2)");
  EXPECT_EQ(arg->query, &statement.subQuery);
  EXPECT_EQ(statement.parentSeen, &outer);
  // While the owner parses the subquery the parser's current query is the inner one; the outer
  // query is put back afterwards, and the NOT IN node itself belongs to the outer.
  EXPECT_EQ(statement.queryDuringParse, &statement.subQuery);
  EXPECT_EQ(f.parser.currentQuery, &outer);
  EXPECT_EQ(t->left->query, &outer);
  EXPECT_EQ(ExpressionToText(t.get()), "x NOT IN (SELECT a FROM t WHERE b IN (1, 2)) AND y");

  statement.failWith = true;
  EXPECT_THROW(f.Parse("x IN (SELECT a)", kAll), TExpressionError);
  EXPECT_EQ(f.parser.currentQuery, &outer);  // restored on failure too
}

TEST(ExpressionGrammar, DataTypesForTheSqlEngine) {
  TExpressionParser p;
  // ParseDataType fills a node supplied by the caller. The precision and scale go into arguments 1
  // and 2, leaving 0 for the operand, the same layout as CAST(x AS DECIMAL(10, 2)) in the table.
  TExpToken node;
  p.SetText("NUMERIC(12, 4) rest");
  p.NextToken();
  ASSERT_TRUE(p.ParseDataType(&node, 0, false));
  EXPECT_EQ(node.type, ftBCD);
  EXPECT_EQ(Dump(node.GetArgument(1)), "12");
  EXPECT_EQ(Dump(node.GetArgument(2)), "4");
  EXPECT_EQ(node.GetArgument(0), nullptr);
  EXPECT_TRUE(p.IsKeyword("rest"));
  EXPECT_FALSE(p.ParseDataType(&node, 0, true));  // optional: no match, no move
  EXPECT_TRUE(p.IsKeyword("rest"));
  // The node lives on the stack and no TExpressionPtr owns it, so the arguments the parser
  // allocated are freed by hand.
  for (TExpToken*& a : node.arguments) FreeExpression(a);
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

// Random expression texts over a small grammar: operators of every level,
// predicates, functions and constants of several types.
std::string RandomExpression(std::mt19937& rng, int depth) {
  // Uses the remainder and not a standard distribution: the output of mt19937 is fixed by the
  // standard, that of the distributions isn't, so a seed gives the same texts on each platform.
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const char* const kLeaves[] = {"a", "b", "Importe", "1", "2.5", "'x'", "NULL", "TRUE"};
  if (depth <= 0) return kLeaves[pick(8)];
  // Both operands are built in separate statements, which fixes the order of the random draws, and
  // they are built even for the cases that use only one.
  const std::string l = RandomExpression(rng, depth - 1);
  const std::string r = RandomExpression(rng, depth - 1);
  switch (pick(10)) {
    case 0:
      return "(" + l + " + " + r + ")";
    case 1:
      // Left without parentheses on purpose of variety in grouping: neighbouring operators may
      // bind differently from how they were generated, or the parser may stop before the end,
      // which the caller checks.
      return l + " * " + r;
    case 2:
      return "(" + l + " = " + r + ")";
    case 3:
      return "(" + l + " AND " + r + ")";
    case 4:
      return "NOT (" + l + " OR " + r + ")";
    case 5:
      return "UPPER(" + l + ")";
    case 6:
      return l + " BETWEEN " + r + " AND 3";
    case 7:
      return l + " IN (1, " + r + ")";
    case 8:
      return "CASE WHEN " + l + " THEN " + r + " ELSE 0 END";
    default:
      return "-(" + l + ")";
  }
}

TEST(ExpressionGrammar, CopyAndCompareAgreeOverRandomTrees) {
  std::mt19937 rng(20261212);
  int compared = 0;
  // Depths run from 1 to 4 in turn. Up to 1000 texts are tried, since refused or partly read ones
  // don't count.
  for (int i = 0; i < 1000 && compared < 200; ++i) {
    const std::string text = RandomExpression(rng, 1 + i % 4);
    Filter f;
    TExpressionPtr tree;
    try {
      tree = f.Parse(text, kAll);
    } catch (const TExpressionError&) {
      continue;  // some random combinations are not valid expressions
    }
    if (f.parser.TokenType() != ttEnd) continue;  // only a prefix of the text parsed
    TExpressionPtr copy(CopyExpression(tree.get()));
    ASSERT_TRUE(SameExpression(tree.get(), copy.get())) << text;
    // A tree of a different text must not compare equal to it.
    Filter g;
    // The parentheses hold the text together as one operand, so the new tree is the old one under
    // an extra + and can't be equal to it.
    TExpressionPtr other = g.Parse("(" + text + ") + 1", kAll);
    EXPECT_FALSE(SameExpression(tree.get(), other.get())) << text;
    ++compared;
  }
  // Keeps the test from passing on nothing, should the parser begin to refuse most of the texts.
  EXPECT_EQ(compared, 200);
}

}  // namespace
}  // namespace quarix
