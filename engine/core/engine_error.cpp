/*
 * An error is raised in two steps. RaiseError fills the process-wide last-error record from the
 * names it is given and from the pending values of its thread, then RaiseEngineError builds the
 * exception from that record, shows it to the hook and throws it. The record and the hook share
 * one recursive lock, held from the first write until the throw leaves both functions. Pending
 * values are per thread, so they must be set on the raising thread, before the raise.
 * GetExceptionErrorCode goes the other way and reads the code back out of a caught exception.
 */
#include "engine/core/engine_error.h"

#include <utility>

#include "engine/core/error_messages.h"
#include "engine/core/pending_no_space.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// Held per thread: a raise consumes the error of the thread that failed, never
// one that another thread left behind.
thread_local std::int32_t tPendingOSError = 0;
thread_local std::int32_t tPendingSocketError = 0;
thread_local bool tPendingNoSpace = false;

struct TLastError {
  std::recursive_mutex Lock;
  TEngineErrorInfo Info;
  void* HookOwner = nullptr;
  TEngineErrorHook Hook = nullptr;
};

TLastError& LastError() noexcept {
  // Built on first use so that raising works during static initialisation too.
  static TLastError last;
  return last;
}

// The cut counts bytes: a name of 300 keeps its first 255, while an empty or shorter one is copied
// whole.
std::string CutName(std::string_view s) { return std::string(s.substr(0, kMaxErrorNameLength)); }

}  // namespace

std::recursive_mutex& ErrorInfoLock() noexcept { return LastError().Lock; }

void LockErrorInfo() { ErrorInfoLock().lock(); }

void UnlockErrorInfo() noexcept { ErrorInfoLock().unlock(); }

TEngineErrorInfo LastErrorInfo() {
  std::lock_guard<std::recursive_mutex> lock(ErrorInfoLock());
  return LastError().Info;
}

EQuarixEngineError::EQuarixEngineError(TErrorCode code, const TEngineErrorInfo& info) {
  auto data = std::make_shared<TData>();
  data->Info = info;
  // Set separately because the record passed in may be a blank one, whose code is 0.
  data->Info.ErrorCode = code;
  data->Text = "QUARIX Engine Error # " + std::to_string(code) + " " + GetErrorMessage(code, info);
  data_ = std::move(data);
}

EQuarixEngineError::~EQuarixEngineError() = default;

const char* EQuarixEngineError::what() const noexcept { return data_->Text.c_str(); }

std::string EQuarixEngineError::MessageUtf8() const { return Cp1252ToUtf8(data_->Text); }

void SetEngineErrorHook(void* owner, TEngineErrorHook hook) {
  std::lock_guard<std::recursive_mutex> lock(ErrorInfoLock());
  LastError().HookOwner = hook == nullptr ? nullptr : owner;
  LastError().Hook = hook;
}

void RaiseEngineError(TErrorCode code) {
  std::lock_guard<std::recursive_mutex> lock(ErrorInfoLock());
  TLastError& last = LastError();
  TEngineErrorInfo blank;
  const TEngineErrorInfo& info = last.Info.ErrorCode == code ? last.Info : blank;
  // The exception copies the record, so it stays valid after the lock is released and another
  // raise overwrites the record.
  EQuarixEngineError error(code, info);
  // The hook runs with the error lock held, so another thread that raises or reads the record
  // waits until it returns or throws.
  if (last.Hook != nullptr) last.Hook(last.HookOwner, error);
  throw error;
}

void RaiseError(TErrorCode code, std::string_view serverName, std::string_view userName,
                std::string_view databaseName, std::string_view tableName,
                std::string_view fieldName, std::string_view indexName, std::string_view message,
                std::string_view procedureName, std::string_view eventName, std::int32_t line,
                std::int32_t column) {
  std::lock_guard<std::recursive_mutex> lock(ErrorInfoLock());
  TEngineErrorInfo& info = LastError().Info;
  info = TEngineErrorInfo();
  info.ErrorCode = code;
  info.OSErrorCode = tPendingOSError;
  info.SocketErrorCode = tPendingSocketError;
  info.ServerName = CutName(serverName);
  info.UserName = CutName(userName);
  info.DatabaseName = CutName(databaseName);
  info.TableName = CutName(tableName);
  info.FieldName = CutName(fieldName);
  info.IndexName = CutName(indexName);
  // The no-space text only fills a gap: it needs a write error raised without a message, so a
  // message given by the caller wins.
  info.Message = CutName(
      message.empty() && tPendingNoSpace && code == QUARIX_WRITEERR ? kNoSpaceMessage : message);
  info.ProcedureName = CutName(procedureName);
  info.EventName = CutName(eventName);
  info.Line = line;
  info.Column = column;
  // Cleared before the call below, which never returns; left set, these values would be attached
  // to the thread's next, unrelated error.
  tPendingOSError = 0;
  tPendingSocketError = 0;
  tPendingNoSpace = false;
  RaiseEngineError(code);
}

void RaiseError(TErrorCode code, const TErrorContext& c) {
  RaiseError(code, c.ServerName, c.UserName, c.DatabaseName, c.TableName, c.FieldName, c.IndexName,
             c.Message, c.ProcedureName, c.EventName, c.Line, c.Column);
}

std::int32_t SetPendingOSError(std::int32_t engineCode) noexcept {
  tPendingOSError = engineCode;
  return engineCode;
}

std::int32_t PendingOSError() noexcept { return tPendingOSError; }

std::int32_t SetPendingSocketError(std::int32_t socketError) noexcept {
  tPendingSocketError = socketError;
  return socketError;
}

std::int32_t PendingSocketError() noexcept { return tPendingSocketError; }

void SetPendingNoSpace(bool noSpace) noexcept { tPendingNoSpace = noSpace; }

bool PendingNoSpace() noexcept { return tPendingNoSpace; }

TErrorCode GetExceptionErrorCode(const std::exception& e) noexcept {
  if (auto* engineError = dynamic_cast<const EQuarixEngineError*>(&e))
    return engineError->ErrorCode();
  return QUARIX_OSUNKNOWN;
}

TErrorCode GetExceptionErrorCode(const std::exception_ptr& e) noexcept {
  // Rethrowing a null exception_ptr is undefined, so it is answered here.
  if (!e) return QUARIX_OSUNKNOWN;
  try {
    std::rethrow_exception(e);
  } catch (const EQuarixEngineError& engineError) {
    return engineError.ErrorCode();
  } catch (...) {
  }
  return QUARIX_OSUNKNOWN;
}

}  // namespace quarix
