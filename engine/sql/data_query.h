// One parsed SQL statement of the engine's dialect: a whole statement, a
// sub-query, or one operand of UNION, INTERSECT or EXCEPT. Parsing fills it
// by recursive descent over the tokens of the expression parser, which also
// parses every expression in it; preparation and execution read it.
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
#include "engine/sql/create_elements.h"
#include "engine/sql/query_elements.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/source_table.h"

namespace quarix {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TExpressionParser;
class TFilter;

// Sub-query roles.
inline constexpr std::uint8_t srStatement = 0;
inline constexpr std::uint8_t srInsertSelect = 1;
inline constexpr std::uint8_t srInSubQuery = 2;

// How a set operand joins the result before it.
inline constexpr std::uint8_t soNone = 0;
inline constexpr std::uint8_t soUnion = 1;
inline constexpr std::uint8_t soUnionAll = 2;
inline constexpr std::uint8_t soIntersect = 3;
inline constexpr std::uint8_t soIntersectAll = 4;
inline constexpr std::uint8_t soExcept = 5;
inline constexpr std::uint8_t soExceptAll = 6;

// Plan lines are wrapped to this width.
inline constexpr std::size_t kPlanLineWidth = 80;

// The text with a CR LF after the last break character (blank, comma,
// hyphen, CR, LF) that keeps each line within the width; never inside a
// quoted text. A line with no such place stays whole.
std::string WrapPlanLine(std::string_view text, std::size_t width = kPlanLineWidth);

// An aggregate function call (SUM to STDDEV), and a tree that holds one.
bool IsAggregateCall(const TExpToken* node);
bool HasAggregateCall(const TExpToken* tree);

// The parser's and the evaluator's handle of a query (the void pointer kept
// in expression nodes) and back.
void* QueryHandle(TDataQuery* query) noexcept;
TDataQuery* QueryFromHandle(void* handle) noexcept;

class TDataQuery : public TExpressionSubQuery, public TExpressionQuery {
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

  // ---- Preparation ----
  void PrepareStatement();
  void PrepareSelect();
  void PrepareInsert();
  void PrepareUpdate();
  void PrepareDelete();
  void NoteChangeTarget() { changeTarget_ = GetFirstSourceTable(); }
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
  void MergeOperands();
  // The result's field list on the first source table's cursor.
  void SetLiveFieldDescriptors();
  // One source table, one result column, and that column COUNT(*) or MIN
  // or MAX of a column that leads an index; records the index.
  bool CanUseIndexForAggregate();
  // TargetTable into TargetDirectory and a closed ResultCursor.
  void ResolveTargetTable();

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
  // ---- Canned results (canned_select.cpp) ----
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
  // in its column of the record.
  void AssignValues(TSourceTable& target, std::span<std::uint8_t> record,
                    const std::uint8_t* sourceRecord, void* owner, TColumnValueProc* columns);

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
  // Looks for an index of the first source table that gives the ORDER BY.
  void MatchOrderByIndex();
  // Whether the result can be the source table's own cursor.
  bool CanBeLive() const;

  // ---- The join graph (join_graph.cpp) ----
  void ChainSourceTables();
  void AddJoinClauses();
  void CheckJoinTargets();
  void HoistLaterJoins();
  void SortSourceTables();
  void NumberSourceTables();
  // Turns every RIGHT OUTER JOIN into a LEFT OUTER JOIN from its target,
  // which becomes the root of its chain.
  void ResolveRightJoins();

  // ---- Join ordering (join_order.cpp) ----
  std::uint8_t GetJoinOptimizeLevel();
  // Starts the joins from a smaller table when that keeps the join
  // conditions as well served; writes the join ordering plan lines.
  void OptimizeJoins();
  // Makes the table the root of the join tree: the joins that lead to it
  // are turned around, and the table list follows the new tree.
  void RerootSourceTable(TSourceTable* table, bool rightJoinsFirst);
  std::string JoinDescription() const;

  // ---- The WHERE clause (where_split.cpp, where_conditions.cpp) ----
  void VerifyWhere();
  void VerifyScanExpression();
  // Before each run of a statement with parameters: its conditions and
  // values verified again with the parameters' values and types known.
  void VerifyWithParameters();
  // Moves the join comparisons of the WHERE into INNER JOINs and what
  // combines several tables into the scan expression.
  void SplitWhereClause();
  void AddWherePlanHeader();
  // Lays the WHERE's single-table conditions on the tables' cursors, or
  // into the post-filter where a filter would not serve.
  void ApplyWhereConditions(bool firstPass);
  // Drops the filters laid by ApplyWhereConditions and empties the
  // post-filter, before the statement runs again.
  void ResetWhereConditions();
  // Whether the table is the target of a LEFT OUTER JOIN, directly or
  // through the inner joins above it.
  bool IsOuterJoinTarget(const TSourceTable* table) const;

  // ---- Accessors ----
  TDataSession& GetSession() const;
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
  std::int64_t ExecuteSubQuery(TExpToken& predicate) override;
  // Takes the filter of the last run off the result cursor, if it is there.
  void DropSubQueryFilter();

  // ---- Aggregates of the select list (parse time) ----
  void SetAggregateKind(TResultField& column, TExpToken& call);
  void ExtractAggregates(TExpToken& expression);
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

  // ---- The statement model ----
  TQueryStatement* Statement;
  TDataQuery* ParentQuery = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> SubQueries;
  std::vector<std::unique_ptr<TDataQuery>> SetOperands;
  bool Executed = false;
  std::uint8_t Kind = 0;
  bool IndexNoCase = false;
  bool IndexUnique = false;
  bool Parenthesised = false;
  double ExecutionTime = 0;
  bool LiveRequested = false;
  std::int32_t RowsAffected = 0;
  std::int32_t RowLimit = -1;
  bool Distinct = false;
  bool HasAggregateExpressions = false;
  bool HasAvg = false;
  bool HasStdDev = false;
  bool HasRunSum = false;
  bool HasCalculatedColumns = false;
  bool HasJoins = false;
  bool NoJoinOptimize = false;
  bool JoinOptimizeCosts = false;
  bool HasWhere = false;
  bool HasHaving = false;
  bool HasOrderBy = false;
  bool ImplicitOrderBy = false;
  std::vector<std::unique_ptr<TOrderByField>> OrderBy;
  bool OrderByNoCase = false;
  bool HasGroupBy = false;
  std::vector<std::unique_ptr<TGroupByField>> GroupBy;
  bool HavingGiven = false;
  bool ResultLive = false;
  bool ResultShared = false;
  std::uint8_t SubQueryRole = srStatement;
  std::uint8_t SetOperation = soNone;
  std::string TargetTable;
  std::string NewTableName;
  bool Exclusive = false;
  std::string IndexName;
  std::string FileName;
  char Delimiter = ',';
  bool WithHeaders = false;
  // Null until COLUMNS is written.
  std::unique_ptr<std::vector<std::string>> Columns;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecimalSeparator = '.';
  bool ForceIndexRebuild = false;
  // A reference of the session, released with the query.
  TDataDirectory* TargetDirectory = nullptr;
  // Freed with the query unless ResultShared.
  TDataCursor* ResultCursor = nullptr;
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;
  std::vector<std::unique_ptr<TSourceTable>> IdentityTables;
  std::vector<TSourceTable*> ConditionTables;
  std::vector<std::unique_ptr<TJoinExpression>> JoinClauses;
  std::vector<std::unique_ptr<TResultField>> ResultColumns;
  // Aggregate calls found inside larger items; held here until the result
  // columns take them over.
  std::vector<std::unique_ptr<TResultField>> HiddenAggregates;
  std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
  std::vector<std::unique_ptr<TCreateField>> CreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;
  std::unique_ptr<TCreateIndex> TextIndex;
  TExpressionPtr Where;
  TExpressionPtr Having;
  // Conditions over several tables, evaluated on each joined candidate row.
  TExpressionPtr ScanExpression;
  bool HasScanExpression = false;
  // Single-table conditions evaluated on each candidate row instead of as
  // a filter (reset at each execution).
  TExpressionPtr PostFilter;
  bool HasPostFilter = false;
  // The estimated costs of the WHERE filters laid so far.
  std::int64_t FilterCostTotal = 0;
  bool FilterCostLaid = false;
  // An index of the first source table gives the ORDER BY (0 the
  // primary); an ORDER BY on a calculated column never is.
  bool OrderByServed = false;
  bool OrderByCalculated = false;
  std::uint8_t OrderByIndex = 0;
  bool HasBlobColumns = false;
  bool HasCalculatedBlob = false;
  bool HasAggregateColumns = false;
  bool HasNonAggregateColumns = false;
  // The single-aggregate index shortcut lays its conditions as a live
  // result does.
  bool UseIndexForAggregate = false;
  std::uint8_t AggregateIndex = 0;
  bool Encrypted = false;
  std::string Password;
  TLocaleId LocaleId = 0;
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  std::string Description;
  std::uint16_t UserMajorVersion = 1;
  std::uint16_t UserMinorVersion = 0;
  std::int32_t LastAutoInc = -1;
  bool NoBackup = false;
  std::int32_t CommitInterval = 0;
  bool CommitFlush = false;
  bool EncryptionGiven = false;
  bool LocaleGiven = false;
  bool IndexPageSizeGiven = false;
  bool BlobBlockSizeGiven = false;
  bool DescriptionGiven = false;
  bool UserMajorGiven = false;
  bool UserMinorGiven = false;
  bool CommitIntervalGiven = false;
  std::int32_t TopCount = -1;
  bool IfExists = false;
  bool IfNotExists = false;
  std::vector<std::string> StopWords;
  bool StopWordsGiven = false;
  std::bitset<256> SpaceChars;
  bool SpaceCharsGiven = false;
  std::bitset<256> IncludeChars;
  bool IncludeCharsGiven = false;
  bool SelectAll = false;
  std::vector<std::string> TransactionTables;
  std::vector<TFieldDesc> FieldDescs;
  // The primary index first, then the secondary ones.
  std::vector<TIndexDesc> IndexDescs;
  TIndexDesc TextIndexDesc;
  std::string StatementText;
  bool SelectIdentity = false;
  bool RestructureNeeded = false;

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
  // Row buffers of the canned result, kept from run to run.
  std::vector<std::uint8_t> cannedRow_;
  std::vector<std::uint8_t> cannedFound_;
  std::vector<std::uint8_t> keptRow_;
  bool AccumulateWholeNumber(std::size_t column, std::span<std::uint8_t> record, bool start);

 private:
  // A token remembered for a message given after it was passed.
  struct TTokenMark {
    std::string Text;
    std::int32_t Line = 0;
    std::int32_t Column = 0;
  };
  enum class TListKind { Select, InsertSelect, Update, Delete };

  TExpressionParser& P() const;
  TExpressionVerifier& V() const;
  TTokenMark MarkToken() const;
  [[noreturn]] void RaiseExpectedAt(const TTokenMark& at, std::string_view what) const;
  bool IsAnyKeyword(std::initializer_list<std::string_view> words) const;
  void Next();
  void SkipKeyword(std::string_view word);
  void SetContext(const std::string& leadingWords);
  std::int64_t ParseInteger(std::int64_t least, std::int64_t most);
  // Parses a statement of `query` with the parser's current query switched
  // to it.
  void ParseNested(TDataQuery& query);

  // Statement pieces (sql_parser_statement.cpp).
  void SelectKind();
  void ExpectEndOfStatement();
  std::string ParseTableName();
  TSourceTable& NewSourceTable();
  void ParseAlias(TSourceTable& table, std::initializer_list<std::string_view> stopWords);
  void CheckDuplicateCorrelation(const TSourceTable& table) const;
  void ParseCommitClause();
  void ParseIfExists();
  void ParseIfNotExists();

  // Queries (sql_parser_select.cpp).
  void ParseSelect();
  void ParseSelectItem();
  void ParseTableList(TListKind list);
  void ParseJoins(TListKind list, int& openParentheses);
  void ParseWhere();
  void ParseOrderBy();
  void ParseSelectOptions();
  void ParseLocale();
  void ParseEncryption();
  void ParseSetOperations();
  void AddImplicitOrderBy();

  // INSERT, UPDATE, DELETE (sql_parser_changes.cpp).
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  std::unique_ptr<TUpdateField> ParseTargetColumn();

  // Kinds 5-20 (sql_parser_definitions.cpp).
  void ParseCreateTable();
  void ParseCreateIndex();
  void ParseAlterTable();
  void ParseOtherStatement();
  void ParseIndexFields(TCreateIndex& index, bool allowEmpty);
  void ParseIndexCompression(TCreateIndex& index);
  std::unique_ptr<TCreateIndex> ParseKeyDefinition();
  std::string ParseConstantValue(std::string_view what);
  TExpressionPtr ParseColumnName(std::string& name);
  bool ParseColumnType(TCreateField& field, bool optional);
  void ParseColumnOptions(TCreateField& field, bool alter);
  void ParseTableOptions(bool alter);
  std::string ParseConstantText();
  char ParseCharacterOption(std::string_view what);
  void ParseExportOptions();

  class TChangeTransaction;
  // The table UPDATE or DELETE changes, whatever table the join ordering
  // puts first.
  TSourceTable* changeTarget_ = nullptr;
  // ALTER TABLE IF EXISTS of a missing table.
  bool alterSkipped_ = false;
  // The altered table keeps or gets a text index.
  bool hasTextIndex_ = false;

  bool BetterDriverExists(TSourceTable*& driver) const;
  bool JoinConditionsFollowOrder() const;
  std::vector<TSourceTable*> triedDrivers_;
  bool ClassifyWhereNode(TExpToken*& slot);
  void MoveToScanExpression(TExpToken*& slot);
  void ApplyWhereNode(TExpToken* node, bool firstPass);
  void ApplyTableCondition(TExpToken* condition, TSourceTable& table, bool firstPass);
  void AddToPostFilter(const TExpToken* condition);
  // Takes the prepared tree over.
  TFilter* AddWhereFilter(TSourceTable& table, TExpToken* prepared);
  void ActivateWhereFilter(TSourceTable& table, TFilter* filter, const TExpToken* condition);
  void AddWhereFilterPlan(TSourceTable& table, const TFilter& filter, const TExpToken* condition);
  // A canned result whose rows do not depend on the order the candidates
  // come in may read a table through a key range instead of a filter.
  bool CandidateOrderIsFree() const;
  bool SetWhereRange(TSourceTable& table, const TExpToken& prepared);
  // The filters laid by ApplyWhereConditions.
  std::vector<std::pair<TSourceTable*, TFilter*>> whereFilters_;
  // The key ranges laid instead, with the index each table had before, and
  // the conditions they answer.
  bool whereRangesAllowed_ = false;
  std::vector<std::pair<TSourceTable*, std::uint8_t>> whereRanges_;
  std::vector<const TExpToken*> rangeConditions_;
  // An equality on a unique single-field index: the table's one candidate
  // is found by its key instead of walking a range.
  TSourceTable* pointTable_ = nullptr;
  std::vector<std::uint8_t> pointKey_;
  // Indexes to return to, left switched by the last run's keys while the
  // next run lays its conditions (keepRoadsOnReset_).
  bool keepRoadsOnReset_ = false;
  std::vector<std::pair<TSourceTable*, std::uint8_t>> staleRoads_;
  void RestoreStaleRoads(const TSourceTable* only = nullptr);

  friend class TQueryStatement;
  // Depth of statements inside statements while parsing.
  int depth_ = 0;
  // Where the INTO table's name was written.
  std::int32_t intoLine_ = 0;
  std::int32_t intoColumn_ = 0;
};

}  // namespace quarix
