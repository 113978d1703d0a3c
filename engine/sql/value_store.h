// Storing an evaluated value into a field of a record that a statement
// writes: the parts every kind of statement shares.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/format/field_desc.h"
#include "engine/expr/exp_token.h"

namespace quarix {

class TDataCursor;

// Stores a NULL value (for every type, BLOBs included, so that IS NULL holds
// afterwards) or the value of a BLOB field, and says whether it did; other
// values are left to the caller's conversion.
bool StoreNullOrBlobValue(TDataCursor& cursor, const TFieldDesc& field,
                          std::span<std::uint8_t> record, TExpToken& value);

}  // namespace quarix
