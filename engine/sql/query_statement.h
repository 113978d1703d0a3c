// An SQL statement handle: it belongs to one data directory for life,
// registers there when made and leaves when freed, so that a directory
// going away frees the statements still in it. It keeps the '?' parameter
// markers that the expression parser finds and the five callbacks that
// table maintenance reports through.
//
// The directory sees a statement only through its core interface
// (directory_member.h): it frees the statements still registered and
// re-points their callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/directory_member.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/expression_owner.h"
#include "engine/core/safe_object.h"
#include "engine/core/work_callbacks.h"

namespace quarix {

class TDataDirectory;
class TDataCursor;
class TDataQuery;
class TExpressionParser;
class TExpressionVerifier;
class TRemoteClient;
struct TFieldDesc;

// Statement kinds, as the prepare reply carries them.
inline constexpr std::uint8_t skSelect = 1;
inline constexpr std::uint8_t skInsert = 2;
inline constexpr std::uint8_t skUpdate = 3;
inline constexpr std::uint8_t skDelete = 4;
inline constexpr std::uint8_t skCreateTable = 5;
inline constexpr std::uint8_t skAlterTable = 6;
inline constexpr std::uint8_t skEmptyTable = 7;
inline constexpr std::uint8_t skOptimizeTable = 8;
inline constexpr std::uint8_t skExportTable = 9;
inline constexpr std::uint8_t skImportTable = 10;
inline constexpr std::uint8_t skVerifyTable = 11;
inline constexpr std::uint8_t skRepairTable = 12;
inline constexpr std::uint8_t skUpgradeTable = 13;
inline constexpr std::uint8_t skDropTable = 14;
inline constexpr std::uint8_t skRenameTable = 15;
inline constexpr std::uint8_t skCreateIndex = 16;
inline constexpr std::uint8_t skDropIndex = 17;
inline constexpr std::uint8_t skStartTransaction = 18;
inline constexpr std::uint8_t skRollback = 19;
inline constexpr std::uint8_t skCommit = 20;

// Which callbacks a statement kind reports through; the server installs its
// relays by the same table.
struct TStatementCallbacks {
  bool QueryProgress = false;
  bool Progress = false;
  bool SteppedProgress = false;
  bool DataLost = false;
  bool Log = false;
};
TStatementCallbacks CallbacksOfKind(std::uint8_t kind) noexcept;

// Longest table name that a statement carries.
inline constexpr std::size_t kMaxStatementTableName = 255;

class TQueryStatement : public TSafeObject, public TExpressionOwner, public TDirectoryMember {
 public:
  explicit TQueryStatement(TDataDirectory& directory);
  ~TQueryStatement() override;
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;

  TDataDirectory& Directory() const noexcept { return *directory_; }

  // The markers of the text in order. The nodes belong to their trees.
  void AddParameter(TExpToken* marker) override;
  const std::vector<TExpToken*>& Params() const noexcept { return params_; }
  void ClearParams() noexcept { params_.clear(); }

  // IN (SELECT ...): the sub-query belongs to the query that is parsed.
  void* CreateSubQuery(void* currentQuery) override;
  std::string ParseSubQuery(void* subQuery, void* parentQuery, TExpressionParser& parser) override;

  // ---- Before Prepare ----
  bool RequestLive() const noexcept { return requestLive_; }
  void SetRequestLive(bool on) noexcept { requestLive_ = on; }
  // -1 = no limit.
  std::int32_t MaxRowCount() const noexcept { return maxRowCount_; }
  void SetMaxRowCount(std::int32_t count);
  // A syntax check: statements are parsed and their tables named, but no
  // table is opened and no definition built, so a script can be checked
  // away from its data.
  bool SyntaxOnly() const noexcept { return syntaxOnly_; }
  void SetSyntaxOnly(bool on) noexcept { syntaxOnly_ = on; }

  // Parses and prepares one statement of the text, whose first character
  // stands at the given line and column of its script. A handle that was
  // prepared before first drops everything of the old statement. Parse and
  // prepare errors raise QUARIX_SQLPARSE with the line and column.
  void Prepare(std::string_view sql, std::int32_t startLine = 1, std::int32_t startColumn = 1);

  // Copies parameter values from a record buffer laid out by the
  // descriptors into the markers, in order; markers beyond `count` become
  // NULL. A descriptor or BLOB length that reaches past the buffer raises
  // QUARIX_UNCOMPRESS before anything is copied.
  void SetParamValues(std::uint16_t count, std::span<const TFieldDesc> descs,
                      const std::uint8_t* buffer, std::size_t bufferSize);

  // Runs the prepared statement: rows affected, execution time, the plan
  // lines of this run and, for a SELECT, the result cursor. False when the
  // query-progress callback stopped a SELECT.
  bool Execute();
  // Runs the prepared statement as Execute does and hands the rows of a
  // SELECT's result to `onRow` once, first to last; `onRow` returns false
  // to have no more. A canned result read this way is kept in memory
  // instead of the result table where it can be: the result cursor then
  // holds no rows (its layout is the rows'), and RowsAffected counts them.
  // Other statements run as by Execute. Nothing is handed out when the
  // query-progress callback stopped the run (false).
  using TForwardRowProc = std::function<bool(std::span<const std::uint8_t> row)>;
  bool ExecuteForward(const TForwardRowProc& onRow);
  // Copies the executed SELECT's result into a new table of the database
  // (the statement's own when the name is empty), with the indexes that
  // refer only to copied fields.
  void SaveResult(std::string_view databaseName, std::string_view tableName);

  // ---- After Prepare ----
  std::uint8_t StatementKind() const noexcept { return statementKind_; }
  bool ResultLive() const noexcept { return resultLive_; }
  bool ResultShared() const noexcept { return resultShared_; }
  bool SelectAll() const noexcept { return selectAll_; }
  std::int32_t ParamCount() const noexcept { return paramCount_; }
  // The target of INSERT, UPDATE, DELETE and of kinds 5-17, without path
  // and data extension; empty for SELECT and transactions.
  const std::string& TableName() const noexcept { return tableName_; }
  // Where the statement ended: just past its ';', or the end of the text.
  std::size_t StatementEnd() const noexcept { return statementEnd_; }
  TDataQuery* Query() const noexcept { return query_.get(); }
  TExpressionParser& Parser() const noexcept { return *parser_; }
  TExpressionVerifier& Verifier() const noexcept { return *verifier_; }
  // The query's result cursor, or null.
  TDataCursor* GetResultCursor() const;

  // ---- Execution figures ----
  double ExecutionTime() const noexcept { return executionTime_; }
  std::int32_t RowsAffected() const noexcept { return rowsAffected_; }
  bool PlanRequested() const noexcept { return planRequested_; }
  void SetPlanRequested(bool on) noexcept { planRequested_ = on; }
  std::vector<std::string>& PlanLines() noexcept { return planLines_; }
  const std::vector<std::string>& PlanLines() const noexcept { return planLines_; }

  // 11950 with the message and the statement's database name.
  [[noreturn]] void RaiseExecutionError(std::string_view message) const;
  std::uint16_t GetProgressStep() const;

  // A null procedure removes the callback.
  bool HasQueryProgressCallback() const noexcept { return queryProgress_.IsSet(); }
  void SetQueryProgressCallback(void* data, TQueryProgressProc* proc) noexcept {
    queryProgress_.Set(data, proc);
  }
  void SetProgressCallback(void* data, TProgressProc* proc) noexcept { progress_.Set(data, proc); }
  void SetSteppedProgressCallback(void* data, TSteppedProgressProc* proc) noexcept {
    steppedProgress_.Set(data, proc);
  }
  void SetDataLostCallback(void* data, TDataLostProc* proc) noexcept { dataLost_.Set(data, proc); }
  void SetLogCallback(void* data, TLogProc* proc) noexcept { log_.Set(data, proc); }

  // Each set callback now reports to the thread that serves the client.
  void SetCallbackThread(void* owner) noexcept override;

  // On a remote session: the server's handle of the statement, which runs
  // it there; 0 on a local session.
  std::int32_t RemoteHandle() const noexcept { return remoteHandle_; }

  // Each calls its callback when it is set; the flags stay as the caller set
  // them otherwise.
  void DoQueryProgress(std::uint16_t percent, bool& abort);
  void DoProgress(std::uint16_t percent);
  void DoSteppedProgress(std::string_view step, std::uint16_t percent);
  void DoDataLost(std::uint8_t cause, std::string_view context, bool& continueWork,
                  bool& stopAsking);
  void DoLog(std::string_view text);

 private:
  void ResetPrepared();
  void PrepareLocal(std::string_view sql, std::int32_t startLine, std::int32_t startColumn);

  // The remote path (statement_remote.cpp): each operation is one request
  // to the server, whose callbacks are served while its reply is awaited.
  TRemoteClient& Client() const;
  void RemoteCreate();
  void RemoteFree() noexcept;
  void RemotePrepare(std::string_view sql, std::int32_t startLine, std::int32_t startColumn);
  void ReadRemoteResult(TRemoteClient& client);
  void CloseRemoteResult() noexcept;
  bool RemoteExecute();
  void RemoteSaveResult(std::string_view databaseName, std::string_view tableName);
  void RemoteSetParamValues(std::uint16_t count, std::span<const TFieldDesc> descs,
                            const std::uint8_t* buffer, std::size_t bufferSize);
  // Sends the finished request and serves the statement's callbacks until
  // the reply comes; a server error is raised.
  void RunRemote(TRemoteClient& client, bool repeatable);

  TDataDirectory* directory_;
  std::int32_t remoteHandle_ = 0;
  std::unique_ptr<TExpressionParser> parser_;
  std::unique_ptr<TExpressionVerifier> verifier_;
  std::unique_ptr<TDataQuery> query_;
  std::int32_t paramCount_ = 0;
  std::vector<TExpToken*> params_;
  TEngineHook<TQueryProgressProc> queryProgress_;
  TEngineHook<TProgressProc> progress_;
  TEngineHook<TSteppedProgressProc> steppedProgress_;
  TEngineHook<TDataLostProc> dataLost_;
  TEngineHook<TLogProc> log_;
  std::uint8_t statementKind_ = 0;
  double executionTime_ = 0;
  bool requestLive_ = false;
  std::int32_t maxRowCount_ = -1;
  bool resultLive_ = false;
  bool resultShared_ = false;
  bool selectAll_ = false;
  std::string tableName_;
  std::int32_t rowsAffected_ = 0;
  std::size_t statementEnd_ = 0;
  bool prepared_ = false;
  bool planRequested_ = false;
  bool syntaxOnly_ = false;
  std::vector<std::string> planLines_;
  // Remote path: the result cursor of a SELECT, its directory (null when
  // it is the statement's own) and the parameter set of the next execute,
  // value by value as it travels.
  std::string resultDatabaseName_;
  TDataDirectory* resultDirectory_ = nullptr;
  bool resultDirectoryLocal_ = false;
  TDataCursor* resultCursor_ = nullptr;
  std::vector<std::vector<std::uint8_t>> remoteParams_;
};

}  // namespace quarix
