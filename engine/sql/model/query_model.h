// The parsed statement: what the parser fills and preparation and execution
// read. A whole statement, a sub-query, or one operand of UNION, INTERSECT
// or EXCEPT: its kind, source tables, select list, conditions, joins, ORDER
// BY and GROUP BY, the targets and values of a change, and the options of
// the definitions and maintenance statements.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"
#include "engine/core/os/os_locale.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/model/create_elements.h"
#include "engine/sql/model/query_elements.h"
#include "engine/sql/source_table.h"

namespace quarix {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
class TQueryStatement;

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

struct TQueryModel {
  explicit TQueryModel(TQueryStatement* statement) : Statement(statement) {}
  ~TQueryModel();
  TQueryModel(const TQueryModel&) = delete;
  TQueryModel& operator=(const TQueryModel&) = delete;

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

  // Depth of statements inside statements while parsing.
  int ParseDepth = 0;
  // Where the INTO table's name was written.
  std::int32_t IntoLine = 0;
  std::int32_t IntoColumn = 0;
  // The table UPDATE or DELETE changes, whatever table the join ordering
  // puts first.
  TSourceTable* ChangeTarget = nullptr;
  // ALTER TABLE IF EXISTS of a missing table.
  bool AlterSkipped = false;
  // The altered table keeps or gets a text index.
  bool KeepsTextIndex = false;
};

}  // namespace quarix
