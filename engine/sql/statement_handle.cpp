// The SQL half of the statement handle: the parser, verifier and query it
// owns, the local prepare and the parameter values.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_error.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/run/query_executor.h"

namespace quarix {

namespace {

// The in-process form of a BLOB parameter after its null byte: the length,
// then the address of the bytes.
constexpr std::size_t kBlobParamSize = 4 + sizeof(const std::uint8_t*);

// The parser and verifier outlive a single statement, so the table name is emptied to keep an
// earlier one out of new messages.
void SetupMessages(TErrorCode& code, std::string& database, std::string& table,
                   std::string& context, const std::string& databaseName) {
  code = QUARIX_SQLPARSE;
  database = databaseName;
  table.clear();
  context = "SQL statement";
}

}  // namespace

// The statement registers with its directory before the remote side is created. If that creation
// throws, the destructor does not run, so the registration has to be undone here or the directory
// would keep a dangling pointer.
TQueryStatement::TQueryStatement(TDataDirectory& directory)
    : directory_(&directory),
      parser_(std::make_unique<TExpressionParser>(this)),
      verifier_(std::make_unique<TExpressionVerifier>(this)),
      query_(std::make_unique<TDataQuery>(this)) {
  parser_->dataExtension = directory.Session().Engine().TableDataExtension;
  directory_->AddStatement(this);
  if (directory.Session().Remote()) {
    try {
      RemoteCreate();
    } catch (...) {
      directory_->RemoveStatement(this);
      throw;
    }
  }
}

// The query goes before the verifier and parser, the reverse of their construction, so it can
// still reach both while it is destroyed.
TQueryStatement::~TQueryStatement() {
  Invalidate();
  RemoteFree();
  directory_->RemoveStatement(this);
  params_.clear();
  query_.reset();
  verifier_.reset();
  parser_.reset();
}

// The parent owns the new query and the returned handle is a mere reference to it. The parse depth
// carries on from the parent, so nested sub-queries do not start counting afresh. Without a
// current query the result is null.
void* TQueryStatement::CreateSubQuery(void* currentQuery) {
  TDataQuery* parent = QueryFromHandle(currentQuery);
  if (parent == nullptr) return nullptr;
  auto sub = std::make_unique<TDataQuery>(this);
  sub->SubQueryRole = srInSubQuery;
  sub->LiveRequested = true;
  sub->ParseDepth = parent->ParseDepth;
  TDataQuery* added = sub.get();
  parent->AddSubQuery(std::move(sub));
  return QueryHandle(added);
}

// Passing the parent marks this as a nested parse; PrepareLocal passes null for the outermost
// statement.
std::string TQueryStatement::ParseSubQuery(void* subQuery, void* parentQuery,
                                           TExpressionParser& /*parser*/) {
  TDataQuery* sub = QueryFromHandle(subQuery);
  sub->ParseStatement(QueryFromHandle(parentQuery));
  return sub->StatementText;
}

// The limit is kept for later prepares and handed at once to a SELECT already parsed. Other kinds
// keep the limit that PrepareLocal gave them.
void TQueryStatement::SetMaxRowCount(std::int32_t count) {
  if (count == maxRowCount_) return;
  maxRowCount_ = count;
  if (query_ != nullptr && query_->Kind == skSelect) query_->RowLimit = count;
}

TDataCursor* TQueryStatement::GetResultCursor() const {
  if (remoteHandle_ != 0) return resultCursor_;
  return query_ != nullptr ? query_->ResultCursor : nullptr;
}

void TQueryStatement::RaiseExecutionError(std::string_view message) const {
  RaiseError(QUARIX_SQLEXEC, {.DatabaseName = directory_->GetDatabaseName(), .Message = message});
}

std::uint16_t TQueryStatement::GetProgressStep() const {
  return directory_->Session().GetProgressStep();
}

// The query is replaced as a whole, since parsing appends to its lists and a second parse would
// add to the first one's columns and values.
void TQueryStatement::ResetPrepared() {
  params_.clear();
  query_ = std::make_unique<TDataQuery>(this);
  paramCount_ = 0;
  statementKind_ = 0;
  resultLive_ = false;
  resultShared_ = false;
  selectAll_ = false;
  tableName_.clear();
  rowsAffected_ = 0;
  executionTime_ = 0;
  statementEnd_ = 0;
  planLines_.clear();
}

void TQueryStatement::Prepare(std::string_view sql, std::int32_t startLine,
                              std::int32_t startColumn) {
  // Nothing of an earlier statement may survive into this one.
  if (prepared_) ResetPrepared();
  // Set before the work starts, so that a prepare that fails halfway is also cleared by the next
  // one.
  prepared_ = true;
  if (remoteHandle_ != 0) return RemotePrepare(sql, startLine, startColumn);
  // A statement whose preparation failed is half made: running it would
  // reach parts never set up, so it has no kind and is not run until a
  // prepare works (the next prepare still clears what it left).
  try {
    try {
      PrepareLocal(sql, startLine, startColumn);
    } catch (const TExpressionError& e) {
      // This throws again as an engine error, which the outer handler then sees too; the kind is
      // thus reset for syntax errors and engine errors alike.
      RaiseExpressionError(e);
    }
  } catch (...) {
    statementKind_ = 0;
    throw;
  }
}

// Parses first, then sets the limits that depend on the kind of statement, then prepares the
// query, and last copies out what preparation decided.
void TQueryStatement::PrepareLocal(std::string_view sql, std::int32_t startLine,
                                   std::int32_t startColumn) {
  const std::string databaseName = directory_->GetDatabaseName();
  SetupMessages(parser_->errorCode, parser_->databaseName, parser_->tableName, parser_->context,
                databaseName);
  SetupMessages(verifier_->errorCode, verifier_->databaseName, verifier_->tableName,
                verifier_->context, databaseName);
  // ResetPrepared may have replaced the query, so the verifier is pointed at the present one
  // before it can be used.
  verifier_->SetQuery(query_.get());

  // The text is taken with its length; a NUL inside would end it early
  // for every reader that takes it as a C string, so it is refused where
  // it stands.
  if (const std::size_t nul = sql.find('\0'); nul != std::string_view::npos) {
    std::int32_t line = startLine;
    std::int32_t column = startColumn;
    for (std::size_t i = 0; i < nul; ++i) {
      const char c = sql[i];
      if (c == '\r' || c == '\n') {
        if (c == '\r' && i + 1 < nul && sql[i + 1] == '\n') ++i;
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    verifier_->RaiseErrorAt(line, column, "Invalid character #0 found");
  }

  parser_->SetText(sql, startLine, startColumn);
  parser_->currentQuery = QueryHandle(query_.get());
  parser_->NextToken();
  params_.clear();
  query_->ParseStatement(nullptr);
  statementKind_ = query_->Kind;
  // The end lies just past a closing semicolon: one at offset 12 gives 13. Without a semicolon the
  // whole text has been used.
  statementEnd_ = parser_->TokenIs(';') ? parser_->GetTokenOffset() + 1 : sql.size();

  // The kind is known once parsing is done, and PrepareStatement needs these settings, so they
  // belong between the two. The row limit meant for a result is not applied to a statement that
  // changes data.
  if (statementKind_ == skSelect) {
    query_->LiveRequested = requestLive_;
    query_->RowLimit = maxRowCount_;
  } else {
    query_->LiveRequested = true;
    query_->RowLimit = -1;
  }
  query_->PrepareStatement();

  // Read back after preparation, because the result need not be live just because that was
  // requested.
  resultLive_ = query_->ResultLive;
  resultShared_ = query_->ResultShared;
  selectAll_ = query_->SelectAll;
  paramCount_ = static_cast<std::int32_t>(params_.size());

  tableName_.clear();
  // These range tests depend on the order of the kind constants; a kind outside both ranges leaves
  // the table name empty.
  if (statementKind_ >= skInsert && statementKind_ <= skDelete) {
    if (const TSourceTable* first = query_->GetFirstSourceTable()) tableName_ = first->TableName;
  } else if (statementKind_ >= skCreateTable && statementKind_ <= skDropIndex) {
    tableName_ = query_->ResultCursor != nullptr
                     ? query_->ResultCursor->TableName()
                     : ResolveTableName(*directory_, query_->TargetTable).TableName;
  }
}

// A failed prepare leaves the kind at zero and is refused here although prepared_ is true. The row
// count is cleared before the run, so an execution that throws does not leave the previous one's
// count behind.
bool TQueryStatement::Execute() {
  if (remoteHandle_ != 0) return RemoteExecute();
  if (!prepared_ || query_ == nullptr || syntaxOnly_ || statementKind_ == 0)
    RaiseExecutionError("The statement has not been prepared");
  planLines_.clear();
  rowsAffected_ = 0;
  TDataCursor* result = nullptr;
  bool completed = false;
  try {
    completed = query_->Execute(result);
  } catch (const TExpressionError& e) {
    RaiseExpressionError(e);
  }
  rowsAffected_ = query_->RowsAffected;
  executionTime_ = query_->ExecutionTime;
  return completed;
}

// Rows come from the executor's memory if it kept them, otherwise from the result cursor. When
// onRow returns false the walk stops but the result is still true; false means that Execute did
// not complete.
bool TQueryStatement::ExecuteForward(const TForwardRowProc& onRow) {
  TQueryExecutor* executor = remoteHandle_ == 0 && query_ != nullptr && statementKind_ == skSelect
                                 ? &query_->Executor()
                                 : nullptr;
  if (executor != nullptr) executor->SetForwardWanted(true);
  // The request is withdrawn on every way out, including an exception, so that a later plain
  // Execute does not inherit it. It lasts until the kept rows below have been handed over.
  const TScopeExit unwanted([executor] {
    if (executor != nullptr) executor->SetForwardWanted(false);
  });
  if (!Execute()) return false;
  if (executor != nullptr && executor->ForwardKept()) {
    for (std::size_t i = 0; i < executor->ForwardRowCount(); ++i)
      if (!onRow(executor->ForwardRow(i))) break;
    return true;
  }
  TDataCursor* result = GetResultCursor();
  if (statementKind_ != skSelect || result == nullptr) return true;
  // One buffer serves all rows, so onRow must copy whatever it wants to keep beyond its call.
  std::vector<std::uint8_t> row(result->GetRecordSize());
  result->SetToBegin();
  while (result->GetNextRecord(row) == 0)
    if (!onRow(row)) break;
  return true;
}

void TQueryStatement::SaveResult(std::string_view databaseName, std::string_view tableName) {
  if (remoteHandle_ != 0) return RemoteSaveResult(databaseName, tableName);
  if (!prepared_ || query_ == nullptr || query_->ResultCursor == nullptr || !query_->Executed)
    RaiseExecutionError("There is no result set to save");
  query_->SaveResult(databaseName, tableName);
}

// Values match the markers by position. In the buffer a value starts with a null byte, zero for
// NULL, followed by its data. With three markers and two values the third marker becomes NULL;
// surplus values are ignored.
void TQueryStatement::SetParamValues(std::uint16_t count, std::span<const TFieldDesc> descs,
                                     const std::uint8_t* buffer, std::size_t bufferSize) {
  if (remoteHandle_ != 0) return RemoteSetParamValues(count, descs, buffer, bufferSize);
  const std::size_t n = std::min<std::size_t>({count, params_.size(), descs.size()});
  const auto refuse = [&] {
    RaiseError(QUARIX_UNCOMPRESS, {.DatabaseName = directory_->GetDatabaseName()});
  };
  // Every value is checked before any is copied, so that a bad one leaves
  // the markers as they were.
  for (std::size_t i = 0; i < n; ++i) {
    const TFieldDesc& d = descs[i];
    // A BLOB occupies a length and an address here, 12 bytes with 64-bit pointers, whatever its
    // described size.
    const std::size_t valueSize = d.FieldType == ftBlob ? kBlobParamSize : d.PhysicalSize;
    // The offset is tested first so that the subtraction cannot wrap. With 20 bytes and offset 10,
    // one byte goes to the null flag and 9 remain: a value of 8 fits, one of 10 is refused.
    if (buffer == nullptr || d.RecordOffset >= bufferSize ||
        valueSize > bufferSize - d.RecordOffset - 1) {
      refuse();
    }
    if (d.FieldType == ftBlob && buffer[d.RecordOffset] != 0) {
      std::int32_t length = 0;
      // Copied byte by byte because the length and the address may lie unaligned in the record.
      std::memcpy(&length, buffer + d.RecordOffset + 1, 4);
      const std::uint8_t* bytes = nullptr;
      std::memcpy(&bytes, buffer + d.RecordOffset + 5, sizeof bytes);
      // A length of INT32_MAX is refused because a memo needs one byte more for its terminating
      // zero, which would overflow. An empty BLOB may have a null address.
      if (length < 0 || length >= INT32_MAX || (length > 0 && bytes == nullptr)) refuse();
    }
  }
  for (std::size_t i = 0; i < params_.size(); ++i) {
    TExpToken& token = *params_[i];
    if (i >= n) {
      // No value given this time: NULL, never an older execute's value.
      token.isNull = true;
      continue;
    }
    const TFieldDesc& d = descs[i];
    const std::uint8_t* field = buffer + d.RecordOffset;
    token.type = d.FieldType;
    token.subType = d.SubType;
    token.scale = d.Scale;
    token.isNull = field[0] == 0;
    if (d.FieldType != ftBlob) {
      token.SetValueSize(d.PhysicalSize);
      std::memcpy(token.Value(), field + 1, d.PhysicalSize);
      continue;
    }
    std::int32_t length = 0;
    const std::uint8_t* bytes = nullptr;
    // For NULL the length stays 0 and the address is not read. A NULL memo still gets one byte
    // holding its terminating zero, as GetSourceColumnValue gives a missing text.
    if (!token.isNull) {
      std::memcpy(&length, field + 1, 4);
      std::memcpy(&bytes, field + 5, sizeof bytes);
    }
    const bool memo = d.SubType == fstMemo;
    // Five bytes of memo take six, with the zero written below; other BLOBs take exactly five. The
    // bytes are copied into the token, so the caller's memory is needed just for this call.
    token.SetValueSize(memo ? length + 1 : length);
    if (length > 0) std::memcpy(token.Value(), bytes, static_cast<std::size_t>(length));
    if (memo) token.Value()[length] = 0;
  }
}

}  // namespace quarix
