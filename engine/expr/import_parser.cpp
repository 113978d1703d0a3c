/*
 * Walks a private copy of the import text one token at a time. SetText loads the text and resets
 * the scan; each NextToken call then leaves a start and an end offset, from which GetTokenText,
 * GetTokenValue and GetColumn work. The tokenizer returns line ends as tokens but does not count
 * lines: that is left to the caller, through NextLine. The raising methods add the line and column
 * reached to the error.
 */
#include "engine/expr/import_parser.h"

#include "engine/core/engine_error.h"
#include "engine/core/text/string_routines.h"

namespace quarix {

void TImportParser::SetText(std::string_view text) {
  // Text stops at its first NUL, as the import's buffers are zero-terminated.
  const std::size_t nul = text.find('\0');
  text_.assign(text.substr(0, nul));
  // Just the scan state starts over; the delimiter, error code and names set by the caller stay.
  position_ = tokenStart_ = lineStart_ = 0;
  line_ = 1;
  tokenType_ = ttEnd;
}

// At the end of the text the position stays put, so further calls keep returning ttEnd.
std::uint8_t TImportParser::NextToken() {
  // Blanks are skipped before every token, so with a space as delimiter the
  // spaces only end values and never form delimiter tokens of their own.
  while (At(position_) == ' ') ++position_;
  tokenStart_ = position_;
  const char c = At(position_);
  if (c == '\'' || c == '"') {
    std::size_t i = position_ + 1;
    for (;;) {
      const char d = At(i);
      if (IsLineEnd(d)) {
        // The token is stretched to the line end before raising, so the message can show the whole
        // unclosed text.
        position_ = i;
        tokenType_ = c == '\'' ? ttSingleQuoted : ttDoubleQuoted;
        RaiseExpectedChar(c);
      }
      if (d == c) {
        if (At(i + 1) == c) {
          i += 2;
          continue;
        }
        position_ = i + 1;
        break;
      }
      ++i;
    }
    tokenType_ = c == '\'' ? ttSingleQuoted : ttDoubleQuoted;
    return tokenType_;
  }
  if (IsLineEnd(c) || c == delimiter) {
    tokenType_ = static_cast<std::uint8_t>(c);
    if (c != '\0') ++position_;
    return tokenType_;
  }
  while (!IsLineEnd(At(position_)) && At(position_) != delimiter) ++position_;
  // An unquoted value keeps its inner quotes and, with a comma as delimiter, its trailing spaces.
  tokenType_ = ttValue;
  return tokenType_;
}

std::string TImportParser::GetTokenText() const {
  return text_.substr(tokenStart_, position_ - tokenStart_);
}

std::string TImportParser::GetTokenValue() const {
  if (tokenType_ == ttSingleQuoted || tokenType_ == ttDoubleQuoted) {
    const char q = tokenType_ == ttSingleQuoted ? '\'' : '"';
    // For 'it''s' the token has 7 characters, this view 5, and the value becomes it's.
    const std::string_view inner(text_.data() + tokenStart_ + 1, position_ - tokenStart_ - 2);
    std::string value;
    value.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
      value.push_back(inner[i]);
      if (inner[i] == q && i + 1 < inner.size() && inner[i + 1] == q) ++i;
    }
    return value;
  }
  return CollapseDoubledQuotes('"', CollapseDoubledQuotes('\'', GetTokenText()));
}

// Call it after the line end was read, once for a CR LF pair, since the present position becomes
// column 1.
void TImportParser::NextLine() noexcept {
  ++line_;
  lineStart_ = position_;
}

std::int32_t TImportParser::GetColumn() const noexcept {
  return static_cast<std::int32_t>(tokenStart_ - lineStart_ + 1);
}

void TImportParser::RaiseExpectedChar(char ch) const {
  if (IsLineEnd(At(tokenStart_))) RaiseError(std::string("Missing ") + ch);
  RaiseError(std::string("Expected ") + ch + " but instead found " + GetTokenText());
}

void TImportParser::RaiseInvalidValue() const {
  RaiseError("Invalid expression " + GetTokenText() + " found ");
}

void TImportParser::RaiseError(std::string_view message) const {
  const std::string text = std::string(message) + " in " + context;
  quarix::RaiseError(errorCode, {.DatabaseName = databaseName,
                                 .TableName = tableName,
                                 .Message = text,
                                 .Line = line_,
                                 .Column = GetColumn()});
}

}  // namespace quarix
