// The start and end of every statement, table names and correlation names,
// and the clauses that several statements share.
#include <string>

#include "engine/core/engine_error.h"
#include "engine/core/util/scope_exit.h"
#include "engine/expr/expression_parser.h"
#include "engine/sql/data_query.h"
#include "engine/sql/parse/query_parser.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// Statements nested through IN (SELECT ...), INSERT ... SELECT and set
// operations; deeper text is refused before it can exhaust the stack.
constexpr int kMaxStatementDepth = 64;
// Tables of one statement: each costs a level of the nested loops and of
// every walk of the join tree, and turning the tree around is quadratic.
constexpr std::size_t kMaxSourceTables = 64;

}  // namespace

// Parses one statement from its first word to its last and records its source text in the query.
// The leading words settle the statement's Kind, either here for a parenthesised SELECT or in
// SelectKind, and the switch hands the rest to the parser for that kind. The shared clause parsers
// below work on the same token stream: each optional one returns without moving when its first
// word is absent. A query that has been executed is left untouched, its ParentQuery included.
void TQueryParser::ParseStatement(TDataQuery* parentQuery) {
  if (query_.Executed) return;
  query_.ParentQuery = parentQuery;
  TExpressionParser& parser = P();
  // Tested before the increment, so a refused statement leaves the depth as it was. A ParseDepth
  // of 64 still passes and 65 is refused.
  if (query_.ParseDepth > kMaxStatementDepth || !RoomForNesting(0)) parser.RaiseNestedTooDeeply();
  ++query_.ParseDepth;
  // Lowers the depth on every way out, including an exception raised in the middle of a clause.
  TScopeExit leave([this] { --query_.ParseDepth; });

  std::size_t textStart = 0;
  if (parser.TokenIs('(')) {
    Next();
    // Taken after stepping over the '(', so the recorded text starts at SELECT and not at the
    // bracket.
    textStart = parser.GetTokenOffset();
    parser.MarkClauseStart();
    query_.Parenthesised = true;
    if (!parser.IsKeyword("SELECT")) parser.RaiseExpected("SELECT");
    query_.Kind = skSelect;
  } else {
    textStart = parser.GetTokenOffset();
    parser.MarkClauseStart();
    SelectKind();
  }
  // Both branches leave the parser on the last word that settled the kind; this steps past it, so
  // the clause parsers start at the token after it.
  Next();
  SetContext(parser.GetMarkedClauseText());

  switch (query_.Kind) {
    case skSelect:
      ParseSelect();
      break;
    case skInsert:
      ParseInsert();
      break;
    case skUpdate:
      ParseUpdate();
      break;
    case skDelete:
      ParseDelete();
      break;
    case skCreateTable:
      ParseCreateTable();
      break;
    case skAlterTable:
      ParseAlterTable();
      break;
    case skCreateIndex:
      ParseCreateIndex();
      break;
    default:
      ParseOtherStatement();
      break;
  }

  const std::string& text = parser.GetText();
  const std::size_t end = parser.GetPrevTokenEnd();
  // The end is that of the last token consumed, so a waiting ';' is left out: "SELECT a FROM t;"
  // has start 0 and end 15, which keeps 15 characters. The test comes first because the unsigned
  // subtraction would wrap if end lay before textStart, and substr throws on a start past the
  // text.
  query_.StatementText = end > textStart && end <= text.size()
                             ? text.substr(textStart, end - textStart)
                             : std::string();
}

void TQueryParser::SelectKind() {
  TExpressionParser& parser = P();
  // For kinds spelled with two words: steps to the second word, insists on it, and only then sets
  // the kind. The parser stays on that word, as ParseStatement expects.
  const auto second = [&](std::string_view word, std::uint8_t kind) {
    Next();
    if (!parser.IsKeyword(word)) parser.RaiseExpected(word);
    query_.Kind = kind;
  };
  if (parser.IsKeyword("SELECT")) {
    query_.Kind = skSelect;
  } else if (parser.IsKeyword("INSERT")) {
    query_.Kind = skInsert;
  } else if (parser.IsKeyword("UPDATE")) {
    query_.Kind = skUpdate;
  } else if (parser.IsKeyword("DELETE")) {
    query_.Kind = skDelete;
  } else if (parser.IsKeyword("CREATE")) {
    Next();
    if (parser.IsKeyword("TABLE")) {
      query_.Kind = skCreateTable;
    } else if (parser.IsKeyword("INDEX")) {
      query_.Kind = skCreateIndex;
    } else if (parser.IsKeyword("UNIQUE")) {
      // UNIQUE and NOCASE settle the kind by themselves. The parser stays on that word, and what
      // follows it is left to ParseCreateIndex.
      query_.Kind = skCreateIndex;
      query_.IndexUnique = true;
    } else if (parser.IsKeyword("NOCASE")) {
      query_.Kind = skCreateIndex;
      query_.IndexNoCase = true;
    } else {
      parser.RaiseExpected("TABLE, INDEX, UNIQUE, or NOCASE");
    }
  } else if (parser.IsKeyword("ALTER")) {
    second("TABLE", skAlterTable);
  } else if (parser.IsKeyword("EMPTY")) {
    second("TABLE", skEmptyTable);
  } else if (parser.IsKeyword("OPTIMIZE")) {
    second("TABLE", skOptimizeTable);
  } else if (parser.IsKeyword("EXPORT")) {
    second("TABLE", skExportTable);
  } else if (parser.IsKeyword("IMPORT")) {
    second("TABLE", skImportTable);
  } else if (parser.IsKeyword("VERIFY")) {
    second("TABLE", skVerifyTable);
  } else if (parser.IsKeyword("REPAIR")) {
    second("TABLE", skRepairTable);
  } else if (parser.IsKeyword("UPGRADE")) {
    second("TABLE", skUpgradeTable);
  } else if (parser.IsKeyword("RENAME")) {
    second("TABLE", skRenameTable);
  } else if (parser.IsKeyword("DROP")) {
    Next();
    if (parser.IsKeyword("TABLE")) {
      query_.Kind = skDropTable;
    } else if (parser.IsKeyword("INDEX")) {
      query_.Kind = skDropIndex;
    } else {
      parser.RaiseExpected("TABLE or INDEX");
    }
  } else if (parser.IsKeyword("START")) {
    second("TRANSACTION", skStartTransaction);
  } else if (parser.IsKeyword("ROLLBACK")) {
    query_.Kind = skRollback;
  } else if (parser.IsKeyword("COMMIT")) {
    query_.Kind = skCommit;
  } else {
    parser.RaiseExpected(
        "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
        "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT");
  }
}

// The ';' ends the statement without scanning what follows it: that text
// is the caller's, and may not even be complete.
void TQueryParser::ExpectEndOfStatement() {
  TExpressionParser& parser = P();
  if (parser.TokenIs(';')) return;
  if (!parser.TokenIs(ttEnd)) parser.RaiseExpected("end of statement");
}

// Reads a name with at most one qualifier and leaves the parser on the token after it. Either
// slash is stored as a backslash, so db/orders and db\orders give the same name.
std::string TQueryParser::ParseTableName() {
  TExpressionParser& parser = P();
  if (!parser.IsIdentifierToken()) parser.RaiseExpected("table name");
  // Marked before moving on, so that a length error points at the start of the name and not at the
  // token after it.
  const TTokenMark first = MarkToken();
  std::string name = parser.GetTokenValue();
  Next();
  if (parser.TokenIs('\\') || parser.TokenIs('/')) {
    Next();
    if (!parser.IsIdentifierToken()) parser.RaiseExpected("table name");
    name += '\\';
    name += parser.GetTokenValue();
    Next();
  }
  // A longer name would be cut by every holder of table names, maybe into
  // the name of another table.
  if (name.size() > kMaxStatementTableName) RaiseExpectedAt(first, "table name");
  return name;
}

TSourceTable& TQueryParser::NewSourceTable() {
  // Checked before adding, so the 64th table is accepted and the 65th refused. It also keeps the
  // 1-based Position well within 16 bits.
  if (query_.SourceTables.size() >= kMaxSourceTables)
    V().RaiseErrorAt(P().GetTokenLine(), P().GetTokenColumn(), "Too many tables");
  auto table = std::make_unique<TSourceTable>(&query_);
  table->Position = static_cast<std::uint16_t>(query_.SourceTables.size() + 1);
  // The position comes from the current token, so a caller that wants errors to point at the table
  // name must call this before parsing the name.
  table->Line = P().GetTokenLine();
  table->Column = P().GetTokenColumn();
  query_.SourceTables.push_back(std::move(table));
  // The list holds pointers, so this reference stays valid when later tables make the list grow.
  return *query_.SourceTables.back();
}

// Reads an optional correlation name. After AS a name is required and the stop words are not
// consulted; without AS, a plain identifier found among them belongs to the next clause, so the
// table's alias is left as it was and no token is consumed.
void TQueryParser::ParseAlias(TSourceTable& table,
                              std::initializer_list<std::string_view> stopWords) {
  TExpressionParser& parser = P();
  if (parser.IsKeyword("AS")) {
    Next();
    if (!parser.IsIdentifierToken()) parser.RaiseExpected("table correlation name");
  } else if (!parser.IsIdentifierToken() ||
             (parser.TokenIs(ttIdentifier) && IsAnyKeyword(stopWords))) {
    return;
  }
  // FULL before JOIN or OUTER asks for a full outer join, which the dialect
  // does not have; taking it for an alias would silently run an inner join.
  if (parser.IsKeyword("FULL")) {
    const TTokenMark full = MarkToken();
    Next();
    if (parser.IsKeyword("JOIN") || parser.IsKeyword("OUTER")) {
      V().RaiseErrorAt(full.Line, full.Column, "Invalid expression " + full.Text + " found");
    }
    // The parser already stands on the token after FULL, so the name is given as a literal and no
    // further Next is needed.
    table.SetAlias("FULL");
    return;
  }
  table.SetAlias(parser.GetTokenValue());
  Next();
}

// Compares the table only with those listed before it, so its alias must be set by then, and
// checking each table in turn covers every pair once. The error is placed at the earlier of the
// two tables.
void TQueryParser::CheckDuplicateCorrelation(const TSourceTable& table) const {
  for (const auto& other : query_.SourceTables) {
    if (other.get() == &table) break;
    if (SameTextFold(other->Alias, table.Alias)) {
      V().RaiseErrorAt(other->Line, other->Column,
                       "Duplicate table or table correlation name " + table.Alias);
    }
  }
}

// Accepts COMMIT INTERVAL n, COMMIT FLUSH, or COMMIT INTERVAL n FLUSH. The order is fixed: an
// INTERVAL written after FLUSH is not consumed here.
void TQueryParser::ParseCommitClause() {
  TExpressionParser& parser = P();
  if (!parser.IsKeyword("COMMIT")) return;
  Next();
  if (parser.IsKeyword("INTERVAL")) {
    Next();
    // The interval divides the row count: 0 cannot be one.
    query_.CommitInterval = static_cast<std::int32_t>(ParseInteger(1, INT32_MAX));
    query_.CommitIntervalGiven = true;
    if (parser.IsKeyword("FLUSH")) {
      query_.CommitFlush = true;
      Next();
    }
  } else if (parser.IsKeyword("FLUSH")) {
    query_.CommitFlush = true;
    Next();
  } else {
    parser.RaiseExpected("INTERVAL and/or FLUSH");
  }
}

// Once IF is consumed there is no way back, so this must be called only where IF can start nothing
// but IF EXISTS. The flag is set after the whole phrase has been read.
void TQueryParser::ParseIfExists() {
  if (!P().IsKeyword("IF")) return;
  Next();
  SkipKeyword("EXISTS");
  query_.IfExists = true;
}

// The counterpart for IF NOT EXISTS. Both methods consume the IF, so a caller cannot try one and
// then fall back on the other.
void TQueryParser::ParseIfNotExists() {
  if (!P().IsKeyword("IF")) return;
  Next();
  SkipKeyword("NOT");
  SkipKeyword("EXISTS");
  query_.IfNotExists = true;
}

}  // namespace quarix
