// The run of a canned SELECT, phase by phase: the source tables reset and
// held, the result table emptied, the WHERE laid and the joins ordered, each
// joined candidate made a row of the result (plain, distinct, grouped or
// folded into one aggregate row), the groups finished, and the result cut
// to TOP and the row limit after the running sums and the set operands.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/record_layout.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "engine/sql/run/query_executor.h"
#include "engine/sql/run/query_progress.h"
#include "engine/sql/run/result_rows.h"
#include "engine/sql/source_table.h"

namespace quarix {

namespace {

// The group rows of a grouped result kept in memory while the candidates
// are folded, found by their grouping columns in the order of the
// result's "GroupBy" index (its current index), and written to the result
// once finished. Past a size limit they are written as they stand and the
// rest of the run folds in the result table itself.
class TGroupRows {
 public:
  TGroupRows(TDataCursor& result, std::size_t groupColumns, bool usable)
      : result_(result),
        prefix_(groupColumns < result.GetKeyFieldCount() ? result.GetKeyField(groupColumns).Offset
                                                         : result.GetKeyLength()),
        index_(TKeyLess{&result, prefix_}),
        inMemory_(usable) {
    // Keys without text compare equal exactly when their bytes are equal;
    // text may compare by the locale.
    byBytes_ = true;
    for (std::size_t k = 0; k < groupColumns && k < result.GetKeyFieldCount(); ++k)
      if (result.GetKeyField(k).IsString) byBytes_ = false;
    // Up to eight key bytes (a whole number or a date with its null flag)
    // are one machine word. Past the grouping fields a key holds only the
    // RecordID, which is 0 in every row built for a lookup here.
    wordLength_ = prefix_;
    const std::size_t fields = result.GetKeyFieldCount();
    if (groupColumns >= fields && fields != 0) {
      const TKeyField& last = result.GetKeyField(fields - 1);
      wordLength_ = std::min<std::uint32_t>(prefix_, last.Offset + last.Size + 1);
    }
    byWord_ = byBytes_ && wordLength_ <= sizeof(std::uint64_t);
  }

  bool InMemory() const { return inMemory_; }
  std::vector<std::vector<std::uint8_t>>& Rows() { return rows_; }

  // The kept row of the record's group, or null.
  std::vector<std::uint8_t>* Find(std::span<const std::uint8_t> record) {
    result_.BuildKeyFromRecord(record, key_);
    if (byWord_) {
      wordProbe_ = 0;
      std::memcpy(&wordProbe_, key_.data(), wordLength_);
      const auto it = wordIndex_.find(wordProbe_);
      return it == wordIndex_.end() ? nullptr : &rows_[it->second];
    }
    if (byBytes_) {
      bytesProbe_.assign(reinterpret_cast<const char*>(key_.data()), prefix_);
      const auto it = bytesIndex_.find(bytesProbe_);
      return it == bytesIndex_.end() ? nullptr : &rows_[it->second];
    }
    probe_.assign(key_.begin(), key_.begin() + prefix_);
    const auto it = index_.find(probe_);
    return it == index_.end() ? nullptr : &rows_[it->second];
  }
  // A new group for the record last looked up.
  void Add(std::span<const std::uint8_t> record) {
    if (byWord_)
      wordIndex_.emplace(wordProbe_, rows_.size());
    else if (byBytes_)
      bytesIndex_.emplace(bytesProbe_, rows_.size());
    else
      index_.emplace(probe_, rows_.size());
    rows_.emplace_back(record.begin(), record.end());
    bytes_ += record.size() + prefix_ + 96;
    if (bytes_ > kMemoryLimit) Spill();
  }
  // The rows as they stand into the result table.
  void Spill() {
    if (!inMemory_) return;
    inMemory_ = false;
    for (auto& row : rows_) result_.AppendRecord(row);
    rows_.clear();
    index_.clear();
    bytesIndex_.clear();
    wordIndex_.clear();
  }

 private:
  static constexpr std::size_t kMemoryLimit = std::size_t{64} << 20;
  struct TKeyLess {
    const TDataCursor* Cursor;
    std::uint32_t Length;
    bool operator()(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
      return Cursor->CompareKeys(a.data(), b.data(), Length) < 0;
    }
  };
  TDataCursor& result_;
  std::uint32_t prefix_;
  TKeyBuffer key_{};
  std::vector<std::uint8_t> probe_;
  std::map<std::vector<std::uint8_t>, std::size_t, TKeyLess> index_;
  bool byBytes_ = false;
  std::string bytesProbe_;
  std::unordered_map<std::string, std::size_t> bytesIndex_;
  bool byWord_ = false;
  std::uint32_t wordLength_ = 0;
  std::uint64_t wordProbe_ = 0;
  std::unordered_map<std::uint64_t, std::size_t> wordIndex_;
  std::vector<std::vector<std::uint8_t>> rows_;
  std::size_t bytes_ = 0;
  bool inMemory_;
};

// TOP n over an order no index serves: once the result holds n rows, a
// candidate whose key (without the RecordID that ends it) does not sort
// before the last kept row's would only be appended to be dropped again.
// The last row's key is kept until the kept rows change.
class TKeptRowsEnd {
 public:
  TKeptRowsEnd(TDataCursor& result, std::int32_t count) : result_(result), count_(count) {
    const std::size_t fields = result.GetKeyFieldCount();
    if (count >= 0 && fields >= 2) prefix_ = result.GetKeyField(fields - 1).Offset;
  }
  bool SortsAfter(std::span<const std::uint8_t> record) {
    if (prefix_ == 0 || result_.GetRecordCount() < count_) return false;
    if (!known_) {
      last_.resize(result_.GetRecordSize());
      result_.SetToEnd();
      if (result_.GetPriorRecord(last_) != 0) return false;
      result_.BuildKeyFromRecord(last_, lastKey_);
      known_ = true;
    }
    result_.BuildKeyFromRecord(record, key_);
    return result_.CompareKeys(key_.data(), lastKey_.data(), prefix_) >= 0;
  }
  void Forget() { known_ = false; }

 private:
  TDataCursor& result_;
  std::int32_t count_;
  std::uint32_t prefix_ = 0;
  bool known_ = false;
  std::vector<std::uint8_t> last_;
  TKeyBuffer key_{};
  TKeyBuffer lastKey_{};
};

// Copy mode (the RecordID a row brings) only for the run that wants it.
class TCopyModeScope {
 public:
  TCopyModeScope(TDataCursor& cursor, bool on) : cursor_(cursor), previous_(cursor.CopyMode()) {
    cursor.SetCopyMode(on);
  }
  ~TCopyModeScope() { cursor_.SetCopyMode(previous_); }
  TCopyModeScope(const TCopyModeScope&) = delete;
  TCopyModeScope& operator=(const TCopyModeScope&) = delete;

 private:
  TDataCursor& cursor_;
  bool previous_;
};

bool KeepsSourceIds(const TDataQuery& query, TDataCursor& result, bool aggregated) {
  const TIndexDesc& resultPrimary = result.Table().GetIndexDesc(0);
  return !aggregated && !query.SelectIdentity && query.SourceTables.size() == 1 &&
         query.SetOperands.empty() && resultPrimary.FieldCount == 1 &&
         resultPrimary.FieldNumbers[0] == kRecordIDFieldNo;
}

bool HasBlobColumn(const TDataQuery& query, TDataCursor& result) {
  for (const auto& c : query.ResultColumns)
    if (result.TableFieldDescByNumber(c->ResultFieldNumber).FieldType == ftBlob) return true;
  return false;
}

bool HasBlobField(TDataCursor& result) {
  for (int f = 1; f <= result.Table().GetFieldCount(); ++f)
    if (result.TableFieldDescByNumber(f).FieldType == ftBlob) return true;
  return false;
}

}  // namespace

// What one run is, settled before its first candidate, and what its
// candidate loop keeps from row to row.
struct TQueryExecutor::TCannedRun {
  TCannedRun(TDataQuery& query, TDataCursor& result)
      : Result(result),
        SingleGroup(query.HasGroupBy && query.GroupBy.empty()),
        Grouped(query.HasGroupBy && !query.GroupBy.empty()),
        MaxRows(query.Statement->MaxRowCount()),
        TopStops(query.TopCount >= 0 && query.SetOperands.empty() && query.Having == nullptr &&
                 !Grouped && !SingleGroup && !query.Distinct &&
                 (!query.HasOrderBy || query.OrderByServed)),
        LimitStops(MaxRows >= 0 && !Grouped && !SingleGroup && !query.Distinct),
        KeepTop(query.TopCount >= 0 && query.SetOperands.empty() && !Grouped && !SingleGroup &&
                !(query.HasOrderBy && query.OrderByServed)),
        DistinctIndex(query.Distinct ? static_cast<std::uint8_t>(IndexNumberOf(result, "Distinct"))
                                     : std::uint8_t{0}),
        KeepSourceIds(KeepsSourceIds(query, result, Grouped || SingleGroup)),
        BlobColumns(HasBlobColumn(query, result)),
        BlobFields(HasBlobField(result)),
        Groups(result, query.GroupBy.size(), Grouped && !BlobColumns),
        KeptEnd(result, KeepTop && !query.Distinct ? query.TopCount : -1) {}

  TDataCursor& Result;
  // Aggregates without GROUP BY make one group with no grouping columns.
  const bool SingleGroup;
  const bool Grouped;
  const std::int32_t MaxRows;
  // The TOP count and the row limit stop the candidate loop only where the
  // rows arrive in their final order and are taken one for one.
  const bool TopStops;
  const bool LimitStops;
  // Where TOP cannot stop the loop, the result keeps its first n rows as
  // it fills, never more.
  const bool KeepTop;
  const std::uint8_t DistinctIndex;
  // A result ordered by RecordID alone over one table keeps the RecordID of
  // each source record, so that its rows lead back to the records.
  const bool KeepSourceIds;
  const bool BlobColumns;
  // A row without BLOB fields has no values to free.
  const bool BlobFields;
  // Groups of BLOB columns are folded in the result table itself.
  TGroupRows Groups;
  TKeptRowsEnd KeptEnd;
  std::int32_t Produced = 0;
  bool SingleStarted = false;
};

bool TQueryExecutor::ExecuteCannedSelect() {
  ResetCannedSources();
  // One read lock per source table for the whole run, given up in steps.
  TSourceReadHolds readHolds(query_.SourceTables);
  readHolds.Take();
  StartCannedResult();
  PlanCannedRun();
  TDataCursor& result = *query_.ResultCursor;
  cannedRow_.assign(result.GetRecordSize(), 0);
  cannedFound_.assign(result.GetRecordSize(), 0);
  TCannedRun run(query_, result);
  const TCopyModeScope copyMode(result, run.KeepSourceIds);
  // Rows read once forward skip the result table where each candidate is
  // one row of it; they are put in its order at the end.
  forwardRows_.clear();
  forwardRowSize_ = cannedRow_.size();
  forwardKept_ = forwardWanted_ && !run.Grouped && !run.SingleGroup && !query_.Distinct &&
                 !query_.SelectIdentity && query_.SetOperands.empty() && query_.TopCount < 0 &&
                 run.MaxRows < 0 && !query_.HasRunSum && !run.BlobColumns;
  if (!ProduceCannedRows(run, readHolds)) return false;
  readHolds.Release();
  FinishCannedResult(run);
  return true;
}

void TQueryExecutor::ResetCannedSources() {
  query_.Planner().keepRoadsOnReset_ = true;
  try {
    ResetSourceTables();
  } catch (...) {
    query_.Planner().keepRoadsOnReset_ = false;
    query_.Planner().RestoreStaleRoads();
    throw;
  }
  query_.Planner().keepRoadsOnReset_ = false;
}

void TQueryExecutor::StartCannedResult() {
  AddTablesInvolved();
  RefreshIdentityTables();
  AddCannedPlan();
  TDataCursor& result = *query_.ResultCursor;
  EmptyResult();
  NumberHelperFields();
  if (query_.HasGroupBy && !query_.GroupBy.empty())
    result.SwitchToIndex(static_cast<std::uint8_t>(IndexNumberOf(result, "GroupBy")));
  else if (query_.Distinct)
    result.SwitchToIndex(static_cast<std::uint8_t>(IndexNumberOf(result, "Distinct")));
  else
    result.SwitchToIndex(0);
}

void TQueryExecutor::PlanCannedRun() {
  if (query_.Where != nullptr) {
    query_.Planner().AddWherePlanHeader();
    query_.Planner().whereRangesAllowed_ = query_.Planner().CandidateOrderIsFree();
    query_.Planner().ApplyWhereConditions(true);
    query_.Planner().whereRangesAllowed_ = false;
  }
  query_.Planner().RestoreStaleRoads();
  if (query_.HasJoins && !(query_.HasOrderBy && query_.OrderByServed))
    query_.Planner().OptimizeJoins();
  if (query_.Where != nullptr) query_.Planner().ApplyWhereConditions(false);
  AddScanExpressionPlan();
  if (query_.HasJoins && query_.IsPlanRequested()) {
    query_.AddPlanLine("Join Execution");
    query_.AddPlanLine("--------------");
    query_.AddPlanLine("");
    if (query_.JoinOptimizeCosts) {
      query_.AddPlanLine("Costs ARE being taken into account when executing this join");
      query_.AddPlanLine(
          "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
          "optimizer to stop considering costs when optimizing this join");
    } else {
      query_.AddPlanLine("Costs ARE NOT being taken into account when executing this join");
      query_.AddPlanLine(
          "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
          "optimizer to consider costs when optimizing this join");
    }
    query_.AddPlanLine("");
  }
}

bool TQueryExecutor::ProduceCannedRows(TCannedRun& run, TSourceReadHolds& readHolds) {
  if (query_.SelectIdentity) {
    TDataCursor& result = run.Result;
    std::vector<std::uint8_t>& record = cannedRow_;
    result.ClearRecordBuffer(record);
    const std::int32_t last = query_.GetSession().LastAutoIncValue();
    result.PutTableFieldValue(1, record, reinterpret_cast<const std::uint8_t*>(&last));
    result.AppendRecord(record);
    return true;
  }
  // One index entry or the filtered count may answer a single group.
  if (run.SingleGroup && AggregateFromIndex(cannedRow_)) return true;
  if (!ReadCandidates(run, readHolds)) return false;
  FinishCannedGroups(run);
  return true;
}

bool TQueryExecutor::SettlePointLookup(const TSourceTable& driver) {
  // A key looked up where a filter also lies on the table: its range
  // joins the filter instead.
  if (query_.Planner().pointTable_ != nullptr &&
      (query_.Planner().pointTable_ != &driver ||
       std::any_of(query_.Planner().whereFilters_.begin(), query_.Planner().whereFilters_.end(),
                   [&](const auto& laid) { return laid.first == query_.Planner().pointTable_; }))) {
    query_.Planner().pointTable_->Cursor->SetRange(false, query_.Planner().pointKey_, 1,
                                                   query_.Planner().pointKey_, 1);
    query_.Planner().pointTable_ = nullptr;
  }
  return query_.Planner().pointTable_ == &driver;
}

bool TQueryExecutor::ReadDriverRange(TSourceTable& driver) {
  // A key range on the driver with no filter beside it: its records are
  // read once in key order, straight from the index's leaves, and stand
  // as the driver's rows one after the other, each opening its joins.
  const auto& planner = query_.Planner();
  constexpr std::size_t kRangeReadBytes = std::size_t{16} << 20;
  return std::any_of(planner.whereRanges_.begin(), planner.whereRanges_.end(),
                     [&](const auto& laid) { return laid.first == &driver; }) &&
         std::none_of(planner.whereFilters_.begin(), planner.whereFilters_.end(),
                      [&](const auto& laid) { return laid.first == &driver; }) &&
         driver.Cursor->ReadRangeRecords(rangeImages_, kRangeReadBytes);
}

bool TQueryExecutor::ReadCandidates(TCannedRun& run, TSourceReadHolds& readHolds) {
  TSourceTable& driver = *query_.GetFirstSourceTable();
  if (query_.HasOrderBy && query_.OrderByServed && !run.Grouped && !run.SingleGroup)
    driver.Cursor->SwitchToIndex(query_.OrderByIndex);
  const bool point = SettlePointLookup(driver);
  const bool rangeRead = !point && ReadDriverRange(driver);
  const std::size_t rangeRecordSize = driver.Cursor->GetRecordSize();
  std::size_t rangeAt = 0;
  const auto nextRangeRow = [&] {
    while ((rangeAt + 1) * rangeRecordSize <= rangeImages_.size()) {
      const std::span<const std::uint8_t> image(rangeImages_.data() + rangeAt * rangeRecordSize,
                                                rangeRecordSize);
      ++rangeAt;
      if (driver.FirstJoinedWith(image, false)) return true;
    }
    return false;
  };
  const std::int32_t driverRows = driver.Cursor->GetRecordCount();
  TQueryProgress progress(query_, driverRows);
  readHolds.SetStepFor(driverRows, query_.GetSession().Engine().TableMaxReadLockCount);
  std::int32_t lastDriverRecord = -1;
  bool aborted = false;
  for (bool more = point       ? driver.FindPoint(query_.Planner().pointKey_)
                   : rangeRead ? nextRangeRow()
                               : driver.FirstJoined();
       more && !aborted;) {
    const std::int32_t driverRecord =
        rangeRead ? static_cast<std::int32_t>(rangeAt) : driver.Cursor->GetPhysicalRecNo();
    if (driverRecord != lastDriverRecord) {
      lastDriverRecord = driverRecord;
      // The caller's handler runs without the tables' locks.
      if (progress.ReportDue()) readHolds.Release();
      aborted = progress.Step();
      if (aborted) break;
      readHolds.CountRow();
    }
    if (CandidatePasses()) {
      if ((run.TopStops && run.Produced >= query_.TopCount) ||
          (run.LimitStops && run.Produced >= run.MaxRows))
        break;
      if (run.SingleGroup)
        FoldIntoSingleGroup(run);
      else if (run.Grouped)
        FoldIntoGroup(run);
      else
        AddCandidateRow(run, driver);
      ++run.Produced;
    }
    more = rangeRead ? driver.NextJoined() || nextRangeRow() : !point && driver.NextJoined();
  }
  readHolds.Release();
  if (!aborted) progress.Finish();
  if (aborted) {
    // The partial result holds the groups folded so far.
    run.Groups.Spill();
    return false;
  }
  return true;
}

void TQueryExecutor::FoldIntoSingleGroup(TCannedRun& run) {
  std::vector<std::uint8_t>& record = cannedRow_;
  if (!run.SingleStarted) {
    run.Result.ClearRecordBuffer(record);
    FillResultColumns(record);
    run.SingleStarted = true;
  } else {
    MergeGroupRow(record);
  }
}

void TQueryExecutor::FoldIntoGroup(TCannedRun& run) {
  TDataCursor& result = run.Result;
  std::vector<std::uint8_t>& record = cannedRow_;
  std::vector<std::uint8_t>& found = cannedFound_;
  const auto startAggregates = [&](std::span<std::uint8_t> row) {
    for (std::size_t i = 0; i < query_.ResultColumns.size(); ++i)
      if (query_.ResultColumns[i]->AggregateKind != akNone) AccumulateAggregate(i, row, true);
  };
  // The grouping columns first: a candidate of a known group only adds to
  // its aggregates.
  result.ClearRecordBuffer(record);
  FillResultColumns(record, false);
  if (run.Groups.InMemory()) {
    if (std::vector<std::uint8_t>* row = run.Groups.Find(record)) {
      MergeGroupRow(*row);
    } else {
      startAggregates(record);
      run.Groups.Add(record);
    }
  } else if (result.FindKey(false, record, found, static_cast<std::int32_t>(query_.GroupBy.size()),
                            false, 0)) {
    ReadCurrentRow(result, found);
    MergeGroupRow(found);
    result.ModifyRecord(found);
  } else {
    startAggregates(record);
    result.AppendRecord(record);
  }
}

void TQueryExecutor::AddCandidateRow(TCannedRun& run, const TSourceTable& driver) {
  TDataCursor& result = run.Result;
  std::vector<std::uint8_t>& record = cannedRow_;
  result.ClearRecordBuffer(record);
  FillResultColumns(record);
  if (run.KeepSourceIds)
    TDataCursor::SetRecordID(record, TDataCursor::GetRecordID(driver.RecordBuffer));
  bool appended = true;
  if (query_.Distinct) {
    TDataCursor::SetRecordHash(record, result.ComputeRecordHash(record));
    appended = !result.FindKey(false, record, cannedFound_, 1, false, 0);
    if (appended) result.AppendRecord(record);
  } else if (forwardKept_) {
    KeepForwardRow(record);
    appended = false;
  } else if (!run.KeepTop || !run.KeptEnd.SortsAfter(record)) {
    // The primary key ends with the row's RecordID, so no key can be
    // duplicate; nothing reads the position before the next row.
    result.AppendRecord(record, false, false, false, true);
  } else {
    appended = false;
  }
  if (run.BlobFields) result.Blobs().FreeRecordBlobs(record);
  if (appended && run.KeepTop) {
    KeepFirstRows(query_.TopCount, query_.Distinct ? run.DistinctIndex : 0);
    run.KeptEnd.Forget();
  }
}

void TQueryExecutor::FinishCannedGroups(TCannedRun& run) {
  TDataCursor& result = run.Result;
  std::vector<std::uint8_t>& record = cannedRow_;
  if (run.SingleGroup) {
    if (!run.SingleStarted) {
      // No candidate: COUNT is 0 and every other aggregate NULL.
      result.ClearRecordBuffer(record);
      for (auto& c : query_.ResultColumns) {
        const TFieldDesc& field = result.TableFieldDescByNumber(c->ResultFieldNumber);
        if (c->AggregateKind == akCount) {
          std::array<std::uint8_t, 8> zero{};
          result.PutTableFieldValue(field.FieldNo, record, zero.data());
        } else {
          result.PutTableFieldValue(field.FieldNo, record, nullptr);
        }
      }
    }
    FinishGroupRow(record);
    if (HavingHolds(record)) result.AppendRecord(record);
  } else if (run.Grouped && run.Groups.InMemory()) {
    for (auto& row : run.Groups.Rows()) {
      FinishGroupRow(row);
      if (HavingHolds(row)) result.AppendRecord(row);
    }
  } else if (run.Grouped) {
    FinishGroupedRows();
  }
}

void TQueryExecutor::FinishCannedResult(const TCannedRun& run) {
  TDataCursor& result = run.Result;
  result.SwitchToIndex(0);
  if (query_.HasRunSum) AccumulateRunningSums();
  MergeSetOperands();
  std::int32_t keep = -1;
  if (query_.TopCount >= 0) keep = query_.TopCount;
  if (run.MaxRows >= 0 && (keep < 0 || run.MaxRows < keep) && !run.SingleGroup) keep = run.MaxRows;
  if (keep >= 0) KeepFirstRows(keep);
  // The result's own appends and deletes kept its bounds current; only a
  // range or a filter laid on it since has its rows laid out again.
  if (result.RangeActive() || result.GetRecordCount() != result.GetTotalRecordCount())
    result.Resync();
  result.SwitchToIndex(0);
  result.SetToBegin();
  if (forwardKept_) {
    OrderForwardRows();
    query_.RowsAffected = static_cast<std::int32_t>(ForwardRowCount());
  } else {
    query_.RowsAffected = result.GetRecordCount();
  }
  query_.Executed = true;
}

}  // namespace quarix
