/*
 * Copies, compares, frees, searches and rearranges expression trees. The search functions share
 * one depth-first Find and differ only in the node they match and the nodes they refuse to enter.
 * Copying and freeing treat left, right and arguments as owned children, while parent is a plain
 * back link that ExchangeTokens needs and keeps up to date. The comparison helpers change a node
 * in place, so pointers to that node stay valid.
 */
#include "engine/expr/expression_tree.h"

#include <utility>
#include <vector>

#include "platform/db/charset.h"

namespace quarix {

namespace {

bool IsAggregate(const TExpToken* n) {
  return n->kind == etFunctionName && n->code >= fcSum && n->code <= fcStdDev;
}

// Depth-first search in the order the engine walks operands: a unary
// operand; left then right of binary and compare nodes; the arguments of
// predicates and functions. `descend` decides whether a node's children
// are looked into once the node itself did not match.
template <typename Match, typename Descend>
const TExpToken* Find(const TExpToken* n, const Match& match, const Descend& descend) {
  if (n == nullptr) return nullptr;
  if (match(n)) return n;
  if (!descend(n)) return nullptr;
  switch (n->kind) {
    case etUnaryOperator:
      return Find(n->left, match, descend);
    case etBinaryOperator:
    case etCompareOperator:
      if (const auto* f = Find(n->left, match, descend)) return f;
      return Find(n->right, match, descend);
    case etExtendedOperator:
    case etFunctionName:
      for (const TExpToken* a : n->arguments) {
        if (const auto* f = Find(a, match, descend)) return f;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

const auto kAlways = [](const TExpToken*) { return true; };

bool IsColumn(const TExpToken* n) { return n->kind == etColumnName; }

}  // namespace

TExpToken* CopyExpression(const TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  auto* copy = new TExpToken();
  copy->Assign(*tree);
  // The child pointers are emptied before the guard takes the copy, so that an exception in a
  // nested copy frees only copied nodes and not those of the source tree.
  copy->left = nullptr;
  copy->right = nullptr;
  copy->arguments.assign(tree->arguments.size(), nullptr);
  TExpressionPtr guard(copy);
  copy->left = CopyExpression(tree->left);
  copy->right = CopyExpression(tree->right);
  for (std::size_t i = 0; i < tree->arguments.size(); ++i) {
    copy->arguments[i] = CopyExpression(tree->arguments[i]);
  }
  return guard.release();
}

void FreeExpression(TExpToken*& tree) {
  // Iterative, so that a long chain built outside the parser (AND chains
  // of the optimiser) cannot exhaust the stack while it is freed.
  std::vector<TExpToken*> pending;
  if (tree != nullptr) pending.push_back(tree);
  tree = nullptr;
  while (!pending.empty()) {
    TExpToken* n = pending.back();
    pending.pop_back();
    // Each child is detached as it is queued, so no deleted node is left holding a pointer to a
    // node still waiting.
    if (n->left != nullptr) pending.push_back(std::exchange(n->left, nullptr));
    if (n->right != nullptr) pending.push_back(std::exchange(n->right, nullptr));
    for (TExpToken*& a : n->arguments) {
      if (a != nullptr) pending.push_back(std::exchange(a, nullptr));
    }
    delete n;
  }
}

// Operands are compared position by position, so a + 1 and 1 + a count as different. Two absent
// trees are equal; an absent and a present one are not.
bool SameExpression(const TExpToken* a, const TExpToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!TExpToken::SameNode(*a, *b)) return false;
  if (!SameExpression(a->left, b->left) || !SameExpression(a->right, b->right)) return false;
  if (a->arguments.size() != b->arguments.size()) return false;
  for (std::size_t i = 0; i < a->arguments.size(); ++i) {
    if (!SameExpression(a->arguments[i], b->arguments[i])) return false;
  }
  return true;
}

TExpToken* FindColumnReference(TExpToken* tree) {
  return const_cast<TExpToken*>(Find(tree, IsColumn, kAlways));
}

bool ReferencesColumns(const TExpToken* tree) { return Find(tree, IsColumn, kAlways) != nullptr; }

// An aggregate stops the descent: SUM(x) + y gives true because of y, SUM(x) alone gives false.
bool ReferencesColumnsOutsideAggregates(const TExpToken* tree) {
  return Find(tree, IsColumn, [](const TExpToken* n) { return !IsAggregate(n); }) != nullptr;
}

bool ContainsConstant(const TExpToken* tree) {
  return Find(
             tree, [](const TExpToken* n) { return n->kind == etConstantValue; }, kAlways) !=
         nullptr;
}

bool ContainsNot(const TExpToken* tree) {
  const auto isNot = [](const TExpToken* n) {
    return n->kind == etUnaryOperator && n->code == ocNot;
  };
  return Find(tree, isNot, kAlways) != nullptr;
}

bool ContainsTextSearch(const TExpToken* tree) {
  const auto isSearch = [](const TExpToken* n) {
    return n->kind == etFunctionName && n->code == fcTextSearch;
  };
  return Find(tree, isSearch, kAlways) != nullptr;
}

// Comparison nodes of kind etCompareOperator are not entered, so an aggregate below one is not
// reported.
bool ContainsAggregate(const TExpToken* tree) {
  return Find(tree, IsAggregate, [](const TExpToken* n) { return n->kind != etCompareOperator; }) !=
         nullptr;
}

TExpCode AggregateCode(std::string_view name) {
  static constexpr std::pair<std::string_view, TExpCode> kNames[] = {
      {"SUM", fcSum}, {"RUNSUM", fcRunSum}, {"AVG", fcAvg},     {"STDDEV", fcStdDev},
      {"MIN", fcMin}, {"MAX", fcMax},       {"COUNT", fcCount},
  };
  for (const auto& [n, c] : kNames) {
    if (SameTextFold(name, n)) return c;
  }
  return ocNone;
}

TExpToken* LastToken(TExpToken* tree) {
  TExpToken* n = tree;
  while (n != nullptr) {
    if (n->kind == etUnaryOperator && n->left != nullptr) {
      n = n->left;
    } else if ((n->kind == etBinaryOperator || n->kind == etCompareOperator) &&
               n->left != nullptr && n->right != nullptr) {
      TExpToken* l = LastToken(n->left);
      TExpToken* r = LastToken(n->right);
      if (l->line > r->line || (l->line == r->line && l->column > r->column)) return l;
      return r;
    } else {
      return n;
    }
  }
  return nullptr;
}

// Turns the operator round to suit exchanged operands: < becomes > and <= becomes >=. Equality and
// inequality read the same both ways and stay.
void MirrorComparison(TExpToken* node) {
  switch (node->code) {
    case ocGreater:
      node->code = ocLess;
      break;
    case ocLess:
      node->code = ocGreater;
      break;
    case ocGreaterEqual:
      node->code = ocLessEqual;
      break;
    case ocLessEqual:
      node->code = ocGreaterEqual;
      break;
    default:
      break;
  }
}

void SwapOperands(TExpToken* node) { std::swap(node->left, node->right); }

// 5 < x becomes x > 5. Both steps are needed, since either one alone changes the meaning.
void ReverseComparison(TExpToken* node) {
  MirrorComparison(node);
  SwapOperands(node);
}

void ExchangeTokens(TExpToken* a, TExpToken* b) {
  TExpToken* pa = a->parent;
  TExpToken* pb = b->parent;
  if (pa == nullptr || pb == nullptr) return;
  // Both slots are found before either is written, so an operand held in an arguments list leaves
  // the tree untouched. Neither operand may contain the other, or the exchange would form a cycle.
  TExpToken** slotA = pa->left == a ? &pa->left : pa->right == a ? &pa->right : nullptr;
  TExpToken** slotB = pb->left == b ? &pb->left : pb->right == b ? &pb->right : nullptr;
  if (slotA == nullptr || slotB == nullptr) return;
  *slotA = b;
  *slotB = a;
  std::swap(a->parent, b->parent);
}

// The first condition becomes the tree itself. After that the old tree goes to the left, so
// repeated calls build a left-deep chain: a, b and c give (a AND b) AND c.
void AddAndCondition(TExpToken*& tree, TExpToken* condition) {
  if (tree == nullptr) {
    tree = condition;
    return;
  }
  auto* node = new TExpToken();
  node->text = "AND";
  node->kind = etBinaryOperator;
  node->code = ocAnd;
  node->type = ftBoolean;
  node->left = tree;
  node->right = condition;
  tree = node;
}

}  // namespace quarix
