// Renders an expression tree as SQL text, for execution plans and for
// handing a condition on as text.
#pragma once

#include <string>

#include "engine/expr/exp_token.h"

namespace quarix {

// The text of the tree, built from the nodes' own texts. Parentheses are
// added only where the tree's grouping differs from what the operators'
// precedence would give, so the text of a parsed tree parses back to an
// equal tree. An absent tree gives an empty text.
std::string ExpressionToText(const TExpToken* tree);

}  // namespace quarix
