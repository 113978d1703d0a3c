// SELECT: the select list with its classification, INTO, the FROM list
// with joins, WHERE, GROUP BY, HAVING, ORDER BY, the options and the set
// operations. The table lists of UPDATE and DELETE share the FROM list.
#include <charconv>
#include <cstring>
#include <string>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/expr/expression_parser.h"
#include "engine/sql/data_query.h"
#include "engine/sql/parse/query_parser.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// The flags differ by clause. "*" is allowed in select items, aggregates in select items and
// HAVING, parameters in join conditions and WHERE, and subqueries in WHERE alone.
constexpr TParseFlags kItemFlags = pfAggregates | pfStar | pfPredicates | pfQualifiedNames;
constexpr TParseFlags kJoinFlags = pfPredicates | pfParameters | pfQualifiedNames;
constexpr TParseFlags kWhereFlags = pfPredicates | pfParameters | pfSubQueries | pfQualifiedNames;
constexpr TParseFlags kHavingFlags = pfAggregates | pfPredicates | pfQualifiedNames;

// Reads an integer constant by its stored width and widens it with its sign. The bytes are copied,
// so the value's address needs no particular alignment. A width other than 2, 4 or 8 gives 0.
std::int64_t IntegerConstant(const TExpToken& node) {
  std::int64_t v = 0;
  switch (node.size) {
    case 2: {
      std::int16_t s = 0;
      std::memcpy(&s, node.Value(), 2);
      return s;
    }
    case 4: {
      std::int32_t i = 0;
      std::memcpy(&i, node.Value(), 4);
      return i;
    }
    case 8:
      std::memcpy(&v, node.Value(), 8);
      return v;
    default:
      return 0;
  }
}

// A GROUP BY or ORDER BY item: a column keeps its qualifier and name, an
// integer constant is a column number.
template <typename TItem>
void ClassifyColumnItem(TItem& item, TExpToken& node, const TExpressionVerifier& verifier) {
  verifier.CheckColumnOrConstant(node);
  if (node.kind == etColumnName) {
    item.Name = node.columnName;
    item.TableQualifier = node.tableName;
    return;
  }
  verifier.CheckIntegerType(node, false);
  const std::int64_t number = IntegerConstant(node);
  // A number that does not fit becomes 0, which names no column, as columns count from 1. A plain
  // cast could wrap it onto a real one: 4294967297 would turn into 1.
  item.ColumnNumber =
      number < INT32_MIN || number > INT32_MAX ? 0 : static_cast<std::int32_t>(number);
}

}  // namespace

// Parses a SELECT in one of several roles: a whole statement, a subquery, the source of an INSERT
// or an operand of a set operation. SubQueryRole, SetOperation, ParentQuery and Parenthesised must
// be set beforehand, because they decide which clauses are read here and which are left to the
// enclosing query.
void TQueryParser::ParseSelect() {
  TExpressionParser& parser = P();
  // SELECT @@IDENTITY has no table list and is a complete statement by itself.
  if (parser.TokenIs('@')) {
    Next();
    parser.SkipExpected('@');
    SkipKeyword("IDENTITY");
    query_.SelectIdentity = true;
    ExpectEndOfStatement();
    return;
  }
  if (parser.IsKeyword("ALL")) Next();
  if (parser.IsKeyword("DISTINCT")) {
    query_.Distinct = true;
    Next();
  }
  do {
    ParseSelectItem();
  } while (parser.SkipIf(','));
  // True for a lone "*". In SELECT a, * there are two result columns, so it stays false.
  query_.SelectAll = query_.ResultColumns.size() == 1 && query_.ResultColumns.front()->Name == "*";

  if (parser.IsKeyword("INTO")) {
    // A nested query cannot write a table; INTO belongs to the outermost SELECT. It also withdraws
    // the request for a live result.
    if (query_.ParentQuery != nullptr) parser.RaiseInvalidExpression();
    Next();
    query_.LiveRequested = false;
    query_.IntoLine = parser.GetTokenLine();
    query_.IntoColumn = parser.GetTokenColumn();
    query_.TargetTable = ParseTableName();
  }

  SkipKeyword("FROM");
  // The list for INSERT ... SELECT differs in one word: COMMIT ends an alias there, because the
  // commit clause of the INSERT may follow the query.
  ParseTableList(query_.SubQueryRole == srInsertSelect ? TListKind::InsertSelect
                                                       : TListKind::Select);
  ParseWhere();

  if (parser.IsKeyword("GROUP")) {
    Next();
    SkipKeyword("BY");
    query_.HasGroupBy = true;
    do {
      parser.MarkClauseStart();
      auto item = std::make_unique<TGroupByField>(&query_);
      item->Expression.reset(parser.ParsePrimary(pfQualifiedNames));
      item->ItemText = parser.GetMarkedClauseText();
      ClassifyColumnItem(*item, *item->Expression, V());
      query_.GroupBy.push_back(std::move(item));
    } while (parser.SkipIf(','));
  }

  if (parser.IsKeyword("HAVING")) {
    Next();
    query_.HasHaving = true;
    query_.HavingGiven = true;
    query_.Having.reset(parser.ParseExpression(kHavingFlags));
  }

  const bool setOperand = query_.SetOperation != soNone;
  // An operand of a set operation reads no ORDER BY. One that follows it orders the combined
  // result and is read by the query that owns the operands.
  if (!setOperand) {
    ParseOrderBy();
    if (!query_.HasOrderBy && query_.SubQueryRole == srInSubQuery) AddImplicitOrderBy();
  }
  // Operands read their options too, so a TOP directly after an operand limits that operand.
  ParseSelectOptions();
  // The ")" closes this SELECT before any UNION is looked for, so a set operation may follow a
  // parenthesised first query.
  if (query_.Parenthesised) parser.SkipExpected(')');
  // An operand does not look for further set operations. In A UNION B UNION C the loop in A reads
  // both, so B and C become operands of A.
  if (setOperand) return;
  // After a written ORDER BY no set operation is accepted. An implicit one does not stand in the
  // text and so does not prevent it.
  if (!query_.HasOrderBy || query_.ImplicitOrderBy) ParseSetOperations();
  // Nested queries must not demand the end of the text, since the enclosing statement still has
  // tokens to read.
  if (query_.SubQueryRole == srStatement) ExpectEndOfStatement();
}

void TQueryParser::ParseSelectItem() {
  TExpressionParser& parser = P();
  parser.MarkClauseStart();
  auto field = std::make_unique<TResultField>(&query_);
  field->Expression.reset(parser.ParseExpression(kItemFlags));
  if (field->Expression == nullptr) parser.RaiseExpected("expression");
  field->ItemText = parser.GetMarkedClauseText();

  // An alias may be written without AS. INTO and FROM are identifiers as well and have to be
  // excluded, or the next clause would be taken as the alias.
  const bool aliasFollows =
      parser.IsKeyword("AS") ||
      (parser.IsIdentifierToken() && !parser.IsKeyword("INTO") && !parser.IsKeyword("FROM"));
  if (aliasFollows) {
    if (parser.IsKeyword("AS")) Next();
    field->AliasExpression.reset(parser.ParsePrimary(pfQualifiedNames));
    V().CheckColumn(*field->AliasExpression);
    field->Alias = field->AliasExpression->columnName;
    field->AliasIsDefault = false;
  }

  TExpToken& e = *field->Expression;
  // Sorts the item into a plain column, a bare aggregate, an expression containing aggregates, or
  // another calculated expression. The bare aggregate must be tested before HasAggregateCall:
  // SUM(x) is handled by SetAggregateKind, while SUM(x) / 2 is calculated and has its aggregates
  // extracted.
  if (e.kind == etColumnName) {
    field->TableQualifier = e.tableName;
    field->SetName(e.columnName);
  } else if (e.kind == etFunctionName && e.code >= fcSum && e.code <= fcStdDev) {
    SetAggregateKind(*field, e);
  } else if (HasAggregateCall(&e)) {
    field->Calculated = true;
    field->HasAggregates = true;
    query_.HasCalculatedColumns = true;
    query_.HasAggregateExpressions = true;
    ExtractAggregates(e);
  } else {
    field->Calculated = true;
    query_.HasCalculatedColumns = true;
  }
  query_.ResultColumns.push_back(std::move(field));
}

// Reads comma-separated table items, each with an optional alias, EXCLUSIVE and its joins. The
// list kind decides which words end an alias and whether the first item is a new table or the
// target of an UPDATE.
void TQueryParser::ParseTableList(TListKind list) {
  TExpressionParser& parser = P();
  bool first = true;
  do {
    // Counts the parentheses opened before the item's first table. ParseJoins closes them through
    // its reference parameter as the joins are completed.
    int open = 0;
    while (parser.TokenIs('(')) {
      ++open;
      Next();
    }
    if (list == TListKind::Update && first) {
      // The first item names the target of the UPDATE again.
      TSourceTable& target = *query_.SourceTables.front();
      parser.SavePosition();
      const TTokenMark at = MarkToken();
      const std::string name = ParseTableName();
      const TResolvedTableName r = ResolveTableName(query_.GetDirectory(), name);
      // The name is resolved first, so the bare table names are compared, without regard to case.
      if (!SameTextFold(r.TableName, target.TableName)) RaiseExpectedAt(at, "UPDATE table name");
      const bool asWritten = parser.IsKeyword("AS");
      if (asWritten) Next();
      // A correlation name here must repeat the target's alias. Without AS, a word that can begin
      // the next clause is not taken as a name; after AS even such a word is.
      if (parser.IsIdentifierToken() &&
          (asWritten || !IsAnyKeyword({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE",
                                       "COMMIT", "NOJOINOPTIMIZE"}))) {
        const TTokenMark alias = MarkToken();
        if (!SameTextFold(parser.GetTokenValue(), target.Alias)) {
          RaiseExpectedAt(alias, "UPDATE table correlation name");
        }
        Next();
      } else if (asWritten) {
        parser.RaiseExpected("table correlation name");
      }
      if (parser.IsKeyword("EXCLUSIVE")) {
        // EXCLUSIVE may be written at the target or here; both set the same member.
        target.Exclusive = true;
        Next();
      }
    } else {
      TSourceTable& table = NewSourceTable();
      table.SetTableName(ParseTableName());
      switch (list) {
        case TListKind::Select:
          ParseAlias(table, {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER",
                             "GROUP", "HAVING", "TOP", "RANGE", "ENCRYPTED", "LOCALE",
                             "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT"});
          break;
        case TListKind::InsertSelect:
          ParseAlias(table, {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER",
                             "GROUP", "HAVING", "TOP", "RANGE", "ENCRYPTED", "LOCALE",
                             "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT", "COMMIT"});
          break;
        default:
          ParseAlias(table, {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT",
                             "NOJOINOPTIMIZE"});
          break;
      }
      if (parser.IsKeyword("EXCLUSIVE")) {
        table.Exclusive = true;
        Next();
      }
      // Runs after the alias is known, since that is what must differ between tables. The UPDATE
      // target skips it, because it would be repeating itself.
      CheckDuplicateCorrelation(table);
    }
    ParseJoins(list, open);
    // A parenthesis still open after the joins must be closed here, so the token has to be ")".
    if (open > 0) parser.ExpectChar(')');
    // FROM a, b joins its tables too, so from the second item on the query counts as having joins.
    if (!first) query_.HasJoins = true;
    first = false;
  } while (parser.SkipIf(','));
}

void TQueryParser::ParseJoins(TListKind /*list*/, int& openParentheses) {
  TExpressionParser& parser = P();
  bool joined = false;
  for (;;) {
    std::uint8_t kind = 0;
    if (parser.IsKeyword("JOIN")) {
      kind = jkInner;
    } else if (parser.IsKeyword("INNER")) {
      Next();
      // ExpectKeyword checks JOIN without consuming it. All forms thus arrive at the shared Next()
      // below with JOIN as the current token.
      parser.ExpectKeyword("JOIN");
      kind = jkInner;
    } else if (parser.IsKeyword("LEFT") || parser.IsKeyword("RIGHT")) {
      kind = parser.IsKeyword("LEFT") ? jkLeftOuter : jkRightOuter;
      Next();
      if (parser.IsKeyword("OUTER")) Next();
      parser.ExpectKeyword("JOIN");
    } else {
      break;
    }
    Next();
    query_.HasJoins = true;
    joined = true;
    TSourceTable& table = NewSourceTable();
    table.SetTableName(ParseTableName());
    ParseAlias(table, {"EXCLUSIVE", "ON"});
    if (parser.IsKeyword("EXCLUSIVE")) {
      table.Exclusive = true;
      Next();
    }
    CheckDuplicateCorrelation(table);
    SkipKeyword("ON");
    auto join = std::make_unique<TJoinExpression>(&query_);
    join->JoinKind = kind;
    // The join points to the table without owning it. The query's list holds tables by pointer, so
    // the address stays good as more are added.
    join->Table = &table;
    join->Condition.reset(parser.ParseExpression(kJoinFlags));
    query_.JoinClauses.push_back(std::move(join));
    // A ")" after a condition closes one opened before the first table. In ((a JOIN b ON x) JOIN c
    // ON y) the count goes from 2 to 1 after the first condition and to 0 after the second. A ")"
    // beyond that is left to the caller, as it may end a subquery.
    while (openParentheses > 0 && parser.TokenIs(')')) {
      --openParentheses;
      Next();
    }
  }
  // No alias can stand after a join condition, so FULL here is an attempt at an unsupported join
  // and is refused.
  if (joined && parser.IsKeyword("FULL")) parser.RaiseInvalidExpression();
}

void TQueryParser::ParseWhere() {
  TExpressionParser& parser = P();
  if (!parser.IsKeyword("WHERE")) return;
  Next();
  query_.HasWhere = true;
  query_.Where.reset(parser.ParseExpression(kWhereFlags));
}

void TQueryParser::ParseOrderBy() {
  TExpressionParser& parser = P();
  if (!parser.IsKeyword("ORDER")) return;
  Next();
  SkipKeyword("BY");
  // A written ORDER BY after set operations replaces an implicit one.
  query_.OrderBy.clear();
  query_.ImplicitOrderBy = false;
  // Cleared together with ImplicitOrderBy, the list now holds just what is written, and HasOrderBy
  // tells ParseSelect not to add an implicit order.
  query_.HasOrderBy = true;
  do {
    parser.MarkClauseStart();
    auto item = std::make_unique<TOrderByField>(&query_);
    item->Expression.reset(parser.ParsePrimary(pfQualifiedNames));
    item->ItemText = parser.GetMarkedClauseText();
    ClassifyColumnItem(*item, *item->Expression, V());
    if (parser.IsKeyword("ASC") || parser.IsKeyword("ASCENDING")) {
      Next();
    } else if (parser.IsKeyword("DESC") || parser.IsKeyword("DESCENDING")) {
      item->Descending = true;
      Next();
    }
    query_.OrderBy.push_back(std::move(item));
  } while (parser.SkipIf(','));
  // NOCASE comes once after the whole list and applies to the ordering as a whole, not to a single
  // item.
  if (parser.IsKeyword("NOCASE")) {
    query_.OrderByNoCase = true;
    Next();
  }
}

// Gives an IN subquery the same entry that a written ORDER BY 1 would produce. ClassifyColumnItem
// is not run, so both the column number and the constant node are filled in by hand.
void TQueryParser::AddImplicitOrderBy() {
  query_.HasOrderBy = true;
  query_.ImplicitOrderBy = true;
  query_.OrderByNoCase = false;
  auto item = std::make_unique<TOrderByField>(&query_);
  item->ColumnNumber = 1;
  item->ItemText = "1";
  item->Expression.reset(new TExpToken());
  item->Expression->kind = etConstantValue;
  item->Expression->text = "1";
  item->Expression->query = QueryHandle(&query_);
  item->Expression->SetInt32Value(1);
  query_.OrderBy.push_back(std::move(item));
}

void TQueryParser::ParseSelectOptions() {
  TExpressionParser& parser = P();
  if (parser.IsKeyword("TOP")) {
    Next();
    query_.TopCount = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX));
  }
  if (parser.IsKeyword("LOCALE")) ParseLocale();
  if (parser.IsKeyword("ENCRYPTED")) ParseEncryption();
  if (parser.IsKeyword("NOJOINOPTIMIZE")) {
    query_.NoJoinOptimize = true;
    Next();
  }
  if (parser.IsKeyword("JOINOPTIMIZECOSTS")) {
    query_.JoinOptimizeCosts = true;
    Next();
  }
}

void TQueryParser::ParseLocale() {
  TExpressionParser& parser = P();
  const TDataEngine& engine = query_.GetSession().Engine();
  Next();
  if (parser.IsKeyword("CODE")) {
    Next();
    if (!parser.TokenIs(ttInteger)) parser.RaiseExpected("locale code");
    // The token's digits are converted without a sign or locale rules. The checks require that the
    // number fits 32 bits, that the whole token was used and that the engine knows the code;
    // 4294967296 fails the first.
    const std::string digits = parser.GetTokenText();
    std::uint32_t id = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
        !engine.IsValidLocaleId(id)) {
      parser.RaiseExpected("locale code");
    }
    query_.LocaleId = id;
  } else {
    // The name is checked to exist before it is turned into an id below.
    if (!parser.IsIdentifierToken() || !engine.LocaleNameExists(parser.GetTokenValue())) {
      parser.RaiseExpected("locale constant");
    }
    query_.LocaleId = engine.GetLocaleIdByName(parser.GetTokenValue());
  }
  Next();
  query_.LocaleGiven = true;
}

void TQueryParser::ParseEncryption() {
  TExpressionParser& parser = P();
  Next();
  SkipKeyword("WITH");
  if (!parser.IsStringToken()) parser.RaiseExpected("String");
  query_.Password = parser.GetTokenValue();
  // An empty password leaves Encrypted false but still counts as a given clause.
  query_.Encrypted = !query_.Password.empty();
  query_.EncryptionGiven = true;
  Next();
}

// Collects the operands of UNION, INTERSECT and EXCEPT in the order written, each as a query of
// its own owned by this one. There is no precedence between the three operators here.
void TQueryParser::ParseSetOperations() {
  TExpressionParser& parser = P();
  bool any = false;
  while (parser.IsKeyword("UNION") || parser.IsKeyword("INTERSECT") || parser.IsKeyword("EXCEPT")) {
    std::uint8_t operation = parser.IsKeyword("UNION")       ? soUnion
                             : parser.IsKeyword("INTERSECT") ? soIntersect
                                                             : soExcept;
    Next();
    if (parser.IsKeyword("ALL")) {
      // Relies on the ALL form of an operation having the code directly after its plain form.
      // DISTINCT is the plain form and is merely consumed.
      ++operation;
      Next();
    } else if (parser.IsKeyword("DISTINCT")) {
      Next();
    }
    auto operand = std::make_unique<TDataQuery>(query_.Statement);
    operand->LiveRequested = true;
    // Must be set before ParseNested, since ParseSelect recognises an operand by it and then
    // leaves ORDER BY and further set operations to this query.
    operand->SetOperation = operation;
    TDataQuery& added = *operand;
    query_.AddSetOperand(std::move(operand));
    ParseNested(added);
    any = true;
  }
  if (!any) return;
  // What follows the last operand belongs to the combined result. A written ORDER BY replaces an
  // implicit one, and options after it apply to this query and not to the operand.
  ParseOrderBy();
  ParseSelectOptions();
}

}  // namespace quarix
