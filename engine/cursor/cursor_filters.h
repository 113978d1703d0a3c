// A filter of a table cursor: an expression over the record or a function
// of the cursor's user, and on a local cursor the bitmap of the physical
// records that satisfy it. The cursor owns its filters and builds, joins and
// keeps their bitmaps current (cursor_filters.cpp).
#pragma once

#include <cstdint>

#include "engine/core/records_bitmap.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

class TExpToken;

class TFilter {
 public:
  explicit TFilter(TDataCursor& owner) : cursor(&owner) {}
  // Frees the tree when the filter owns it.
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  TDataCursor* cursor;
  bool ownsTree = false;
  TExpToken* tree = nullptr;
  void* userData = nullptr;
  TFilterCallback* callback = nullptr;
  TRecordsBitmap records;
  bool active = false;
  bool callbackFilter = false;
  std::uint8_t optimizeLevel = 0;
  bool ordering = false;
  std::int32_t remoteHandle = 0;
  bool reordered = false;
  TFilterPlacement placement = TFilterPlacement::ByOrderingFlag;
  // Whether the cursor gave the condition another form than it was handed
  // (plans say so). This cursor grades and orders conditions but never
  // rewrites them, so the flag stays clear.
  bool rewritten = false;
  // Whether grading estimated record counts and costs; kept for re-grading
  // after UpdateFilter.
  bool estimateCosts = false;
  // What grading estimated: how many records the filter leaves and the
  // bytes read to find them. A callback filter reads every record.
  std::int32_t estimatedRecords = 0;
  std::int64_t estimatedCost = 0;
};

}  // namespace quarix
