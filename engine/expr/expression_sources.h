// What the evaluator needs from the objects behind an expression: the table
// cursor for full-text search and auto-increment values, the SQL engine's
// source tables, and the sub-queries of IN (SELECT ...). The cursor and the
// SQL engine implement these; the expression language knows no more of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarix {

class TExpToken;

// A table cursor as the full-text and auto-increment functions use it.
class TExpressionCursor {
 public:
  virtual ~TExpressionCursor() = default;

  // Whether the column's value holds the words, by the full-text index of
  // the field. Errors of the search pass out to the evaluation.
  virtual bool TextSearch(std::int16_t fieldNumber, std::string_view columnName,
                          std::string_view columnValue, std::string_view words) = 0;
  // How many times the words occur in the column's value.
  virtual std::int32_t TextOccurs(std::int16_t fieldNumber, std::string_view columnName,
                                  std::string_view columnValue, std::string_view words) = 0;
  // The table's current auto-increment value from its data header.
  virtual std::int32_t GetLastAutoIncValue() = 0;
};

enum class TExpressionSourceKind : std::uint8_t {
  SourceTable,  // a source table of an SQL statement
  TableCursor,  // a table cursor itself
  Other,        // anything else that supplies column values
};

// The object that supplies a bound column's value, kept in the node's
// source by the verifier's column callback.
class TExpressionSource {
 public:
  virtual ~TExpressionSource() = default;

  virtual TExpressionSourceKind SourceKind() const = 0;
  // The cursor over the source's table: the source table's cursor (null
  // while the statement has not opened it) or the table cursor itself;
  // null for other sources.
  virtual TExpressionCursor* SourceCursor() = 0;
  // The table's name, used to name custom-function parameters.
  virtual std::string SourceTableName() const = 0;
};

// The sub-query of an IN (SELECT ...) predicate. The owner's CreateSubQuery
// returns a pointer to this interface (as the void pointer kept in the
// argument node's query), and the evaluator turns it back.
class TExpressionSubQuery {
 public:
  virtual ~TExpressionSubQuery() = default;

  // Runs the sub-query for the predicate node, through which it reads the
  // outer value, and returns how many records its result holds.
  virtual std::int64_t ExecuteSubQuery(TExpToken& predicate) = 0;
};

}  // namespace quarix
