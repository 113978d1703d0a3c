// Function nodes of the expression language: the built-in string, number,
// date, conditional and system functions, the per-record value of the
// aggregates, full-text search and custom functions.
#pragma once

#include <cstdint>

#include "platform/db/date_time.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"

namespace quarix {

// Evaluates a function node (kind 8) whose NULL flag the caller cleared.
void EvaluateFunction(TExpToken& node, const std::uint8_t* record, void* owner, TLocaleId locale,
                      TColumnValueProc* columnValue);

// Hands the source's value over into the target's type, size and scale. A
// value that does not convert makes the target NULL; nothing is raised.
void CastValue(TExpToken& target, const TExpToken& source);

// EXTRACT of the part named by the target's code from a DATE, TIME or
// TIMESTAMP source, as a 32-bit integer.
void ExtractPart(const TExpToken& source, TExpToken& target);

// A function registered with the engine, found by the node's text. An
// error of the hook makes the result NULL.
void EvaluateCustomFunction(TExpToken& node, const std::uint8_t* record, void* owner,
                            TLocaleId locale, TColumnValueProc* columnValue);

// The local "now" of CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP.
// Tests replace it; nullptr restores the local clock.
using TLocalNowFunc = TDateTime (*)();
void SetExpressionLocalNow(TLocalNowFunc func) noexcept;

}  // namespace quarix
