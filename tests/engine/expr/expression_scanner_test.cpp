/*
 * Drives the scanning half of TExpressionParser on its own, without building a tree. Scan feeds
 * one text to a fresh parser and copies each token into a Tok, so that a whole token sequence,
 * positions included, is compared in one step. Texts with unterminated tokens are expected to
 * throw TExpressionError instead. The later tests step a single parser by hand, and there each
 * check depends on the token left current by the calls before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/expression_error.h"
#include "engine/expr/expression_parser.h"

namespace quarix {
namespace {

// type holds either a tt constant or, for a single-character token, the character code itself,
// which is why it is a plain int. text is the source spelling and value the content: 'It''s' keeps
// its quotes in text but gives It's as value.
struct Tok {
  int type;
  std::string text;
  std::string value;
  int line;
  int column;
  bool operator==(const Tok&) const = default;
};

// Lets gtest print readable tokens when two sequences differ. It has to stay in the namespace of
// Tok to be found.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.type << ", \"" << t.text << "\", \"" << t.value << "\", " << t.line << ", "
            << t.column << "}";
}

// The accessors describe the current token, so they are read after each NextToken and before the
// next one. The end token is not stored, so a text holding only blanks or comments gives an empty
// vector.
std::vector<Tok> Scan(const std::string& text, int line = 1, int column = 1) {
  TExpressionParser p;
  p.SetText(text, line, column);
  std::vector<Tok> out;
  while (p.NextToken() != ttEnd) {
    out.push_back(
        {p.TokenType(), p.GetTokenText(), p.GetTokenValue(), p.GetTokenLine(), p.GetTokenColumn()});
  }
  return out;
}

struct ScanCase {
  const char* text;
  std::vector<Tok> tokens;
};

TEST(ExpressionScanner, TokenTable) {
  const std::vector<ScanCase> cases = {
      {"12abc", {{ttInteger, "12", "12", 1, 1}, {ttIdentifier, "abc", "abc", 1, 3}}},
      {".5", {{ttFloat, ".5", ".5", 1, 1}}},
      {"1.2.3", {{ttFloat, "1.2.3", "1.2.3", 1, 1}}},
      {".5.3", {{ttFloat, ".5", ".5", 1, 1}, {ttFloat, ".3", ".3", 1, 3}}},
      {"1e+5-2",
       {{ttFloat, "1e+5", "1e+5", 1, 1}, {'-', "-", "-", 1, 5}, {ttInteger, "2", "2", 1, 6}}},
      {"-5", {{'-', "-", "-", 1, 1}, {ttInteger, "5", "5", 1, 2}}},
      {"#65 #", {{ttCharCode, "#65", "#65", 1, 1}, {ttCharCode, "#", "#", 1, 5}}},
      {"'' 'It''s'", {{ttString, "''", "", 1, 1}, {ttString, "'It''s'", "It's", 1, 4}}},
      {"[my name] x",
       {{ttBracketName, "[my name]", "my name", 1, 1}, {ttIdentifier, "x", "x", 1, 11}}},
      {"\"a\"\"b\"", {{ttQuotedName, "\"a\"\"b\"", "a\"b", 1, 1}}},
      {"_a1!$@ \xE9t\xE9",
       {{ttIdentifier, "_a1!$@", "_a1!$@", 1, 1}, {ttIdentifier, "\xE9t\xE9", "\xE9t\xE9", 1, 8}}},
      {"<> < =",
       {{'<', "<", "<", 1, 1},
        {'>', ">", ">", 1, 2},
        {'<', "<", "<", 1, 4},
        {'=', "=", "=", 1, 6}}},
      {"a -- comment\r\nb", {{ttIdentifier, "a", "a", 1, 1}, {ttIdentifier, "b", "b", 2, 1}}},
      {"a/* x\n y */b", {{ttIdentifier, "a", "a", 1, 1}, {ttIdentifier, "b", "b", 2, 6}}},
      {"a\rb\n\nc",
       {{ttIdentifier, "a", "a", 1, 1},
        {ttIdentifier, "b", "b", 2, 1},
        {ttIdentifier, "c", "c", 4, 1}}},
      {"x ? | \xFF",
       {{ttIdentifier, "x", "x", 1, 1},
        {'?', "?", "?", 1, 3},
        {'|', "|", "|", 1, 5},
        {0xFF, "\xFF", "\xFF", 1, 7}}},
      {"  -- only a comment", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

TEST(ExpressionScanner, PositionsCountFromTheGivenStart) {
  // Only the first line is offset by the starting column.
  EXPECT_EQ(Scan("ab cd\r\n  ef", 5, 10), (std::vector<Tok>{{ttIdentifier, "ab", "ab", 5, 10},
                                                            {ttIdentifier, "cd", "cd", 5, 13},
                                                            {ttIdentifier, "ef", "ef", 6, 3}}));
}

TEST(ExpressionScanner, EndOfTextDoesNotMove) {
  TExpressionParser p;
  p.SetText("a ");
  EXPECT_EQ(p.NextToken(), ttIdentifier);
  EXPECT_EQ(p.NextToken(), ttEnd);
  EXPECT_EQ(p.NextToken(), ttEnd);
  // The offset equals the length of the text, 2, because the trailing blank is skipped before the
  // end is reported.
  EXPECT_EQ(p.GetTokenOffset(), 2u);
  EXPECT_EQ(p.GetTokenText(), "");
}

// line and column are those where the open token starts, not where the text ran out.
struct ScanError {
  const char* text;
  const char* message;
  int line;
  int column;
};

TEST(ExpressionScanner, UnterminatedTokensAreErrors) {
  // Quoted and bracketed tokens may not cross a line break: the second case fails although a quote
  // follows on the next line, and the message shows only the part before the break.
  const ScanError cases[] = {
      {"a = 'abc", "Expected ' but instead found 'abc in filter expression", 1, 5},
      {"a = 'abc\nd'", "Expected ' but instead found 'abc in filter expression", 1, 5},
      {"\"name", "Expected \" but instead found \"name in filter expression", 1, 1},
      {"x [na\r\nme]", "Expected ] but instead found [na in filter expression", 1, 3},
      {"a\n  /* never closed", "Missing / in filter expression", 2, 3},
  };
  for (const auto& c : cases) {
    TExpressionParser p;
    // These fields are set before scanning because the exception carries them: context ends the
    // message, the other two come back through Code and DatabaseName.
    p.errorCode = QUARIX_INVALIDFILTER;
    p.context = "filter expression";
    p.databaseName = "db";
    p.SetText(c.text);
    try {
      while (p.NextToken() != ttEnd) {
      }
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const TExpressionError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.text;
      EXPECT_EQ(e.Line(), c.line) << c.text;
      EXPECT_EQ(e.Column(), c.column) << c.text;
      EXPECT_EQ(e.Code(), QUARIX_INVALIDFILTER);
      EXPECT_EQ(e.DatabaseName(), "db");
    }
  }
}

TEST(ExpressionScanner, TokenTestsAndMarks) {
  TExpressionParser p;
  p.SetText("[NOT] not \"AND\" x1 , y");
  p.NextToken();
  EXPECT_TRUE(p.IsIdentifierToken());
  EXPECT_FALSE(p.IsKeyword("NOT"));  // a bracketed name is never a keyword
  // The mark is set on [NOT]. The marked text later ends before the current token, while the text
  // since SavePosition includes it, hence the two different results below.
  p.MarkStart();
  p.NextToken();
  EXPECT_TRUE(p.IsKeyword("NOT"));
  EXPECT_TRUE(p.IsKeyword("Not"));
  p.SavePosition();
  p.NextToken();
  EXPECT_TRUE(p.IsIdentifierToken());
  EXPECT_FALSE(p.IsKeyword("AND"));
  EXPECT_EQ(p.GetPrevTokenText(), "not \"AND\"");
  EXPECT_EQ(p.GetMarkedText(), "[NOT] not");
  p.NextToken();
  // A failed SkipIf leaves x1 current, so the following NextToken reaches the comma. The
  // successful SkipIf then moves on to y.
  EXPECT_FALSE(p.SkipIf(','));
  p.NextToken();
  EXPECT_TRUE(p.TokenIs(','));
  EXPECT_TRUE(p.SkipIf(','));
  // Neither failed expectation consumes y, so ExpectKeyword("y") can still succeed afterwards.
  EXPECT_THROW(p.ExpectChar(','), TExpressionError);
  EXPECT_THROW(p.ExpectKeyword("z"), TExpressionError);
  p.ExpectKeyword("y");
  p.NextToken();
  EXPECT_EQ(p.TokenType(), ttEnd);
  EXPECT_EQ(p.GetText(), "[NOT] not \"AND\" x1 , y");
}

TEST(ExpressionScanner, ClauseTextDropsLineBreaks) {
  TExpressionParser p;
  p.SetText("SELECT a,\r\n b FROM t");
  p.NextToken();
  p.NextToken();
  p.MarkClauseStart();
  // Three steps from a pass the comma and b and stop on FROM, which the clause text leaves out.
  // Only \r\n is dropped; the blank before b stays.
  for (int i = 0; i < 3; ++i) p.NextToken();
  EXPECT_EQ(p.GetMarkedClauseText(), "a, b");
}

}  // namespace
}  // namespace quarix
