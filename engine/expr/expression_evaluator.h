// Evaluation of expression trees over one record. Every node computes its
// value into its own buffer, so after a call each node holds its current
// value and NULL flag and the root holds the result. The functions (node
// kind 8) are in expression_functions.h.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/os/os_locale.h"
#include "engine/expr/exp_token.h"

namespace quarix {

// Stores the column's value for the record in the node: the value bytes,
// the size (strings: length + 1) and the NULL flag; it may also set the
// node's source. Filters, computed fields, the SQL engine and the dataset
// components each supply one.
using TColumnValueProc = void(void* owner, const std::uint8_t* record, TExpToken& column);

// Evaluates the tree over the record on behalf of the owner; the locale
// governs every text comparison, LIKE and case mapping. A column node
// without a callback raises QUARIX_SQLPARSE; what the callback, the
// functions and sub-queries raise passes through.
void EvaluateExpression(TExpToken* tree, const std::uint8_t* record, void* owner, TLocaleId locale,
                        TColumnValueProc* columnValue);

// NOT, unary '-' and unary '+' of an evaluated operand.
void EvaluateUnary(TExpCode code, const TExpToken& operand, TExpToken& result);
// Comparisons, AND, OR, '+', '-', '*', '/' and MOD of evaluated operands.
void EvaluateOperator(TExpCode code, const TExpToken& left, const TExpToken& right,
                      TLocaleId locale, TExpToken& result);
// '=' or '<>' of a compare operator: over the first compareLength
// characters when it is above 0, ignoring case when asked.
void EvaluateStringCompare(TExpCode code, const TExpToken& left, const TExpToken& right,
                           std::uint16_t compareLength, bool caseInsensitive, TLocaleId locale,
                           TExpToken& result);

// SMALLINT, INTEGER, WORD and LARGEINT exactly, FLOAT as it is, BCD as its
// amount; 0 for other types or a value shorter than its type.
long double NumericValueAsFloat(TFieldType type, std::span<const std::uint8_t> value) noexcept;
// SMALLINT sign-extended, WORD zero-extended, INTEGER, the low 32 bits of a
// LARGEINT; 0 for other types or a value shorter than its type.
std::int32_t NumericValueAsInteger(TFieldType type, std::span<const std::uint8_t> value) noexcept;

// The same, read from a node's value buffer.
long double NumericValueAsFloat(const TExpToken& node) noexcept;
std::int32_t NumericValueAsInteger(const TExpToken& node) noexcept;

}  // namespace quarix
