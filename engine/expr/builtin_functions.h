// The built-in functions and SQL data type names of the expression
// language: the names the parser recognises, the argument syntax of each
// function, and the type the parser puts on its node.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/format/type_codes.h"
#include "engine/expr/exp_token.h"

namespace quarix {

// How the arguments after a function's name are read.
enum class TFunctionSyntax : std::uint8_t {
  Arguments,      // '(' then the argument steps, then ')'
  OptionalEmpty,  // optionally '(' ')'
  Rand,           // optionally '(' [ [RANGE] add ] ')'
  Cast,
  Trim,       // TRIM(LEADING | TRAILING | BOTH prim (FROM | ,) add)
  ShortTrim,  // ALLTRIM, LTRIM, RTRIM (add)
  Extract,
  Case,
  Coalesce,
};

// One argument: parsed as a full expression, an additive expression or a
// primary. `separator` is the keyword that may stand in place of the
// comma before it (empty: the comma only).
enum class TArgumentLevel : std::uint8_t { None, Expression, Additive, Primary };

struct TArgumentStep {
  TArgumentLevel level = TArgumentLevel::None;
  std::string_view separator;
  bool optional = false;
};

struct TBuiltinFunction {
  std::string_view name;
  TExpCode code;
  TFunctionSyntax syntax;
  TFieldType type;
  std::int32_t size;
  TArgumentStep steps[3];
  // Arguments read with the predicate flag set (the three parts of IF).
  bool predicatesAllowed = false;
};

std::span<const TBuiltinFunction> BuiltinFunctions();
// Index into BuiltinFunctions() of the name, ignoring case; -1 when absent.
int FindBuiltinFunction(std::string_view name);

// The parts of EXTRACT in the order of their codes (from fcExtractYear).
std::span<const std::string_view> ExtractParts();

enum class TTypeArguments : std::uint8_t {
  None,
  Identity,           // INTEGER [IDENTITY]
  OptionalPrecision,  // [(p, s)]
  RequiredLength,     // (n)
};

struct TSqlDataType {
  std::string_view name;
  TFieldType type;
  TFieldSubType subType;
  TTypeArguments arguments;
};

std::span<const TSqlDataType> SqlDataTypes();
const TSqlDataType* FindSqlDataType(std::string_view name);
// The first name listed for the type and sub-type (nullptr when none).
const TSqlDataType* SqlDataTypeOf(TFieldType type, TFieldSubType subType);

}  // namespace quarix
