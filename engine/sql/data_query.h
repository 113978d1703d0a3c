// One SQL statement of the engine's dialect: a whole statement, a sub-query,
// or one operand of UNION, INTERSECT or EXCEPT. It holds the parsed
// statement (TQueryModel), prepares it (binding its columns, typing its
// results, checking its definitions) and hands parsing to TQueryParser,
// the plan to TQueryPlanner and the running to TQueryExecutor.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"
#include "engine/core/os/os_locale.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/model/query_model.h"
#include "engine/sql/plan/query_planner.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/run/query_executor.h"
#include "engine/sql/source_table.h"

namespace quarix {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TExpressionParser;
class TFilter;

// Plan lines are wrapped to this width.
inline constexpr std::size_t kPlanLineWidth = 80;

// The text with a CR LF after the last break character (blank, comma,
// hyphen, CR, LF) that keeps each line within the width; never inside a
// quoted text. A line with no such place stays whole.
std::string WrapPlanLine(std::string_view text, std::size_t width = kPlanLineWidth);

// The parser's and the evaluator's handle of a query (the void pointer kept
// in expression nodes) and back.
void* QueryHandle(TDataQuery* query) noexcept;
TDataQuery* QueryFromHandle(void* handle) noexcept;

class TDataQuery : public TExpressionSubQuery, public TExpressionQuery, public TQueryModel {
 public:
  explicit TDataQuery(TQueryStatement* statement);
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // ---- Parsing ----
  // Parses one statement from the handle's parser, which stands on its
  // first token.
  void ParseStatement(TDataQuery* parentQuery);
  void AddSubQuery(std::unique_ptr<TDataQuery> query);
  void AddSetOperand(std::unique_ptr<TDataQuery> query);

  // ---- Running (forwarded to the executor) ----
  // Runs the sub-queries and set operands, then the statement; false when
  // a SELECT was aborted through the query-progress callback.
  bool Execute(TDataCursor*& resultCursor) { return executor_.Execute(resultCursor); }
  // Copies the result into a new table.
  void SaveResult(std::string_view databaseName, std::string_view tableName) {
    executor_.SaveResult(databaseName, tableName);
  }

  // ---- Preparation ----
  void PrepareStatement();
  void PrepareSelect();
  void PrepareInsert();
  void PrepareUpdate();
  void PrepareDelete();
  void NoteChangeTarget() { ChangeTarget = GetFirstSourceTable(); }
  // ---- CREATE TABLE and CREATE INDEX (definition_prepare.cpp) ----
  void PrepareCreateTable();
  void PrepareCreateIndex();
  void PrepareAlterTable();
  // The open table's definition with the statement's actions applied.
  void TakeAlterDefinition(TDataCursor& cursor);
  // A new column's descriptor, its texts checked against their room.
  TFieldDesc FieldDescOf(const TCreateField& definition) const;
  static void SetFieldType(TFieldDesc& field, const TCreateField& definition);
  // The index's fields found among the fields by name, or RecordID and
  // RecordHash.
  TIndexDesc BuildIndexDesc(const TCreateIndex& index, const std::vector<TFieldDesc>& fields) const;
  // A text longer than its room in a descriptor is refused where written.
  void CheckDefinitionText(const std::string& text, std::size_t limit, std::string_view what,
                           std::int32_t line, std::int32_t column) const;
  // ---- Target columns and values (target_columns.cpp) ----
  // Finds each target column in the changed table; "*" (INSERT without a
  // column list) stands for all its fields. The values must be as many.
  void PrepareTargetColumns(bool allowStar);
  void ExpandTargetColumns(std::vector<std::unique_ptr<TUpdateField>>& out);
  // Types the values and checks each against its column.
  void VerifyValues();
  // INSERT ... SELECT: the values read the sub-select's columns.
  void BuildInsertSelectValues();
  // The live result: the first table's cursor with the result's fields.
  void PrepareLiveResult();
  // The joins, the WHERE split and the empty result table.
  void PrepareCannedResult();
  // SELECT ... INTO one of the query's own tables would replace the table
  // being read.
  void RefuseOwnSourceAsTarget();
  // The result table of a canned result, created empty and opened; the
  // cursor comes from ResolveTargetTable.
  void CreateResultTable();
  // The index a set operand's rows are sought in by their hash while it is
  // merged.
  TIndexDesc MergeIndexDesc(bool unique) const;
  // TargetTable into TargetDirectory and a closed ResultCursor.
  void ResolveTargetTable();

  // ---- Source tables and their columns (source_columns.cpp) ----
  // Opens every source table in list order, numbering them 1, 2, ...; the
  // first one gives the statement its locale unless LOCALE was written.
  void OpenSourceTables();
  void OpenIdentityTables();
  void AllocateSourceBuffers();
  // The source table of that correlation name, ignoring case.
  TSourceTable* FindSourceTable(std::string_view correlationName) const;
  // Binds column names to the source tables: a qualified name to its
  // table, an unqualified one to the first table that has the column.
  static bool BindSourceColumn(void* query, TExpToken& column);
  // A bound column's value from its table's current row; NULL when the
  // table has none.
  static void GetSourceColumnValue(void* owner, const std::uint8_t* record, TExpToken& column);
  // Binds the tree's columns and requires a condition.
  void VerifyCondition(TExpToken* tree);
  void VerifyJoinConditions();

  // ---- The select list (result_columns.cpp) ----
  // Expands, binds, types, names and checks the select list.
  void PrepareResultColumns();
  // The result name: the alias's last 60 characters, else the base word
  // with the aggregate's prefix, else the expression's word; made unique
  // against RecordID, RecordHash and the columns before position `index`.
  std::string MakeColumnName(std::uint8_t aggregateKind, std::string_view alias,
                             const std::string* baseWord, std::size_t index) const;
  void CheckOrderBy();
  void CheckGroupBy();
  void CheckDistinct();
  // Aggregate columns and no other.
  bool IsSingleGroup() const;
  // Without GROUP BY: HAVING is refused, and aggregates alone make one
  // grouped row.
  void CheckGroupingWithoutGroupBy();
  // The first result column of that name (and correlation name, when
  // given); aggregate columns only when asked. -1 when none.
  int FindResultColumn(bool aggregatesToo, std::string_view columnName,
                       std::string_view correlationName) const;
  std::size_t VisibleColumnCount() const;
  // Whether the result can be the source table's own cursor.
  bool CanBeLive() const;

  // ---- Accessors ----
  TQueryPlanner& Planner() noexcept { return planner_; }
  const TQueryPlanner& Planner() const noexcept { return planner_; }
  TQueryExecutor& Executor() noexcept { return executor_; }
  const TQueryExecutor& Executor() const noexcept { return executor_; }
  TDataSession& GetSession() const;
  // The statement's verifier, which reports errors at a place of the text.
  TExpressionVerifier& V() const;
  TDataDirectory& GetDirectory() const;
  TSourceTable* GetFirstSourceTable() const;
  bool IsPlanRequested() const;
  std::uint16_t GetProgressStep() const;
  [[noreturn]] void RaiseExecutionError(std::string_view message) const;
  // On a session that the database server runs for a client, the right
  // that the statement kind needs on the directory.
  void CheckRights(TDataDirectory* directory) const;
  // The right number that a statement kind needs; -1 for none.
  static int RightOfKind(std::uint8_t kind) noexcept;
  void AddPlanLine(std::string_view text);
  // The plan's lines for a result ordered by an index of the first table
  // (0 for its primary index).
  void AddIndexOrderPlanLines(std::uint8_t index);

  // ---- Expression interfaces ----
  TExpressionSource* AddAutoIncTable(std::string_view tableName) override;
  // Runs with the SELECT results; until then it raises the execution error.
  std::int64_t ExecuteSubQuery(TExpToken& predicate) override {
    return executor_.ExecuteSubQuery(predicate);
  }

  // ---- Aggregates bound to result columns (having_aggregates.cpp) ----
  // The aggregate calls of the calculated columns evaluated after grouping
  // become references to their hidden columns.
  void ReplaceAggregatesByColumns();
  // Binds HAVING: columns inside aggregate calls to the source tables,
  // other columns to the result columns by name.
  void VerifyHaving();
  // Each aggregate call of HAVING becomes a reference to the result column
  // that computes the same call.
  void BindHavingAggregates();
  // A column reference made to read result column `column`.
  static void MakeResultColumnReference(TExpToken& node, const TResultField& column);

 private:
  // What a value that is a single constant or parameter looked like when
  // its check against its column last passed. That check reads only the
  // types of the two, so a prepared INSERT or UPDATE executed again with
  // parameters of the same types need not repeat it on every row.
  struct TCheckedValue {
    const TExpToken* Value = nullptr;
    TExpKind Kind = etNone;
    TFieldType Type = 0;
    TFieldSubType SubType = 0;
    std::int32_t Size = 0;
    std::uint8_t Scale = 0;
    bool IsNull = false;
    bool Converted = false;
    TFieldType ColumnType = 0;
    TFieldSubType ColumnSubType = 0;
    std::uint16_t ColumnSize = 0;
    std::uint8_t ColumnScale = 0;
    bool operator==(const TCheckedValue&) const = default;
  };
  std::vector<TCheckedValue> checkedValues_;

  TQueryPlanner planner_{*this};
  TQueryExecutor executor_{*this};
};

}  // namespace quarix
