// Raising engine errors: the last-error record, the pending OS and socket
// errors picked up by the next raise, and the exception that carries an
// engine error out to the application.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/core/error_codes.h"
#include "platform/db/database_error.h"

namespace quarix {

// Context of the last engine error. Names are Windows-1252 text of at most
// 255 bytes; what does not apply is empty or 0.
struct TEngineErrorInfo {
  TErrorCode ErrorCode = 0;
  std::int32_t OSErrorCode = 0;
  std::int32_t SocketErrorCode = 0;
  std::string ServerName;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string Message;
  std::string ProcedureName;
  std::string EventName;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

// The names passed with a raise. Declared in the record's order so that
// callers can name only what applies:
//   RaiseError(QUARIX_KEYVIOL, {.TableName = "Clientes", .IndexName = "PorNombre"});
struct TErrorContext {
  std::string_view ServerName{};
  std::string_view UserName{};
  std::string_view DatabaseName{};
  std::string_view TableName{};
  std::string_view FieldName{};
  std::string_view IndexName{};
  std::string_view Message{};
  std::string_view ProcedureName{};
  std::string_view EventName{};
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

// Longest name kept in the record; longer ones are cut.
inline constexpr std::size_t kMaxErrorNameLength = 255;

// The last-error lock. It is re-entrant: the raising thread holds it while the
// exception reads the record back.
std::recursive_mutex& ErrorInfoLock() noexcept;
void LockErrorInfo();
void UnlockErrorInfo() noexcept;

// A copy of the record of the last error raised in the process, whatever
// thread raised it. Readers of a caught error use the exception's own copy.
TEngineErrorInfo LastErrorInfo();

// The exception of every engine failure. It is a data-access error, so
// handlers of those catch engine failures too. Copies share one immutable
// payload, so copying never throws.
class EQuarixEngineError : public db::EDatabaseError {
 public:
  EQuarixEngineError(TErrorCode code, const TEngineErrorInfo& info);
  EQuarixEngineError(const EQuarixEngineError&) noexcept = default;
  EQuarixEngineError& operator=(const EQuarixEngineError&) noexcept = default;
  ~EQuarixEngineError() override;

  TErrorCode ErrorCode() const noexcept { return data_->Info.ErrorCode; }
  const TEngineErrorInfo& ErrorInfo() const noexcept { return data_->Info; }
  // The context of the failure. Texts are Windows-1252, as the engine gives
  // them (the server sends them on unchanged).
  std::int32_t OSErrorCode() const noexcept { return data_->Info.OSErrorCode; }
  std::int32_t SocketErrorCode() const noexcept { return data_->Info.SocketErrorCode; }
  const std::string& ErrorServer() const noexcept { return data_->Info.ServerName; }
  const std::string& ErrorUser() const noexcept { return data_->Info.UserName; }
  const std::string& ErrorDatabase() const noexcept { return data_->Info.DatabaseName; }
  const std::string& ErrorTable() const noexcept { return data_->Info.TableName; }
  const std::string& ErrorField() const noexcept { return data_->Info.FieldName; }
  const std::string& ErrorIndex() const noexcept { return data_->Info.IndexName; }
  const std::string& ErrorText() const noexcept { return data_->Info.Message; }
  const std::string& ErrorProcedure() const noexcept { return data_->Info.ProcedureName; }
  const std::string& ErrorEvent() const noexcept { return data_->Info.EventName; }
  std::int32_t ErrorLine() const noexcept { return data_->Info.Line; }
  std::int32_t ErrorColumn() const noexcept { return data_->Info.Column; }
  // "QUARIX Engine Error # <code> <message text>", Windows-1252.
  const char* what() const noexcept override;
  // The same text in UTF-8, for showing to the user.
  std::string MessageUtf8() const;

 private:
  struct TData {
    TEngineErrorInfo Info;
    std::string Text;
  };
  std::shared_ptr<const TData> data_;
};

// Told of every engine error just before it is thrown. The hook may throw an
// exception of its own (normally a class derived from EQuarixEngineError) in
// its place; when it returns, the error is thrown as it is.
using TEngineErrorHook = void (*)(void* owner, const EQuarixEngineError& error);
void SetEngineErrorHook(void* owner, TEngineErrorHook hook);

// Builds the exception for the code from the last-error record and throws it.
// A record that holds another code is not used, so a direct call never shows
// the names of an older error.
[[noreturn]] void RaiseEngineError(TErrorCode code);

// Records the error with its context, consumes the calling thread's pending
// OS and socket errors and throws EQuarixEngineError.
[[noreturn]] void RaiseError(TErrorCode code, std::string_view serverName,
                             std::string_view userName, std::string_view databaseName,
                             std::string_view tableName, std::string_view fieldName,
                             std::string_view indexName, std::string_view message,
                             std::string_view procedureName, std::string_view eventName,
                             std::int32_t line, std::int32_t column);
[[noreturn]] void RaiseError(TErrorCode code, const TErrorContext& context = {});

// Pending errors of the calling thread. The file layer stores the engine code
// that the OS error mapped to (not the raw OS number) and returns its
// negation; the socket layer stores the socket error number before raising.
// Both stay set until the thread's next raise takes and clears them.
std::int32_t SetPendingOSError(std::int32_t engineCode) noexcept;
std::int32_t PendingOSError() noexcept;
std::int32_t SetPendingSocketError(std::int32_t socketError) noexcept;
std::int32_t PendingSocketError() noexcept;

// The code carried by an engine error; QUARIX_OSUNKNOWN for anything else.
TErrorCode GetExceptionErrorCode(const std::exception& e) noexcept;
TErrorCode GetExceptionErrorCode(const std::exception_ptr& e) noexcept;

}  // namespace quarix
