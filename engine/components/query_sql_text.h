// What a provider learns from a query's SQL text without preparing it: the
// one table its SELECT reads, and the order its ORDER BY asks for. Only the
// script's last statement counts: the query opens on its result.
#pragma once

#include <string>
#include <vector>

namespace quarix {

// The table of a SELECT that reads exactly one table, as written (without
// its quotes or brackets); empty for any other statement, a join, several
// tables, a derived table or a set operation.
std::string TableNameFromSQL(const std::string& sql);

struct TSQLOrderItem {
  // A column name without its table qualifier, or the text of a position
  // ("2") when the item names a result column by number.
  std::string Name;
  bool Position = false;
  bool Descending = false;
};

// The items of the statement's ORDER BY; false when there is none or when
// an item is an expression rather than a column.
bool OrderFromSQL(const std::string& sql, std::vector<TSQLOrderItem>& items);

}  // namespace quarix
