// The error that the expression parser (and later the verifier) raises.
// It carries everything the engine's own error needs, so that a single
// conversion at the engine boundary turns it into the engine failure.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/core/error_codes.h"

namespace quarix {

class TExpressionError : public std::runtime_error {
 public:
  TExpressionError(TErrorCode code, std::string message, std::int32_t line, std::int32_t column,
                   std::string databaseName, std::string tableName);

  TErrorCode Code() const noexcept { return code_; }
  const std::string& Message() const noexcept { return message_; }
  std::int32_t Line() const noexcept { return line_; }
  std::int32_t Column() const noexcept { return column_; }
  const std::string& DatabaseName() const noexcept { return databaseName_; }
  const std::string& TableName() const noexcept { return tableName_; }

 private:
  TErrorCode code_;
  std::string message_;
  std::int32_t line_;
  std::int32_t column_;
  std::string databaseName_;
  std::string tableName_;
};

// Messages are short strings in the engine's error records.
inline constexpr std::size_t kMaxErrorMessage = 255;

// Raises the engine failure for a parser or verifier error: its code,
// database and table names, message, line and column.
[[noreturn]] void RaiseExpressionError(const TExpressionError& error);

}  // namespace quarix
