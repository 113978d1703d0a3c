// SQL statements run on the server for a client: one statement handle of
// the engine per client statement, prepared and executed locally with the
// callbacks the client asked for pointed at this connection. A SELECT's
// result cursor gets a cursor handle, so that the client moves through it
// with the cursor requests, but it stays its statement's.
#include "engine/server/server_statements.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/field_types.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/remote/request_codes.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_wire.h"
#include "engine/server/callbacks_to_client.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"
#include "engine/server/server_session.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace quarix::server {

namespace {

inline constexpr std::int64_t kVersionParamCount = 40301;
inline constexpr std::int64_t kVersionPlan = 41100;
inline constexpr std::int64_t kVersionResultDirectory = 42400;

void QueryProgressToClient(void* data, std::uint16_t percent, bool& abort) {
  abort = static_cast<TServerConnection*>(data)->QueryProgressCallback(percent, abort);
}

// The callbacks a request installs point at this connection until it ends;
// no statement keeps a pointer to a thread that may be gone by its next
// request.
struct TStatementCallbacksInstalled {
  TQueryStatement& Statement;
  ~TStatementCallbacksInstalled() {
    Statement.SetQueryProgressCallback(nullptr, nullptr);
    Statement.SetProgressCallback(nullptr, nullptr);
    Statement.SetSteppedProgressCallback(nullptr, nullptr);
    Statement.SetDataLostCallback(nullptr, nullptr);
    Statement.SetLogCallback(nullptr, nullptr);
  }
};

// The parameter set as the statement takes it: the descriptors, and a
// record whose BLOB slots hold each value's length and the address of its
// bytes in the block.
struct TStatementParams {
  std::vector<TFieldDesc> Descs;
  std::vector<std::uint8_t> Record;
};

TStatementParams ParamsOfBlock(std::uint16_t count, const std::vector<std::uint8_t>& block) {
  // The block was built and checked by ReadParams; its layout is known.
  TStatementParams params;
  std::size_t at = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    params.Descs.push_back(LoadFieldDesc(
        std::span<const std::uint8_t, kFieldDescSize>(block.data() + at, kFieldDescSize)));
    at += kFieldDescSize;
  }
  std::uint32_t size = 0;
  if (count != 0) {
    std::memcpy(&size, block.data() + at, 4);
    at += 4;
    params.Record.assign(block.begin() + static_cast<std::ptrdiff_t>(at),
                         block.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  for (const TFieldDesc& d : params.Descs) {
    if (d.FieldType != ftBlob) continue;
    std::uint32_t length;
    std::memcpy(&length, block.data() + at, 4);
    const std::uint8_t* bytes = block.data() + at + 4;
    at += 4 + length;
    std::uint8_t* slot = params.Record.data() + d.RecordOffset;
    std::memcpy(slot + 1, &length, 4);
    std::memcpy(slot + 5, &bytes, sizeof bytes);
  }
  return params;
}

std::string PlanText(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// A table name that would lead out of its database.
bool LeavesDatabase(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos ||
         name.find("..") != std::string_view::npos;
}

}  // namespace

bool TStatementRequests::Serve(TRequestCode code) {
  switch (code) {
    case REQUEST_CREATESTMT:
      Handle([&] { CreateStatement(); });
      return true;
    case REQUEST_PREPARESTMT:
      Handle([&] { PrepareStatement(); });
      return true;
    case REQUEST_EXECUTESTMT:
      Handle([&] { ExecuteStatement(); });
      return true;
    case REQUEST_FREESTMT:
      Handle([&] { FreeStatement(); });
      return true;
    case REQUEST_SAVERESULT:
      Handle([&] { SaveStatementResult(); });
      return true;
    default:
      return false;
  }
}

TQueryStatement* TStatementRequests::ReadStatement(std::uint32_t& handle) {
  handle = ReadRequestNumber<std::uint32_t>();
  TQueryStatement* statement = DataSession()->FindStatement(handle);
  if (statement == nullptr) RaiseError(QUARIX_REMOTEINVREQUEST);
  // A request suspended in a callback wait is still working on the
  // statement, or on its result cursor.
  if (std::find(Connection().BusyStatements().begin(), Connection().BusyStatements().end(),
                statement) != Connection().BusyStatements().end())
    RaiseError(QUARIX_REMOTEINVREQUEST);
  if (TDataCursor* result = statement->GetResultCursor();
      result != nullptr && Connection().CallbackDepth() > 0 &&
      std::find(Connection().BusyCursors().begin(), Connection().BusyCursors().end(), result) !=
          Connection().BusyCursors().end())
    RaiseError(QUARIX_REMOTEINVREQUEST);
  Connection().BusyStatements().push_back(statement);
  if (TDataCursor* result = statement->GetResultCursor())
    Connection().BusyCursors().push_back(result);
  return statement;
}

void TStatementRequests::WriteCursorInfo(TDataCursor& cursor, std::uint32_t handle) {
  WriteReplyNumber<std::uint32_t>(handle);
  WriteReplyText(cursor.TableName());
  WriteReplyNumber<std::uint8_t>(cursor.Exclusive() ? 1 : 0);
  WriteReplyNumber<std::uint8_t>(cursor.Temporary() ? 1 : 0);
  WriteReplyNumber<std::uint8_t>(cursor.ResultTable() ? 1 : 0);
  WriteReplyNumber<std::uint8_t>(cursor.SourceTable() ? 1 : 0);
}

void TStatementRequests::WriteFieldDescriptors(TDataCursor& cursor) {
  const std::uint16_t count = cursor.GetFieldCount();
  WriteReplyNumber<std::uint16_t>(count);
  std::array<std::uint8_t, kFieldDescSize> image{};
  std::vector<std::uint8_t> tree;
  for (std::uint16_t i = 1; i <= count; ++i) {
    const TFieldDesc& field = cursor.FieldAt(i);
    SaveFieldDesc(field, image);
    WriteReplyValue(image.data(), kFieldDescSize);
    if (!field.Computed) continue;
    auto* expression = static_cast<TExpToken*>(field.Expression);
    if (PeerVersion() <= kVersionLegacyExpressions) {
      // Renumbered on a copy: the statement's own tree stays as it is.
      TExpressionPtr copy(CopyExpression(expression));
      ExpressionKindsToLegacy(copy.get());
      WriteExpression(copy.get(), tree);
    } else {
      WriteExpression(expression, tree);
    }
    WriteReplyNumber<std::int32_t>(static_cast<std::int32_t>(tree.size()));
    WriteReplyValue(tree.data(), static_cast<std::uint32_t>(tree.size()));
  }
}

std::uint32_t TStatementRequests::GrantResultRights(TQueryStatement& statement,
                                                    TDataCursor& result) {
  TDataDirectory& directory = result.Directory();
  if (!statement.ResultLive()) {
    // A result table the engine built for this client.
    directory.SetRights(TConfiguration::AllRights());
    return 0;
  }
  TServerSession& session = *DataSession();
  const std::string name = directory.DatabaseName();
  directory.SetRights(IsMemoryDatabaseName(name)
                          ? TConfiguration::AllRights()
                          : Server().Configuration().GetDatabaseRights(session.UserName(), name));
  std::uint32_t handle = session.DirectoryHandle(&directory);
  if (handle != 0 || PeerVersion() < kVersionResultDirectory) return handle;
  // A database the client has not opened: the handle it gets is a reference
  // of its own, given back when it closes the database.
  TDataSession& engine = session.EngineSession();
  TDataDirectory* opened = engine.OpenDataDirectory(name, directory.DirectoryPath(), true, false,
                                                    directory.KeepTablesOpen());
  if (opened != &directory) {
    engine.CloseDataDirectory(opened);
    return 0;
  }
  try {
    return session.AddDirectory(opened);
  } catch (...) {
    engine.CloseDataDirectory(opened);
    throw;
  }
}

void TStatementRequests::WritePreparedState(TQueryStatement& statement, std::uint32_t handle) {
  const std::uint8_t kind = statement.StatementKind();
  WriteReplyNumber<std::uint8_t>(kind);
  WriteReplyNumber<std::uint8_t>(statement.ResultLive() ? 1 : 0);
  WriteReplyNumber<std::uint8_t>(statement.ResultShared() ? 1 : 0);
  WriteReplyNumber<std::uint8_t>(statement.SelectAll() ? 1 : 0);
  if (PeerVersion() >= kVersionParamCount) WriteReplyNumber<std::int32_t>(statement.ParamCount());
  if (kind != skSelect) {
    WriteReplyText(statement.TableName());
    return;
  }
  TDataCursor* result = statement.GetResultCursor();
  if (result == nullptr || !result->IsOpen())
    statement.RaiseExecutionError("The statement has no result set");
  const std::uint32_t cursorHandle = DataSession()->SetStatementResult(handle, result);
  const std::uint32_t directoryHandle = GrantResultRights(statement, *result);
  if (statement.ResultLive()) {
    WriteReplyText(result->Directory().DatabaseName());
    if (PeerVersion() >= kVersionResultDirectory) WriteReplyNumber<std::uint32_t>(directoryHandle);
  }
  WriteCursorInfo(*result, cursorHandle);
  // Always: a statement's result is no counted open of its table, so the
  // count cannot tell what the client holds; the client sees from the reply
  // whether the block came.
  WriteTableStructure(*result);
  WriteCursorState(*result);
  WriteReplyNumber<std::uint8_t>(result->GetIndexNo());
  if (statement.ResultLive() && !statement.SelectAll()) WriteFieldDescriptors(*result);
}

void TStatementRequests::CreateStatement() {
  TDataDirectory* directory = ReadDirectory();
  auto statement = std::make_unique<TQueryStatement>(*directory);
  const std::uint32_t handle = DataSession()->AddStatement(statement.get());
  statement.release();
  BeginCursorReply();
  WriteReplyNumber<std::uint32_t>(handle);
  EncodeReply();
}

void TStatementRequests::PrepareStatement() {
  std::uint32_t handle = 0;
  TQueryStatement& statement = *ReadStatement(handle);
  const auto length = ReadRequestNumber<std::int32_t>();
  const std::vector<std::uint8_t> text = ReadRequestBytes();
  if (length < 0 || text.size() != static_cast<std::size_t>(length)) RaiseError(QUARIX_UNCOMPRESS);
  const bool live = ReadRequestNumber<std::uint8_t>() != 0;
  const auto rowLimit = ReadRequestNumber<std::int32_t>();
  std::int32_t line = 1, column = 1;
  if (PeerVersion() >= kVersionErrorPosition) {
    line = ReadRequestNumber<std::int32_t>();
    column = ReadRequestNumber<std::int32_t>();
  }
  // The old result goes with the old statement.
  DataSession()->ForgetStatementResult(handle);
  Connection().BusyCursors().erase(
      std::remove(Connection().BusyCursors().begin(), Connection().BusyCursors().end(),
                  statement.GetResultCursor()),
      Connection().BusyCursors().end());
  statement.SetRequestLive(live);
  statement.SetMaxRowCount(rowLimit);
  DataSession()->SetStatementPrepareFailed(handle, true);
  statement.Prepare(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), line,
                    column);
  DataSession()->SetStatementPrepareFailed(handle, false);
  if (TDataCursor* result = statement.GetResultCursor())
    Connection().BusyCursors().push_back(result);
  BeginCursorReply();
  WritePreparedState(statement, handle);
  EncodeReply();
}

void TStatementRequests::ExecuteStatement() {
  std::uint32_t handle = 0;
  TQueryStatement& statement = *ReadStatement(handle);
  // A client may send the execute after its prepare failed; the engine's
  // half-made statement would run on tables it never opened.
  if (DataSession()->StatementPrepareFailed(handle)) RaiseError(QUARIX_REMOTEINVREQUEST);
  std::vector<std::uint8_t> block;
  const std::uint16_t count = ReadParams(block);
  bool plan = false;
  if (PeerVersion() >= kVersionPlan) plan = ReadRequestNumber<std::uint8_t>() != 0;
  const bool progress = ReadRequestNumber<std::uint8_t>() != 0;
  const bool dataLost = ReadRequestNumber<std::uint8_t>() != 0;
  const bool log = ReadRequestNumber<std::uint8_t>() != 0;
  const TStatementParams params = ParamsOfBlock(count, block);

  const std::uint8_t kind = statement.StatementKind();
  TServerSession& session = *DataSession();
  if (kind == skSelect) {
    // The client's own filters on the result are dropped: it drops its
    // copies when the result comes back.
    if (TDataCursor* result = statement.GetResultCursor())
      for (TFilter* filter : session.TakeCursorFilters(result)) {
        try {
          result->DropFilter(filter);
        } catch (const EQuarixEngineError&) {
          // Already gone with the statement's own filters.
        }
      }
  }
  const TStatementCallbacks wanted = CallbacksOfKind(kind);
  TStatementCallbacksInstalled installed{statement};
  if (wanted.QueryProgress && progress)
    statement.SetQueryProgressCallback(&Connection(), QueryProgressToClient);
  if (wanted.Progress && progress) statement.SetProgressCallback(&Connection(), ProgressToClient);
  if (wanted.SteppedProgress && progress)
    statement.SetSteppedProgressCallback(&Connection(), SteppedProgressToClient);
  if (wanted.DataLost && dataLost) statement.SetDataLostCallback(&Connection(), DataLostToClient);
  if (wanted.Log && log) statement.SetLogCallback(&Connection(), LogToClient);

  statement.SetParamValues(count, params.Descs, params.Record.data(), params.Record.size());
  statement.SetPlanRequested(plan);
  statement.Execute();

  BeginCursorReply();
  WriteReplyNumber<double>(statement.ExecutionTime());
  WriteReplyNumber<std::int32_t>(statement.RowsAffected());
  if (PeerVersion() >= kVersionPlan && plan) {
    const std::string text = PlanText(statement.PlanLines());
    WriteReplyNumber<std::int32_t>(static_cast<std::int32_t>(text.size()));
    WriteReplyValue(text.data(), static_cast<std::uint32_t>(text.size()));
  }
  if (kind == skSelect) {
    TDataCursor* result = statement.GetResultCursor();
    if (result == nullptr || !result->IsOpen())
      statement.RaiseExecutionError("The statement has no result set");
    session.SetStatementResult(handle, result);
    GrantResultRights(statement, *result);
    WriteCursorState(*result);
  } else if (kind == skStartTransaction && PeerVersion() >= kVersionTransactionTables) {
    const TDataQuery* query = statement.Query();
    WriteNameList(query != nullptr ? query->TransactionTables : std::vector<std::string>{});
  }
  EncodeReply();
}

void TStatementRequests::FreeStatement() {
  std::uint32_t handle = 0;
  ReadStatement(handle);
  DataSession()->FreeStatement(handle);
  BeginCursorReply();
  EncodeReply();
}

void TStatementRequests::SaveStatementResult() {
  std::uint32_t handle = 0;
  TQueryStatement& statement = *ReadStatement(handle);
  CheckRight(DataSession()->UserName(), &statement.Directory(), kRightCreate);
  const std::string database = ReadRequestText();
  const std::string table = ReadRequestText();
  const bool progress = ReadRequestNumber<std::uint8_t>() != 0;
  if (LeavesDatabase(table))
    RaiseError(
        QUARIX_REMOTENOTAUTH,
        {.UserName = DataSession()->UserName(),
         .DatabaseName = database.empty() ? statement.Directory().DatabaseName() : database});
  TStatementCallbacksInstalled installed{statement};
  if (progress) statement.SetProgressCallback(&Connection(), ProgressToClient);
  statement.SaveResult(database, table);
  BeginCursorReply();
  EncodeReply();
}

}  // namespace quarix::server
