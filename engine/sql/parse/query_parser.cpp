// The parser's token helpers and the nesting of statements; the grammar is
// in the sql_parser_*.cpp files beside it.
#include "engine/sql/parse/query_parser.h"

#include <charconv>

#include "engine/core/util/scope_exit.h"
#include "engine/expr/expression_parser.h"
#include "engine/sql/data_query.h"
#include "platform/db/charset.h"

namespace quarix {

TExpressionParser& TQueryParser::P() const { return query_.Statement->Parser(); }

TExpressionVerifier& TQueryParser::V() const { return query_.V(); }

// Copies the token's text and position, so that RaiseExpectedAt can still name it after Next has
// moved the parser on.
TQueryParser::TTokenMark TQueryParser::MarkToken() const {
  return {P().GetTokenText(), P().GetTokenLine(), P().GetTokenColumn()};
}

void TQueryParser::RaiseExpectedAt(const TTokenMark& at, std::string_view what) const {
  V().RaiseErrorAt(at.Line, at.Column,
                   "Expected " + std::string(what) + " but instead found " + at.Text);
}

bool TQueryParser::IsAnyKeyword(std::initializer_list<std::string_view> words) const {
  for (const std::string_view w : words) {
    if (P().IsKeyword(w)) return true;
  }
  return false;
}

void TQueryParser::Next() { P().NextToken(); }

void TQueryParser::SkipKeyword(std::string_view word) {
  P().ExpectKeyword(word);
  P().NextToken();
}

// Errors are raised through both the parser and the verifier, so both get the same context.
void TQueryParser::SetContext(const std::string& leadingWords) {
  const std::string context = UpperCase(leadingWords) + " SQL statement";
  P().context = context;
  V().context = context;
}

std::int64_t TQueryParser::ParseInteger(std::int64_t least, std::int64_t most) {
  if (!P().TokenIs(ttInteger)) P().RaiseExpected("Integer");
  const std::string digits = P().GetTokenText();
  std::int64_t value = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole token must convert: a value too large for 64 bits sets ec, and a leftover tail stops
  // ptr short of the end. Both bounds are inclusive. The check comes before Next, so a failure is
  // raised while the parser still stands on the number.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || value < least ||
      value > most) {
    P().RaiseExpected("Integer");
  }
  Next();
  return value;
}

void TQueryParser::ParseNested(TDataQuery& query) {
  TExpressionParser& parser = P();
  // The guard saves the outer query before the switch below and puts it back on every way out,
  // including an exception from the nested parse.
  TScopeExit restore([&parser, saved = parser.currentQuery] { parser.currentQuery = saved; });
  parser.currentQuery = QueryHandle(&query);
  query.ParseDepth = query_.ParseDepth + 1;
  query.ParseStatement(&query_);
}

}  // namespace quarix
