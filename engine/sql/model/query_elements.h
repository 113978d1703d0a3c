// The elements of a parsed query: select items, ORDER BY and GROUP BY
// items, the targets and values of INSERT and UPDATE, and JOIN clauses.
// Each holds its owning query and owns its expression trees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/format/type_codes.h"
#include "engine/expr/expression_tree.h"

namespace quarix {

class TDataQuery;
class TSourceTable;

// Aggregate kinds of a result column.
inline constexpr std::uint8_t akNone = 0;
inline constexpr std::uint8_t akSum = 1;
inline constexpr std::uint8_t akRunSum = 2;
inline constexpr std::uint8_t akMin = 3;
inline constexpr std::uint8_t akMax = 4;
inline constexpr std::uint8_t akAvg = 5;
inline constexpr std::uint8_t akStdDev = 6;
inline constexpr std::uint8_t akCount = 8;

// An aggregate function call (SUM to STDDEV), and a tree that holds one.
bool IsAggregateCall(const TExpToken* node);
bool HasAggregateCall(const TExpToken* tree);

// One select item.
class TResultField {
 public:
  explicit TResultField(TDataQuery* query) : Query(query) {}

  // Also makes the name the alias while none is set, unless it is "*".
  void SetName(std::string_view name);

  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;
  std::string Name;
  std::uint16_t SourceFieldNumber = 0;
  std::string TableQualifier;
  TFieldType SourceType = 0;
  TFieldSubType SourceSubType = 0;
  std::uint16_t SourceSize = 0;
  std::uint8_t SourceScale = 0;
  std::string Alias;
  bool AliasIsDefault = true;
  std::uint16_t ResultFieldNumber = 0;
  TFieldType ResultType = 0;
  TFieldSubType ResultSubType = 0;
  std::uint16_t ResultSize = 0;
  std::uint8_t ResultScale = 0;
  bool Calculated = false;
  std::uint8_t AggregateKind = akNone;
  bool CountAll = false;
  bool HiddenAggregate = false;
  bool HasAggregates = false;
  std::string ItemText;
  TExpressionPtr Expression;
  std::string UniqueName;
  TExpressionPtr AliasExpression;
  // A hidden aggregate: the call inside the item's expression that it
  // stands for (the item's tree owns the node).
  TExpToken* AggregateCall = nullptr;
};

class TOrderByField {
 public:
  explicit TOrderByField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string Name;
  std::string TableQualifier;
  // An item written as an integer; 0 otherwise. Checked against the
  // result's columns when the query is prepared.
  std::int32_t ColumnNumber = 0;
  bool Descending = false;
  std::string ItemText;
  TExpressionPtr Expression;
};

class TGroupByField {
 public:
  explicit TGroupByField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string Name;
  std::string TableQualifier;
  std::int32_t ColumnNumber = 0;
  std::string ItemText;
  TExpressionPtr Expression;
};

// A target column of INSERT or UPDATE.
class TUpdateField {
 public:
  explicit TUpdateField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string Name;
  std::uint16_t FieldNumber = 0;
  std::string TableQualifier;
  TFieldType DataType = 0;
  TFieldSubType SubType = 0;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::string ItemText;
  TExpressionPtr Expression;
};

class TUpdateValue {
 public:
  explicit TUpdateValue(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string ItemText;
  TExpressionPtr Expression;
};

inline constexpr std::uint8_t jkInner = 1;
inline constexpr std::uint8_t jkLeftOuter = 2;
inline constexpr std::uint8_t jkRightOuter = 3;

// One JOIN clause; the joined table belongs to the query's source tables.
class TJoinExpression {
 public:
  explicit TJoinExpression(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::uint8_t JoinKind = jkInner;
  TSourceTable* Table = nullptr;
  TExpressionPtr Condition;
};

// Correlation names, sorted and searched without regard to case.
class TSourceAliasStringList {
 public:
  explicit TSourceAliasStringList(bool acceptDuplicates = true)
      : acceptDuplicates_(acceptDuplicates) {}

  void Add(std::string name, void* object = nullptr);
  void Sort();
  // Bisection over the sorted list; the index of the first equal name
  // (of any equal name when duplicates are not accepted).
  bool Find(std::string_view name, std::size_t& index) const;
  std::size_t Count() const noexcept { return items_.size(); }
  const std::string& Name(std::size_t index) const { return items_.at(index).Name; }
  void* Object(std::size_t index) const { return items_.at(index).Object; }
  void Clear() noexcept { items_.clear(); }

 private:
  struct TItem {
    std::string Name;
    void* Object;
  };
  bool acceptDuplicates_;
  std::vector<TItem> items_;
};

}  // namespace quarix
