/*
 * Builds the exception that carries a parser or verifier failure, and passes its parts on to
 * RaiseError as an engine error. The message is cut to kMaxErrorMessage bytes for both what() and
 * Message().
 */
#include "engine/expr/expression_error.h"

#include <utility>

#include "engine/core/engine_error.h"

namespace quarix {

namespace {
std::string Cut(std::string s) {
  if (s.size() > kMaxErrorMessage) s.resize(kMaxErrorMessage);
  return s;
}
}  // namespace

// The base class is initialised before the members, so it takes a copy and message_ alone may move
// the text.
TExpressionError::TExpressionError(TErrorCode code, std::string message, std::int32_t line,
                                   std::int32_t column, std::string databaseName,
                                   std::string tableName)
    : std::runtime_error(Cut(message)),
      code_(code),
      message_(Cut(std::move(message))),
      line_(line),
      column_(column),
      databaseName_(std::move(databaseName)),
      tableName_(std::move(tableName)) {}

void RaiseExpressionError(const TExpressionError& error) {
  RaiseError(error.Code(), {.DatabaseName = error.DatabaseName(),
                            .TableName = error.TableName(),
                            .Message = error.Message(),
                            .Line = error.Line(),
                            .Column = error.Column()});
}

}  // namespace quarix
