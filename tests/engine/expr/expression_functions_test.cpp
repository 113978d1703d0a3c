#include "engine/expr/expression_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/format/field_types.h"
#include "engine/core/text/string_routines.h"
#include "engine/expr/expression_error.h"
#include "engine/expr/expression_eval_support.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/expression_values.h"

namespace quarix {
namespace {

using namespace quarix::testing;

// Text functions count characters from 1 and treat an empty result as null: removing every 'a'
// from 'aaa' gives null, not ''. A start of 0 reads like 1, a null start returns the whole text,
// and a start past the end or a negative length gives null. The 2147483647 cases add up to more
// than 32 bits can hold, so start plus length must not be computed in a plain 32-bit integer.
// OCCURS counts matches that don't overlap: 'aa' is found twice in 'aaaa', not three times.
TEST(ExpressionFunctions, Text) {
  TExpressionHarness h;
  RunCases(h, {
                  {"UPPER('abc\xF1')", Text("ABC\xD1")},
                  {"LOWER(Name)", Text("smith")},
                  {"UPPER(NoStr)", Null()},
                  {"UPPER(Notes)", Text("A NOTE")},
                  {"SUBSTRING('abcdef' FROM 0 FOR 2)", Text("ab")},
                  {"SUBSTRING(Name FROM 2 FOR 3)", Text("mit")},
                  {"SUBSTRING(Name FROM 4)", Text("th")},
                  {"SUBSTRING('abc' FROM 5)", Null()},
                  {"SUBSTRING('abc' FROM 2 FOR -1)", Null()},
                  {"SUBSTRING('abc' FROM 2147483647 FOR 2147483647)", Null()},
                  {"SUBSTRING(NoStr FROM 1)", Null()},
                  {"SUBSTRING('abc' FROM NoInt)", Text("abc")},
                  {"REPLACE('a' WITH 'bb' IN 'banana')", Text("bbbnbbnbb")},
                  {"REPLACE('a' WITH '' IN 'banana')", Text("bnn")},
                  {"REPLACE('x' WITH 'y' IN Name)", Text("Smith")},
                  {"REPLACE('a' WITH '' IN 'aaa')", Null()},
                  {"POSITION('c' IN 'abc')", Int(3)},
                  {"POSITION('z' IN 'abc')", Int(0)},
                  {"POSITION('a' IN NoStr)", Int(0)},
                  {"OCCURS('aa' IN 'aaaa')", Int(2)},
                  {"OCCURS('' IN 'aaaa')", Int(0)},
                  {"TRIM(BOTH ' ' FROM '   ')", Null()},
                  {"TRIM(LEADING 'x' FROM 'xxaxx')", Text("axx")},
                  {"TRIM(TRAILING 'x' FROM 'xxaxx')", Text("xxa")},
                  {"TRIM(BOTH 'x' FROM 'xxaxx')", Text("a")},
                  {"ALLTRIM('  a b  ')", Text("a b")},
                  {"LTRIM('  a ')", Text("a ")},
                  {"RTRIM('  a ')", Text("  a")},
                  {"TRIM(BOTH SUBSTRING(Name FROM 5) FROM 'hhihh')", Text("i")},
                  {"LENGTH(Name)", Int(5)},
                  {"LENGTH(NoStr)", Int(0)},
                  {"LENGTH(Notes)", Int(6)},
                  {"LEFT('abc' FOR -1)", Null()},
                  {"LEFT('abc' FOR 2)", Text("ab")},
                  {"LEFT('abc' FOR 2147483647)", Text("abc")},
                  {"RIGHT(Name FOR 2)", Text("th")},
                  {"REPEAT('ab' FOR 3)", Text("ababab")},
                  {"REPEAT('ab' FOR 0)", Null()},
                  {"REPEAT(Fixed FOR Qty)", Text("ababab")},
                  {"CONCAT(Name WITH '!')", Text("Smith!")},
                  {"CONCAT(Name, Notes)", Text("Smitha note")},
              });
  // A text's size includes its terminating zero, so three characters give 4. The huge count must
  // not leak into the size of the result.
  EXPECT_EQ(h.Evaluate("LEFT('abc' FOR 2147483647)").size, 4);
  // One memo operand is enough to make the whole concatenation a memo; Name alone is a plain
  // string.
  EXPECT_EQ(h.Evaluate("CONCAT(Name, Notes)").type, ftBlob);
}

// Very long results must end in an engine error instead of an allocation of that size. The first
// text would take 200,000,000 characters.
TEST(ExpressionFunctions, TextResultsStayWithinTheLimit) {
  TExpressionHarness h;
  // Caught by hand because the error code is checked too, which EXPECT_THROW can't do.
  try {
    h.Evaluate("REPEAT('ab' FOR 100000000)");
    FAIL() << "no error";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_OSENOMEM);
  }
  // Here the growth comes from the replacement: two matches of 60,000,000 characters each would
  // make 120,000,000.
  EXPECT_THROW(h.Evaluate("REPLACE('a' WITH REPEAT('x' FOR 60000000) IN 'aa')"),
               EQuarixEngineError);
}

// Amounts are written scaled by 10,000, so 12'345'000 stands for 1234.5 and truncating it gives
// 12'340'000. Halves round away from zero, and the type of the argument is kept by ROUND, TRUNC
// and ABS, while CEILING and FLOOR give a 64-bit integer. ROUND to 258 places acts like 2, the low
// byte of 258. MOD takes the sign of the dividend, and a zero divisor gives null.
TEST(ExpressionFunctions, Numbers) {
  TExpressionHarness h;
  const double pi = std::numbers::pi;
  RunCases(h, {
                  {"ROUND(2.5)", Float(3.0)},
                  {"ROUND(-2.5)", Float(-3.0)},
                  {"ROUND(2.345 TO 2)", Float(2.35)},
                  {"ROUND(1.23456 TO 20)", Float(1.23456)},
                  {"ROUND(1.23456 TO 258)", Float(1.23)},
                  {"ROUND(1e300)", Float(1e300)},
                  {"ROUND(Id)", Int(7)},
                  {"ROUND(Amount TO 1)", Amount(12'345'000, 2)},
                  {"ROUND(NoFloat)", Null()},
                  {"TRUNCATE(1.789 TO 2)", Float(1.78)},
                  {"TRUNC(-1.789)", Float(-1.0)},
                  {"TRUNC(Amount)", Amount(12'340'000, 2)},
                  {"CEILING(1.2)", Large(2)},
                  {"CEIL(-1.2)", Large(-1)},
                  {"FLOOR(-1.2)", Large(-2)},
                  {"FLOOR(Big)", Large(5'000'000'000)},
                  {"SIGN(-0.5)", Int(-1)},
                  {"SIGN(0)", Int(0)},
                  {"SIGN(Amount)", Int(1)},
                  {"ABS(-5)", Int(5)},
                  {"ABS(-Amount)", Amount(12'345'000, 2)},
                  {"ABS(-Price)", Float(12.5)},
                  {"ABS(-Qty)", Of(ftSmallInt, 3)},
                  {"ABS(NoInt)", Null()},
                  {"MOD(7, 0)", Null()},
                  {"MOD(-7, 2)", Int(-1)},
                  {"MOD(Big, 7)", Large(5'000'000'000 % 7)},
                  {"LOG(0)", Null()},
                  {"LOG(-1)", Null()},
                  {"LOG10(1000)", Float(3)},
                  {"LOG(EXP(2))", Float(2)},
                  {"ACOS(2)", Null()},
                  {"ASIN(1)", Float(pi / 2)},
                  {"ACOS(1)", Float(0)},
                  {"ATAN(1)", Float(pi / 4)},
                  {"ATAN2(1, -1)", Float(3 * pi / 4)},
                  {"COT(0)", Null()},
                  {"COT(1)", Float(1 / std::tan(1.0))},
                  {"COS(0)", Float(1)},
                  {"SIN(0)", Float(0)},
                  {"TAN(0)", Float(0)},
                  {"DEGREES(PI)", Float(180)},
                  {"RADIANS(180)", Float(pi)},
                  {"PI()", Float(pi)},
                  {"EXP(1000)", Null()},
                  {"EXP(0)", Float(1)},
                  {"POWER(2 TO 10)", Float(1024)},
                  {"POWER(0 TO 0)", Float(1)},
                  {"POWER(NoFloat, 0)", Null()},
                  {"SQRT(16)", Float(4)},
                  {"SQRT(Amount * 0 + 2.25)", Float(1.5)},
              });
  // Unlike LOG(0) or ACOS(2), which give null, these raise a range error. The SQRT and POWER cases
  // have no finite real result; the others start from values too large for a 64-bit integer, whose
  // limit is about 9.2e18. ROUND(1e300) passes above because its result stays a float.
  for (const char* text : {"SQRT(-1)", "POWER(-8 TO 0.5)", "POWER(0 TO -1)", "CEILING(1e30)",
                           "FLOOR(-1e19)", "YEARSFROMMSECS(1e30)"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(h.Evaluate(text), EFloatRangeError);
  }
}

// The values are random, so each round checks bounds instead of exact results, and fifty rounds
// make a stray value more likely to show.
TEST(ExpressionFunctions, Rand) {
  TExpressionHarness h;
  for (int i = 0; i < 50; ++i) {
    const double f = As<double>(h.Evaluate("RAND"));
    EXPECT_GE(f, 0.0);
    EXPECT_LT(f, 1.0);
    // With a range the result is a whole number from 0 up to, but not including, the range: 0 to 9
    // here.
    const double r = As<double>(h.Evaluate("RAND(RANGE 10)"));
    EXPECT_EQ(r, std::floor(r));
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 10.0);
    // A null range acts as if none were given, and a negative one gives exactly 0.
    EXPECT_LT(As<double>(h.Evaluate("RAND(NoInt)")), 1.0);
    EXPECT_EQ(As<double>(h.Evaluate("RAND(-5)")), 0.0);
  }
}

// Stands in for the local clock with a fixed moment. A TDateTime holds days in its whole part and
// the time of day as a fraction, so date and time are simply added.
TDateTime FixedNow() {
  TDateTime d = 0, t = 0;
  TryEncodeDate(2024, 5, 6, d);
  TryEncodeTime(13, 14, 15, 160, t);
  return d + t;
}

// Days of the week run from Monday as 1 to Sunday as 7: 3 March 2024 is a Sunday. Weeks follow the
// ISO rule, so 1 January 2010, a Friday, still belongs to week 53 of 2009. A time has no date, so
// its year and week are 0, while a date has hour 0.
TEST(ExpressionFunctions, DatesAndTimes) {
  TExpressionHarness h;
  // Must come before the CURRENT_ cases, whose expected values are worked out from the same
  // moment.
  SetExpressionLocalNow(&FixedNow);
  const std::int32_t may6 = Day(2024, 5, 6);
  // Times are milliseconds since midnight: 13:14:15.160 is 47,655 seconds and 160 milliseconds, or
  // 47,655,160.
  const std::int32_t nowMs = ((13 * 60 + 14) * 60 + 15) * 1000 + 160;
  // The FROMMSECS functions return one part of a duration, not the whole of it: 90,000,000 ms is
  // 25 hours, so days give 1 and hours give 1. 150,000 ms gives 2 minutes and 30 seconds. A year
  // counts as 365 days, and the remainder keeps its sign, so -1234.9 leaves -234.
  RunCases(h, {
                  {"EXTRACT(DAYOFWEEK FROM '2024-03-03')", Int(7)},
                  {"EXTRACT(DAYOFWEEK FROM Born)", Int(4)},
                  {"EXTRACT(WEEK FROM '2010-01-01')", Int(53)},
                  {"EXTRACT(DAYOFYEAR FROM '2024-03-01')", Int(61)},
                  {"EXTRACT(HOUR FROM Born)", Int(0)},
                  {"EXTRACT(YEAR FROM Born)", Int(1990)},
                  {"EXTRACT(MONTH FROM Born)", Int(5)},
                  {"EXTRACT(DAY FROM Born)", Int(17)},
                  {"EXTRACT(YEAR FROM Stamp)", Int(2024)},
                  {"EXTRACT(HOUR FROM Stamp)", Int(10)},
                  {"EXTRACT(MINUTE FROM Stamp)", Int(30)},
                  {"EXTRACT(SECOND FROM Stamp)", Int(15)},
                  {"EXTRACT(MSECOND FROM Stamp)", Int(250)},
                  {"EXTRACT(YEAR FROM At)", Int(0)},
                  {"EXTRACT(WEEK FROM At)", Int(0)},
                  {"EXTRACT(HOUR FROM At)", Int(13)},
                  {"EXTRACT(MINUTE FROM At)", Int(45)},
                  {"EXTRACT(HOUR FROM '10:30')", Int(10)},
                  {"EXTRACT(DAY FROM NoDate)", Null()},
                  {"YEARSFROMMSECS(31536000000 * 2 + 5)", Int(2)},
                  {"DAYSFROMMSECS(90000000)", Int(1)},
                  {"HOURSFROMMSECS(90000000)", Int(1)},
                  {"MINSFROMMSECS(150000)", Int(2)},
                  {"SECSFROMMSECS(150000)", Int(30)},
                  {"MSECSFROMMSECS(-1234.9)", Int(-234)},
                  {"YEARSFROMMSECS(NoFloat)", Null()},
                  {"CURRENT_DATE", Of(ftDate, may6)},
                  {"CURRENT_TIME", Of(ftTime, nowMs)},
                  {"CURRENT_DATE - Born", Int(may6 - Day(1990, 5, 17))},
              });
  const TExpToken& stamp = h.Evaluate("CURRENT_TIMESTAMP");
  EXPECT_EQ(stamp.type, ftTimeStamp);
  // A timestamp is a double that counts milliseconds: the day number times 86,400,000 plus the
  // time of day.
  EXPECT_EQ(As<double>(stamp), static_cast<double>(may6) * 86'400'000.0 + nowMs);
  // Removes the replacement clock so that later tests don't run at the fixed moment.
  SetExpressionLocalNow(nullptr);
  const TExpToken& guid = h.Evaluate("CURRENT_GUID");
  const std::string g = guid.StringValue();
  // 32 hexadecimal digits, four hyphens and two braces make 38 characters.
  EXPECT_EQ(g.size(), 38u);
  EXPECT_EQ(g.front(), '{');
  EXPECT_EQ(g.back(), '}');
  // Each evaluation must make a new value. The first one was copied into g, so the second call
  // can't change it.
  EXPECT_NE(h.Evaluate("CURRENT_GUID").StringValue(), g);
}

// A value that doesn't fit or can't be read becomes null: 70000 is above the SMALLINT limit of
// 32767. Texts are cut to the declared length instead. Conditionals settle on one type for all
// branches, so IF with Qty and Big gives a 64-bit 3, and COALESCE(NoFloat, 5) gives a float. A
// null condition takes the ELSE branch. Without grouping, the aggregates hand back their argument:
// COUNT(Id) is 7, the value of Id, not 1.
TEST(ExpressionFunctions, CastAndConditionals) {
  TExpressionHarness h;
  RunCases(h, {
                  {"CAST('abc' AS INTEGER)", Null()},
                  {"CAST('12' AS INTEGER)", Int(12)},
                  {"CAST(5 AS BOOLEAN)", Bool(true)},
                  {"CAST('abcdef' AS CHAR(3))", Text("abc")},
                  {"CAST(Price AS DECIMAL(10,2))", Amount(125'000, 2)},
                  {"CAST(Born AS VARCHAR(20))", Text("1990-05-17")},
                  {"CAST(Born AS VARCHAR(4))", Text("1990")},
                  {"CAST(Notes AS VARCHAR(3))", Text("a n")},
                  {"CAST(Name AS MEMO)", Text("Smith")},
                  {"CAST(NULL AS INTEGER)", Null()},
                  {"CAST(Stamp AS DATE)", Of(ftDate, Day(2024, 3, 1))},
                  {"CAST(70000 AS SMALLINT)", Null()},
                  {"CAST(Qty AS SMALLINT)", Of(ftSmallInt, 3)},
                  {"CAST(Id > 5 AS INTEGER)", Int(1)},
                  {"COALESCE(NoInt, NoFloat)", Null()},
                  {"COALESCE(NoInt, 5)", Int(5)},
                  {"COALESCE(NoFloat, 5)", Float(5)},
                  {"COALESCE(NoStr, Name, 'x')", Text("Smith")},
                  {"IFNULL(NULL THEN 1 ELSE 2)", Int(1)},
                  {"IFNULL(Id THEN 1 ELSE 2)", Int(2)},
                  {"NULLIF(3, 3)", Null()},
                  {"NULLIF(NULL, 3)", Null()},
                  {"NULLIF(Id, 3)", Int(7)},
                  {"IF(Active THEN 'yes' ELSE 'no')", Text("yes")},
                  {"IF(NoFlag THEN 1 ELSE 2.5)", Float(2.5)},
                  {"IF(Id > 5 THEN Qty ELSE Big)", Large(3)},
                  {"CASE WHEN FALSE THEN 1 END", Null()},
                  {"CASE Id WHEN 7 THEN 'seven' ELSE 'other' END", Text("seven")},
                  {"CASE Id WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'other' END", Text("other")},
                  {"CASE WHEN Id > 5 THEN Amount ELSE 0 END", Amount(12'345'000, 2)},
                  {"CASE WHEN Id > 50 THEN 'long text' ELSE 'x' END", Text("x")},
                  {"SUM(Qty)", Of(ftSmallInt, 3)},
                  {"MAX(NoInt)", Null()},
                  {"COUNT(Id)", Int(7)},
              });
  // The result keeps its own type: a longer text is cut to its size.
  const TExpToken& cut = h.Evaluate("IF(Active THEN Name ELSE 'ab')");
  // The size comes from the wider branch, 20 characters plus the terminator, even though 'Smith'
  // is shorter.
  EXPECT_EQ(cut.size, 21);
  EXPECT_EQ(cut.StringValue(), "Smith");
  // The literal must arrive whole even though the other branch is a column holding a shorter text.
  const TExpToken& shorter = h.Evaluate("IF(Active THEN 'abcdef' ELSE Fixed)");
  EXPECT_EQ(shorter.StringValue(), "abcdef");
  EXPECT_EQ(h.Evaluate("COALESCE(NoStr, Fixed)").StringValue(), "ab");
}

// Calls CastValue directly, with targets set up by hand, to reach sizes and raw values that are
// awkward to produce from an expression text.
TEST(ExpressionFunctions, CastValueEdges) {
  TExpToken target;
  target.type = ftString;
  // Room for three characters and the terminator, so 'abcdef' from a memo is cut to 'abc' and the
  // size stays 4.
  target.SetValueSize(4);
  auto blob = StrNode("abcdef");
  blob->type = ftBlob;
  CastValue(target, *blob);
  EXPECT_EQ(target.StringValue(), "abc");
  EXPECT_EQ(target.size, 4);

  TExpToken memo;
  memo.type = ftBlob;
  CastValue(memo, *NullNode(ftString));
  EXPECT_TRUE(memo.isNull);
  // A null memo still counts one byte, for the terminator alone.
  EXPECT_EQ(memo.size, 1);

  // A long text goes over whole; the 513-byte form is no limit.
  const std::string longText(2000, 'x');
  TExpToken wide;
  wide.type = ftString;
  wide.SetValueSize(3000);
  CastValue(wide, *StrNode(longText));
  EXPECT_EQ(wide.StringValue(), longText);

  TExpToken flag;
  flag.type = ftBoolean;
  flag.SetValueSize(2);
  // True may arrive with all bits set; the cast must bring it to exactly 1, since the result is
  // compared as a number.
  CastValue(flag, *Constant<std::uint16_t>(ftBoolean, 0xFFFF));
  EXPECT_EQ(As<std::uint16_t>(flag), 1);
}

// Plays both the source of a column and the cursor behind it, so one object can be hung on a table
// or a token. The kind given at construction decides whether a cursor is offered: Other returns
// null, and the rest return the object itself. The search methods record what they receive so that
// a test can see which column and value reached them.
class TFakeCursor : public TExpressionCursor, public TExpressionSource {
 public:
  explicit TFakeCursor(TExpressionSourceKind kind) : kind_(kind) {}
  bool TextSearch(std::int16_t field, std::string_view column, std::string_view value,
                  std::string_view words) override {
    fieldNumber = field;
    columnName = column;
    lastValue = value;
    return value.find(words) != std::string_view::npos;
  }
  std::int32_t TextOccurs(std::int16_t, std::string_view, std::string_view value,
                          std::string_view words) override {
    lastValue = value;
    // The searched words go first and the text second, the reverse of this method's own
    // parameters.
    return static_cast<std::int32_t>(CountOccurrencesZ(words, value));
  }
  std::int32_t GetLastAutoIncValue() override { return 41; }
  TExpressionSourceKind SourceKind() const override { return kind_; }
  TExpressionCursor* SourceCursor() override {
    return kind_ == TExpressionSourceKind::Other ? nullptr : this;
  }
  std::string SourceTableName() const override { return "Clientes"; }

  std::int16_t fieldNumber = 0;
  std::string columnName;
  std::string lastValue;

 private:
  TExpressionSourceKind kind_;
};

// Full-text calls reach the cursor through the source of the column's table. With no source, or
// with one that offers no cursor, the answers are false and 0 instead of an error.
TEST(ExpressionFunctions, FullTextThroughTheColumnsCursor) {
  TExpressionHarness h;
  // Without a cursor behind the column nothing is found.
  RunCases(h, {{"TEXTSEARCH('mit' IN Name)", Bool(false)},
               {"TEXTOCCURS('o' IN Notes)", Int(0)},
               {"LASTAUTOINC('Clientes')", Int(0)}});
  TFakeCursor cursor(TExpressionSourceKind::TableCursor);
  h.table.source = &cursor;
  RunCases(h, {{"TEXTSEARCH('mit' IN Name)", Bool(true)},
               {"TEXTSEARCH('xyz' IN Name)", Bool(false)},
               {"TEXTOCCURS('o' IN Notes)", Int(1)}});
  // Holds because the TEXTOCCURS case runs last in the list above, so its value is the latest one
  // recorded.
  EXPECT_EQ(cursor.lastValue, "a note");
  // Run again because TextOccurs overwrote the recorded value; the three checks below need those
  // of a search on Name.
  h.Evaluate("TEXTSEARCH('mit' IN Name)");
  EXPECT_EQ(cursor.fieldNumber, h.table.Field("Name").FieldNo);
  EXPECT_EQ(cursor.columnName, "Name");
  EXPECT_EQ(cursor.lastValue, "Smith");
  TFakeCursor other(TExpressionSourceKind::Other);
  h.table.source = &other;
  RunCases(h, {{"TEXTSEARCH('mit' IN Name)", Bool(false)}});

  // The auto-increment value comes only from a statement's source table.
  TFakeCursor table(TExpressionSourceKind::SourceTable);
  // The source is put on the token itself, not on the table, and no record is needed, so the
  // evaluation gets null for both.
  auto tree = h.Verified("LASTAUTOINC('Clientes')", false);
  tree->source = &table;
  EvaluateExpression(tree.get(), nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(As<std::int32_t>(*tree), 41);
  // The same class would answer 41 again, but its kind is TableCursor, so the function must give 0
  // without using that answer.
  tree->source = &cursor;
  EvaluateExpression(tree.get(), nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(As<std::int32_t>(*tree), 0);
}

// A custom function registered with the engine: it records what it
// receives and answers with what the test sets.
struct TCustomProbe {
  std::vector<TFieldDesc> descs;
  std::vector<std::uint8_t> values;
  std::string name;
  std::uint8_t resultType = 0;
  std::string answer = "ok";
  bool fail = false;
  bool none = false;
};
// Global because the hooks are plain functions registered with a null context pointer.
TCustomProbe gProbe;

// Registers one function that takes a string and an integer and returns a string. Its mixed-case
// name lets the tests show that the call arrives in upper case.
void ListFunctions(void*, std::vector<TCustomFunctionDesc>& list, std::size_t) {
  TCustomFunctionDesc d;
  d.Name = "Probe";
  d.ResultType = ftString;
  d.ParamCount = 2;
  d.Params[0] = {ftString, 0};
  d.Params[1] = {ftInteger, 0};
  list.push_back(d);
}

// Copies the descriptors and raw values into the probe before doing anything else, so they can be
// examined even when the call then fails. The result buffer is handed over through the unique_ptr.
void CallFunction(void*, std::string_view name, std::uint8_t count, const TFieldDesc* descs,
                  std::uint32_t, const std::uint8_t* values, std::uint8_t resultType,
                  std::uint32_t& resultSize, std::unique_ptr<std::uint8_t[]>& result) {
  gProbe.name = name;
  gProbe.descs.assign(descs, descs + count);
  std::size_t length = 0;
  // Each parameter takes one indicator byte followed by Size bytes of value; the sum is the length
  // of the packed buffer.
  for (std::size_t i = 0; i < count; ++i) length += descs[i].Size + 1u;
  gProbe.values.assign(values, values + length);
  gProbe.resultType = resultType;
  if (gProbe.fail) throw std::runtime_error("hook failed");
  // Leaves the result pointer empty, which the caller must turn into null.
  if (gProbe.none) return;
  // The terminator is counted: 'ok' is sent as 3 bytes.
  resultSize = static_cast<std::uint32_t>(gProbe.answer.size() + 1);
  result = std::make_unique<std::uint8_t[]>(resultSize);
  std::memcpy(result.get(), gProbe.answer.c_str(), resultSize);
}

// Registers the hooks around each test. They are set before LoadCustomFunctions so that the load
// can see them, and TearDown clears them and loads again so that Probe doesn't stay registered for
// other tests.
class CustomFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    gProbe = {};
    GetEngine().SetFunctionListHook(nullptr, &ListFunctions);
    GetEngine().SetCustomFunctionHook(nullptr, &CallFunction);
    GetEngine().LoadCustomFunctions();
  }
  void TearDown() override {
    GetEngine().SetFunctionListHook(nullptr, nullptr);
    GetEngine().SetCustomFunctionHook(nullptr, nullptr);
    GetEngine().LoadCustomFunctions();
  }
  // Takes a text through parsing, verification and evaluation, in that order. The tree is kept in
  // the harness, so the returned reference is valid only until the next Run replaces it. The
  // context becomes the end of error messages.
  TExpToken& Run(const std::string& text) {
    TExpressionParser p;
    p.context = "filter expression";
    p.SetText(text);
    p.NextToken();
    h_.tree.reset(p.ParseExpression(pfPredicates));
    h_.verifier.Verify(h_.tree.get(), true, false);
    EvaluateExpression(h_.tree.get(), h_.table.record.data(), &h_.table, 0, &TTestTable::Value);
    return *h_.tree;
  }
  // The parameter's indicator byte and its value as text.
  std::pair<int, std::string> Param(std::size_t i) const {
    const TFieldDesc& d = gProbe.descs.at(i);
    const auto* at = gProbe.values.data() + d.RecordOffset;
    return {at[0], std::string(reinterpret_cast<const char*>(at + 1),
                               ::strnlen(reinterpret_cast<const char*>(at + 1), d.Size))};
  }
  TExpressionHarness h_;
};

// Trailing blanks are dropped before the call, so 'x  ' arrives as 'x', and a text of blanks only
// counts as null. The second value starts right after the first one and its indicator byte.
TEST_F(CustomFunctions, ParametersAndResult) {
  const TExpToken& r = Run("Probe('x  ', 5)");
  EXPECT_EQ(r.StringValue(), "ok");
  EXPECT_FALSE(r.isNull);
  EXPECT_EQ(gProbe.name, "PROBE");
  EXPECT_EQ(gProbe.resultType, ftString);
  ASSERT_EQ(gProbe.descs.size(), 2u);
  EXPECT_EQ(gProbe.descs[0].FieldNo, 1);
  EXPECT_EQ(gProbe.descs[0].Name, "Param_1");
  EXPECT_EQ(gProbe.descs[0].FieldType, ftString);
  EXPECT_EQ(gProbe.descs[0].RecordOffset, 0);
  EXPECT_EQ(gProbe.descs[1].Name, "Param_2");
  EXPECT_EQ(gProbe.descs[1].RecordOffset, gProbe.descs[0].Size + 1);
  EXPECT_EQ(Param(0), std::make_pair(1, std::string("x")));
  std::int32_t five = 0;
  // Copied out because the value follows an indicator byte and may not be aligned for an integer.
  std::memcpy(&five, gProbe.values.data() + gProbe.descs[1].RecordOffset + 1, 4);
  EXPECT_EQ(five, 5);

  Run("Probe('   ', NoInt)");
  EXPECT_EQ(Param(0).first, 0);  // blanks only: no value
  EXPECT_EQ(gProbe.values[gProbe.descs[1].RecordOffset], 0);

  // A column argument is named after its table, its field and its position. Without a source the
  // table part is empty, which leaves the leading underscore.
  Run("Probe(Fixed, Id)");
  EXPECT_EQ(gProbe.descs[0].Name, "_Fixed_1");
  EXPECT_EQ(gProbe.descs[1].Name, "_Id_2");

  // Once a source supplies the table name, the same rule gives Clientes_Name_1.
  TFakeCursor cursor(TExpressionSourceKind::TableCursor);
  h_.table.source = &cursor;
  Run("Probe(Name, Id)");
  EXPECT_EQ(gProbe.descs[0].Name, "Clientes_Name_1");
  EXPECT_EQ(Param(0), std::make_pair(1, std::string("Smith")));
}

// A text too long for a plain string parameter is sent as a memo: a 4-byte length and an 8-byte
// pointer, 12 bytes in all. Repeating 'ab ' 300 times makes 900 characters, and dropping the last
// blank leaves 899.
TEST_F(CustomFunctions, LongTextsGoAsMemos) {
  Run("Probe(REPEAT('ab ' FOR 300), 1)");
  const TFieldDesc& d = gProbe.descs[0];
  EXPECT_EQ(d.FieldType, ftBlob);
  EXPECT_EQ(d.SubType, fstMemo);
  EXPECT_EQ(d.Size, 12);
  std::int32_t length = 0;
  std::memcpy(&length, gProbe.values.data() + 1, 4);
  EXPECT_EQ(length, 899);  // the trailing blank is not part of it
  const char* chars = nullptr;
  // The pointer follows the indicator byte and the length, at offset 1 + 4. The probe copied only
  // the address, so the text itself must still be alive after the call.
  std::memcpy(&chars, gProbe.values.data() + 5, sizeof chars);
  EXPECT_EQ(std::string(chars, 6), "ab ab ");
}

// An exception from the hook must not escape the evaluation; it gives null, just like a hook that
// sets no result. The last call shows that neither failure affects later ones.
TEST_F(CustomFunctions, FailuresGiveNull) {
  gProbe.fail = true;
  EXPECT_TRUE(Run("Probe('a', 1)").isNull);
  gProbe.fail = false;
  gProbe.none = true;
  EXPECT_TRUE(Run("Probe('a', 1)").isNull);
  gProbe.none = false;
  EXPECT_FALSE(Run("Probe('a', 1)").isNull);
}

// The second parameter is registered as an integer, so the verifier accepts the numeric types
// listed and refuses a string. The column counts from 1 and points at the opening quote of 'b'.
TEST_F(CustomFunctions, ArgumentsAreCheckedAgainstTheRegistration) {
  try {
    Run("Probe('a', 'b')");
    FAIL() << "no error";
  } catch (const TExpressionError& e) {
    EXPECT_EQ(e.Message(),
              "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
              "Float, or BCD expression but instead found 'b' in filter expression");
    EXPECT_EQ(e.Column(), 12);
  }
}

// Fills the record with values at or beyond the edge of their types: NaN, the largest day number,
// a negative time, the smallest 64-bit integer and an amount whose bytes are all 0xFF. Each
// function must answer with a defined result, null or a range error.
TEST(ExpressionFunctions, HostileValuesNeverCrash) {
  TExpressionHarness h;
  h.table.Set("Price", std::numeric_limits<double>::quiet_NaN());
  h.table.Set("Born", std::numeric_limits<std::int32_t>::max());
  h.table.Set("Stamp", 1e300);
  h.table.Set("At", std::int32_t{-5});
  h.table.Set("Big", std::numeric_limits<std::int64_t>::min());
  std::array<std::uint8_t, 34> junk;
  junk.fill(0xFF);
  h.table.Set("Amount", junk);
  // Dates and times out of range give null, but plain integer arithmetic wraps: the largest day
  // plus 1 becomes the smallest. The smallest 64-bit value has no positive counterpart, so ABS and
  // negation return it unchanged. An unreadable amount counts as 0, so adding 1 gives 1. The
  // rounded NaN needs its own check because NaN isn't equal to itself.
  RunCases(h,
           {
               {"EXTRACT(YEAR FROM Born)", Null()},
               {"EXTRACT(DAY FROM Stamp)", Null()},
               {"EXTRACT(HOUR FROM At)", Null()},
               {"CAST(Born AS VARCHAR(20))", Null()},
               {"CAST(Stamp AS DATE)", Null()},
               {"Born + 1", Of(ftDate, std::numeric_limits<std::int32_t>::min())},
               {"Amount + 1", Amount(10'000, 2)},
               {"ROUND(Price)", [](const TExpToken& n) { EXPECT_TRUE(std::isnan(As<double>(n))); }},
               {"ABS(Big)", Large(std::numeric_limits<std::int64_t>::min())},
               {"-Big", Large(std::numeric_limits<std::int64_t>::min())},
               {"SIGN(Price)", Int(0)},
               {"Price = Price", Bool(false)},
               {"LOG(Price)", Null()},
               {"ACOS(Price)", Null()},
               {"EXP(Price)", Null()},
           });
  // NaN raises a range error in these functions, while LOG, ACOS and EXP above turn it into null.
  for (const char* text : {"CEILING(Price)", "SQRT(Price)", "HOURSFROMMSECS(Price)",
                           "HOURSFROMMSECS(Qty * 1e300)", "POWER(Price TO 2)", "TAN(Price)"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(h.Evaluate(text), EFloatRangeError);
  }
  // The null from the division by zero carries through the addition, whatever the amount holds.
  EXPECT_TRUE(h.Evaluate("Big / 0 + Amount * 2").isNull);
  // The date is turned into milliseconds before it is subtracted. That is about 1.9e17, far below
  // the precision of a double at 1e300, so the result is still 1e300.
  EXPECT_EQ(As<double>(h.Evaluate("Stamp - Born")),
            1e300 - std::numeric_limits<std::int32_t>::max() * 86'400'000.0);
}

}  // namespace
}  // namespace quarix
