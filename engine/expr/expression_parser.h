// Scans expression text into tokens and runs the expression grammar over
// them. The SQL engine uses the same object as its statement tokenizer,
// which is why the token tests, marks and error operations are public.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/expression_owner.h"
#include "engine/expr/engine_function_catalog.h"
#include "engine/expr/exp_token.h"

namespace quarix {

// Token types besides single characters, which use their own code.
inline constexpr int ttEnd = 0;
inline constexpr int ttIdentifier = 1;
inline constexpr int ttBracketName = 2;
inline constexpr int ttString = 3;
inline constexpr int ttQuotedName = 4;
inline constexpr int ttCharCode = 5;
inline constexpr int ttInteger = 6;
inline constexpr int ttFloat = 7;

// Parse permission flags: what a caller admits in an expression.
using TParseFlags = std::uint8_t;
inline constexpr TParseFlags pfAggregates = 1;
inline constexpr TParseFlags pfStar = 2;
inline constexpr TParseFlags pfPredicates = 4;
inline constexpr TParseFlags pfParameters = 8;
inline constexpr TParseFlags pfSubQueries = 16;
inline constexpr TParseFlags pfQualifiedNames = 32;

// Bounds that keep hostile text from exhausting the stack: nesting of
// parentheses and function calls, and the height of the built tree (a long
// chain such as a+a+a+... is one level of nesting but a deep tree).
inline constexpr int kMaxExpressionNesting = 256;
inline constexpr int kMaxExpressionHeight = 1024;
// Whether the parser may go one level deeper: within the nesting bound and
// with room left on the thread's stack.
bool RoomForNesting(int nesting) noexcept;

class TExpressionParser {
 public:
  explicit TExpressionParser(TExpressionOwner* owner = nullptr);
  ~TExpressionParser();
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  // Set by the caller before parsing; every raised error carries them.
  TErrorCode errorCode = QUARIX_INVALIDFILTER;
  std::string databaseName;
  std::string tableName;
  std::string context = "expression";
  // Copied into the query field of every new node.
  void* currentQuery = nullptr;
  // Where function names that are not built in are looked up; filters and
  // statements call the functions registered with the engine. None when null.
  const TCustomFunctionCatalog* customFunctions = &EngineFunctionCatalog();
  // Extension of table data files, cut from the qualifier of a column.
  std::string dataExtension = ".dat";

  TExpressionOwner* Owner() const { return owner_; }

  // Scanning.
  void Clear();
  void SetText(std::string_view text, std::int32_t firstLine = 1, std::int32_t firstColumn = 1);
  int NextToken();
  int TokenType() const { return tokenType_; }
  std::string GetTokenText() const;
  std::string GetPrevTokenText() const;
  std::string GetTokenValue() const;
  bool IsIdentifierToken() const;
  bool IsStringToken() const;
  bool IsKeyword(std::string_view word) const;
  bool TokenIs(int type) const { return tokenType_ == type; }
  void ExpectChar(char c);
  void SkipExpected(char c);
  bool SkipIf(char c);
  void ExpectKeyword(std::string_view word);
  std::int32_t GetTokenLine() const { return token_.line; }
  std::int32_t GetTokenColumn() const;
  std::int32_t GetPrevTokenLine() const { return prev_.line; }
  std::int32_t GetPrevTokenColumn() const;
  // Byte offset of the current token: where parsing stopped. Equal to the
  // text's length once every token has been consumed.
  std::size_t GetTokenOffset() const { return token_.start; }
  // Byte offset just past the last consumed token.
  std::size_t GetPrevTokenEnd() const { return prevEnd_; }
  void SavePosition();
  TExpToken* NewToken();
  void MarkStart();
  void MarkClauseStart();
  std::string GetMarkedText() const;
  std::string GetMarkedClauseText() const;
  const std::string& GetText() const { return text_; }

  // Errors, all raised as TExpressionError.
  [[noreturn]] void RaiseExpected(std::string_view what, bool tokenJustPassed = false) const;
  [[noreturn]] void RaiseExpectedChar(char c) const;
  [[noreturn]] void RaiseInvalidExpression() const;
  // Text nested beyond what the engine follows (parentheses, calls, CASE,
  // statements inside statements), or beyond what the thread's stack holds.
  [[noreturn]] void RaiseNestedTooDeeply() const;

  // Grammar. Each returns a tree that the caller owns (free it with
  // FreeExpression); on error nothing is returned and nothing leaks.
  TExpToken* ParseExpression(TParseFlags flags);
  TExpToken* ParseAdditive(TParseFlags flags);
  TExpToken* ParsePrimary(TParseFlags flags);
  bool ParseDataType(TExpToken* node, TParseFlags flags, bool optional);
  void CheckNotStar(const TExpToken* node) const;

 private:
  struct TPosition {
    std::size_t start = 0;
    std::int32_t line = 0;
    std::size_t lineStart = 0;
    std::int32_t columnBase = 1;
  };
  class TNestingGuard;

  unsigned char At(std::size_t i) const;
  void StepChar();
  void SkipBlanksAndComments();
  void ScanQuoted(char close, int type);
  [[noreturn]] void RaiseMessage(const std::string& message, std::int32_t line,
                                 std::int32_t column) const;
  std::string DescribeToken(bool tokenJustPassed) const;
  std::int32_t ColumnOf(const TPosition& p) const;

  // Grammar levels below the entry points.
  TExpToken* ParseOr(TParseFlags flags);
  TExpToken* ParseAnd(TParseFlags flags);
  TExpToken* ParseNot(TParseFlags flags);
  TExpToken* ParsePredicate(TParseFlags flags);
  TExpToken* ParseAdditiveLevel(TParseFlags flags);
  TExpToken* ParseMultiplicative(TParseFlags flags);
  TExpToken* ParseUnary(TParseFlags flags);
  TExpToken* ParsePrimaryLevel(TParseFlags flags);
  TExpToken* ParseIdentifier(TParseFlags flags);
  TExpToken* ParseColumn(TParseFlags flags);
  TExpToken* ParseNumber();
  TExpToken* ParseCharCode();
  TExpToken* ParseFunction(TParseFlags flags, int index);
  TExpToken* ParseCase(TExpToken* node, TParseFlags flags);
  void ParseSubQueryArgument(TExpToken* predicate, TParseFlags flags);
  void SkipKeywordOrComma(std::string_view word);
  bool SkipIfKeywordOrComma(std::string_view word);
  // A node whose text is the span from the saved position to the end of
  // the last consumed token.
  TExpToken* NewSpanToken(const TPosition& from) const;
  void Seal(TExpToken* node) const;
  TExpToken* ParseLevel(int level, TParseFlags flags);
  template <typename F>
  TExpToken* Entry(F&& parse);

  TExpressionOwner* owner_;
  std::string text_;
  std::size_t pos_ = 0;
  std::int32_t line_ = 1;
  std::size_t lineStart_ = 0;
  std::int32_t columnBase_ = 1;
  TPosition token_;
  std::size_t tokenEnd_ = 0;
  int tokenType_ = ttEnd;
  TPosition prev_;
  std::size_t prevEnd_ = 0;
  std::size_t mark_ = 0;
  std::size_t clauseMark_ = 0;
  int nesting_ = 0;
  // '?' markers reach the owner only once the outermost parse succeeded,
  // so that it never holds a node that a failed parse has freed.
  int entries_ = 0;
  std::vector<TExpToken*> pendingParameters_;
};

}  // namespace quarix
