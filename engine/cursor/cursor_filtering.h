// A cursor's filters and the visible records they leave: adding, grading,
// activating and dropping filters, building their record bitmaps from key
// ranges and record-by-record evaluation, and joining them with the range
// into the visible-record bitmap that navigation walks. The cursor is made
// of this part (as a base), so callers name these methods on the cursor;
// the state is the filter state of cursor_state.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/format/field_desc.h"
#include "engine/core/records_bitmap.h"
#include "engine/core/text/data_locale.h"
#include "engine/cursor/cursor_state.h"
#include "engine/cursor/cursor_types.h"
#include "engine/cursor/filter_column_source.h"
#include "engine/expr/expression_evaluator.h"

namespace quarix {

class TDataCursor;
class TExpToken;
class TFilter;

class TCursorFiltering : public TCursorFilterState {
 public:
  explicit TCursorFiltering(TDataCursor& cursor) noexcept
      : cursor_(cursor), filterColumnSource_(cursor) {}
  TCursorFiltering(const TCursorFiltering&) = delete;
  TCursorFiltering& operator=(const TCursorFiltering&) = delete;

  // ---- Filters (cursor_filters.cpp) ----
  // A new inactive filter from the text, the caller's ready (verified and
  // prepared) tree or the callback, in that order of preference. Raises
  // 9482 beyond 64 filters and 10051 for a text that does not parse, type
  // or give a condition; the list is then unchanged. A filter with the
  // ordering flag goes after all filters without it.
  TFilter* AddFilter(void* userData, const char* text, bool noPartialCompare, bool caseInsensitive,
                     bool estimateCosts, bool ordering, TFilterCallback* callback, bool ownsTree,
                     TExpToken* tree,
                     TFilterPlacement placement = TFilterPlacement::ByOrderingFlag);
  // Computes again every constant of the filter that was folded from an
  // expression (the values of another table's current row, say), grades the
  // tree again and rebuilds its result, so that the filter keeps its place
  // and its tree across many uses. The expressions are evaluated with the
  // owner, column callback and locale of their statement.
  void UpdateFilter(TFilter* filter, void* owner, TColumnValueProc* columnValue, TLocaleId locale);
  // Nil means every filter; an unknown one raises 10050.
  void DropFilter(TFilter* filter, bool localOnly = false);
  void ActivateFilter(TFilter* filter);
  void DeactivateFilter(TFilter* filter);
  std::uint8_t OptimizeCondition(TExpToken* node, bool estimate);
  // Brings the cheapest condition of each AND chain to the front; whether
  // anything moved.
  bool OrderAndOperands(TExpToken* node, bool estimate);
  // The better condition of the AND chain under the node, giving each
  // member its parent and depth.
  TExpToken* FindBestAndOperand(TExpToken* node, TExpToken* parent, std::int32_t order,
                                bool estimate);
  static const TExpToken* ChooseCondition(const TExpToken* a, const TExpToken* b,
                                          bool estimate) noexcept;
  static std::uint8_t CombineOptimizeLevels(std::uint8_t a, std::uint8_t b) noexcept;
  static std::uint8_t CombineOrOptimizeLevels(std::uint8_t a, std::uint8_t b) noexcept;
  // Makes current (without repositioning) the smallest index whose first key
  // field is the field; the caller restores the previous index.
  bool FindIndexForField(std::int16_t fieldNumber, bool caseInsensitive, bool anyCase);
  bool HasActiveCallbackFilter() const noexcept;
  void BuildAllFilterResults();
  // Clears the bitmap, then sets the records of every key of the current
  // index between the two, both included.
  void KeyRangeToBitmap(std::span<const std::uint8_t> low, std::span<const std::uint8_t> high,
                        TRecordsBitmap& bitmap);

  // ---- The ordered key list of the visible records (cursor_storage.cpp) ----
  // Binary search with the current index's comparison: found, and the index
  // of the match or of the insertion point.
  bool FindKeyInList(std::span<const std::uint8_t> key, std::size_t& index) const;
  void ClearKeyList() noexcept;

 protected:
  // ---- The visible records (cursor_visible_records.cpp) ----
  // Recomputes whether the visible-record bitmap is in use.
  void UpdateFilterFlag();
  // The range bounds and the filter results again.
  void RefreshRange();
  void CombineFilterResults();
  void BuildOrderedKeyList();
  bool FiltersNeedRebuild() const;
  // The record-by-record test: the range, the filters, deleted records.
  bool RecordPassesFilters(std::uint32_t recordNo, std::span<const std::uint8_t> record);
  // Keep the results current after this cursor wrote or deleted a record.
  void FilterRecordWritten(std::uint32_t recordNo, std::span<const std::uint8_t> record,
                           std::span<const std::uint8_t> oldRecord);
  void FilterRecordDeleted(std::uint32_t recordNo, std::span<const std::uint8_t> record);

  // ---- Filters, inside read access (cursor_filters.cpp) ----
  void BuildFilterResult(TFilter& filter);
  // Grades an AND operand as evaluated on the cheaper operand's records
  // when reading those costs less than its own index walk.
  void DemoteAndOperand(TExpToken& costly, const TExpToken& cheaper) const;
  void BuildRangeBitmap(TRecordsBitmap& bitmap);
  void BuildFilterBitmap(TRecordsBitmap& bitmap, TExpToken* node, bool restricted);
  bool BuildComparisonBitmap(TRecordsBitmap& bitmap, const TExpToken& node);
  // The records of "field code constant" from the current index, which must
  // lead with the field; false when the constant has no usable key.
  // keepConstantCase leaves a text constant as it is under a case-folding
  // index, for a bound that UPPER(column) is compared with case and all.
  bool ConditionKeyRange(std::int16_t fieldNumber, std::uint8_t code, const TExpToken& constant,
                         TRecordsBitmap& result, std::uint32_t partialLength = 0,
                         bool keepConstantCase = false);
  // The records of "field BETWEEN lowest AND highest" in the same way.
  bool BetweenKeyRange(std::int16_t fieldNumber, const TExpToken& lowest, const TExpToken& highest,
                       TRecordsBitmap& result);
  // The key of a constant compared with the field; false when it has none.
  bool ConstantKey(const TFieldDesc& field, const TExpToken& constant, TKeyBuffer& key,
                   bool keepConstantCase);
  // Forms whose index records are a superset of the answer (case-folded,
  // prefix and negated conditions): the index finds the candidates and each
  // is then evaluated, so the answer is the evaluator's. False when the
  // node is no such form or has no usable index.
  bool BuildCandidateBitmap(TRecordsBitmap& bitmap, TExpToken& node);
  // Whether the text index can list the records of a TEXTSEARCH condition.
  bool TextSearchServed(const TExpToken& node);
  void EvaluateRecords(TRecordsBitmap& bitmap, TExpToken* tree, TFilterCallback* callback,
                       void* userData, bool restricted);
  bool TestFilterRecord(TExpToken* tree, TFilterCallback* callback, void* userData,
                        std::uint32_t recordNo, std::span<const std::uint8_t> record);
  void ClearDeletedBits(TRecordsBitmap& bitmap);
  void FinishFilterChange();
  std::size_t FilterPosition(const TFilter* filter) const;
  static bool BindFilterColumn(void* cursor, TExpToken& column);

 private:
  TDataCursor& cursor_;
  // The source of the filters' columns (filter_column_source.h).
  TFilterColumnSource filterColumnSource_;
};

}  // namespace quarix
