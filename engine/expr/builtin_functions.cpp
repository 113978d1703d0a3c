/*
 * Holds the fixed tables that describe the SQL built-in functions, the date parts of EXTRACT and
 * the SQL type names, and the lookups over them. A function row joins a name to a code, a syntax
 * kind, a result type and size, and the argument steps with the words between them. Names are
 * found by a linear scan with SameTextFold, and types also by their type and sub-type pair. The
 * tables are constant and last for the whole program, so the spans, pointers and positions handed
 * out refer to them directly and nothing is copied or freed.
 */
#include "engine/expr/builtin_functions.h"

#include "platform/db/charset.h"

namespace quarix {

namespace {

using S = TFunctionSyntax;
// The empty word marks a step with no keyword before it: the first argument of a row, and also the
// second in MOD and ATAN2, as in {kAdd, kAdd}.
constexpr TArgumentStep kAdd{TArgumentLevel::Additive, "", false};
// Taken by IF, IFNULL and NULLIF, whose arguments are read at the Expression level instead of the
// Additive one.
constexpr TArgumentStep kExpr{TArgumentLevel::Expression, "", false};
constexpr TArgumentStep kPrim{TArgumentLevel::Primary, "", false};

// Builds a step introduced by a keyword, so {kAdd, Add("FOR")} describes LEFT(x FOR n). The words
// passed here are string literals, which live as long as the table.
constexpr TArgumentStep Add(std::string_view sep) { return {TArgumentLevel::Additive, sep, false}; }
constexpr TArgumentStep Expr(std::string_view sep) {
  return {TArgumentLevel::Expression, sep, false};
}
// TEXTSEARCH and TEXTOCCURS take their IN argument at this level, while POS, OCCURS and REPLACE
// take theirs through Add.
constexpr TArgumentStep Prim(std::string_view sep) { return {TArgumentLevel::Primary, sep, false}; }
// Works on its own copy of the step, so a shared constant passed in keeps its false flag.
// Optional(Add("FOR")) gives SUBSTRING a last step that may be left out; in each row that uses it,
// the optional step comes last.
constexpr TArgumentStep Optional(TArgumentStep s) {
  s.optional = true;
  return s;
}

// Tried in this order, so the first of two names for one code is the one
// that wins a lookup (none of them clash).
const TBuiltinFunction kFunctions[] = {
    {"LOWER", fcLower, S::Arguments, ftString, 0, {kAdd}},
    {"LCASE", fcLower, S::Arguments, ftString, 0, {kAdd}},
    {"UPPER", fcUpper, S::Arguments, ftString, 0, {kAdd}},
    {"UCASE", fcUpper, S::Arguments, ftString, 0, {kAdd}},
    {"LEFT", fcLeft, S::Arguments, ftString, 0, {kAdd, Add("FOR")}},
    {"RIGHT", fcRight, S::Arguments, ftString, 0, {kAdd, Add("FOR")}},
    {"REPEAT", fcRepeat, S::Arguments, ftString, 0, {kAdd, Add("FOR")}},
    {"CONCAT", fcConcat, S::Arguments, ftString, 0, {kAdd, Add("WITH")}},
    {"LENGTH", fcLength, S::Arguments, ftInteger, 4, {kAdd}},
    {"SUBSTRING",
     fcSubstring,
     S::Arguments,
     ftString,
     0,
     {kAdd, Add("FROM"), Optional(Add("FOR"))}},
    {"REPLACE", fcReplace, S::Arguments, ftString, 0, {kAdd, Add("WITH"), Add("IN")}},
    {"POS", fcPosition, S::Arguments, ftInteger, 4, {kAdd, Add("IN")}},
    {"POSITION", fcPosition, S::Arguments, ftInteger, 4, {kAdd, Add("IN")}},
    {"OCCURS", fcOccurs, S::Arguments, ftInteger, 4, {kAdd, Add("IN")}},
    {"CAST", fcCast, S::Cast, 0, 0, {}},
    {"TRIM", fcTrimBoth, S::Trim, ftString, 0, {}},
    {"ALLTRIM", fcTrimBoth, S::ShortTrim, ftString, 0, {}},
    {"LTRIM", fcTrimLeading, S::ShortTrim, ftString, 0, {}},
    {"RTRIM", fcTrimTrailing, S::ShortTrim, ftString, 0, {}},
    {"EXTRACT", fcExtractYear, S::Extract, ftInteger, 4, {}},
    {"YEARSFROMMSECS", 61, S::Arguments, ftInteger, 4, {kAdd}},
    {"DAYSFROMMSECS", 62, S::Arguments, ftInteger, 4, {kAdd}},
    {"HOURSFROMMSECS", 63, S::Arguments, ftInteger, 4, {kAdd}},
    {"MINSFROMMSECS", 64, S::Arguments, ftInteger, 4, {kAdd}},
    {"SECSFROMMSECS", 65, S::Arguments, ftInteger, 4, {kAdd}},
    {"MSECSFROMMSECS", 66, S::Arguments, ftInteger, 4, {kAdd}},
    {"ABS", fcAbs, S::Arguments, 0, 0, {kAdd}},
    {"ROUND", fcRound, S::Arguments, 0, 0, {kAdd, Optional(Prim("TO"))}},
    {"MOD", fcMod, S::Arguments, 0, 0, {kAdd, kAdd}},
    {"ACOS", fcAcos, S::Arguments, ftFloat, 8, {kAdd}},
    {"ASIN", fcAsin, S::Arguments, ftFloat, 8, {kAdd}},
    {"ATAN", fcAtan, S::Arguments, ftFloat, 8, {kAdd}},
    {"ATAN2", fcAtan2, S::Arguments, ftFloat, 8, {kAdd, kAdd}},
    {"CEILING", fcCeiling, S::Arguments, ftLargeInt, 8, {kAdd}},
    {"CEIL", fcCeiling, S::Arguments, ftLargeInt, 8, {kAdd}},
    {"COS", fcCos, S::Arguments, ftFloat, 8, {kAdd}},
    {"COT", fcCot, S::Arguments, ftFloat, 8, {kAdd}},
    {"DEGREES", fcDegrees, S::Arguments, ftFloat, 8, {kAdd}},
    {"EXP", fcExp, S::Arguments, ftFloat, 8, {kAdd}},
    {"FLOOR", fcFloor, S::Arguments, ftLargeInt, 8, {kAdd}},
    {"LOG", fcLog, S::Arguments, ftFloat, 8, {kAdd}},
    {"LOG10", fcLog10, S::Arguments, ftFloat, 8, {kAdd}},
    {"PI", fcPi, S::OptionalEmpty, ftFloat, 8, {}},
    {"POWER", fcPower, S::Arguments, ftFloat, 8, {kAdd, Add("TO")}},
    {"RADIANS", fcRadians, S::Arguments, ftFloat, 8, {kAdd}},
    {"RAND", fcRand, S::Rand, ftFloat, 8, {}},
    {"SIGN", fcSign, S::Arguments, ftInteger, 4, {kAdd}},
    {"SIN", fcSin, S::Arguments, ftFloat, 8, {kAdd}},
    {"SQRT", fcSqrt, S::Arguments, ftFloat, 8, {kAdd}},
    {"TAN", fcTan, S::Arguments, ftFloat, 8, {kAdd}},
    {"TRUNCATE", fcTruncate, S::Arguments, 0, 0, {kAdd, Optional(Prim("TO"))}},
    {"TRUNC", fcTruncate, S::Arguments, 0, 0, {kAdd, Optional(Prim("TO"))}},
    {"IF", fcIf, S::Arguments, 0, 0, {kExpr, Expr("THEN"), Expr("ELSE")}, true},
    {"IFNULL", fcIfNull, S::Arguments, 0, 0, {kExpr, Expr("THEN"), Expr("ELSE")}},
    {"NULLIF", fcNullIf, S::Arguments, 0, 0, {kExpr, kExpr}},
    {"CASE", fcCase, S::Case, 0, 0, {}},
    {"COALESCE", fcCoalesce, S::Coalesce, 0, 0, {}},
    {"TEXTSEARCH", fcTextSearch, S::Arguments, ftBoolean, 2, {kAdd, Prim("IN")}},
    {"TEXTOCCURS", fcTextOccurs, S::Arguments, ftWord, 2, {kAdd, Prim("IN")}},
    {"LASTAUTOINC", fcLastAutoInc, S::Arguments, ftInteger, 4, {kPrim}},
    {"IDENT_CURRENT", fcIdentCurrent, S::Arguments, ftInteger, 4, {kPrim}},
    {"CURRENT_DATE", fcCurrentDate, S::OptionalEmpty, ftDate, 4, {}},
    {"CURRENT_TIME", fcCurrentTime, S::OptionalEmpty, ftTime, 4, {}},
    {"CURRENT_TIMESTAMP", fcCurrentTimestamp, S::OptionalEmpty, ftTimeStamp, 8, {}},
    {"CURRENT_GUID", fcCurrentGuid, S::OptionalEmpty, ftString, 39, {}},
};

// The single EXTRACT row carries only fcExtractYear, so finding the function does not tell which
// part was asked for; that needs this list. Positions run from 0 for YEAR to 9 for MSECOND, and
// reordering would change them for a caller that goes by position.
constexpr std::string_view kExtractParts[] = {
    "YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE", "SECOND", "MSECOND",
};

using A = TTypeArguments;
// The first name of each type and sub-type is the one a rendered CAST uses.
const TSqlDataType kDataTypes[] = {
    {"SMALLINT", ftSmallInt, fstNone, A::None},
    {"WORD", ftWord, fstNone, A::None},
    {"INTEGER", ftInteger, fstNone, A::Identity},
    {"INT", ftInteger, fstNone, A::Identity},
    {"LARGEINT", ftLargeInt, fstNone, A::None},
    {"AUTOINC", ftInteger, fstAutoInc, A::None},
    {"DECIMAL", ftBCD, fstNone, A::OptionalPrecision},
    {"NUMERIC", ftBCD, fstNone, A::OptionalPrecision},
    {"FLOAT", ftFloat, fstNone, A::OptionalPrecision},
    {"MONEY", ftFloat, fstMoney, A::None},
    {"CHAR", ftString, fstFixed, A::RequiredLength},
    {"CHARACTER", ftString, fstFixed, A::RequiredLength},
    {"VARCHAR", ftString, fstNone, A::RequiredLength},
    {"WIDECHAR", ftString, fstWide, A::RequiredLength},
    {"GUID", ftString, fstGUID, A::None},
    {"BYTES", ftBytes, fstNone, A::RequiredLength},
    {"BINARY", ftBytes, fstNone, A::RequiredLength},
    {"VARBYTES", ftVarBytes, fstNone, A::RequiredLength},
    {"VARBINARY", ftVarBytes, fstNone, A::RequiredLength},
    {"DATE", ftDate, fstNone, A::None},
    {"TIME", ftTime, fstNone, A::None},
    {"TIMESTAMP", ftTimeStamp, fstNone, A::None},
    {"BOOLEAN", ftBoolean, fstNone, A::None},
    {"BOOL", ftBoolean, fstNone, A::None},
    {"BIT", ftBoolean, fstNone, A::None},
    {"BLOB", ftBlob, fstNone, A::None},
    {"LONGVARBINARY", ftBlob, fstNone, A::None},
    {"MEMO", ftBlob, fstMemo, A::None},
    {"LONGVARCHAR", ftBlob, fstMemo, A::None},
    {"GRAPHIC", ftBlob, fstGraphic, A::None},
};

}  // namespace

std::span<const TBuiltinFunction> BuiltinFunctions() { return kFunctions; }

// The answer is a position in BuiltinFunctions(), not a function code: LCASE gives 1 and LOWER
// gives 0, though both rows hold fcLower. A row inserted in the table moves the positions of those
// after it.
int FindBuiltinFunction(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kFunctions); ++i) {
    if (SameTextFold(name, kFunctions[i].name)) return static_cast<int>(i);
  }
  // Position 0 is a real row, LOWER, so a miss has to be tested as a negative number and not as
  // zero.
  return -1;
}

std::span<const std::string_view> ExtractParts() { return kExtractParts; }

// Synonyms are separate rows, so a walk over this span meets the same type and sub-type more than
// once, as with INTEGER and INT.
std::span<const TSqlDataType> SqlDataTypes() { return kDataTypes; }

// Returns the row of the name as given, synonym or not: NUMERIC yields its own row, with the same
// type, sub-type and argument rule as DECIMAL. Null means the name is no known type.
const TSqlDataType* FindSqlDataType(std::string_view name) {
  for (const auto& t : kDataTypes) {
    if (SameTextFold(name, t.name)) return &t;
  }
  return nullptr;
}

// The way back from a type to a name, which need not return the name first written: INT is found
// as ftInteger with fstNone, and that pair leads here to INTEGER, the earlier row.
const TSqlDataType* SqlDataTypeOf(TFieldType type, TFieldSubType subType) {
  for (const auto& t : kDataTypes) {
    // Both halves must match, since the type alone is ambiguous: ftInteger is INTEGER with fstNone
    // but AUTOINC with fstAutoInc.
    if (t.type == type && t.subType == subType) return &t;
  }
  // A pair without a row, such as ftBoolean with fstMoney, has no SQL name here, so callers must
  // be ready for null.
  return nullptr;
}

}  // namespace quarix
