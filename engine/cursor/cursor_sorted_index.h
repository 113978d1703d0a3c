// Building an empty index in one pass over the records: every key is made,
// the keys are sorted, and the tree is written bottom-up, page after page,
// instead of by one descent and insert per key.
#pragma once

#include <cstdint>
#include <vector>

namespace quarix {

class TDataCursor;

// The live records of a table, read once in slot order, so that several
// indexes built one after the other need not read the table each.
struct TLiveRecords {
  bool Read = false;
  std::uint32_t RecordSize = 0;
  std::vector<std::uint8_t> Images;
  std::vector<std::uint32_t> Slots;
  // Records are removed (a repeated unique key) or the table changed: the
  // next build reads the table again.
  void Forget() {
    Read = false;
    Images = {};
    Slots = {};
  }
};

// The cursor stands on the index indexNo, which has no keys yet. Answers
// false, with nothing written to the index, when its keys cannot go in that
// way: the full-text index, an index that already has a root, a unique
// index with a repeated key, or a record whose key cannot be made. The
// caller then inserts key by key, which reports those records as it always
// has. Progress is reported as the records are read, in steps above
// lastReported, which keeps the last percent reported so that a key-by-key
// build that follows never reports less. With `shared`, the records read
// are kept there (when they fit) and a later build takes them from there.
bool BuildIndexFromSortedKeys(TDataCursor& cursor, std::uint8_t indexNo, std::int32_t& lastReported,
                              TLiveRecords* shared = nullptr);

}  // namespace quarix
