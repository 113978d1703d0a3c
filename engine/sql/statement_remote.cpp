// The statement handle on a remote session: the server keeps a statement
// of its own for each handle and runs it locally; here every operation is
// one request, the server's progress, log and data-lost questions are
// answered while its reply is awaited, and a SELECT's result is a remote
// cursor on the server's result.
#include <array>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/field_types.h"
#include "engine/core/remote/remote_client.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote/remote_cursor_backend.h"
#include "engine/sql/query_statement.h"

namespace quarix {

namespace {

// Codes for the questions and notices the server may send before its final reply. RunRemote
// dispatches on them, and a negative kind means the final reply has come.
constexpr std::int32_t kCallbackProgress = 2;
constexpr std::int32_t kCallbackQueryProgress = 3;
constexpr std::int32_t kCallbackSteppedProgress = 4;
constexpr std::int32_t kCallbackLog = 5;
constexpr std::int32_t kCallbackDataLost = 6;

// Servers from these versions on carry the value named.
constexpr std::int64_t kServerTableName = 40100;
constexpr std::int64_t kServerParamCount = 40301;
constexpr std::int64_t kServerTransactionTables = 40600;
constexpr std::int64_t kServerStartPosition = 40900;
// Gates both directions: the plan flag in the request and the plan text in the reply. Testing only
// one of the two would shift every value after it.
constexpr std::int64_t kServerPlan = 41100;
constexpr std::int64_t kServerResultDirectory = 42400;

// The in-process form of a BLOB parameter after its null byte: the length,
// then the address of the bytes; on the wire the address is 4 bytes of 0.
constexpr std::size_t kBlobParamSize = 4 + sizeof(const std::uint8_t*);
// One null byte, 4 bytes of length and 4 of address make 9, whatever the pointer size of this
// process.
constexpr std::size_t kWireBlobSlot = 9;

// The directory object that canned results of remote statements live in.
constexpr std::string_view kRemoteQueryDatabase = "Remote_Query";

// The plan travels as one text, its lines ended by CR LF.
constexpr std::string_view kPlanLineEnd = "\r\n";

// Empty lines inside the text are kept, but a final line end adds none: "a", CR LF, CR LF, "b"
// gives "a", "" and "b", while "a", CR LF gives just "a".
std::vector<std::string> SplitPlan(std::string_view text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  for (;;) {
    const std::size_t end = text.find(kPlanLineEnd);
    if (end == std::string_view::npos) {
      if (!text.empty()) lines.emplace_back(text);
      return lines;
    }
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + kPlanLineEnd.size());
  }
}

}  // namespace

// Raises QUARIX_REMOTECONNECT when the session has no remote client, so callers can use the
// reference unchecked.
TRemoteClient& TQueryStatement::Client() const {
  TRemoteClient* client = directory_->Session().RemoteClient();
  if (client == nullptr) RaiseError(QUARIX_REMOTECONNECT);
  return *client;
}

// Completes the request the caller has begun, sends it and serves callbacks until the final reply.
// On return the reply is checked and its values are still unread, so the caller reads them in wire
// order. Callers take the client lock before beginning the request and hold it until they have
// read the reply.
void TQueryStatement::RunRemote(TRemoteClient& client, bool repeatable) {
  client.FinishRequest();
  std::int32_t kind = -1;
  client.SendAndWait(repeatable, &kind);
  // A callback that raises stops the server's work like a negative answer;
  // its error reaches the caller once the server has finished.
  std::exception_ptr failure;
  // Returns false if the callback raised now or an earlier one did. After the first failure no
  // further callback runs, but the loop still reads each message's values to stay in step with the
  // server.
  const auto call = [&](auto&& callback) {
    if (failure) return false;
    try {
      callback();
      return true;
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  };
  while (kind >= 0) {
    switch (kind) {
      case kCallbackProgress: {
        const auto percent = client.ReadNumber<std::uint16_t>();
        call([&] { DoProgress(percent); });
        break;
      }
      case kCallbackQueryProgress: {
        const auto percent = client.ReadNumber<std::uint16_t>();
        // The server's flag is the starting value of the answer. Only this callback and the
        // data-lost one are answered; the other three go straight back to waiting.
        bool abort = client.ReadNumber<std::uint8_t>() != 0;
        if (!call([&] { DoQueryProgress(percent, abort); })) abort = true;
        client.SendCallbackResponse(abort ? 1 : 0);
        break;
      }
      case kCallbackSteppedProgress: {
        const std::string step = client.ReadText();
        const auto percent = client.ReadNumber<std::uint16_t>();
        call([&] { DoSteppedProgress(step, percent); });
        break;
      }
      case kCallbackLog: {
        const std::string text = client.ReadText();
        call([&] { DoLog(text); });
        break;
      }
      case kCallbackDataLost: {
        const auto cause = client.ReadNumber<std::uint8_t>();
        const std::string context = client.ReadText();
        bool goOn = client.ReadNumber<std::uint8_t>() != 0;
        bool stopAsking = client.ReadNumber<std::uint8_t>() != 0;
        // A failure here refuses to go on, whatever the server proposed; stopAsking is still sent
        // back with the answer.
        if (!call([&] { DoDataLost(cause, context, goOn, stopAsking); })) goOn = false;
        client.BeginRequest(REQUEST_CALLBACKRESPONSE);
        client.AddNumber<std::uint8_t>(goOn ? 1 : 0);
        client.AddNumber<std::uint8_t>(stopAsking ? 1 : 0);
        client.FinishRequest();
        client.SendRequest();
        break;
      }
      default:
        // A callback no statement makes ends the wait.
        RaiseError(QUARIX_REMOTECALLBACK);
    }
    client.WaitForReply(kind);
  }
  // The callback's own error comes before CheckReply, otherwise the caller could see the server's
  // error about the stopped work instead of its cause.
  if (failure) std::rethrow_exception(failure);
  client.CheckReply();
}

// Handle 0 is refused because remoteHandle_ uses 0 for "no statement on the server", which is what
// RemoteFree tests.
void TQueryStatement::RemoteCreate() {
  TRemoteClient& client = Client();
  TRemoteClientLock lock(client);
  client.BeginRequest(REQUEST_CREATESTMT);
  client.AddNumber<std::uint32_t>(directory_->RemoteHandle());
  RunRemote(client, true);
  const auto handle = client.ReadNumber<std::int32_t>();
  if (handle == 0) RaiseError(QUARIX_UNCOMPRESS);
  remoteHandle_ = handle;
}

void TQueryStatement::RemoteFree() noexcept {
  if (remoteHandle_ == 0) return;
  try {
    TRemoteClient& client = Client();
    TRemoteClientLock lock(client);
    client.BeginRequest(REQUEST_FREESTMT);
    client.AddNumber<std::int32_t>(remoteHandle_);
    RunRemote(client, true);
  } catch (...) {
    // The server frees the statement with the session in any case.
  }
  remoteHandle_ = 0;
  // The result cursor is this process's memory: it goes whatever the
  // server answered.
  CloseRemoteResult();
}

// The cursor is deleted first because it was built on the directory that is closed next.
// resultDirectory_ is null when the result lies in the statement's own database, and then no
// directory is closed. A second call finds nothing left to do.
void TQueryStatement::CloseRemoteResult() noexcept {
  delete resultCursor_;
  resultCursor_ = nullptr;
  if (resultDirectory_ != nullptr) {
    directory_->Session().CloseDataDirectory(resultDirectory_, resultDirectoryLocal_);
    resultDirectory_ = nullptr;
  }
  resultDatabaseName_.clear();
}

void TQueryStatement::RemotePrepare(std::string_view sql, std::int32_t startLine,
                                    std::int32_t startColumn) {
  // The old result and parameter values go before the request is sent, so a prepare that fails
  // leaves neither behind.
  CloseRemoteResult();
  remoteParams_.clear();
  TRemoteClient& client = Client();
  TRemoteClientLock lock(client);
  client.BeginRequest(REQUEST_PREPARESTMT);
  client.AddNumber<std::int32_t>(remoteHandle_);
  client.AddNumber<std::int32_t>(static_cast<std::int32_t>(sql.size()));
  client.AddArgument(sql.data(), static_cast<std::uint32_t>(sql.size()));
  client.AddNumber<std::uint8_t>(requestLive_ ? 1 : 0);
  client.AddNumber<std::int32_t>(maxRowCount_);
  // Fields an older server does not know must be left out of the request and not read from the
  // reply, since values are matched by order alone.
  const std::int64_t server = client.ServerVersion();
  if (server >= kServerStartPosition) {
    client.AddNumber<std::int32_t>(startLine);
    client.AddNumber<std::int32_t>(startColumn);
  }
  RunRemote(client, true);
  statementKind_ = client.ReadNumber<std::uint8_t>();
  resultLive_ = client.ReadNumber<std::uint8_t>() != 0;
  resultShared_ = client.ReadNumber<std::uint8_t>() != 0;
  selectAll_ = client.ReadNumber<std::uint8_t>() != 0;
  if (server >= kServerParamCount) paramCount_ = client.ReadNumber<std::int32_t>();
  // The whole text counts as one statement, so its end is the end of the text.
  statementEnd_ = sql.size();
  tableName_.clear();
  if (statementKind_ == skSelect) {
    ReadRemoteResult(client);
  } else if (server >= kServerTableName) {
    tableName_ = client.ReadText();
  }
}

// Builds the cursor on the server's result from the rest of the prepare reply. A live result names
// its database, followed on newer servers by a directory handle; a canned one is placed in
// kRemoteQueryDatabase. Cursor information, the opening data and, for some live results, field
// descriptors follow in that order.
void TQueryStatement::ReadRemoteResult(TRemoteClient& client) {
  TDataSession& session = directory_->Session();
  try {
    TDataDirectory* directory;
    if (resultLive_) {
      resultDatabaseName_ = client.ReadText();
      // Stays 0 when the server sends no handle, and the directory is then left as it is.
      std::uint32_t handle = 0;
      if (client.ServerVersion() >= kServerResultDirectory)
        handle = client.ReadNumber<std::uint32_t>();
      directory = session.OpenDataDirectory(resultDatabaseName_, "", true, true);
      if (directory == directory_) {
        // The statement's own database: the result lives and dies with the
        // statement there, which needs no reference of its own.
        session.CloseDataDirectory(directory, true);
      } else {
        // Recorded before the cursor is built, so that the catch block can close the directory if
        // a later read raises.
        resultDirectory_ = directory;
        resultDirectoryLocal_ = false;
        // A handle the directory already has is kept; the one from the reply is used only where
        // there is none.
        if (directory->RemoteHandle() == 0 && handle != 0)
          directory->SetRemoteHandle(handle, directory->ReadOnly());
      }
    } else {
      resultDatabaseName_ = std::string(kRemoteQueryDatabase);
      directory = session.OpenDataDirectory(kRemoteQueryDatabase, "", false, true);
      resultDirectory_ = directory;
      // The server knows no such database: nothing is sent when it closes.
      resultDirectoryLocal_ = true;
    }
    // Owned locally until everything has been read. If a read raises, the cursor is destroyed
    // during unwinding, before the catch block closes its directory.
    auto cursor = std::make_unique<TDataCursor>(*directory, true);
    RemoteBackendOf(*cursor).ReadCursorInfo(client);
    RemoteBackendOf(*cursor).OpenFromReply(client);
    if (resultLive_) {
      // With selectAll_ the descriptors are prepared by the cursor itself; otherwise they are read
      // from the reply.
      if (selectAll_)
        cursor->PrepareFieldDescriptors();
      else
        RemoteBackendOf(*cursor).ReadFieldDescriptors(client);
    }
    resultCursor_ = cursor.release();
  } catch (...) {
    CloseRemoteResult();
    throw;
  }
}

// Turns the parameter buffer into the request arguments that RemoteExecute sends: the count, one
// descriptor image per parameter, then the values, where a BLOB takes two arguments. An integer
// and a BLOB make 1 + 2 + 1 + 2 = 6. BLOB bytes are copied, so the caller's addresses need to hold
// only during this call.
void TQueryStatement::RemoteSetParamValues(std::uint16_t count, std::span<const TFieldDesc> descs,
                                           const std::uint8_t* buffer, std::size_t bufferSize) {
  const std::size_t n = std::min<std::size_t>(count, descs.size());
  const auto refuse = [&] {
    RaiseError(QUARIX_UNCOMPRESS, {.DatabaseName = directory_->GetDatabaseName()});
  };
  // Every value is checked before any is taken, as on the local path.
  for (std::size_t i = 0; i < n; ++i) {
    const TFieldDesc& d = descs[i];
    const std::size_t width = d.FieldType == ftBlob ? kBlobParamSize
                              : d.PhysicalSize != 0 ? d.PhysicalSize
                                                    : d.Size;
    // The width leaves out the null byte, hence the extra 1. At offset 10 a 4-byte value needs a
    // buffer of 15: 15 - 10 - 1 = 4. Testing the offset first keeps the unsigned subtraction from
    // wrapping.
    if (buffer == nullptr || d.RecordOffset >= bufferSize ||
        width > bufferSize - d.RecordOffset - 1)
      refuse();
    // A NULL BLOB's length and address are not looked at, so they may hold anything.
    if (d.FieldType == ftBlob && buffer[d.RecordOffset] != 0) {
      std::int32_t length = 0;
      std::memcpy(&length, buffer + d.RecordOffset + 1, 4);
      const std::uint8_t* bytes = nullptr;
      std::memcpy(&bytes, buffer + d.RecordOffset + 5, sizeof bytes);
      if (length < 0 || length >= INT32_MAX || (length > 0 && bytes == nullptr)) refuse();
    }
  }
  std::vector<std::vector<std::uint8_t>> values;
  const auto wireCount = static_cast<std::uint16_t>(n);
  values.emplace_back(reinterpret_cast<const std::uint8_t*>(&wireCount),
                      reinterpret_cast<const std::uint8_t*>(&wireCount) + 2);
  std::array<std::uint8_t, kFieldDescSize> image{};
  for (std::size_t i = 0; i < n; ++i) {
    SaveFieldDesc(descs[i], image);
    values.emplace_back(image.begin(), image.end());
  }
  for (std::size_t i = 0; i < n; ++i) {
    const TFieldDesc& d = descs[i];
    const std::uint8_t* field = buffer + d.RecordOffset;
    if (d.FieldType != ftBlob) {
      const std::size_t width = d.PhysicalSize != 0 ? d.PhysicalSize : d.Size;
      // The null byte travels in front of the value, hence 1 + width.
      values.emplace_back(field, field + 1 + width);
      continue;
    }
    std::int32_t length = 0;
    const std::uint8_t* bytes = nullptr;
    if (field[0] != 0) {
      std::memcpy(&length, field + 1, 4);
      std::memcpy(&bytes, field + 5, sizeof bytes);
    }
    // Bytes 5 to 8 stay 0, so no address of this process goes out.
    std::vector<std::uint8_t> slot(kWireBlobSlot, 0);
    slot[0] = field[0];
    std::memcpy(slot.data() + 1, &length, 4);
    values.push_back(std::move(slot));
    // A NULL or empty BLOB still adds an argument, of zero length, so each BLOB takes exactly two.
    values.emplace_back(bytes, bytes + length);
  }
  // Replaced only once the new list is complete; a refused buffer leaves the earlier values in
  // force.
  remoteParams_ = std::move(values);
}

// Sends the stored parameter values on each run, so executing again without setting new ones
// repeats the last. The reply holds the time, the row count, the optional plan and then what the
// statement's kind adds.
bool TQueryStatement::RemoteExecute() {
  if (!prepared_) RaiseExecutionError("The statement has not been prepared");
  TRemoteClient& client = Client();
  TRemoteClientLock lock(client);
  const std::int64_t server = client.ServerVersion();
  client.BeginRequest(REQUEST_EXECUTESTMT);
  client.AddNumber<std::int32_t>(remoteHandle_);
  // A filled list already starts with its count; only when no values were set is a count of 0
  // written here.
  if (remoteParams_.empty()) {
    client.AddNumber<std::uint16_t>(0);
  } else {
    for (const auto& value : remoteParams_)
      client.AddArgument(value.data(), static_cast<std::uint32_t>(value.size()));
  }
  if (server >= kServerPlan) client.AddNumber<std::uint8_t>(planRequested_ ? 1 : 0);
  // One flag covers all three kinds of progress callback; the server is told separately about
  // data-lost and log handlers.
  const bool progress = queryProgress_.IsSet() || progress_.IsSet() || steppedProgress_.IsSet();
  client.AddNumber<std::uint8_t>(progress ? 1 : 0);
  client.AddNumber<std::uint8_t>(dataLost_.IsSet() ? 1 : 0);
  client.AddNumber<std::uint8_t>(log_.IsSet() ? 1 : 0);
  // Once it has reached the server the statement has run there, or may
  // have: it is never sent twice.
  RunRemote(client, false);
  planLines_.clear();
  executionTime_ = client.ReadNumber<double>();
  rowsAffected_ = client.ReadNumber<std::int32_t>();
  if (server >= kServerPlan && planRequested_) {
    const auto length = client.ReadNumber<std::int32_t>();
    // The announced length must match the argument that follows; this is checked before memory is
    // taken for the text.
    if (length < 0 || static_cast<std::uint32_t>(length) != client.PeekArgumentLength())
      RaiseError(QUARIX_UNCOMPRESS);
    std::string text(static_cast<std::size_t>(length), '\0');
    client.ReadArgument(text.data(), static_cast<std::uint32_t>(text.size()));
    planLines_ = SplitPlan(text);
  }
  switch (statementKind_) {
    case skSelect:
      if (resultCursor_ == nullptr) RaiseError(QUARIX_UNCOMPRESS);
      // The cursor built at prepare is kept and moved to the new result with the rest of the
      // reply.
      RemoteBackendOf(*resultCursor_).ResetRemoteResult(client);
      break;
    case skStartTransaction: {
      // An empty list, as from a server that sends none, is passed on as a null pointer.
      std::vector<std::string> tables;
      if (server >= kServerTransactionTables) tables = client.ReadNameList();
      // The server's transaction is mirrored here without a request.
      if (!directory_->InTransaction())
        directory_->StartTransaction(true, tables.empty() ? nullptr : &tables);
      break;
    }
    case skRollback:
      // Without a transaction open on this side there is nothing to mirror; the server has already
      // done its part.
      if (directory_->InTransaction()) directory_->Rollback(true);
      break;
    case skCommit:
      if (directory_->InTransaction()) directory_->Commit(false, true, true);
      break;
    default:
      break;
  }
  return true;
}

// Sent as not repeatable, like an execution. Only the plain progress handler is announced to the
// server.
void TQueryStatement::RemoteSaveResult(std::string_view databaseName, std::string_view tableName) {
  TRemoteClient& client = Client();
  TRemoteClientLock lock(client);
  client.BeginRequest(REQUEST_SAVERESULT);
  client.AddNumber<std::int32_t>(remoteHandle_);
  client.AddText(databaseName);
  client.AddText(tableName);
  client.AddNumber<std::uint8_t>(progress_.IsSet() ? 1 : 0);
  RunRemote(client, false);
}

}  // namespace quarix
