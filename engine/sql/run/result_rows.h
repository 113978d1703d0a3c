// Small routines on the rows of a canned result table, shared by the run of
// a canned SELECT (canned_run.cpp) and the work on its rows
// (canned_select.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quarix {

class TDataCursor;

// The row the cursor stands on, read for a change; its error raised.
void ReadCurrentRow(TDataCursor& cursor, std::span<std::uint8_t> row);
// The slot of the table's index of that name (letter case ignored); 0, the
// primary index, when there is none.
std::uint32_t IndexNumberOf(TDataCursor& cursor, std::string_view name);

}  // namespace quarix
