// The types and limits every user of a cursor names: key buffers, index
// numbers, filter grades and placements, the causes of data loss, a place
// in an index, the fields of a key and the value of a field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/format/field_desc.h"
#include "engine/core/storage/index_page.h"

namespace quarix {

// Room of every key buffer: the largest key and the byte a saturated step
// may carry into.
inline constexpr std::size_t kKeyBufferSize = 4108;
using TKeyBuffer = std::array<std::uint8_t, kKeyBufferSize>;

inline constexpr std::uint8_t kPrimaryIndexNo = 0;
inline constexpr std::uint8_t kFullTextIndexNo = 31;
inline constexpr std::uint8_t kNoIndexChosen = 128;
inline constexpr std::uint8_t kPhysicalOrder = 255;
inline constexpr std::uint32_t kMaxIndexLevels = 64;
// Names of cursors are kept to this many characters.
inline constexpr std::size_t kMaxCursorNameLength = 60;
// The length of a bookmark in physical order: the record number.
inline constexpr std::uint32_t kPhysicalKeyLength = 4;

class TFilter;
// Decides one record for a callback filter: the user data given with the
// filter, the cursor's record size, the record and its physical number.
using TFilterCallback = bool(void* userData, std::uint16_t recordSize, const std::uint8_t* record,
                             std::int32_t recordNo);
// Grades of how far the indexes decide a filter condition.
inline constexpr std::uint8_t kOptimizeNone = 0;
inline constexpr std::uint8_t kOptimizePartial = 1;
inline constexpr std::uint8_t kOptimizeFull = 2;
inline constexpr std::size_t kMaxFilters = 64;
// Where a new filter goes among those already on the cursor. A statement's
// WHERE conditions narrow the table before its joins and sub-queries look
// at it, so they go ahead of the join and sub-query filters; a sub-query's
// filter decides last, over what every other filter left.
enum class TFilterPlacement : std::uint8_t {
  ByOrderingFlag,
  AheadOfJoins,
  Join,
  SubQuery,
};

// Causes passed to the data-lost callback.
enum TDataLossCause : std::uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4
};

// A place in the current index: a leaf page as it stood when the spot was
// taken (the cache changes only pages nobody holds), the entry on it and the
// entry's absolute position in index order. Copies share the page.
struct TIndexSpot {
  std::shared_ptr<const TPage> Page;
  std::uint32_t PageNo = 0;
  std::uint32_t Entry = 0;
  std::int64_t Position = 0;

  bool Valid() const noexcept {
    return Page != nullptr && Entry >= 1 && Entry <= Page->GetKeyCount();
  }
  std::span<const std::uint8_t> Key() const { return Page->GetEntryKey(Entry); }
  std::uint32_t RecordNo() const { return Page->GetEntryRef(Entry); }
};

// One field of the current index: where its span (null flag and value)
// starts in the key, its key size without the flag, and how it sorts.
// How a key field's bytes are made from a record, settled once when the
// layout is loaded: building a key is the inner step of every index build
// and record change, and going through the field's descriptor each time
// cost more than the conversion itself.
enum class TKeyConversion : std::uint8_t {
  ByDesc,  // through the descriptor, as any field can be
  Text,
  Int32,
  Word,
  SmallInt,
  Float,
  Int64,
};

struct TKeyField {
  TFieldDesc Desc;
  std::uint32_t Offset = 0;
  std::uint32_t Size = 0;
  bool Descending = false;
  bool IsString = false;
  TKeyConversion Conversion = TKeyConversion::ByDesc;
  // A hidden field (the RecordID, the record hash) has no NULL flag.
  bool Hidden = false;
  // Where the value's bytes start in a record, and how long a record must
  // be to hold them; a shorter one is left to the descriptor's path.
  std::uint32_t ValueOffset = 0;
  std::uint32_t RecordEnd = 0;
};

// The field value of a record buffer: its bytes, and whether it is NULL.
struct TFieldValue {
  bool IsNull = true;
  std::span<const std::uint8_t> Bytes;
};

// The test seam of a cursor: a hook called between two steps of an
// operation, so that a test can act from another session or process right
// there. Empty otherwise.
enum class TCursorTestPoint : std::uint8_t {
  FilterScanGap,     // a filter's scan has let go of the read lock
  AfterChangeCheck,  // a read has checked the table for changes
  WordKeyChanged,    // a record operation has inserted or deleted one word key
  WordsWritten,      // a record operation has brought its word keys up to date
};

}  // namespace quarix
