// Aggregates bound to the result's columns: an expression over aggregates
// reads the hidden columns that hold them once the groups are complete,
// and HAVING reads the result row, its aggregate calls found among the
// result's columns.
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

bool InsideAggregate(const TExpToken& node) {
  for (const TExpToken* p = node.parent; p != nullptr; p = p->parent)
    if (IsAggregateCall(p)) return true;
  return false;
}

// The result column a HAVING name stands for: a visible column by its name
// or result name, else a hidden one by its result name.
const TResultField* ResultColumnNamed(const TDataQuery& q, const TExpToken& node) {
  int index = q.FindResultColumn(true, node.columnName, node.tableName);
  if (index < 0 && !node.tableName.empty()) index = q.FindResultColumn(true, node.columnName, "");
  if (index >= 0) return q.ResultColumns[static_cast<std::size_t>(index)].get();
  for (const auto& c : q.ResultColumns)
    if (c->HiddenAggregate && SameTextFold(c->UniqueName, node.columnName)) return c.get();
  return nullptr;
}

void TypeAsResultColumn(TExpToken& node, const TResultField& column) {
  node.fieldNumber = static_cast<std::int16_t>(column.ResultFieldNumber);
  node.type = column.ResultType;
  node.subType = column.ResultSubType;
  node.scale = column.ResultScale;
  node.SetValueSize(column.ResultType == ftString && column.ResultSize > 0 ? column.ResultSize - 1
                                                                           : column.ResultSize);
  node.source = nullptr;
}

bool BindHavingColumn(void* query, TExpToken& node) {
  auto* q = static_cast<TDataQuery*>(query);
  if (InsideAggregate(node)) return TDataQuery::BindSourceColumn(query, node);
  const TResultField* column = ResultColumnNamed(*q, node);
  if (column == nullptr) return false;
  TypeAsResultColumn(node, *column);
  return true;
}

}  // namespace

void TDataQuery::MakeResultColumnReference(TExpToken& node, const TResultField& column) {
  for (TExpToken*& child : {std::ref(node.left), std::ref(node.right)}) {
    TExpToken* c = child;
    FreeExpression(c);
    child = nullptr;
  }
  for (TExpToken* a : node.arguments) FreeExpression(a);
  node.arguments.clear();
  node.kind = etColumnName;
  node.code = ocNone;
  node.columnName = column.UniqueName;
  node.tableName.clear();
  node.text = column.UniqueName;
  TypeAsResultColumn(node, column);
}

void TDataQuery::ReplaceAggregatesByColumns() {
  for (auto& column : ResultColumns) {
    if (!column->HiddenAggregate || column->AggregateCall == nullptr) continue;
    MakeResultColumnReference(*column->AggregateCall, *column);
    column->AggregateCall = nullptr;
  }
}

void TDataQuery::VerifyHaving() {
  if (Having == nullptr) return;
  TExpressionVerifier& verifier = V();
  Having->parent = nullptr;
  verifier.SetColumnCallback(this, &BindHavingColumn);
  verifier.Verify(Having.get(), true, true);
  verifier.CheckConditionType(*Having, true);
  verifier.SetColumnCallback(this, &TDataQuery::BindSourceColumn);
}

void TDataQuery::BindHavingAggregates() {
  std::vector<TExpToken*> calls;
  const auto collect = [&](auto& self, TExpToken* node) -> void {
    if (node == nullptr) return;
    if (IsAggregateCall(node)) {
      calls.push_back(node);
      return;
    }
    self(self, node->left);
    self(self, node->right);
    for (TExpToken* a : node->arguments) self(self, a);
  };
  collect(collect, Having.get());
  for (TExpToken* call : calls) {
    const TResultField* found = nullptr;
    // The select list's COUNT(*) was bound to a field of the first table,
    // HAVING's was not: they are matched by what they are.
    const TExpToken* argument = call->GetArgument(0);
    const bool countAll = call->code == fcCount && argument != nullptr &&
                          argument->kind == etColumnName && argument->columnName == "*";
    for (const auto& c : ResultColumns) {
      if (c->AggregateKind == akNone || c->Expression == nullptr) continue;
      if (countAll ? c->CountAll : SameExpression(c->Expression.get(), call)) {
        found = c.get();
        break;
      }
    }
    if (found == nullptr)
      V().RaiseErrorAt(call->line, call->column,
                       "Expression in HAVING clause not found in source columns");
    MakeResultColumnReference(*call, *found);
  }
}

}  // namespace quarix
