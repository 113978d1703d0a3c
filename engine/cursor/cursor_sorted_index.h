// Building an empty index in one pass over the records: every key is made,
// the keys are sorted, and the tree is written bottom-up, page after page,
// instead of by one descent and insert per key.
#pragma once

#include <cstdint>

namespace quarix {

class TDataCursor;

// The cursor stands on the index indexNo, which has no keys yet. Answers
// false, with nothing written to the index, when its keys cannot go in that
// way: the full-text index, an index that already has a root, a unique
// index with a repeated key, or a record whose key cannot be made. The
// caller then inserts key by key, which reports those records as it always
// has. Progress is reported as the records are read, in steps above
// lastReported, which keeps the last percent reported so that a key-by-key
// build that follows never reports less.
bool BuildIndexFromSortedKeys(TDataCursor& cursor, std::uint8_t indexNo,
                              std::int32_t& lastReported);

}  // namespace quarix
