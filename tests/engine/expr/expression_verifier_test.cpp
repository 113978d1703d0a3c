/*
 * Runs expression texts through the verifier and checks the types, errors and tree shape that come
 * out. Most tests hand a text to TExpressionHarness::Verified, which returns the verified tree,
 * and then read its fields, compare its Dump or look at the exception. The second argument of
 * Verified decides whether a bare condition is rewritten as a comparison with TRUE, and the third
 * whether an operand without a type, such as NULL, may stand. The last test leaves the harness
 * aside and calls the check methods on a hand-made node.
 */
#include "engine/expr/expression_verifier.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/expr/expression_error.h"
#include "engine/expr/expression_eval_support.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/expression_test_support.h"

namespace quarix {
namespace {

using namespace quarix::testing;

// One expression with the type data expected at the root of its tree. Only the ftBCD rows spell
// out a scale; the others rely on the default 0.
struct TTypeCase {
  const char* text;
  TFieldType type;
  TFieldSubType subType;
  std::int32_t size;
  std::uint8_t scale = 0;
};

// Pins the typing rules as a table, so a changed rule shows up as a failing text. Float wins over
// BCD in either operand order (Amount - Price, Price + Amount), while BCD wins over integers and
// keeps the scale of Amount.
TEST(ExpressionVerifier, ResultTypes) {
  // Text sizes hold one place more than the characters: VARCHAR(10) gives 11 and 'ab' counts as 3.
  // Joining two texts therefore drops one of the two extra places, so Name + 'ab' is 21 + 3 - 1 =
  // 23, and REPEAT('ab' FOR 3) is 2 * 3 + 1 = 7. BYTES(4) has no extra place and stays 4. A CASE
  // takes the longest branch: 'a' and 'bcd' give 4.
  const TTypeCase cases[] = {
      {"Born - Born", ftInteger, 0, 4},
      {"Stamp - Born", ftFloat, 0, 8},
      {"Stamp - At", ftFloat, 0, 8},
      {"Stamp - 5", ftTimeStamp, 0, 8},
      {"Born + 1", ftDate, 0, 4},
      {"1 + Born", ftDate, 0, 4},
      {"Big + Born", ftDate, 0, 4},
      {"At - At", ftInteger, 0, 4},
      {"At + Qty", ftTime, 0, 4},
      {"Name || Notes", ftBlob, fstMemo, 21 + 8 - 1},
      {"Name + 'ab'", ftString, 0, 21 + 3 - 1},
      {"Notes + Name", ftBlob, fstMemo, 8 + 21 - 1},
      {"Qty + Code", ftInteger, 0, 4},
      {"Big * Qty", ftLargeInt, 0, 8},
      {"Qty * Big", ftLargeInt, 0, 8},
      {"Id / 2", ftFloat, 0, 8},
      {"Id / Amount", ftBCD, 0, 34, 2},
      {"Amount * 2", ftBCD, 0, 34, 2},
      {"Amount - Price", ftFloat, 0, 8},
      {"Price + Amount", ftFloat, 0, 8},
      {"Id MOD Big", ftLargeInt, 0, 8},
      {"Qty MOD Code", ftInteger, 0, 4},
      {"Fee * 2", ftFloat, fstMoney, 8},
      {"2 * Fee", ftFloat, fstMoney, 8},
      {"-Amount", ftBCD, 0, 34, 2},
      {"NOT Active", ftBoolean, 0, 2},
      {"Name LIKE 'a%'", ftBoolean, 0, 2},
      {"SUM(Qty)", ftInteger, 0, 4},
      {"SUM(Id)", ftLargeInt, 0, 8},
      {"AVG(Price)", ftFloat, 0, 8},
      {"SUM(NULL)", ftFloat, 0, 8},
      {"MIN(Name)", ftString, 0, 21},
      {"COUNT(Id)", ftInteger, 0, 4},
      {"STDDEV(Qty)", ftFloat, 0, 8},
      {"UPPER(Notes)", ftBlob, fstMemo, 8},
      {"SUBSTRING(Name FROM 2)", ftString, 0, 21},
      {"REPEAT('ab' FOR 3)", ftString, 0, 7},
      {"REPLACE('a' WITH 'b' IN Fixed)", ftString, fstFixed, 6},
      {"TRIM(BOTH ' ' FROM Name)", ftString, 0, 21},
      {"POSITION('a' IN Name)", ftInteger, 0, 4},
      {"CONCAT(Name, Notes)", ftBlob, fstMemo, 28},
      {"CAST(Id AS VARCHAR(10))", ftString, 0, 11},
      {"CAST(Name AS CHAR(5))", ftString, fstFixed, 6},
      {"CAST(Id AS GUID)", ftString, fstGUID, 39},
      {"CAST(Price AS DECIMAL(10,2))", ftBCD, 0, 34, 2},
      {"CAST(Price AS DECIMAL)", ftBCD, 0, 34, 0},
      {"CAST(Name AS BYTES(4))", ftBytes, 0, 4},
      {"CAST(Name AS MEMO)", ftBlob, fstMemo, 21},
      {"CAST(NULL AS DATE)", ftDate, 0, 4},
      {"EXTRACT(YEAR FROM '2024-01-01')", ftInteger, 0, 4},
      {"HOURSFROMMSECS(Big)", ftInteger, 0, 4},
      {"COALESCE(NULL, Price)", ftFloat, 0, 8},
      {"IF(Active THEN 1 ELSE 2.5)", ftFloat, 0, 8},
      {"IFNULL(NoInt THEN Big ELSE Id)", ftLargeInt, 0, 8},
      {"CASE WHEN Active THEN 'a' ELSE 'bcd' END", ftString, 0, 4},
      {"CASE Id WHEN 1 THEN Amount END", ftBCD, 0, 34, 2},
      {"NULLIF(Id, 3)", ftInteger, 0, 4},
      {"MOD(Qty, Code)", ftInteger, 0, 4},
      {"ROUND(Amount TO 1)", ftBCD, 0, 34, 2},
      {"ABS(Qty)", ftSmallInt, 0, 2},
      {"CEILING(Price)", ftLargeInt, 0, 8},
      {"SQRT(Id)", ftFloat, 0, 8},
      {"SIGN(Price)", ftInteger, 0, 4},
      {"RAND(10)", ftFloat, 0, 8},
      {"TEXTOCCURS('a' IN Name)", ftInteger, 0, 4},
      {"LASTAUTOINC('Diario')", ftInteger, 0, 4},
      {"CURRENT_GUID", ftString, 0, 39},
  };
  TExpressionHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // With false the root stays the expression itself. Otherwise a lone value would be put under a
    // comparison with TRUE, and the root would report ftBoolean instead of the type under test.
    const auto tree = h.Verified(c.text, false);
    EXPECT_EQ(tree->type, c.type);
    EXPECT_EQ(tree->subType, c.subType);
    EXPECT_EQ(tree->size, c.size);
    EXPECT_EQ(tree->scale, c.scale);
  }
}

// A quoted date beside a date operand is replaced by a typed value during verification, on either
// side of the operator and inside IN lists.
TEST(ExpressionVerifier, DateTextsBecomeValuesOnce) {
  TExpressionHarness h;
  const auto tree = h.Verified("Born = '2024-02-28'");
  ASSERT_EQ(tree->right->type, ftDate);
  // The converted date is stored in the token as a 32-bit day number, the same form that Day
  // returns.
  EXPECT_EQ(As<std::int32_t>(*tree->right), Day(2024, 2, 28));
  // The conversion changes type and value but leaves the source text, quotes included.
  EXPECT_EQ(tree->right->text, "'2024-02-28'");
  const auto stamp = h.Verified("'2024-03-01 10:00' < Stamp");
  EXPECT_EQ(stamp->left->type, ftTimeStamp);
  const auto list = h.Verified("Born IN ('2024-01-01', Born)");
  EXPECT_EQ(list->arguments[1]->type, ftDate);
  // No other operand supplies a type here, so the text alone has to: a time without a date becomes
  // ftTime.
  const auto extract = h.Verified("EXTRACT(HOUR FROM '10:30')");
  EXPECT_EQ(extract->arguments[0]->type, ftTime);
}

struct TErrorCase {
  const char* text;
  // Holds the message without its ending; the loop below appends " in filter expression".
  const char* message;
  std::int32_t line;
  std::int32_t column;
  // Passed on to Verified. The rows with false need it: wrapping would turn a condition Id into Id
  // = TRUE, which is a valid comparison, and no error would be raised.
  bool wrap = true;
};

// Checks the whole error, not just that one is raised: message, position, code and the names of
// database and table.
TEST(ExpressionVerifier, Errors) {
  // In a comparison the right operand is usually blamed for not fitting the left, but Active <
  // Active blames the left one, as a Boolean has no order. Length errors of CAST point at the
  // CAST, scale errors at the scale argument. The length 4294967306 is 2^32 + 10: cut to 32 bits
  // it would read as 10 and pass, so the range check must see the full number. WIDECHAR(257) fails
  // the limit of 512 because each wide character takes two places, which makes 514.
  const TErrorCase cases[] = {
      {"Name = 5",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5", 1,
       8},
      {"Wide = Wide", "Expected NULL, FixedChar, GUID, or String expression but instead found Wide",
       1, 8},
      {"Born = '2024-02-30'",
       "Expected NULL, Date, Time, or Timestamp expression but instead found '2024-02-30'", 1, 8},
      {"Born + 1.5",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead "
       "found 1.5",
       1, 8},
      {"Id = 1 AND\n  Name = 5",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5", 2,
       10},
      {"Unknown = 1", "Expected column name but instead found Unknown", 1, 1},
      {"NOT Id", "Expected NULL, Boolean expression but instead found Id", 1, 5, false},
      {"Id AND Active", "Expected NULL, Boolean expression but instead found Id", 1, 1, false},
      {"Qty MOD 1.5",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead "
       "found 1.5",
       1, 9},
      {"Pic = Pic", "Expected NULL expression but instead found Pic", 1, 7},
      {"Active < Active",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, "
       "Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB "
       "expression but instead found Active",
       1, 1},
      {"UPPER(Id) = 'A'",
       "Expected NULL, FixedChar, GUID, String, or Memo expression but instead found Id", 1, 7},
      {"Name LIKE Pic",
       "Expected NULL, FixedChar, GUID, String, or Memo expression but instead found Pic", 1, 11},
      {"Id IN (1, 'a')",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
       "BCD expression but instead found 'a'",
       1, 11},
      {"COALESCE(NULL, NULL) = 1",
       "At least one of the COALESCE expression arguments must be a non-NULL value", 1, 10},
      {"IF(Active THEN NULL ELSE NULL) = 1",
       "At least one of the IF expression arguments must be a non-NULL value", 1, 16},
      {"CASE WHEN Active THEN NULL END = 1",
       "At least one of the CASE..THEN expression arguments must be a non-NULL value", 1, 23},
      {"IF(Active THEN Name ELSE 1) = 'a'",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 1", 1,
       26},
      {"IF(Active THEN Notes ELSE Pic) = 'a'",
       "Expected NULL, FixedChar, GUID, String, or Memo expression but instead found Pic", 1, 27},
      {"IF(Name THEN 1 ELSE 2) = 1",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
       "instead found Name",
       1, 4},
      {"CAST(Name AS VARCHAR(0)) = 'a'",
       "Length argument must be greater than 0 and less than or equal to 512", 1, 1},
      {"CAST(Name AS VARCHAR(513)) = 'a'",
       "Length argument must be greater than 0 and less than or equal to 512", 1, 1},
      {"CAST(Name AS VARCHAR(4294967306)) = 'a'",
       "Length argument must be greater than 0 and less than or equal to 512", 1, 1},
      {"CAST(Name AS WIDECHAR(257)) = 'a'",
       "Length argument must be greater than 0 and less than or equal to 512", 1, 1},
      {"CAST(Name AS BYTES(0)) = Raw",
       "Length argument must be greater than 0 and less than or equal to 512", 1, 1},
      {"CAST(Price AS DECIMAL(10,5)) = 1",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to "
       "0",
       1, 26},
      {"CAST(Born AS INTEGER) = 1",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, "
       "Integer, LargeInt, Currency, Float, or BCD expression but instead found Born",
       1, 6},
      {"CAST(Id AS DATE) = Born",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but "
       "instead found Id",
       1, 6},
      {"EXTRACT(DAY FROM 'soon') = 1",
       "Expected NULL, Date, Time, or Timestamp expression but instead found 'soon'", 1, 18},
      {"EXTRACT(DAY FROM Id) = 1",
       "Expected NULL, Date, Time, or Timestamp expression but instead found Id", 1, 18},
      {"TEXTSEARCH('x' IN 'abc')", "Expected column name but instead found 'abc'", 1, 19},
      {"LASTAUTOINC(Name) = 1", "Expected constant value but instead found Name", 1, 13},
      {"SUM(Name) = 1",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
       "expression but instead found Name",
       1, 5},
  };
  TExpressionHarness h;
  // Both names must be set before the loop, since the errors are expected to carry them.
  h.verifier.databaseName = "/data/empresa";
  h.verifier.tableName = "Diario";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      h.Verified(c.text, c.wrap);
      // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so the remaining
      // rows still run.
      ADD_FAILURE() << "no error";
    } catch (const TExpressionError& e) {
      // The ending comes from the verifier's context, which the harness has set for these texts;
      // TypeListsOfTheChecks shows the same place filled with another context.
      EXPECT_EQ(e.Message(), std::string(c.message) + " in filter expression");
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_EQ(e.Column(), c.column);
      EXPECT_EQ(e.Code(), QUARIX_INVALIDFILTER);
      EXPECT_EQ(e.DatabaseName(), "/data/empresa");
      EXPECT_EQ(e.TableName(), "Diario");
    }
  }
}

// The counterpart of Errors: combinations that must pass, so that a stricter check cannot slip in
// unnoticed.
TEST(ExpressionVerifier, AcceptsWhatTheEvaluatorCombines) {
  TExpressionHarness h;
  // Several texts sit exactly on a limit that Errors crosses by one: VARCHAR(512), WIDECHAR(256)
  // with its 512 places, and a scale of 4. The order of branches matters too: Pic before Notes
  // passes here, while Notes before Pic is refused, because the first typed branch decides what
  // the later ones may be.
  for (const char* text : {"Name = Fixed",
                           "Name = Guid",
                           "Name = Notes",
                           "Notes = Name",
                           "Born = Stamp",
                           "Active = Id",
                           "Id = Active",
                           "Id = Price",
                           "Amount < Id",
                           "Raw = Raw",
                           "Raw < Raw",
                           "Name || Notes = 'x'",
                           "Name + Fixed = 'x'",
                           "Born - 1 < Born",
                           "Stamp - Born > 1",
                           "CAST(Name AS VARCHAR(512)) = 'a'",
                           "CAST(Name AS WIDECHAR(256)) = 'a'",
                           "NoInt IS NULL",
                           "NULL = NULL",
                           "Name LIKE NULL",
                           "Id IN (1, NULL)",
                           "COALESCE(NULL, Name) = 'a'",
                           "IF(Active THEN NULL ELSE Name) = 'a'",
                           "IF(Id THEN 1 ELSE 2) = 1",
                           "CAST('2024-01-01' AS DATE) = Born",
                           "CAST(NULL AS INTEGER) = 1",
                           "CAST(Name AS DECIMAL(10,4)) = 1",
                           "IF(Active THEN Pic ELSE Notes)"}) {
    SCOPED_TRACE(text);
    EXPECT_NO_THROW(h.Verified(text));
  }
}

// The same text passes or fails by the third argument alone, which shows that the flag and not the
// expression makes the difference.
TEST(ExpressionVerifier, UntypedOperandsOnlyWhenAllowed) {
  TExpressionHarness h;
  EXPECT_NO_THROW(h.Verified("Id = NULL", true, true));
  EXPECT_THROW(h.Verified("Id = NULL", true, false), TExpressionError);
  // The flag covers operands only. A NULL length is refused even when untyped operands are
  // allowed.
  EXPECT_THROW(h.Verified("CAST(Name AS VARCHAR(NULL)) = 'a'", true, true), TExpressionError);
}

// Verification rewrites bare conditions as comparisons with TRUE, so that a condition has the same
// shape whether it was written as a column, a constant or a call.
TEST(ExpressionVerifier, ConditionsAreComparedWithTrue) {
  TExpressionHarness h;
  // Dump prints the operator first and then its operands, with T and F for the Boolean constants
  // and # plus a number for a function call.
  EXPECT_EQ(Dump(h.Verified("Active").get()), "(= Active T)");
  EXPECT_EQ(Dump(h.Verified("NOT Active").get()), "(not (= Active T))");
  // Each operand of AND is wrapped for itself; the AND node is already a condition and gets no
  // comparison of its own.
  EXPECT_EQ(Dump(h.Verified("Active AND NoFlag").get()), "(and (= Active T) (= NoFlag T))");
  // The rewrite does not depend on a Boolean type: an integer column standing alone is compared
  // with TRUE as well.
  EXPECT_EQ(Dump(h.Verified("Id").get()), "(= Id T)");
  EXPECT_EQ(Dump(h.Verified("TRUE").get()), "(= T T)");
  // Only the call is wrapped, because Id = 1 is a comparison already.
  EXPECT_EQ(Dump(h.Verified("TEXTSEARCH('x' IN Name) OR Id = 1").get()),
            "(or (= #94('x',Name) T) (= Id 1))");
  // The comparison goes around the whole IF. The condition inside it, Active, stays a plain
  // argument.
  EXPECT_EQ(Dump(h.Verified("IF(Active THEN TRUE ELSE FALSE)").get()), "(= #67(Active,T,F) T)");
  // Values that are not conditions stay as they are.
  EXPECT_EQ(Dump(h.Verified("Id + Qty > 1").get()), "(> (+ Id Qty) 1)");
  EXPECT_EQ(Dump(h.Verified("Name = 'a'").get()), "(= Name 'a')");
  EXPECT_EQ(Dump(h.Verified("Active", false).get()), "Active");

  // The inserted node has to be linked like a parsed one, so the parent pointers are checked on
  // both levels.
  const auto tree = h.Verified("NOT Active");
  const TExpToken* eq = tree->left;
  EXPECT_EQ(eq->parent, tree.get());
  EXPECT_EQ(eq->left->parent, eq);
  EXPECT_EQ(eq->right->parent, eq);
  // The column keeps its binding to the field after it has moved one level down.
  EXPECT_EQ(eq->left->fieldNumber, h.table.Field("Active").FieldNo);
  EXPECT_EQ(eq->type, ftBoolean);
  // The column name belongs to the left operand; the comparison above it must not carry it as
  // well.
  EXPECT_TRUE(eq->columnName.empty());

  // A verified tree that is verified again keeps its shape.
  TExpressionPtr again = h.Verified("Active AND NULLIF(Id, 3) = 1");
  const std::string before = Dump(again.get());
  // A second pass must find the work already done. Wrapping again would give (= (= Active T) T),
  // and NULLIF could gain a second work argument.
  h.verifier.Verify(again.get(), true, true);
  EXPECT_EQ(Dump(again.get()), before);
}

// Acts as the query and as the source it hands out, so a test can recognise the source by its
// address. It records the names it is asked for, in order.
class TFakeQuery : public TExpressionQuery, public TExpressionSource {
 public:
  TExpressionSource* AddAutoIncTable(std::string_view name) override {
    // The view is copied into a string, because the list outlives the call that passed the view.
    names.emplace_back(name);
    return this;
  }
  TExpressionSourceKind SourceKind() const override { return TExpressionSourceKind::SourceTable; }
  TExpressionCursor* SourceCursor() override { return nullptr; }
  // Needs at least one recorded name, as back() on an empty vector is undefined.
  std::string SourceTableName() const override { return names.back(); }
  std::vector<std::string> names;
};

// LASTAUTOINC and IDENT_CURRENT both ask the query for a source for the table they name, and the
// node keeps what it gets.
TEST(ExpressionVerifier, LastAutoIncNamesItsTableForTheQuery) {
  TExpressionHarness h;
  TFakeQuery query;
  // The query must be set before verifying, since the tables are registered during that pass.
  h.verifier.SetQuery(&query);
  const auto tree = h.Verified("LASTAUTOINC('Diario') + IDENT_CURRENT('Asientos')", false);
  EXPECT_EQ(query.names, (std::vector<std::string>{"Diario", "Asientos"}));
  // The cast picks the TExpressionSource base of the fake, the type that AddAutoIncTable returned.
  EXPECT_EQ(tree->left->source, static_cast<TExpressionSource*>(&query));
  h.verifier.Verify(tree.get(), true, false);  // a node with a source keeps it
  // Still the two names of the first pass; asking again would have made it four.
  EXPECT_EQ(query.names.size(), 2u);
}

// NULLIF is written with two arguments. Verification adds a third of type ftBoolean, with the size
// 2 that Booleans have in ResultTypes.
TEST(ExpressionVerifier, NullIfGetsItsWorkNode) {
  TExpressionHarness h;
  const auto tree = h.Verified("NULLIF(Id, 3)", false);
  // Stops the test here if the argument was not added, because the next lines index it.
  ASSERT_EQ(tree->arguments.size(), 3u);
  EXPECT_EQ(tree->arguments[2]->type, ftBoolean);
  EXPECT_EQ(tree->arguments[2]->size, 2);
}

// Calls the checks directly to pin how a list of accepted types is turned into the words of a
// message.
TEST(ExpressionVerifier, TypeListsOfTheChecks) {
  TExpressionVerifier v;
  // The context ends up after "in" at the end of each message.
  v.context = "x";
  TExpToken n;
  n.text = "t";
  // A graphic BLOB suits these checks because it is outside the date, Boolean and empty lists but
  // inside the BLOB one.
  n.type = ftBlob;
  n.subType = fstGraphic;
  // Runs one check and turns its outcome into a string, so that passing and failing checks are
  // compared in the same way.
  const auto message = [&](auto check) -> std::string {
    try {
      check();
    } catch (const TExpressionError& e) {
      return e.Message();
    }
    return "passed";
  };
  EXPECT_EQ(message([&] { v.CheckDateTimeType(n, false); }),
            "Expected NULL, Date, Time, or Timestamp expression but instead found t in x");
  EXPECT_EQ(message([&] {
              v.CheckType(n, {{1u << ftBoolean, 1}}, false);
            }),
            "Expected NULL, Boolean expression but instead found t in x");
  // NULL heads the list even when no type is accepted at all.
  EXPECT_EQ(message([&] { v.CheckType(n, {}, false); }),
            "Expected NULL expression but instead found t in x");
  EXPECT_EQ(message([&] { v.CheckBlobType(n, false); }), "passed");
  EXPECT_EQ(message([&] { v.CheckColumnOrConstant(n); }),
            "Expected column name, or constant value but instead found t in x");
  // A node of type 0 has no type yet, and the integer check lets it pass when its second argument
  // is true.
  n.type = 0;
  EXPECT_EQ(message([&] { v.CheckIntegerType(n, true); }), "passed");
}

}  // namespace
}  // namespace quarix
