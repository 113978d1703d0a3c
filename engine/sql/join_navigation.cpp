// Nested loops over the join tree: a table's current row fixes the filters
// of the tables joined to it, whose rows and joins are walked in turn, the
// last join varying fastest. The unmatched side of a LEFT OUTER JOIN, and
// every table joined below it, has no row and reads as NULL.
#include <algorithm>

#include "engine/core/error_codes.h"
#include "engine/core/format/record_layout.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "engine/sql/source_table.h"

namespace quarix {

bool TSourceTable::IsFirstSourceTable() const { return Query->GetFirstSourceTable() == this; }

bool TSourceTable::Accepts() {
  if (TDataCursor::GetRecordStatus(RecordBuffer) == kRecordDeleted) return false;
  if (RowCondition == nullptr) return true;
  HasRow = true;
  EvaluateExpression(RowCondition.get(), nullptr, Query, Query->LocaleId,
                     &TDataQuery::GetSourceColumnValue);
  const TExpToken& result = *RowCondition;
  return !result.isNull && result.ValueCapacity() >= 2 &&
         (result.Value()[0] != 0 || result.Value()[1] != 0);
}

bool TSourceTable::NextMatching() {
  AtEnd = false;
  if (pointOnly_) {
    AtEnd = true;
    HasRow = false;
    return false;
  }
  for (;;) {
    const TErrorCode code = Cursor->GetNextRecord(RecordBuffer);
    if (code == QUARIX_EOF) {
      AtEnd = true;
      HasRow = false;
      return false;
    }
    if (code != 0) Cursor->RaiseCursorError(code);
    if (Accepts()) {
      HasRow = true;
      return true;
    }
  }
}

bool TSourceTable::PriorMatching() {
  AtStart = false;
  if (pointOnly_) {
    AtStart = true;
    HasRow = false;
    return false;
  }
  for (;;) {
    const TErrorCode code = Cursor->GetPriorRecord(RecordBuffer);
    if (code == QUARIX_BOF) {
      AtStart = true;
      HasRow = false;
      return false;
    }
    if (code != 0) Cursor->RaiseCursorError(code);
    if (Accepts()) {
      HasRow = true;
      return true;
    }
  }
}

bool TSourceTable::FirstMatching() {
  pointOnly_ = false;
  Cursor->SetToBegin();
  return NextMatching();
}

bool TSourceTable::LastMatching() {
  pointOnly_ = false;
  Cursor->SetToEnd();
  return PriorMatching();
}

void TSourceTable::NullExtend() {
  HasRow = false;
  NullExtendJoins();
}

void TSourceTable::NullExtendJoins() {
  for (auto& join : Joins) join->Target->NullExtend();
}

// A later join's filter may read the rows of the joins before it (a join
// written after an outer join hangs beside it): when it finds nothing, the
// earlier joins move on to their next rows and it is tried again, so that
// no combination of this row is lost.
bool TSourceTable::OpenJoins(bool fromEnd) {
  for (std::size_t i = 0; i < Joins.size(); ++i) {
    if (Joins[i]->Open(fromEnd)) continue;
    for (;;) {
      const auto before = static_cast<std::ptrdiff_t>(i) - 1;
      if (!(fromEnd ? RetreatJoins(before) : AdvanceJoins(before))) return false;
      if (Joins[i]->Open(fromEnd)) break;
    }
  }
  return true;
}

bool TSourceTable::JoinFrom(bool found, bool fromEnd) {
  if (Joins.empty()) return found;
  // Steps on past rows whose joins cannot be opened, in the walk's direction.
  while (found) {
    if (OpenJoins(fromEnd)) return true;
    found = fromEnd ? PriorMatching() : NextMatching();
  }
  NullExtendJoins();
  return false;
}

bool TSourceTable::Settle(bool found, bool backward) {
  while (found && SubtreeCondition != nullptr) {
    EvaluateExpression(SubtreeCondition.get(), nullptr, Query, Query->LocaleId,
                       &TDataQuery::GetSourceColumnValue);
    const TExpToken& result = *SubtreeCondition;
    if (!result.isNull && result.ValueCapacity() >= 2 &&
        (result.Value()[0] != 0 || result.Value()[1] != 0))
      return true;
    found = backward ? PriorJoinedRow() : NextJoinedRow();
  }
  if (!found && SubtreeCondition != nullptr) {
    HasRow = false;
    NullExtendJoins();
  }
  return found;
}

bool TSourceTable::FirstJoined() { return Settle(JoinFrom(FirstMatching(), false), false); }

bool TSourceTable::TakePoint(bool found) {
  AtEnd = false;
  AtStart = false;
  pointOnly_ = true;
  if (found && Accepts()) {
    HasRow = true;
    return true;
  }
  AtEnd = true;
  HasRow = false;
  return false;
}

bool TSourceTable::FindPoint(std::span<const std::uint8_t> keyRecord) {
  return TakePoint(Cursor->FindKey(false, keyRecord, RecordBuffer, 1, false, 0));
}

bool TSourceTable::FirstJoinedAt(std::span<const std::uint8_t> keyRecord, bool fromEnd) {
  return Settle(JoinFrom(FindPoint(keyRecord), fromEnd), fromEnd);
}

bool TSourceTable::FirstJoinedWith(std::span<const std::uint8_t> record, bool fromEnd) {
  const bool found = !record.empty() && record.size() <= RecordBuffer.size();
  if (found) std::copy(record.begin(), record.end(), RecordBuffer.begin());
  return Settle(JoinFrom(TakePoint(found), fromEnd), fromEnd);
}

bool TSourceTable::LastJoined() { return Settle(JoinFrom(LastMatching(), true), true); }

bool TSourceTable::ContinueJoined() { return Settle(JoinFrom(NextMatching(), false), false); }

bool TSourceTable::NextJoined() { return Settle(NextJoinedRow(), false); }

bool TSourceTable::PriorJoined() { return Settle(PriorJoinedRow(), true); }

bool TSourceTable::NextJoinedRow() {
  // A table standing for a missing row has nothing more to give.
  if (!HasRow) return false;
  if (Joins.empty()) return NextMatching();
  if (AdvanceJoins(static_cast<std::ptrdiff_t>(Joins.size()) - 1)) return true;
  while (NextMatching()) {
    if (OpenJoins(false)) return true;
  }
  NullExtendJoins();
  return false;
}

bool TSourceTable::PriorJoinedRow() {
  if (!HasRow) return false;
  if (Joins.empty()) return PriorMatching();
  if (RetreatJoins(static_cast<std::ptrdiff_t>(Joins.size()) - 1)) return true;
  while (PriorMatching()) {
    if (OpenJoins(true)) return true;
  }
  NullExtendJoins();
  return false;
}

bool TSourceTable::AdvanceJoins(std::ptrdiff_t i) {
  if (i < 0) return false;
  TJoin& join = *Joins[static_cast<std::size_t>(i)];
  if (join.Target->NextJoined()) return true;
  // The earlier joins move on, and this join's condition may read them: its
  // filter is refreshed before its target starts again, until it finds a
  // row or the earlier joins have none left.
  while (AdvanceJoins(i - 1))
    if (join.Open()) return true;
  return false;
}

bool TSourceTable::RetreatJoins(std::ptrdiff_t i) {
  if (i < 0) return false;
  TJoin& join = *Joins[static_cast<std::size_t>(i)];
  if (join.Target->PriorJoined()) return true;
  while (RetreatJoins(i - 1))
    if (join.Open(true)) return true;
  return false;
}

}  // namespace quarix
