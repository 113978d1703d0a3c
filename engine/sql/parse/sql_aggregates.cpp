// Aggregates of the select list at parse time: the kind of an aggregate
// item, and the hidden columns of aggregates inside larger expressions.
#include "engine/expr/expression_text.h"
#include "engine/sql/data_query.h"
#include "engine/sql/parse/query_parser.h"

namespace quarix {

// Records the kind on the column and, for three kinds, a flag on the query, then sorts the column
// by its argument. A plain column gives its name and qualifier, "*" sets CountAll, and anything
// else, even a missing argument, makes the column calculated.
void TQueryParser::SetAggregateKind(TResultField& column, TExpToken& call) {
  switch (call.code) {
    case fcSum:
      column.AggregateKind = akSum;
      break;
    case fcRunSum:
      column.AggregateKind = akRunSum;
      query_.HasRunSum = true;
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
      query_.HasAvg = true;
      break;
    case fcStdDev:
      column.AggregateKind = akStdDev;
      query_.HasStdDev = true;
      break;
    default:
      break;
  }
  TExpToken* argument = call.GetArgument(0);
  if (HasAggregateCall(argument)) {
    V().RaiseErrorAfter(call, "Invalid nesting of aggregate functions");
  }
  if (argument != nullptr && argument->kind == etColumnName) {
    column.Calculated = false;
    if (argument->columnName == "*") {
      column.CountAll = true;
    } else {
      column.TableQualifier = argument->tableName;
      column.Name = argument->columnName;
    }
    return;
  }
  column.Calculated = true;
  query_.HasCalculatedColumns = true;
}

// Descends until it meets an aggregate call and stops there, so columns inside a call never reach
// the check below. SUM(a) + 1 yields one hidden column, while SUM(a) + b is refused at b. Equal
// calls are not merged: SUM(a) / SUM(a) yields two.
void TQueryParser::ExtractAggregates(TExpToken& expression) {
  if (IsAggregateCall(&expression)) {
    auto hidden = std::make_unique<TResultField>(&query_);
    hidden->HiddenAggregate = true;
    hidden->AliasIsDefault = true;
    SetAggregateKind(*hidden, expression);
    hidden->ItemText = ExpressionToText(&expression);
    hidden->Expression.reset(CopyExpression(&expression));
    // Expression above is the hidden column's own copy, but this points at the original node, so
    // the item's tree must stay alive and keep that node for as long as the pointer is used.
    hidden->AggregateCall = &expression;
    query_.HiddenAggregates.push_back(std::move(hidden));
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
