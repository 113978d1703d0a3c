// Aggregates of the select list at parse time: the kind of an aggregate
// item, and the hidden columns of aggregates inside larger expressions.
#include "engine/expr/expression_text.h"
#include "engine/sql/data_query.h"

namespace quarix {

// Relies on the aggregate codes lying together from fcSum to fcStdDev. A new aggregate needs a
// code in that range and a case in SetAggregateKind, whose default leaves the kind unset.
bool IsAggregateCall(const TExpToken* node) {
  return node != nullptr && node->kind == etFunctionName && node->code >= fcSum &&
         node->code <= fcStdDev;
}

// A null tree counts as having no aggregate, so callers can pass a missing argument.
bool HasAggregateCall(const TExpToken* tree) {
  if (tree == nullptr) return false;
  if (IsAggregateCall(tree)) return true;
  if (HasAggregateCall(tree->left) || HasAggregateCall(tree->right)) return true;
  for (const TExpToken* a : tree->arguments) {
    if (HasAggregateCall(a)) return true;
  }
  return false;
}

void TDataQuery::SetAggregateKind(TResultField& column, TExpToken& call) {
  switch (call.code) {
    case fcSum:
      column.AggregateKind = akSum;
      break;
    case fcRunSum:
      column.AggregateKind = akRunSum;
      HasRunSum = true;
      break;
    case fcCount:
      column.AggregateKind = akCount;
      break;
    case fcMin:
      column.AggregateKind = akMin;
      break;
    case fcMax:
      column.AggregateKind = akMax;
      break;
    case fcAvg:
      column.AggregateKind = akAvg;
      HasAvg = true;
      break;
    case fcStdDev:
      column.AggregateKind = akStdDev;
      HasStdDev = true;
      break;
    default:
      break;
  }
  TExpToken* argument = call.GetArgument(0);
  // SUM(MAX(a)) ends here, before its argument could be taken for an ordinary calculation.
  if (HasAggregateCall(argument)) {
    V().RaiseErrorAfter(call, "Invalid nesting of aggregate functions");
  }
  if (argument != nullptr && argument->kind == etColumnName) {
    // A plain column is read directly: SUM(o.Price) yields qualifier "o" and name "Price".
    // COUNT(*) sets CountAll and leaves the name as it was.
    column.Calculated = false;
    if (argument->columnName == "*") {
      column.CountAll = true;
    } else {
      column.TableQualifier = argument->tableName;
      column.Name = argument->columnName;
    }
    return;
  }
  // Reached for a computed argument such as SUM(a * b), and also for a call without an argument.
  column.Calculated = true;
  HasCalculatedColumns = true;
}

// SUM(a) / COUNT(*) yields two hidden columns, left operand first. The walk stops at an aggregate,
// so the column inside SUM(a) is accepted while the b in SUM(a) + b is refused.
void TDataQuery::ExtractAggregates(TExpToken& expression) {
  if (IsAggregateCall(&expression)) {
    auto hidden = std::make_unique<TResultField>(this);
    hidden->HiddenAggregate = true;
    hidden->AliasIsDefault = true;
    SetAggregateKind(*hidden, expression);
    hidden->ItemText = ExpressionToText(&expression);
    hidden->Expression.reset(CopyExpression(&expression));
    // The copy belongs to the hidden column, but this pointer leads into the original expression,
    // which must stay in place as long as it is used.
    hidden->AggregateCall = &expression;
    HiddenAggregates.push_back(std::move(hidden));
    return;
  }
  if (expression.kind == etColumnName) {
    V().RaiseErrorAt(expression.line, expression.column,
                     "Invalid use of non-aggregated column in expression");
  }
  if (expression.left != nullptr) ExtractAggregates(*expression.left);
  if (expression.right != nullptr) ExtractAggregates(*expression.right);
  for (TExpToken* a : expression.arguments) {
    if (a != nullptr) ExtractAggregates(*a);
  }
}

}  // namespace quarix
