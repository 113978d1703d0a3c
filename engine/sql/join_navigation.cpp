// Nested loops over the join tree: a table's current row fixes the filters
// of the tables joined to it, whose rows and joins are walked in turn, the
// last join varying fastest. The unmatched side of a LEFT OUTER JOIN, and
// every table joined below it, has no row and reads as NULL.
#include "engine/core/error_codes.h"
#include "engine/core/record_layout.h"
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
  Cursor->SetToBegin();
  return NextMatching();
}

bool TSourceTable::LastMatching() {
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

bool TSourceTable::OpenJoins(bool fromEnd) {
  for (auto& join : Joins)
    if (!join->Open(fromEnd)) return false;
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

bool TSourceTable::FirstJoined() { return JoinFrom(FirstMatching(), false); }

bool TSourceTable::FindPoint(std::span<const std::uint8_t> keyRecord) {
  AtEnd = false;
  if (Cursor->FindKey(false, keyRecord, RecordBuffer, 1, false, 0) && Accepts()) {
    HasRow = true;
    return true;
  }
  AtEnd = true;
  HasRow = false;
  return false;
}

bool TSourceTable::LastJoined() { return JoinFrom(LastMatching(), true); }

bool TSourceTable::ContinueJoined() { return JoinFrom(NextMatching(), false); }

bool TSourceTable::NextJoined() {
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

bool TSourceTable::PriorJoined() {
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
  if (!AdvanceJoins(i - 1)) return false;
  // The earlier joins moved on, and this join's condition may read them:
  // its filter is refreshed before its target starts again.
  return join.Open();
}

bool TSourceTable::RetreatJoins(std::ptrdiff_t i) {
  if (i < 0) return false;
  TJoin& join = *Joins[static_cast<std::size_t>(i)];
  if (join.Target->PriorJoined()) return true;
  if (!RetreatJoins(i - 1)) return false;
  return join.Open(true);
}

}  // namespace quarix
