// What the expression parser needs from the object it parses for and from
// the engine's custom-function registry. The SQL engine and the cursor fill
// these in; the parser itself knows neither.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/format/type_codes.h"

namespace quarix {

class TExpToken;
class TExpressionParser;

class TExpressionOwner {
 public:
  virtual ~TExpressionOwner() = default;

  // Called for every '?' marker in the order of the text. Only an SQL
  // statement keeps them (to fill their values later); other owners ignore
  // the call. The node stays owned by the tree.
  virtual void AddParameter(TExpToken* marker) = 0;

  // IN (SELECT ...): creates a query for this owner, appends it to the
  // sub-queries of `currentQuery`, and marks it as an IN sub-query with a
  // temporary result. The sub-query stays owned by the query it was
  // appended to. nullptr means this owner cannot run sub-queries. The
  // pointer is that of the sub-query's TExpressionSubQuery interface
  // (expression_sources.h), through which the evaluator runs it.
  virtual void* CreateSubQuery(void* currentQuery) = 0;

  // Parses the sub-query's statement from `parser`, which stands on the
  // statement's first token; stops at the first token that does not belong
  // to it and leaves that token current. Returns the statement's text.
  // Errors are raised through `parser`.
  virtual std::string ParseSubQuery(void* subQuery, void* parentQuery,
                                    TExpressionParser& parser) = 0;
};

struct TCustomFunctionInfo {
  TFieldType resultType = 0;
  TFieldSubType resultSubType = 0;
  // The largest value size of the result type, which the node reserves.
  std::int32_t resultSize = 0;
  std::int32_t argumentCount = 0;
};

// Functions that the application registers with the engine.
class TCustomFunctionCatalog {
 public:
  virtual ~TCustomFunctionCatalog() = default;
  // Looks the name up ignoring case.
  virtual bool FindCustomFunction(std::string_view name, TCustomFunctionInfo& info) const = 0;
};

}  // namespace quarix
