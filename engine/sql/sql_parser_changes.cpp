// INSERT, UPDATE and DELETE.
#include "engine/expr/expression_parser.h"
#include "engine/sql/data_query.h"

namespace quarix {

namespace {

// A value in VALUES has no source row to read, whereas SET may name columns of the tables in
// UPDATE's FROM list, hence the extra flag for qualified names.
constexpr TParseFlags kValueFlags = pfPredicates | pfParameters;
constexpr TParseFlags kSetFlags = pfPredicates | pfParameters | pfQualifiedNames;

}  // namespace

// The column is checked before its name and qualifier are copied. The marked clause text is
// fetched last, so that it covers the whole column as written.
std::unique_ptr<TUpdateField> TDataQuery::ParseTargetColumn() {
  TExpressionParser& parser = P();
  parser.MarkClauseStart();
  auto field = std::make_unique<TUpdateField>(this);
  field->Expression.reset(parser.ParsePrimary(pfQualifiedNames));
  V().CheckColumn(*field->Expression);
  field->Name = field->Expression->columnName;
  field->TableQualifier = field->Expression->tableName;
  field->ItemText = parser.GetMarkedClauseText();
  return field;
}

void TDataQuery::ParseInsert() {
  TExpressionParser& parser = P();
  // Open makes the cursor read-only unless a live result is requested, and this statement has to
  // write.
  LiveRequested = true;
  SkipKeyword("INTO");
  TSourceTable& target = NewSourceTable();
  target.SetTableName(ParseTableName());
  // These words may follow the table name directly, so they are not to be read as an alias.
  ParseAlias(target, {"EXCLUSIVE", "VALUES", "SELECT"});
  if (parser.IsKeyword("EXCLUSIVE")) {
    target.Exclusive = true;
    Next();
  }

  bool selectInParentheses = false;
  bool columnList = false;
  // A parenthesis here may open a column list or a SELECT; the token after it decides. For a
  // SELECT the closing parenthesis is left until the nested query has been parsed.
  if (parser.TokenIs('(')) {
    Next();
    if (parser.IsKeyword("SELECT")) {
      selectInParentheses = true;
    } else {
      columnList = true;
      do {
        UpdateFields.push_back(ParseTargetColumn());
      } while (parser.SkipIf(','));
      parser.SkipExpected(')');
    }
  }
  // Without a column list a single "*" entry stands for the target's columns, also when the rows
  // come from a SELECT.
  if (!columnList) {
    auto all = std::make_unique<TUpdateField>(this);
    all->Name = "*";
    all->ItemText = "*";
    UpdateFields.push_back(std::move(all));
  }

  if (!selectInParentheses && parser.IsKeyword("VALUES")) {
    Next();
    parser.SkipExpected('(');
    do {
      parser.MarkClauseStart();
      auto value = std::make_unique<TUpdateValue>(this);
      value->Expression.reset(parser.ParseExpression(kValueFlags));
      value->ItemText = parser.GetMarkedClauseText();
      UpdateValues.push_back(std::move(value));
    } while (parser.SkipIf(','));
    parser.SkipExpected(')');
  } else {
    if (!parser.IsKeyword("SELECT")) parser.RaiseExpected("VALUES or SELECT");
    auto select = std::make_unique<TDataQuery>(Statement);
    select->SubQueryRole = srInsertSelect;
    select->LiveRequested = true;
    // The reference is taken before ownership moves to this query, because the pointer is empty
    // afterwards and the sub-query still has to be parsed.
    TDataQuery& added = *select;
    AddSubQuery(std::move(select));
    ParseNested(added);
    if (selectInParentheses) parser.SkipExpected(')');
  }
  ParseCommitClause();
  ExpectEndOfStatement();
}

void TDataQuery::ParseUpdate() {
  TExpressionParser& parser = P();
  LiveRequested = true;
  if (!parser.IsIdentifierToken()) parser.RaiseExpected("table name");
  // The target is created before the FROM list is parsed, apart from the tables that list adds.
  TSourceTable& target = NewSourceTable();
  target.SetTableName(ParseTableName());
  ParseAlias(target, {"EXCLUSIVE", "SET"});
  if (parser.IsKeyword("EXCLUSIVE")) {
    target.Exclusive = true;
    Next();
  }
  SkipKeyword("SET");
  // Each assignment adds one field and one value, so equal indexes belong together: SET a = 1, b =
  // a + 1 gives the fields a, b and the values 1, a + 1.
  do {
    UpdateFields.push_back(ParseTargetColumn());
    parser.SkipExpected('=');
    // ParseTargetColumn has already fetched its text, so the mark can move to the start of the
    // value.
    parser.MarkClauseStart();
    auto value = std::make_unique<TUpdateValue>(this);
    value->Expression.reset(parser.ParseExpression(kSetFlags));
    value->ItemText = parser.GetMarkedClauseText();
    UpdateValues.push_back(std::move(value));
  } while (parser.SkipIf(','));
  if (parser.IsKeyword("FROM")) {
    Next();
    ParseTableList(TListKind::Update);
  }
  ParseWhere();
  ParseCommitClause();
  // The order of the closing clauses is fixed: COMMIT, NOJOINOPTIMIZE, JOINOPTIMIZECOSTS. Written
  // the other way round, the second option is still unread when the end of the statement is
  // expected.
  if (parser.IsKeyword("NOJOINOPTIMIZE")) {
    NoJoinOptimize = true;
    Next();
  }
  if (parser.IsKeyword("JOINOPTIMIZECOSTS")) {
    JoinOptimizeCosts = true;
    Next();
  }
  ExpectEndOfStatement();
}

// No target is created here, unlike in ParseInsert and ParseUpdate: the table list is parsed in
// its Delete form and supplies it.
void TDataQuery::ParseDelete() {
  TExpressionParser& parser = P();
  LiveRequested = true;
  SkipKeyword("FROM");
  ParseTableList(TListKind::Delete);
  ParseWhere();
  ParseCommitClause();
  if (parser.IsKeyword("NOJOINOPTIMIZE")) {
    NoJoinOptimize = true;
    Next();
  }
  if (parser.IsKeyword("JOINOPTIMIZECOSTS")) {
    JoinOptimizeCosts = true;
    Next();
  }
  ExpectEndOfStatement();
}

}  // namespace quarix
