// The executable copy of a verified expression tree: constant
// sub-expressions are evaluated once and replaced by constants in the type
// of the operand they meet, '=' and '<>' against a text become compare
// operators with a case flag and a prefix length, and LIKE with a plain
// prefix pattern becomes a prefix comparison.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/os/os_locale.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"

namespace quarix {

// A new tree (the caller frees it with FreeExpression); nullptr for a tree
// whose root is of kind 0, 3 or 7. Folding evaluates the input tree, so the
// values of its nodes change; every folded constant keeps in foldedFrom the
// sub-expression of the input it came from, so the input must outlive the
// copy where a constant is to be computed again. What folding raises passes
// out and nothing is returned.
TExpToken* PrepareExpression(TExpToken* tree, void* owner, TColumnValueProc* columnValue,
                             bool noPartialCompare, bool caseInsensitive, TLocaleId locale);

// Evaluates the expression and returns a new constant (kind 6, empty text)
// with its value in the reference's type. A value that would change on the
// way (a clamped or truncated number, a rounded amount, a timestamp with a
// time of day against a DATE) keeps its own type and the conversion flag is
// set; so does a boolean met against an integer, whose comparison counts
// only whether each side is zero.
TExpToken* FoldConstant(const TExpToken& reference, TExpToken* expression,
                        const std::uint8_t* record, TLocaleId locale, TColumnValueProc* columnValue,
                        void* owner);

// Converts a constant's value into the target type and scale, clamping
// integers to the target's range. False for a pair that has no conversion
// (the output is left as it is). didNotFit is set when the value changed
// on the way: clamped, a fraction dropped, an amount rounded, a time of day
// dropped, a NaN. The output needs room for the target's value (34 bytes
// for a BCD).
bool ConvertConstant(TFieldType sourceType, std::span<const std::uint8_t> source,
                     TFieldType targetType, std::uint8_t targetScale,
                     std::span<std::uint8_t> output, bool& didNotFit);

// Whether the pattern is a prefix followed by a final run of the wildcard,
// with every wildcard before that run escaped (escape 0: none); a pattern
// that starts with the wildcard is one only when it is nothing else.
bool IsPrefixPattern(std::string_view pattern, char wildcard, char escape);

}  // namespace quarix
