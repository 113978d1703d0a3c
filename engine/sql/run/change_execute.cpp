// INSERT, UPDATE and DELETE run: the rows found through the prepared joins
// and conditions, each value converted to its column and stored, inside a
// transaction of their own (committed every so many rows) unless the
// caller's transaction is running.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "engine/core/crypto/md5_lanes.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/value_conversion.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "engine/sql/run/query_executor.h"
#include "engine/sql/run/query_progress.h"
#include "engine/sql/run/set_shortcuts.h"
#include "engine/sql/value_store.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

constexpr std::size_t kMaxValueBytes = 513;

bool IsTrue(const TExpToken* condition) {
  return condition != nullptr && !condition->isNull && condition->ValueCapacity() >= 2 &&
         (condition->Value()[0] != 0 || condition->Value()[1] != 0);
}

}  // namespace

// The transaction a change runs in, and its commits every CommitInterval
// rows. Inside the caller's transaction it commits only when COMMIT
// INTERVAL was written, and never ends that transaction.
class TQueryExecutor::TChangeTransaction {
 public:
  TChangeTransaction(TDataQuery& query, TSourceTable& target)
      : query_(query), directory_(*target.Directory), cursor_(*target.Cursor) {
    own_ = !directory_.InTransaction();
    // An interval of 0 (small buffers, long records) would never commit
    // and could not be divided by.
    const auto settle = [&] {
      query.CommitInterval = std::max<std::int32_t>(1, query.CommitInterval);
    };
    if (!own_) {
      settle();
      return;
    }
    if (!query.CommitIntervalGiven) {
      const TDataEngine& engine = query.GetSession().Engine();
      const std::int32_t length = std::max<std::int32_t>(1, cursor_.Table().GetRecordSize());
      query.CommitInterval =
          std::min(2 * engine.MaxTableDataBufferSize / length, engine.MaxTableDataBufferCount);
    }
    settle();
    query.TransactionTables.assign(1, target.TableName);
    directory_.StartTransaction(false, &query.TransactionTables);
    active_ = true;
  }
  ~TChangeTransaction() {
    if (active_) {
      try {
        directory_.Rollback();
      } catch (...) {
        // The failure that brought us here is the one to report.
      }
    }
  }
  TChangeTransaction(const TChangeTransaction&) = delete;
  TChangeTransaction& operator=(const TChangeTransaction&) = delete;

  void RowWritten() {
    ++rows_;
    const bool due = rows_ % query_.CommitInterval == 0;
    if (own_) {
      if (!due) return;
      Commit();
      committed_ = rows_;
      query_.RowsAffected = rows_;
      return;
    }
    query_.RowsAffected = rows_;
    if (query_.CommitIntervalGiven && due) Commit();
  }

  void Finish(bool aborted) {
    if (!own_) return;
    active_ = false;
    if (aborted) {
      directory_.Rollback();
      query_.RowsAffected = committed_;
    } else {
      directory_.Commit(query_.CommitFlush, true);
      query_.RowsAffected = rows_;
    }
  }

 private:
  void Commit() {
    directory_.Commit(query_.CommitFlush, false);
    cursor_.SaveChangeCounters();
  }

  TDataQuery& query_;
  TDataDirectory& directory_;
  TDataCursor& cursor_;
  bool own_ = false;
  bool active_ = false;
  std::int32_t rows_ = 0;
  std::int32_t committed_ = 0;
};

void TQueryExecutor::AssignValues(TSourceTable& target, std::span<std::uint8_t> record,
                                  const std::uint8_t* sourceRecord, void* owner,
                                  TColumnValueProc* columns, TSetShortcuts* shortcuts) {
  TDataCursor& cursor = *target.Cursor;
  // Room for the longest text with its terminating zero, whatever the
  // value held; kept from row to row. Each value finds it all zeros past
  // its own bytes; only what the value before may have written is cleared
  // again, rather than the whole room for every column of every row.
  // Made ready only for a value that takes the general path.
  std::vector<std::uint8_t>& work = assignWork_;
  bool workReady = false;
  std::size_t written = 0;
  for (std::size_t i = 0; i < query_.UpdateFields.size() && i < query_.UpdateValues.size(); ++i) {
    if (shortcuts != nullptr && shortcuts->Store(i, cursor, target.RecordBuffer, record)) continue;
    const TUpdateField& column = *query_.UpdateFields[i];
    TExpToken& value = *query_.UpdateValues[i]->Expression;
    EvaluateExpression(&value, sourceRecord, owner, query_.LocaleId, columns);
    const TFieldDesc& field = cursor.TableFieldDescByNumber(column.FieldNumber);
    if (StoreNullOrBlobValue(cursor, field, record, value)) {
      if (shortcuts != nullptr) shortcuts->Learn(i, cursor, record);
      continue;
    }
    if (!workReady) {
      work.assign(kMaxValueBytes + 1, 0);
      workReady = true;
    }
    std::fill_n(work.begin(), written, std::uint8_t{0});
    // Stored as it is, a value is read no further than its field's size; a
    // conversion may read and write the whole room.
    const bool converted = value.type != field.FieldType;
    const std::size_t room =
        converted ? kMaxValueBytes
                  : std::min<std::size_t>(kMaxValueBytes, std::size_t{field.PhysicalSize} + 1);
    const std::size_t bytes =
        std::min<std::size_t>(room, static_cast<std::size_t>(value.ValueCapacity()));
    std::memcpy(work.data(), value.Value(), bytes);
    if (value.type == ftString) work[std::min(bytes, kMaxValueBytes)] = 0;
    written = converted ? work.size() : std::min(work.size(), bytes + 1);
    const std::int32_t sourceSize = std::min<std::int32_t>(
        kMaxValueBytes, value.type == ftString ? std::max(0, value.size) : value.ValueCapacity());
    if (value.type != field.FieldType &&
        !ConvertValue(value.type, static_cast<std::uint16_t>(sourceSize), value.scale,
                      field.FieldType, field.PhysicalSize, field.PhysicalScale, work)) {
      query_.RaiseExecutionError("Internal error: type mismatch between column " + column.Name +
                                 " and constant value " + query_.UpdateValues[i]->ItemText +
                                 " in " + (query_.Kind == skUpdate ? "UPDATE" : "INSERT") +
                                 " statement");
    }
    cursor.PutTableFieldValue(field.FieldNo, record, work.data());
    if (shortcuts != nullptr) shortcuts->Learn(i, cursor, record);
  }
}

void TQueryExecutor::ExecuteInsertValues() {
  query_.RowsAffected = 0;
  TSourceTable& target = *query_.GetFirstSourceTable();
  TDataCursor& cursor = *target.Cursor;
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  cursor.ClearRecordBuffer(record);
  cursor.SetDefaultValues(record);
  try {
    AssignValues(target, record, nullptr, &query_, &TDataQuery::GetSourceColumnValue);
    cursor.AppendRecord(record);
  } catch (...) {
    cursor.Blobs().FreeRecordBlobs(record);
    throw;
  }
  cursor.Blobs().FreeRecordBlobs(record);
  query_.RowsAffected = 1;
}

void TQueryExecutor::ExecuteInsertSelect() {
  query_.RowsAffected = 0;
  TDataQuery& select = *query_.SubQueries.front();
  TDataCursor& source = *select.ResultCursor;
  TSourceTable& target = *query_.GetFirstSourceTable();
  TDataCursor& cursor = *target.Cursor;
  TChangeTransaction transaction(query_, target);
  TQueryProgress progress(query_, source.GetRecordCount());
  std::vector<std::uint8_t> read(source.GetRecordSize(), 0);
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  bool aborted = false;
  source.SetToBegin();
  while (!aborted && source.GetNextRecord(read) == 0) {
    aborted = progress.Step();
    if (TDataCursor::GetRecordStatus(read) == kRecordDeleted) continue;
    cursor.ClearRecordBuffer(record);
    cursor.SetDefaultValues(record);
    AssignValues(target, record, read.data(), &source, &TDataCursor::GetFieldValueForEvaluation);
    cursor.AppendRecord(record);
    cursor.Blobs().FreeRecordBlobs(record);
    transaction.RowWritten();
  }
  transaction.Finish(aborted);
  if (!aborted) progress.Finish();
}

bool TQueryExecutor::CandidatePasses() {
  for (TExpToken* condition : {query_.ScanExpression.get(), query_.PostFilter.get()}) {
    if (condition == nullptr) continue;
    EvaluateExpression(condition, nullptr, &query_, query_.LocaleId,
                       &TDataQuery::GetSourceColumnValue);
    if (!IsTrue(condition)) return false;
  }
  return true;
}

// Each group's rows are taken and given their new values, their hashes
// are computed together (about half the work of each alone) and then they
// are written one by one in slot order. A row the transaction does not hold
// locked is changed alone, so that no lock is taken before the rows ahead
// of it are written. A failure while a group is made ready writes the rows
// taken before it and is raised then: what is written, the count and the
// error are those of a change that writes each row as soon as it is taken.
void TQueryExecutor::ChangeSlotsInGroups(TSourceTable& target, std::span<const std::int32_t> slots,
                                         TSetShortcuts& shortcuts,
                                         TChangeTransaction& transaction) {
  TDataCursor& cursor = *target.Cursor;
  const std::size_t size = target.RecordBuffer.size();
  std::vector<std::uint8_t> taken(kMD5Lanes * size);
  std::vector<std::uint8_t> changed(kMD5Lanes * size);
  std::array<std::int32_t, kMD5Lanes> taking{};
  std::array<std::span<const std::uint8_t>, kMD5Lanes> records{};
  std::array<TMD5Digest, kMD5Lanes> digests{};
  const auto lane = [size](std::vector<std::uint8_t>& bytes, std::size_t k) {
    return std::span<std::uint8_t>(bytes).subspan(k * size, size);
  };
  const auto writeGroup = [&](std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) records[k] = lane(changed, k);
    cursor.ComputeRecordHashes(std::span(records).first(count), digests.data());
    for (std::size_t k = 0; k < count; ++k) {
      cursor.ReturnToTakenSlot(taking[k], lane(taken, k));
      try {
        cursor.ModifyRecord(lane(changed, k), true, false, false, &digests[k]);
      } catch (...) {
        cursor.CancelRecord();
        throw;
      }
      transaction.RowWritten();
    }
  };
  for (std::size_t next = 0; next < slots.size();) {
    std::size_t count = 0;
    bool assigning = false;
    try {
      while (next < slots.size() && count < kMD5Lanes) {
        const std::int32_t slot = slots[next];
        const bool held = cursor.SlotHeldForChange(slot);
        if (!held && count > 0) break;
        ++next;
        // Read, locked and copied to the statement's row in one step.
        if (!cursor.TakeSlotForChange(slot, target.RecordBuffer, true)) continue;
        target.HasRow = true;
        taking[count] = slot;
        std::copy(target.RecordBuffer.begin(), target.RecordBuffer.end(),
                  lane(taken, count).begin());
        std::copy(target.RecordBuffer.begin(), target.RecordBuffer.end(),
                  lane(changed, count).begin());
        assigning = true;
        AssignValues(target, lane(changed, count), nullptr, &query_,
                     &TDataQuery::GetSourceColumnValue, &shortcuts);
        assigning = false;
        ++count;
        if (!held) break;
      }
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      writeGroup(count);
      if (assigning) {
        cursor.ReturnToTakenSlot(taking[count], lane(taken, count));
        cursor.CancelRecord();
      }
      std::rethrow_exception(failure);
    }
    writeGroup(count);
  }
}

void TQueryExecutor::ExecuteChange() {
  query_.RowsAffected = 0;
  if (query_.Where != nullptr) {
    query_.Planner().AddWherePlanHeader();
    query_.Planner().ApplyWhereConditions(true);
  }
  if (query_.HasJoins) query_.Planner().OptimizeJoins();
  if (query_.Where != nullptr) query_.Planner().ApplyWhereConditions(false);
  AddScanExpressionPlan();

  // The join ordering may have put another table first; the changed table
  // is the one the statement named.
  TSourceTable& target =
      query_.ChangeTarget != nullptr ? *query_.ChangeTarget : *query_.GetFirstSourceTable();
  TDataCursor& cursor = *target.Cursor;
  TSourceTable& driver = *query_.GetFirstSourceTable();
  TChangeTransaction transaction(query_, target);
  TQueryProgress progress(query_, driver.Cursor->GetRecordCount());

  // Other cursors of the statement on the changed table must not follow
  // its writes while the walk goes on.
  std::vector<TDataCursor*> marked;
  for (auto& table : query_.SourceTables) {
    if (table.get() == &target) continue;
    if (table->Directory == target.Directory && SameTextFold(table->TableName, target.TableName) &&
        !table->Cursor->NoResync()) {
      table->Cursor->SetNoResync(true);
      marked.push_back(table->Cursor.get());
    }
  }
  TScopeExit unmark([&marked] {
    for (TDataCursor* c : marked) c->SetNoResync(false);
  });

  bool aborted = false;
  std::int32_t lastDriverRecord = -1;
  if (query_.Kind == skDelete) {
    for (bool found = driver.FirstJoined(); found && !aborted;) {
      if (driver.Cursor->GetPhysicalRecNo() != lastDriverRecord) {
        lastDriverRecord = driver.Cursor->GetPhysicalRecNo();
        aborted = progress.Step();
      }
      if (!CandidatePasses() || !target.HasRow) {
        found = driver.NextJoined();
        continue;
      }
      // The position stays on the deleted slot: the walk goes on from the
      // record after it, whether or not a filter hides the deleted one.
      cursor.DeleteRecord(target.RecordBuffer, false);
      transaction.RowWritten();
      found = &driver == &target ? driver.ContinueJoined() : driver.NextJoined();
    }
    transaction.Finish(aborted);
    if (!aborted) progress.Finish();
    return;
  }

  // An UPDATE may change the very columns its rows are found by: a row
  // moved out of a filter's or an index's order would shift the walk past
  // its neighbour, and a row moved ahead would come up again. So every
  // candidate is found first (its record, and with joins the rows of the
  // other tables it was joined to) and only then is any row changed.
  if (query_.IsPlanRequested()) {
    query_.AddPlanLine(
        "The rows to be updated will all be found before any of them is changed, so that changing "
        "a column that the WHERE clause or an index tests cannot hide a row from the search or "
        "bring it back");
    query_.AddPlanLine("");
  }
  std::vector<std::int32_t> rows;
  std::vector<std::uint8_t> joined;
  const auto others = [&] {
    std::vector<TSourceTable*> tables;
    for (auto& table : query_.SourceTables)
      if (table.get() != &target) tables.push_back(table.get());
    return tables;
  }();
  std::size_t joinedSize = 0;
  for (const TSourceTable* table : others) joinedSize += 1 + table->RecordBuffer.size();
  // One table whose WHERE the filters answer whole: the walk would only
  // read each record the filters' bitmaps name, in slot order, to take its
  // number. The numbers are taken from the bitmaps instead, and each
  // record is read once, to be changed.
  const bool bySlots = !query_.HasJoins && &driver == &target && query_.ScanExpression == nullptr &&
                       query_.PostFilter == nullptr && target.RowCondition == nullptr &&
                       target.SubtreeCondition == nullptr && cursor.CollectVisibleSlots(rows);
  if (bySlots) {
    for (std::size_t i = 0; i < rows.size() && !aborted; ++i) aborted = progress.Step();
  }
  for (bool found = !bySlots && driver.FirstJoined(); found && !aborted;
       found = driver.NextJoined()) {
    if (driver.Cursor->GetPhysicalRecNo() != lastDriverRecord) {
      lastDriverRecord = driver.Cursor->GetPhysicalRecNo();
      aborted = progress.Step();
    }
    if (!CandidatePasses() || !target.HasRow) continue;
    const std::int32_t physical = cursor.GetPhysicalRecNo();
    // Without joins a row is one candidate; joined to several rows it is
    // updated once for each.
    if (!query_.HasJoins && !rows.empty() && rows.back() == physical) continue;
    rows.push_back(physical);
    if (!query_.HasJoins) continue;
    for (const TSourceTable* table : others) {
      joined.push_back(table->HasRow ? 1 : 0);
      joined.insert(joined.end(), table->RecordBuffer.begin(), table->RecordBuffer.end());
    }
  }
  if (aborted) {
    transaction.Finish(true);
    return;
  }

  // Inside a transaction every changed row stays locked until it ends: the
  // rows are locked for it all at once, runs of neighbours in one step,
  // instead of a lock and a release of their own for each. A row that will
  // not lock at once is locked as it is changed, with the usual waits.
  if (!rows.empty() && !cursor.Exclusive() && !cursor.NoLocking() && !cursor.IsRemote()) {
    std::vector<std::int32_t> ascending(rows);
    if (!std::is_sorted(ascending.begin(), ascending.end()))
      std::sort(ascending.begin(), ascending.end());
    ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());
    cursor.Table().LockRecordsForTransaction(ascending);
  }

  // The rows are reached by their place in the file, past every filter
  // and range laid for the search.
  cursor.DeactivateFilter(nullptr);
  if (cursor.RangeActive()) cursor.ResetRange();
  cursor.SwitchToIndex(kPhysicalOrder);
  std::array<std::uint8_t, 4> bookmark{};
  std::vector<std::uint8_t> record;
  TSetShortcuts shortcuts;
  shortcuts.Plan(query_, target);
  // Rows whose writes no trigger sees, of a table without BLOBs, are
  // changed a few at a time: nothing of one row's write reaches another's
  // record or values.
  if (bySlots && !cursor.Table().HasBlobFile() &&
      (cursor.NoTriggers() || !query_.GetSession().Engine().HasTriggerHook()) &&
      target.RecordBuffer.size() >= cursor.GetRecordSize()) {
    ChangeSlotsInGroups(target, rows, shortcuts, transaction);
    transaction.Finish(false);
    progress.Finish();
    return;
  }
  // Rows a few places after the last one are reached by stepping on, which
  // reads the file ahead in large pieces; a jump reads one record at a time.
  constexpr std::int32_t kStepAhead = 16;
  std::int32_t standing = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Slots from the bitmaps come in ascending order, each read with the
    // file read ahead.
    bool placed = false;
    if (bySlots) {
      // Read, locked and copied to the statement's row in one step.
      if (!cursor.TakeSlotForChange(rows[i], target.RecordBuffer)) continue;
      placed = true;
    }
    if (query_.HasJoins) {
      const std::uint8_t* at = joined.data() + i * joinedSize;
      for (TSourceTable* table : others) {
        table->HasRow = *at++ != 0;
        std::copy_n(at, table->RecordBuffer.size(), table->RecordBuffer.begin());
        at += table->RecordBuffer.size();
      }
    }
    if (!placed && standing > 0 && rows[i] > standing && rows[i] - standing <= kStepAhead &&
        !cursor.IsRemote()) {
      while (cursor.GetNextRecord({}) == 0 && cursor.GetPhysicalRecNo() < rows[i]) {
      }
      placed = cursor.GetPhysicalRecNo() == rows[i] && !cursor.IsEOF();
    }
    standing = 0;
    StoreLE<std::int32_t>(bookmark.data(), rows[i]);
    if (!placed && !cursor.SetToBookmark(bookmark, false, false)) continue;
    if (bySlots) {
      target.HasRow = true;
      record = target.RecordBuffer;
    } else {
      const std::span<const std::uint8_t> current = cursor.GetCurrentRecordBuffer();
      std::copy_n(current.begin(), std::min(current.size(), target.RecordBuffer.size()),
                  target.RecordBuffer.begin());
      target.HasRow = true;
      record = target.RecordBuffer;
      const TErrorCode code = cursor.GetCurRecord(record, true);
      if (code != 0) cursor.RaiseCursorError(code);
    }
    try {
      AssignValues(target, record, nullptr, &query_, &TDataQuery::GetSourceColumnValue, &shortcuts);
      cursor.ModifyRecord(record, true, false, false);
    } catch (...) {
      cursor.CancelRecord();
      throw;
    }
    cursor.Blobs().FreeRecordBlobs(record);
    transaction.RowWritten();
    standing = cursor.GetPhysicalRecNo();
  }
  transaction.Finish(aborted);
  if (!aborted) progress.Finish();
}

}  // namespace quarix
