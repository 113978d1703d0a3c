// INSERT, UPDATE and DELETE.
#include "engine/expr/expression_parser.h"
#include "engine/sql/data_query.h"
#include "engine/sql/parse/query_parser.h"

namespace quarix {

namespace {

// An INSERT's VALUES expressions are parsed without pfQualifiedNames. The right side of a SET gets
// that flag, because an UPDATE has source tables whose columns it may name.
constexpr TParseFlags kValueFlags = pfPredicates | pfParameters;
constexpr TParseFlags kSetFlags = pfPredicates | pfParameters | pfQualifiedNames;

}  // namespace

// Reads one target column for the INSERT column list or the left side of a SET. The clause is
// marked before the name is parsed, so ItemText holds the column as written. CheckColumn must pass
// before columnName and tableName are taken from the node.
std::unique_ptr<TUpdateField> TQueryParser::ParseTargetColumn() {
  TExpressionParser& parser = P();
  parser.MarkClauseStart();
  auto field = std::make_unique<TUpdateField>(&query_);
  field->Expression.reset(parser.ParsePrimary(pfQualifiedNames));
  V().CheckColumn(*field->Expression);
  field->Name = field->Expression->columnName;
  field->TableQualifier = field->Expression->tableName;
  field->ItemText = parser.GetMarkedClauseText();
  return field;
}

void TQueryParser::ParseInsert() {
  TExpressionParser& parser = P();
  query_.LiveRequested = true;
  SkipKeyword("INTO");
  TSourceTable& target = NewSourceTable();
  target.SetTableName(ParseTableName());
  ParseAlias(target, {"EXCLUSIVE", "VALUES", "SELECT"});
  if (parser.IsKeyword("EXCLUSIVE")) {
    target.Exclusive = true;
    Next();
  }

  bool selectInParentheses = false;
  bool columnList = false;
  // What follows "(" is known after one more token: SELECT opens a parenthesised query, while
  // other tokens start the column list. The parenthesis is already consumed by then, so
  // selectInParentheses records that a ")" is still owed.
  if (parser.TokenIs('(')) {
    Next();
    if (parser.IsKeyword("SELECT")) {
      selectInParentheses = true;
    } else {
      columnList = true;
      do {
        query_.UpdateFields.push_back(ParseTargetColumn());
      } while (parser.SkipIf(','));
      parser.SkipExpected(')');
    }
  }
  // With no column list, a single "*" entry stands in for the columns, so UpdateFields is not left
  // empty.
  if (!columnList) {
    auto all = std::make_unique<TUpdateField>(&query_);
    all->Name = "*";
    all->ItemText = "*";
    query_.UpdateFields.push_back(std::move(all));
  }

  if (!selectInParentheses && parser.IsKeyword("VALUES")) {
    Next();
    parser.SkipExpected('(');
    do {
      parser.MarkClauseStart();
      auto value = std::make_unique<TUpdateValue>(&query_);
      value->Expression.reset(parser.ParseExpression(kValueFlags));
      value->ItemText = parser.GetMarkedClauseText();
      query_.UpdateValues.push_back(std::move(value));
    } while (parser.SkipIf(','));
    parser.SkipExpected(')');
  } else {
    if (!parser.IsKeyword("SELECT")) parser.RaiseExpected("VALUES or SELECT");
    auto select = std::make_unique<TDataQuery>(query_.Statement);
    select->SubQueryRole = srInsertSelect;
    select->LiveRequested = true;
    // The reference is taken before ownership moves to query_. It stays valid because the move
    // passes on the pointer, not the query object. SubQueryRole is set before ParseNested, since
    // ParseSelect chooses its table list kind by it.
    TDataQuery& added = *select;
    query_.AddSubQuery(std::move(select));
    ParseNested(added);
    if (selectInParentheses) parser.SkipExpected(')');
  }
  ParseCommitClause();
  ExpectEndOfStatement();
}

void TQueryParser::ParseUpdate() {
  TExpressionParser& parser = P();
  query_.LiveRequested = true;
  if (!parser.IsIdentifierToken()) parser.RaiseExpected("table name");
  TSourceTable& target = NewSourceTable();
  target.SetTableName(ParseTableName());
  ParseAlias(target, {"EXCLUSIVE", "SET"});
  if (parser.IsKeyword("EXCLUSIVE")) {
    target.Exclusive = true;
    Next();
  }
  SkipKeyword("SET");
  // Fields and values grow in step, so entry i of UpdateFields belongs to entry i of UpdateValues.
  // SET a = 1, b = 2 gives the fields a, b and the values 1, 2.
  do {
    query_.UpdateFields.push_back(ParseTargetColumn());
    parser.SkipExpected('=');
    // Marks again after the "=", so that the value's text does not include the target column.
    parser.MarkClauseStart();
    auto value = std::make_unique<TUpdateValue>(&query_);
    value->Expression.reset(parser.ParseExpression(kSetFlags));
    value->ItemText = parser.GetMarkedClauseText();
    query_.UpdateValues.push_back(std::move(value));
  } while (parser.SkipIf(','));
  if (parser.IsKeyword("FROM")) {
    Next();
    // The target is already the first source table. In Update mode the first FROM item is matched
    // against it instead of being added a second time.
    ParseTableList(TListKind::Update);
  }
  ParseWhere();
  ParseCommitClause();
  if (parser.IsKeyword("NOJOINOPTIMIZE")) {
    query_.NoJoinOptimize = true;
    Next();
  }
  if (parser.IsKeyword("JOINOPTIMIZECOSTS")) {
    query_.JoinOptimizeCosts = true;
    Next();
  }
  ExpectEndOfStatement();
}

void TQueryParser::ParseDelete() {
  TExpressionParser& parser = P();
  query_.LiveRequested = true;
  SkipKeyword("FROM");
  ParseTableList(TListKind::Delete);
  ParseWhere();
  ParseCommitClause();
  // The two options are tested once each and in this order. Written the other way round, the
  // second one is left over for ExpectEndOfStatement.
  if (parser.IsKeyword("NOJOINOPTIMIZE")) {
    query_.NoJoinOptimize = true;
    Next();
  }
  if (parser.IsKeyword("JOINOPTIMIZECOSTS")) {
    query_.JoinOptimizeCosts = true;
    Next();
  }
  ExpectEndOfStatement();
}

}  // namespace quarix
