// One table that a statement reads or writes: a FROM item, a joined table,
// the target of INSERT, UPDATE and DELETE, or a table named by
// LASTAUTOINC() or IDENT_CURRENT(). Its name says which database it lives
// in: a folder, a server database, or the in-memory database.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/expression_tree.h"

namespace quarix {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
class TJoin;

// Where a table name leads: its database and its bare table name.
struct TResolvedTableName {
  // A folder path, a server database name or "Memory".
  std::string DatabaseName;
  // Without path and data extension.
  std::string TableName;
  bool ServerDatabase = false;
  bool Memory = false;
};

// The name rules of every table name in a statement, against the database
// of the statement.
TResolvedTableName ResolveTableName(const TDataDirectory& statementDirectory,
                                    std::string_view name);

class TSourceTable : public TExpressionSource {
 public:
  explicit TSourceTable(TDataQuery* query);
  ~TSourceTable() override;
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // Nothing changes while the cursor is open.
  void SetTableName(std::string_view name);
  void SetAlias(std::string_view alias);
  bool AliasGiven() const noexcept { return aliasGiven_; }

  TExpressionSourceKind SourceKind() const override { return TExpressionSourceKind::SourceTable; }
  TExpressionCursor* SourceCursor() override;
  std::string SourceTableName() const override { return TableName; }

  // Opens the table's cursor in physical record order: read-only unless a
  // live result is asked for, exclusive when written so. On a server
  // session the database name is resolved through the server and the read
  // right checked before anything opens.
  void Open(bool liveRequested);
  // A record buffer of the cursor's record size; no current row.
  void AllocateBuffer();

  // ---- Joins ----
  // Into an existing join to the target of that kind or CARTESIAN, else a
  // new one. Takes the condition over.
  void AddJoin(std::uint8_t kind, TExpToken* condition, TSourceTable* target);
  bool HasJoin(std::uint8_t kind, const TSourceTable* target) const;
  // A joined table comes one place after the table it is joined to.
  void PropagateJoinOrder();
  // Splits the conditions of the joins from this table; `mayBeMissing` when
  // the table lies on the kept side of an outer join.
  void SplitJoinConditions(bool mayBeMissing);
  // 1-based number of the last join whose target the join's condition
  // refers to; 0 for none.
  std::size_t LastJoinReferencedBy(const TJoin& join) const;
  // Takes the condition over.
  void AddRowCondition(TExpToken* condition);
  // Takes the condition over.
  void AddSubtreeCondition(TExpToken* condition);

  // ---- Navigation over the joined rows (join_navigation.cpp) ----
  bool FirstMatching();
  bool LastMatching();
  bool NextMatching();
  bool PriorMatching();
  bool FirstJoined();
  // The one row of a unique key, as the record image holds it, for a table
  // without joins: true when it exists and is accepted.
  bool FindPoint(std::span<const std::uint8_t> keyRecord);
  // The joined rows of the one row of a unique key, which is then all the
  // table gives until its walk starts again.
  bool FirstJoinedAt(std::span<const std::uint8_t> keyRecord, bool fromEnd);
  // The same for a row already read (a copy the join keeps): empty for a
  // key that has no row.
  bool FirstJoinedWith(std::span<const std::uint8_t> record, bool fromEnd);
  bool LastJoined();
  bool NextJoined();
  bool PriorJoined();
  bool ContinueJoined();
  // A row without a current record here, nor in any table joined below:
  // every column of them reads as NULL.
  void NullExtend();
  bool IsFirstSourceTable() const;

  TDataQuery* Query;
  // Set when the table is opened; the directory is a reference of the
  // session, released with the element.
  TDataDirectory* Directory = nullptr;
  std::unique_ptr<TDataCursor> Cursor;
  std::uint16_t Order = 0;
  // 1-based place among the statement's tables in order of appearance.
  std::uint16_t Position = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string Alias;
  bool Exclusive = false;
  std::uint16_t RecordSize = 0;
  std::vector<std::uint8_t> RecordBuffer;
  // Whether the buffer holds the table's current row; a table without one
  // (the unmatched side of an outer join) reads as all NULL.
  bool HasRow = false;
  std::vector<std::unique_ptr<TJoin>> Joins;
  bool AtStart = false;
  bool AtEnd = false;
  // Evaluated on each candidate record: the parts of join conditions that
  // no filter can evaluate.
  TExpressionPtr RowCondition;
  // Evaluated on each row of this table together with the rows of the
  // tables joined below it: the parts of an outer join's condition that
  // read those tables.
  TExpressionPtr SubtreeCondition;
  // Whether the statement holds its read lock on the table, and how many
  // times it has taken it: rows kept in memory are good only while the
  // lock is held without a gap since they were read.
  bool ReadHeld = false;
  std::uint32_t ReadHoldsTaken = 0;
  // Where the table's name begins.
  std::int32_t Line = 0;
  std::int32_t Column = 0;

 private:
  bool AdvanceJoins(std::ptrdiff_t i);
  bool RetreatJoins(std::ptrdiff_t i);
  // Opens the joins in order until one fails; true when all open.
  bool OpenJoins(bool fromEnd);
  // From the row `found` says there is, the first whose joins open.
  bool JoinFrom(bool found, bool fromEnd);
  // After the last record: the tables joined below have no row either.
  void NullExtendJoins();
  bool Accepts();
  // Walks on in the direction given while the subtree condition rejects
  // the joined row.
  bool Settle(bool found, bool backward);
  // The row now in the buffer as the one row of its key.
  bool TakePoint(bool found);
  bool NextJoinedRow();
  bool PriorJoinedRow();

  bool aliasGiven_ = false;
  // The current row was found by a unique key and has no neighbours.
  bool pointOnly_ = false;
  // The name as last set, with '/' delimiters.
  std::string setName_;
};

// The read locks of a statement's source tables, held while it reads
// their rows; given up while the caller's progress handler runs, and after
// a step of driving rows when a writer waits, so that other processes'
// writers wait one step at most. A table changed in a gap is
// resynchronised when the locks are taken again.
class TSourceReadHolds {
 public:
  explicit TSourceReadHolds(std::span<const std::unique_ptr<TSourceTable>> tables);
  ~TSourceReadHolds();
  TSourceReadHolds(const TSourceReadHolds&) = delete;
  TSourceReadHolds& operator=(const TSourceReadHolds&) = delete;

  void Take();
  void Release();
  // Steps of rows of the driving table as the filter scan makes them: the
  // engine's step count however large the table.
  void SetStepFor(std::int32_t rows, std::uint16_t steps);
  // Counts one row of the driving table: after a full step the locks are
  // given up and taken again if a writer waits; after a Release they are
  // taken again at once.
  void CountRow();

 private:
  std::vector<std::unique_ptr<TDataCursor::TReadHold>> holds_;
  std::vector<TSourceTable*> tables_;
  bool held_ = false;
  std::int32_t every_ = 1;
  std::int32_t rows_ = 0;
};

}  // namespace quarix
