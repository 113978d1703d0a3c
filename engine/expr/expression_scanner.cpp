// The tokenizer half of TExpressionParser: positions, tokens, marks and the
// three parse errors. The grammar is in expression_grammar.cpp.
#include <algorithm>

#include "engine/core/util/stack_room.h"
#include "engine/expr/expression_error.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Works on bytes, so each byte of a multi-byte character in the range 128 to 254 counts as a
// letter, while 255 does not and becomes a token of its own. The parameter must stay unsigned:
// with a signed char the upper range could not match.
bool IsIdentStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

bool IsIdentChar(unsigned char c) {
  return IsIdentStart(c) || IsDigit(c) || c == '!' || c == '$' || c == '@';
}

bool IsLineBreak(unsigned char c) { return c == '\r' || c == '\n'; }

// Replaces each adjacent pair of the quote by one, left to right without rescanning the result:
// four in a row become two, and three also become two.
std::string CollapseDoubled(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    out.push_back(s[i]);
    if (s[i] == quote && i + 1 < s.size() && s[i + 1] == quote) ++i;
  }
  return out;
}

}  // namespace

TExpressionParser::TExpressionParser(TExpressionOwner* owner) : owner_(owner) {}

TExpressionParser::~TExpressionParser() { Clear(); }

// Resets the scanning state, including the nesting count. The settings used in messages and new
// nodes, such as context, errorCode and currentQuery, are not touched here.
void TExpressionParser::Clear() {
  text_.clear();
  text_.shrink_to_fit();
  pos_ = 0;
  line_ = 1;
  lineStart_ = 0;
  columnBase_ = 1;
  token_ = TPosition{};
  tokenEnd_ = 0;
  tokenType_ = ttEnd;
  prev_ = TPosition{};
  prevEnd_ = 0;
  mark_ = 0;
  clauseMark_ = 0;
  nesting_ = 0;
  pendingParameters_.clear();
}

// Keeps its own copy of the text. No token is read yet: the type stays ttEnd until the caller's
// first NextToken. The first line and column let positions be reported relative to a larger text
// that contains this one.
void TExpressionParser::SetText(std::string_view text, std::int32_t firstLine,
                                std::int32_t firstColumn) {
  Clear();
  text_.assign(text.data(), text.size());
  line_ = firstLine;
  columnBase_ = firstColumn;
  token_ = TPosition{0, line_, 0, columnBase_};
  prev_ = token_;
}

// Returns 0 past the end, but a 0 byte can also occur in the text, so callers compare positions
// with the size to detect the end.
unsigned char TExpressionParser::At(std::size_t i) const {
  return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
}

// Consumes one character and counts lines; CR LF is taken as a single break. Loops that advance
// pos_ directly must not pass a line break, or later lines and columns would be wrong.
void TExpressionParser::StepChar() {
  if (pos_ >= text_.size()) return;
  const unsigned char c = At(pos_);
  ++pos_;
  if (c == '\r' && pos_ < text_.size() && At(pos_) == '\n') ++pos_;
  if (IsLineBreak(c)) {
    ++line_;
    // The starting column given to SetText applies to the first line only; later lines count from
    // 1.
    columnBase_ = 1;
    lineStart_ = pos_;
  }
}

void TExpressionParser::SkipBlanksAndComments() {
  while (pos_ < text_.size()) {
    const unsigned char c = At(pos_);
    if (c < 33) {
      StepChar();
    } else if (c == '-' && At(pos_ + 1) == '-' && pos_ + 1 < text_.size()) {
      while (pos_ < text_.size() && !IsLineBreak(At(pos_))) ++pos_;
    } else if (c == '/' && pos_ + 1 < text_.size() && At(pos_ + 1) == '*') {
      const TPosition opened{pos_, line_, lineStart_, columnBase_};
      pos_ += 2;
      for (;;) {
        if (pos_ >= text_.size()) {
          // Point the error at the comment that was never closed.
          token_ = opened;
          tokenEnd_ = text_.size();
          tokenType_ = ttEnd;
          RaiseExpectedChar('/');
        }
        if (At(pos_) == '*' && pos_ + 1 < text_.size() && At(pos_ + 1) == '/') {
          pos_ += 2;
          break;
        }
        StepChar();
      }
    } else {
      return;
    }
  }
}

// Scans from the opening quote past the closing one. A quoted token may not span lines, so a line
// break or the end of the text raises an error. A doubled quote is content, except for brackets,
// where the first ']' closes.
void TExpressionParser::ScanQuoted(char close, int type) {
  tokenType_ = type;
  ++pos_;
  const bool doubles = close != ']';
  for (;;) {
    if (pos_ >= text_.size() || IsLineBreak(At(pos_))) {
      // The end is set before raising so that the message can quote the unfinished token.
      tokenEnd_ = pos_;
      RaiseExpectedChar(close);
    }
    if (At(pos_) == static_cast<unsigned char>(close)) {
      if (doubles && At(pos_ + 1) == static_cast<unsigned char>(close) && pos_ + 1 < text_.size()) {
        pos_ += 2;
        continue;
      }
      ++pos_;
      return;
    }
    ++pos_;
  }
}

// Moves to the next token and returns its type. prevEnd_ is taken before blanks and comments are
// skipped, so text captured up to it stops right after the preceding token.
int TExpressionParser::NextToken() {
  prevEnd_ = pos_;
  SkipBlanksAndComments();
  token_ = TPosition{pos_, line_, lineStart_, columnBase_};
  if (pos_ >= text_.size()) {
    tokenEnd_ = pos_;
    tokenType_ = ttEnd;
    return tokenType_;
  }
  const unsigned char c = At(pos_);
  if (IsIdentStart(c)) {
    while (pos_ < text_.size() && IsIdentChar(At(pos_))) ++pos_;
    tokenType_ = ttIdentifier;
  } else if (c == '[') {
    ScanQuoted(']', ttBracketName);
  } else if (c == '\'') {
    ScanQuoted('\'', ttString);
  } else if (c == '"') {
    ScanQuoted('"', ttQuotedName);
  } else if (c == '#') {
    ++pos_;
    while (pos_ < text_.size() && IsDigit(At(pos_))) ++pos_;
    tokenType_ = ttCharCode;
  } else if (IsDigit(c) || (c == '.' && IsDigit(At(pos_ + 1)) && pos_ + 1 < text_.size())) {
    // A leading point admits no second point: ".5.3" is two numbers.
    const bool allowPoint = c != '.';
    tokenType_ = c == '.' ? ttFloat : ttInteger;
    ++pos_;
    while (pos_ < text_.size()) {
      const unsigned char d = At(pos_);
      const unsigned char before = At(pos_ - 1);
      if (IsDigit(d)) {
        // A sign belongs to the number only directly after an E: "1e-5" is one token, while "1-5"
        // stops after the 1.
        ++pos_;
      } else if ((d == '.' && allowPoint) || d == 'E' || d == 'e' ||
                 ((d == '+' || d == '-') && (before == 'E' || before == 'e'))) {
        tokenType_ = ttFloat;
        ++pos_;
      } else {
        break;
      }
    }
  } else {
    ++pos_;
    // Any other character is a token by itself, with its own code as the type.
    tokenType_ = c;
  }
  tokenEnd_ = pos_;
  return tokenType_;
}

std::string TExpressionParser::GetTokenText() const {
  if (token_.start >= tokenEnd_ || tokenEnd_ > text_.size()) return {};
  return text_.substr(token_.start, tokenEnd_ - token_.start);
}

// Runs from the position kept by SavePosition to the end of the current token. It is a single
// token only if NextToken has not been called since the save.
std::string TExpressionParser::GetPrevTokenText() const {
  if (prev_.start >= tokenEnd_ || tokenEnd_ > text_.size()) return {};
  return text_.substr(prev_.start, tokenEnd_ - prev_.start);
}

// Strips the delimiters and collapses doubled quotes. A string collapses only single quotes, so
// 'it''s ""x""' gives it's ""x""; other tokens collapse both kinds.
std::string TExpressionParser::GetTokenValue() const {
  std::string_view s =
      std::string_view(text_).substr(std::min(token_.start, text_.size()),
                                     tokenEnd_ > token_.start ? tokenEnd_ - token_.start : 0);
  if (tokenType_ == ttBracketName || tokenType_ == ttString || tokenType_ == ttQuotedName) {
    if (!s.empty()) s.remove_prefix(1);
    if (!s.empty()) s.remove_suffix(1);
  }
  if (tokenType_ == ttString) return CollapseDoubled(s, '\'');
  return CollapseDoubled(CollapseDoubled(s, '\''), '"');
}

bool TExpressionParser::IsIdentifierToken() const {
  return tokenType_ == ttIdentifier || tokenType_ == ttBracketName || tokenType_ == ttQuotedName;
}

bool TExpressionParser::IsStringToken() const { return tokenType_ == ttString; }

// Only a bare identifier can be a keyword, so a reserved word in brackets or double quotes still
// works as a name.
bool TExpressionParser::IsKeyword(std::string_view word) const {
  return tokenType_ == ttIdentifier &&
         SameTextFold(std::string_view(text_).substr(token_.start, tokenEnd_ - token_.start), word);
}

void TExpressionParser::ExpectChar(char c) {
  if (!TokenIs(static_cast<unsigned char>(c))) RaiseExpectedChar(c);
}

void TExpressionParser::SkipExpected(char c) {
  ExpectChar(c);
  NextToken();
}

bool TExpressionParser::SkipIf(char c) {
  if (!TokenIs(static_cast<unsigned char>(c))) return false;
  NextToken();
  return true;
}

// Only checks; unlike SkipExpected it leaves the keyword as the current token.
void TExpressionParser::ExpectKeyword(std::string_view word) {
  if (!IsKeyword(word)) RaiseExpected(word);
}

// Counts bytes, not characters. With a first column of 10, a token at offset 4 of the first line
// is at 14; at offset 4 of a later line it is at 5.
std::int32_t TExpressionParser::ColumnOf(const TPosition& p) const {
  return static_cast<std::int32_t>(p.start - p.lineStart) + p.columnBase;
}

std::int32_t TExpressionParser::GetTokenColumn() const { return ColumnOf(token_); }

std::int32_t TExpressionParser::GetPrevTokenColumn() const { return ColumnOf(prev_); }

void TExpressionParser::SavePosition() { prev_ = token_; }

// Builds a node at the position kept by SavePosition, which must therefore be called first. The
// caller owns the result.
TExpToken* TExpressionParser::NewToken() {
  auto* node = new TExpToken();
  node->text = GetPrevTokenText();
  node->line = prev_.line;
  node->column = ColumnOf(prev_);
  node->query = currentQuery;
  return node;
}

// Covers the source from the given position through the last token passed, leaving out the current
// one: for "a + b )" with ")" current, the text is "a + b". The caller owns the node.
TExpToken* TExpressionParser::NewSpanToken(const TPosition& from) const {
  auto* node = new TExpToken();
  if (prevEnd_ > from.start && prevEnd_ <= text_.size()) {
    node->text = text_.substr(from.start, prevEnd_ - from.start);
  }
  node->line = from.line;
  node->column = ColumnOf(from);
  node->query = currentQuery;
  return node;
}

void TExpressionParser::MarkStart() { mark_ = token_.start; }

void TExpressionParser::MarkClauseStart() { clauseMark_ = token_.start; }

// Ends at prevEnd_, so the current token, which has been read but not yet used, is not included.
std::string TExpressionParser::GetMarkedText() const {
  if (mark_ >= prevEnd_ || prevEnd_ > text_.size()) return {};
  return text_.substr(mark_, prevEnd_ - mark_);
}

std::string TExpressionParser::GetMarkedClauseText() const {
  std::string s;
  if (clauseMark_ < prevEnd_ && prevEnd_ <= text_.size()) {
    s = text_.substr(clauseMark_, prevEnd_ - clauseMark_);
  }
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }),
          s.end());
  return s;
}

void TExpressionParser::RaiseMessage(const std::string& message, std::int32_t line,
                                     std::int32_t column) const {
  throw TExpressionError(errorCode, message, line, column, databaseName, tableName);
}

std::string TExpressionParser::DescribeToken(bool tokenJustPassed) const {
  return tokenJustPassed ? GetPrevTokenText() : GetTokenText();
}

// RaiseMessage throws, so the second message is reached only when the text has not ended.
// tokenJustPassed moves the position and the quoted text to the saved token, but the end test
// still looks at the current one.
void TExpressionParser::RaiseExpected(std::string_view what, bool tokenJustPassed) const {
  const TPosition& at = tokenJustPassed ? prev_ : token_;
  if (tokenType_ == ttEnd) {
    RaiseMessage("Missing " + std::string(what) + " in " + context, at.line, ColumnOf(at));
  }
  RaiseMessage("Expected " + std::string(what) + " but instead found " +
                   DescribeToken(tokenJustPassed) + " in " + context,
               at.line, ColumnOf(at));
}

void TExpressionParser::RaiseExpectedChar(char c) const {
  const std::string what(1, c);
  if (tokenType_ == ttEnd || IsLineBreak(At(token_.start))) {
    RaiseMessage("Missing " + what + " in " + context, token_.line, ColumnOf(token_));
  }
  RaiseMessage("Expected " + what + " but instead found " + GetTokenText() + " in " + context,
               token_.line, ColumnOf(token_));
}

void TExpressionParser::RaiseInvalidExpression() const {
  RaiseMessage("Invalid expression " + GetTokenText() + " found in " + context, token_.line,
               ColumnOf(token_));
}

void TExpressionParser::RaiseNestedTooDeeply() const {
  RaiseMessage("The " + context + " is nested too deeply at " + GetTokenText(), token_.line,
               ColumnOf(token_));
}

// The count sets a fixed limit, with kMaxExpressionNesting itself still allowed; the stack test
// also stops shallower nesting when the calling code has already used most of the stack. It only
// reports, leaving the caller to raise the error.
bool RoomForNesting(int nesting) noexcept {
  return nesting <= kMaxExpressionNesting && !StackNearlyFull();
}

}  // namespace quarix
