// The SET items of an UPDATE that every row stores without the evaluator:
// a constant or a parameter (the same value for every row of a run), and a
// column of the changed table plus or minus a constant where the sum keeps
// the column's type. Each gives the bytes the evaluator and the store would
// give; any other item, and any row these cannot answer, takes the general
// path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/format/type_codes.h"

namespace quarix {

class TDataCursor;
class TDataQuery;
class TSourceTable;

class TSetShortcuts {
 public:
  // Looks at each SET item of the query against the changed table, once
  // per run: parameters may have changed since the last.
  void Plan(const TDataQuery& query, const TSourceTable& target);

  // Stores item i's value for the row whose values `old` holds into
  // `record`; false where the item takes the general path.
  bool Store(std::size_t item, TDataCursor& cursor, std::span<const std::uint8_t> old,
             std::span<std::uint8_t> record);
  // After the general path stored item i into `record`: the value of an
  // item that is the same for every row is kept from there for the rows
  // that follow.
  void Learn(std::size_t item, const TDataCursor& cursor, std::span<const std::uint8_t> record);

 private:
  enum class TKind : std::uint8_t { General, Fixed, Column };
  // How a column's value and the constant make the sum.
  enum class TSum : std::uint8_t { Whole, Float };
  struct TItem {
    TKind Kind = TKind::General;
    std::uint16_t FieldNo = 0;
    // Where the changed field's null byte lies and its value's size, for a
    // field of the table's record with nothing computed from it: its bytes
    // are then written where they go, as the cursor's store would write
    // them, without the store's look-ups for every row.
    bool Direct = false;
    std::uint32_t At = 0;
    std::uint32_t Size = 0;
    // Fixed, once learnt from the first row's general store.
    bool Learnt = false;
    bool Null = false;
    std::vector<std::uint8_t> Bytes;
    // Column plus or minus a constant.
    std::uint16_t SourceNo = 0;
    std::uint32_t SourceAt = 0;
    TSum Sum = TSum::Whole;
    bool Subtract = false;
    std::uint32_t WholeDelta = 0;
    long double FloatDelta = 0;
  };
  static void WriteDirect(const TItem& item, std::span<std::uint8_t> record,
                          const std::uint8_t* bytes);
  std::vector<TItem> items_;
};

}  // namespace quarix
