// Walks and rearrangements of expression trees shared by the parser,
// filters and the SQL engine. A tree owns all of its nodes.
#pragma once

#include <memory>
#include <string_view>

#include "engine/expr/exp_token.h"

namespace quarix {

TExpToken* CopyExpression(const TExpToken* tree);
// Frees the whole tree and clears the reference.
void FreeExpression(TExpToken*& tree);
bool SameExpression(const TExpToken* a, const TExpToken* b);

TExpToken* FindColumnReference(TExpToken* tree);
bool ReferencesColumns(const TExpToken* tree);
bool ReferencesColumnsOutsideAggregates(const TExpToken* tree);
bool ContainsConstant(const TExpToken* tree);
bool ContainsNot(const TExpToken* tree);
bool ContainsTextSearch(const TExpToken* tree);
bool ContainsAggregate(const TExpToken* tree);
TExpCode AggregateCode(std::string_view name);
// The node that stands last in the source text.
TExpToken* LastToken(TExpToken* tree);

void MirrorComparison(TExpToken* node);
void SwapOperands(TExpToken* node);
void ReverseComparison(TExpToken* node);
// Exchanges two operands between their parents; each must be the left or
// right operand of its parent.
void ExchangeTokens(TExpToken* a, TExpToken* b);
// Joins the condition to the tree with AND, taking ownership of it.
void AddAndCondition(TExpToken*& tree, TExpToken* condition);

// Owning handle for a tree under construction, freed unless released.
struct TExpressionDeleter {
  void operator()(TExpToken* tree) const {
    TExpToken* t = tree;
    FreeExpression(t);
  }
};
using TExpressionPtr = std::unique_ptr<TExpToken, TExpressionDeleter>;

}  // namespace quarix
