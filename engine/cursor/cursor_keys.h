// A cursor's index keys: the key layout of the current index and of indexes
// selected before, building a key from a record, comparing keys in the
// index's order, the lowest and highest keys of a prefix, the next and prior
// keys of a value, the key ranges of conditions, and choosing an index for
// a list of fields. The cursor is made of this part (as a base), so callers
// name these methods on the cursor; the state is the index state of
// cursor_state.h, which the search code builds on in turn.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/format/desc_stamp.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"
#include "engine/cursor/cursor_state.h"
#include "engine/cursor/cursor_types.h"
#include "engine/cursor/record_key_plan.h"

namespace quarix {

class TDataCursor;
class TExpToken;

class TCursorKeys : public TCursorIndexState {
 public:
  explicit TCursorKeys(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  TCursorKeys(const TCursorKeys&) = delete;
  TCursorKeys& operator=(const TCursorKeys&) = delete;

  // ---- Index keys (cursor_keys.cpp) ----
  // 4 in physical order, else the key size.
  std::uint32_t GetKeyLength() const noexcept;
  void BuildKeyFromRecord(std::span<const std::uint8_t> record, std::span<std::uint8_t> key) const;
  // The current index's keys of records recordSize bytes long, as
  // BuildKeyFromRecord builds them; not valid where it would read a field
  // through its descriptor.
  TRecordKeyPlan PlanRecordKeys(std::uint32_t recordSize) const;
  // -1, 0 or 1 in the current index's order over the first n bytes.
  int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) const;
  bool CurrentRecordMatchesKey(std::span<const std::uint8_t> key, std::uint32_t n) const;
  void FillLowKey(std::span<std::uint8_t> key, std::uint32_t position) const;
  void FillHighKey(std::span<std::uint8_t> key, std::uint32_t position) const;
  void FillKeyFrom(std::span<std::uint8_t> key, std::uint32_t position, bool high) const;
  void SetLowestKey(std::span<std::uint8_t> key) const;
  void SetHighestKey(std::span<std::uint8_t> key) const;
  // The smallest key above, and the largest below, the prefix of the first
  // key field whose value bytes compareLength counts.
  void NextKey(std::span<std::uint8_t> key, std::uint32_t compareLength,
               TFieldType fieldType) const;
  void PriorKey(std::span<std::uint8_t> key, std::uint32_t compareLength,
                TFieldType fieldType) const;
  // The key range of "first key field, operator, constant": the low buffer
  // holds the constant's key on entry.
  void BuildConditionRange(std::uint8_t op, TFieldType fieldType, bool keepNull,
                           bool constantIsNull, std::span<std::uint8_t> low,
                           std::span<std::uint8_t> high, std::uint32_t partialLength,
                           std::uint32_t keyFieldSize) const;
  // Whether "<" or ">" on the first key field is the inclusive range less
  // the constant's own keys rather than a range from its next or prior key.
  bool StrictTextRangeByExclusion(TFieldType fieldType, std::uint8_t op) const;
  std::int32_t EstimateCondition(std::uint8_t op, const TExpToken& column,
                                 std::uint32_t partialLength, const TExpToken* constant,
                                 bool keepConstantCase = false);
  bool FindIndexForFields(std::uint32_t fieldCount, std::span<const std::int16_t> fieldNumbers,
                          bool compareDescending, bool caseInsensitive, std::uint8_t& indexNo);
  bool IndexMatchesFields(const TIndexDesc& requested, const TIndexDesc& index,
                          bool compareDescending, bool prefixAllowed) const;
  bool IndexExists(std::string_view name) const;
  // Key bytes of a search on the first fieldCount fields, with the next
  // field matched on its first partialLength characters.
  std::uint32_t PrefixLength(std::uint32_t fieldCount, std::uint32_t partialLength) const;

 protected:
  // ---- cursor_keys.cpp ----
  void LoadIndexState(std::uint8_t indexNo);
  void ForgetIndexStates() noexcept;
  bool KeyLayoutStillHolds(const TTableDescStamps& builtFrom) const;
  bool FullTextIndex() const noexcept { return indexNo_ == kFullTextIndexNo; }
  bool StepKeyUp(std::span<std::uint8_t> key, std::uint32_t position, std::uint32_t length,
                 bool descending, bool isString) const;
  bool StepKeyDown(std::span<std::uint8_t> key, std::uint32_t position, std::uint32_t length,
                   bool descending, bool isString) const;
  bool StepTextCase(std::uint8_t* text, std::uint32_t length, bool up) const;
  void StepText(std::span<std::uint8_t> key, std::uint32_t length, bool up) const;
  std::uint8_t NextChar(std::uint8_t c) const;
  std::uint8_t PriorChar(std::uint8_t c) const;
  std::uint8_t LowestChar() const noexcept { return charOrder_[0]; }
  std::uint8_t HighestChar() const noexcept { return charOrder_[255]; }
  void FillSpan(std::uint8_t* key, const TKeyField& field, std::uint32_t from, bool high) const;
  int CompareKeyFields(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) const;
  int CompareTextKeys(const std::uint8_t* a, const std::uint8_t* b) const;
  // One field of BuildKeyFromRecord through its descriptor.
  void BuildFieldKeyByDesc(const TKeyField& field, std::span<const std::uint8_t> record,
                           std::span<std::uint8_t> key) const;

 private:
  TDataCursor& cursor_;
};

}  // namespace quarix
