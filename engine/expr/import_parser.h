// Cuts delimited import text (one record a line, values optionally quoted)
// into tokens, and raises the import's errors with line and column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/error_codes.h"

namespace quarix {

class TImportParser {
 public:
  // Token types other than the delimiter, which is its own character code.
  static constexpr std::uint8_t ttEnd = 0;
  static constexpr std::uint8_t ttValue = 1;
  static constexpr std::uint8_t ttSingleQuoted = 3;
  static constexpr std::uint8_t ttDoubleQuoted = 4;
  static constexpr std::uint8_t ttLineFeed = 10;
  static constexpr std::uint8_t ttCarriageReturn = 13;

  TImportParser() = default;

  char delimiter = ',';
  TErrorCode errorCode = QUARIX_IMPORTERROR;
  std::string databaseName;
  std::string tableName;
  std::string context = "import data";

  // The parser keeps its own copy, so the caller's buffer may go.
  void SetText(std::string_view text);

  std::uint8_t NextToken();
  bool TokenIs(std::uint8_t type) const noexcept { return tokenType_ == type; }
  std::uint8_t TokenType() const noexcept { return tokenType_; }
  // The raw characters of the current token.
  std::string GetTokenText() const;
  // Quoted: the text between the quotes with doubled quotes of that kind
  // made single; otherwise the raw text with doubled quotes of both kinds
  // made single.
  std::string GetTokenValue() const;

  void NextLine() noexcept;
  std::int32_t GetLine() const noexcept { return line_; }
  std::int32_t GetColumn() const noexcept;

  [[noreturn]] void RaiseExpectedChar(char ch) const;
  [[noreturn]] void RaiseInvalidValue() const;
  [[noreturn]] void RaiseError(std::string_view message) const;

 private:
  char At(std::size_t i) const noexcept { return i < text_.size() ? text_[i] : '\0'; }
  static bool IsLineEnd(char c) noexcept { return c == '\0' || c == '\n' || c == '\r'; }

  std::string text_;
  std::size_t position_ = 0;
  std::size_t tokenStart_ = 0;
  std::size_t lineStart_ = 0;
  std::int32_t line_ = 1;
  std::uint8_t tokenType_ = ttEnd;
};

}  // namespace quarix
