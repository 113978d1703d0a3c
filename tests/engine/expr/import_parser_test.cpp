/*
 * Splits import text into values, delimiters and line ends, and checks positions and errors along
 * the way. Tokens runs a parser over a whole text until ttEnd and collects type and value pairs.
 * The position tests drive the parser by hand, because the caller has to call NextLine after a
 * line feed token.
 */
#include "engine/expr/import_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine_error.h"

namespace quarix {
namespace {

struct Token {
  int type;
  std::string value;
  bool operator==(const Token&) const = default;
};

std::vector<Token> Tokens(std::string_view text, char delimiter = ',') {
  TImportParser p;
  p.delimiter = delimiter;
  p.SetText(text);
  std::vector<Token> out;
  while (p.NextToken() != TImportParser::ttEnd) out.push_back({p.TokenType(), p.GetTokenValue()});
  return out;
}

TEST(ImportParser, TokensOfALine) {
  // Type 1 is an unquoted value, 3 a single-quoted and 4 a double-quoted one; delimiters and line
  // ends use their own character code. Doubled quotes collapse to one. Leading spaces are skipped
  // but trailing ones are kept, as in "abc  ". A space as delimiter yields no tokens of its own,
  // so runs of spaces do not create empty values.
  struct Case {
    const char* text;
    char delimiter;
    std::vector<Token> tokens;
  } cases[] = {
      {"'O''Brien',42\r\n", ',', {{3, "O'Brien"}, {',', ","}, {1, "42"}, {13, "\r"}, {10, "\n"}}},
      {"\"a \"\"b\"\" c\"", ',', {{4, "a \"b\" c"}}},
      {"1,,2", ',', {{1, "1"}, {',', ","}, {',', ","}, {1, "2"}}},
      {"  abc  ;x", ';', {{1, "abc  "}, {';', ";"}, {1, "x"}}},
      {"a  b   c", ' ', {{1, "a"}, {1, "b"}, {1, "c"}}},
      {"'x'y,z", ',', {{3, "x"}, {1, "y"}, {',', ","}, {1, "z"}}},
      {"it''s", ',', {{1, "it's"}}},
      {"", ',', {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text, c.delimiter), c.tokens) << c.text;
}

TEST(ImportParser, LinesAndColumns) {
  TImportParser p;
  p.SetText("a,b\nccc,d");
  p.NextToken();
  EXPECT_EQ(p.GetColumn(), 1);
  p.NextToken();
  p.NextToken();
  EXPECT_EQ(p.GetColumn(), 3);
  EXPECT_TRUE(p.TokenIs(TImportParser::ttValue));
  EXPECT_EQ(p.NextToken(), TImportParser::ttLineFeed);
  // The line feed token alone does not move the position; this call counts the line and restarts
  // the columns.
  p.NextLine();
  EXPECT_EQ(p.GetLine(), 2);
  p.NextToken();
  EXPECT_EQ(p.GetTokenText(), "ccc");
  EXPECT_EQ(p.GetColumn(), 1);
}

TEST(ImportParser, ErrorsCarryMessageLineAndColumn) {
  TImportParser p;
  p.tableName = "Clientes";
  p.SetText("1,\n  'abc\nx");
  p.NextToken();
  p.NextToken();
  p.NextToken();
  p.NextLine();
  try {
    p.NextToken();
    FAIL() << "an unterminated quote must raise";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_IMPORTERROR);
    // The quoted fragment ends at the line break, so the x of the next line is not part of it.
    EXPECT_EQ(e.ErrorInfo().Message, "Expected ' but instead found 'abc in import data");
    EXPECT_EQ(e.ErrorInfo().TableName, "Clientes");
    EXPECT_EQ(e.ErrorInfo().Line, 2);
    EXPECT_EQ(e.ErrorInfo().Column, 3);
  }

  // Without a current token there is nothing to quote, and the message switches to the "Missing"
  // form.
  p.SetText("");
  p.NextToken();
  try {
    p.RaiseExpectedChar(',');
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorInfo().Message, "Missing , in import data");
  }
  p.SetText("zz");
  p.NextToken();
  try {
    p.RaiseInvalidValue();
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorInfo().Message, "Invalid expression zz found  in import data");
  }
}

TEST(ImportParser, NeverReadsPastTheEndOfItsText) {
  // A NUL inside the caller's buffer ends the text, like the import's
  // zero-terminated buffers.
  EXPECT_EQ(Tokens(std::string("a,b\0,c", 6)),
            (std::vector<Token>{{1, "a"}, {',', ","}, {1, "b"}}));
  TImportParser p;
  // The quote is the last character, so the search for its partner begins at the end of the text.
  p.SetText("\"");
  EXPECT_THROW(p.NextToken(), EQuarixEngineError);
}

}  // namespace
}  // namespace quarix
