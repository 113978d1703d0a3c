// The running of a prepared query: a SELECT into a canned result table or
// as a live result on its source table's cursor, the changes of INSERT,
// UPDATE and DELETE, the definitions and the table maintenance statements,
// and the plan lines of each run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/type_codes.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_tree.h"

namespace quarix {

class TDataCursor;
class TDataQuery;
class TFilter;
class TResultField;
class TSetShortcuts;
class TSourceReadHolds;
class TSourceTable;

class TQueryExecutor {
 public:
  explicit TQueryExecutor(TDataQuery& query) : query_(query) {}
  TQueryExecutor(const TQueryExecutor&) = delete;
  TQueryExecutor& operator=(const TQueryExecutor&) = delete;

  // ---- Execution (query_execute.cpp, change_execute.cpp) ----
  // Runs the sub-queries and set operands, then the statement; false when
  // a SELECT was aborted through the query-progress callback.
  bool Execute(TDataCursor*& resultCursor);
  void AddPlanHeader();
  void AddPlanFooter();
  char DecimalSeparatorOfEngine() const;
  // Drops the filters and join state of an earlier run.
  void ResetSourceTables();
  void RefreshIdentityTables();
  void AddTablesInvolved();
  void ExecuteTransactionStatement();
  bool ExecuteSelect();
  // ---- Canned results (canned_run.cpp, canned_select.cpp) ----
  bool ExecuteCannedSelect();
  void AddCannedPlan();
  void NumberHelperFields();
  TExpToken* AggregateArgument(TResultField& column);
  void StoreResultValue(std::span<std::uint8_t> record, const TFieldDesc& field, TExpToken& value,
                        const std::string& columnName);
  // Without `aggregates` only the columns that are no aggregate are filled.
  void FillResultColumns(std::span<std::uint8_t> record, bool aggregates = true);
  void AccumulateAggregate(std::size_t column, std::span<std::uint8_t> record, bool start);
  void MergeGroupRow(std::span<std::uint8_t> record);
  void FinishGroupRow(std::span<std::uint8_t> record);
  void FinishGroupedRows();
  bool AggregateFromIndex(std::span<std::uint8_t> record);
  bool HavingHolds(std::span<std::uint8_t> record);
  void AccumulateRunningSums();
  // Deletes the rows after the first `count` of the primary index, then
  // returns to index `indexAfter`.
  void KeepFirstRows(std::int32_t count, std::uint8_t indexAfter = 0);
  void EmptyResult();
  void MergeSetOperands();
  void AddScanExpressionPlan();
  void ExecuteInsertValues();
  void ExecuteInsertSelect();
  // UPDATE and DELETE over the joined candidate rows.
  void ExecuteChange();
  // ---- Definitions and maintenance (definition_execute.cpp) ----
  void ExecuteDefinition();
  void ExecuteCreateTable();
  void ExecuteAlterTable();
  TTableDefinition BuildTableDefinition() const;
  void ExecuteCreateIndex();
  void ExecuteDropIndex();
  // The statement's table exists in its database.
  bool TargetExists() const;
  // Copies the result into a new table (save_result.cpp).
  void SaveResult(std::string_view databaseName, std::string_view tableName);
  // ---- Text files and table checks (table_maintenance.cpp) ----
  void ExecuteTextTransfer();
  void ExecuteTableCheck();
  // EXPORT and IMPORT's file; on a server session inside the database's
  // folder or refused.
  std::string TextFilePath() const;
  // The scan expression and the post-filter hold for the current row.
  bool CandidatePasses();
  // Evaluates the values (columns read through `columns`) and stores each
  // in its column of the record; an UPDATE's shortcuts store the items
  // they answer without the evaluator.
  void AssignValues(TSourceTable& target, std::span<std::uint8_t> record,
                    const std::uint8_t* sourceRecord, void* owner, TColumnValueProc* columns,
                    TSetShortcuts* shortcuts = nullptr);
  // ---- Results and set operands (canned_select.cpp, live_result.cpp) ----
  void MergeOperands();
  // The result's field list on the first source table's cursor.
  void SetLiveFieldDescriptors();
  // Runs with the SELECT results; until then it raises the execution error.
  std::int64_t ExecuteSubQuery(TExpToken& predicate);
  // Takes the filter of the last run off the result cursor, if it is there.
  void DropSubQueryFilter();

  // ---- Rows read once forward (canned_select.cpp) ----
  // Asks the runs that follow for a canned result's rows in memory instead
  // of in the result table, where each candidate makes one row and they
  // stay under `ForwardByteLimit()` bytes.
  void SetForwardWanted(bool on) noexcept { forwardWanted_ = on; }
  // After a run: whether its rows were kept in memory (the result table
  // then holds none), and they, in the order the result table gives.
  bool ForwardKept() const noexcept { return forwardKept_; }
  std::size_t ForwardRowCount() const noexcept {
    return forwardRowSize_ == 0 ? 0 : forwardRows_.size() / forwardRowSize_;
  }
  std::span<const std::uint8_t> ForwardRow(std::size_t i) const noexcept {
    return {forwardRows_.data() + i * forwardRowSize_, forwardRowSize_};
  }
  std::size_t ForwardByteLimit() const noexcept { return forwardByteLimit_; }
  void SetForwardByteLimit(std::size_t bytes) noexcept { forwardByteLimit_ = bytes; }

 private:
  class TChangeTransaction;

  // ---- The phases of a canned SELECT's run (canned_run.cpp) ----
  struct TCannedRun;
  // Drops the filters and join state of the last run, keeping the roads
  // the WHERE laid.
  void ResetCannedSources();
  // The tables involved, the plan's head, and the result table emptied and
  // on the index its rows are found by.
  void StartCannedResult();
  // The WHERE's conditions laid on the tables, the joins ordered, and
  // their plan lines.
  void PlanCannedRun();
  // The result's rows, from the identity value, an index, or the joined
  // candidates; false when the run was aborted.
  bool ProduceCannedRows(TCannedRun& run, TSourceReadHolds& readHolds);
  // Whether the WHERE's key lookup stays the driver's own: one that would
  // meet a filter becomes a range beside it.
  bool SettlePointLookup(const TSourceTable& driver);
  // Reads the records of the driver's key range at once, where they can
  // stand as its rows; false to walk the driver.
  bool ReadDriverRange(TSourceTable& driver);
  // Walks the joined candidates and makes each that passes a row of the
  // result; false when the progress callback aborted the run.
  bool ReadCandidates(TCannedRun& run, TSourceReadHolds& readHolds);
  void FoldIntoSingleGroup(TCannedRun& run);
  void FoldIntoGroup(TCannedRun& run);
  void AddCandidateRow(TCannedRun& run, const TSourceTable& driver);
  // The aggregates of the groups finished and the groups HAVING keeps
  // written.
  void FinishCannedGroups(TCannedRun& run);
  // Running sums, set operands, TOP and the row limit, and the count of
  // rows.
  void FinishCannedResult(const TCannedRun& run);

  // An UPDATE's rows by their slots, a few taken and given their values
  // before they are written (change_execute.cpp).
  void ChangeSlotsInGroups(TSourceTable& target, std::span<const std::int32_t> slots,
                           TSetShortcuts& shortcuts, TChangeTransaction& transaction);

  // The filter an IN sub-select lays on its result cursor at its first call
  // in each run of the outer statement, and the constant holding the outer
  // row's value that the filter's own constant is folded from at each call.
  TFilter* subQueryFilter_ = nullptr;
  TExpressionPtr subQueryOuter_;
  // The helper fields of each result column's AVG or STDDEV; 0 for none.
  std::vector<std::uint16_t> helperFields_;
  // For each aggregate column, an earlier one whose argument reads the same
  // column (its value is taken from there), or -1.
  std::vector<std::int32_t> sharedArgument_;
  // COUNT, SUM, MIN and MAX of a whole-number column into a result field
  // of the same type, folded straight from the source record's bytes into
  // the row's (the generic path converts through the evaluator's tokens).
  struct TWholeNumberAggregate {
    bool Usable = false;
    TSourceTable* Table = nullptr;  // null for COUNT(*)
    std::int16_t SourceField = 0;
    // Of the source field's null flag in its table's record, where the
    // value follows it as stored (0: read through the cursor).
    std::size_t SourceOffset = 0;
    std::size_t Offset = 0;  // of the result field's null flag in the row
    TFieldType Type = 0;
  };
  std::vector<TWholeNumberAggregate> wholeNumberAggregates_;
  // SUM of a FLOAT or MONEY column into a result field of the same type,
  // added straight from the source record's bytes.
  struct TFloatSum {
    bool Usable = false;
    TSourceTable* Table = nullptr;
    std::size_t SourceOffset = 0;  // of the source field's null flag
    std::size_t Offset = 0;        // of the result field's null flag
  };
  std::vector<TFloatSum> floatSums_;
  bool AccumulateFloatSum(std::size_t column, std::span<std::uint8_t> record, bool start);
  // A plain column whose source field and result field are of one type and
  // size: its null flag and bytes are copied as the record holds them, with
  // what storing the value would change done in place (a text cut at its
  // end and its trailing blanks, -0 made 0).
  struct TDirectColumn {
    bool Usable = false;
    bool Text = false;
    bool KeepBlanks = false;
    TFieldType Type = 0;
    std::size_t From = 0;  // of the source field's null flag
    std::size_t To = 0;    // of the result field's null flag
    std::size_t Size = 0;
  };
  std::vector<TDirectColumn> directColumns_;
  void NumberDirectColumns();
  bool CopyDirectColumn(std::size_t column, std::span<std::uint8_t> record) const;
  // Row buffers of the canned result, kept from run to run.
  std::vector<std::uint8_t> cannedRow_;
  std::vector<std::uint8_t> cannedFound_;
  std::vector<std::uint8_t> keptRow_;
  std::vector<std::uint8_t> assignWork_;
  // The records of a key range read once in key order.
  std::vector<std::uint8_t> rangeImages_;
  bool AccumulateWholeNumber(std::size_t column, std::span<std::uint8_t> record, bool start);
  // Past the byte limit the kept rows go into the result table after all.
  void KeepForwardRow(std::span<const std::uint8_t> record);
  // The kept rows in the order of the result table's primary index.
  void OrderForwardRows();

  bool forwardWanted_ = false;
  bool forwardKept_ = false;
  std::vector<std::uint8_t> forwardRows_;
  std::size_t forwardRowSize_ = 0;
  std::size_t forwardByteLimit_ = std::size_t{32} << 20;

  TDataQuery& query_;
};

}  // namespace quarix
