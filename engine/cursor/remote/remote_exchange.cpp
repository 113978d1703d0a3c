/*
 * Carries a remote cursor's request to the server and brings back its reply, answering the
 * questions the server asks in between. An exchange takes the session's lock and begins the
 * request when constructed; the caller then adds arguments, calls Run, and reads the reply before
 * the exchange goes out of scope and releases the lock. Run loops over callbacks, handing them to
 * the cursor's hooks, and holds back a hook's error until the final reply is in. TRemoteSource
 * reads length-prefixed values alike from the live reply or from a block the cursor kept.
 */
#include "engine/cursor/remote/remote_exchange.h"

#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/remote/remote_cursor_backend.h"

namespace quarix {

namespace {

constexpr std::int32_t kCallbackFilter = 1;
constexpr std::int32_t kCallbackProgress = 2;
constexpr std::int32_t kCallbackSteppedProgress = 4;
constexpr std::int32_t kCallbackLog = 5;
constexpr std::int32_t kCallbackDataLost = 6;
constexpr std::int32_t kCallbackRecordError = 8;
// From this version on the server sends a retry flag with a record error.
constexpr std::int64_t kServerRetryFlagVersion = 41900;

// Requests that leave the server's cursor where it stood, so that a kept
// reply stays good across them.
bool KeepsPosition(std::uint16_t code) {
  switch (code) {
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
    case REQUEST_GETDATAHEADER:
    case REQUEST_TABLESIZE:
    case REQUEST_OPENBLOB:
    case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS:
    case REQUEST_GETBLOB:
    case REQUEST_PUTBLOB:
    case REQUEST_TRUNCATEBLOB:
    case REQUEST_GETBLOBSIZE:
    case REQUEST_TEXTINDEXPARAMS:
    case REQUEST_ADDEXPRFILTER:
    case REQUEST_ADDCALLBACKFILTER:
    case REQUEST_CALLBACKRESPONSE:
      return true;
    // An unlisted code counts as moving the cursor, which at worst costs a fresh read where the
    // kept reply would still have served.
    default:
      return false;
  }
}

}  // namespace

// ---- TRemoteSource ----

std::uint32_t TRemoteSource::Read(void* destination, std::uint32_t capacity) {
  // In a kept block each value is a 4-byte length followed by its bytes: a 4-byte number at
  // position 10 is read from 14, and the position ends at 18.
  if (client_ != nullptr) return client_->ReadArgument(destination, capacity);
  const std::size_t end = block_->size();
  std::size_t& at = *position_;
  // The test for a position past the end comes first because the unsigned subtraction would
  // otherwise wrap to a huge remainder.
  if (at > end || end - at < 4) RaiseError(QUARIX_UNCOMPRESS);
  std::uint32_t n;
  std::memcpy(&n, block_->data() + at, 4);
  // The length is compared with what remains rather than added to the position, so a huge length
  // cannot overflow the sum. The position has not moved yet when this raises.
  if (n > end - at - 4 || n > capacity) RaiseError(QUARIX_UNCOMPRESS);
  if (n > 0) std::memcpy(destination, block_->data() + at + 4, n);
  at += 4 + n;
  return n;
}

// Read accepts a value shorter than the capacity, which would leave part of the destination unset,
// so the length is compared beforehand. A kept block with fewer than 4 bytes left falls through to
// Read, which raises.
void TRemoteSource::ReadExact(void* destination, std::uint32_t size) {
  if (client_ != nullptr) {
    if (client_->PeekArgumentLength() != size) RaiseError(QUARIX_UNCOMPRESS);
  } else if (*position_ + 4 <= block_->size()) {
    std::uint32_t n;
    std::memcpy(&n, block_->data() + *position_, 4);
    if (n != size) RaiseError(QUARIX_UNCOMPRESS);
  }
  Read(destination, size);
}

void TRemoteSource::Skip() {
  std::uint32_t n;
  if (client_ != nullptr) {
    n = client_->PeekArgumentLength();
    // The live reply is advanced by reading it, so the unwanted value goes to a scratch buffer; a
    // kept block just moves its position.
    std::vector<std::uint8_t> scratch(n);
    client_->ReadArgument(scratch.data(), n);
    return;
  }
  const std::size_t end = block_->size();
  std::size_t& at = *position_;
  if (at > end || end - at < 4) RaiseError(QUARIX_UNCOMPRESS);
  std::memcpy(&n, block_->data() + at, 4);
  if (n > end - at - 4) RaiseError(QUARIX_UNCOMPRESS);
  at += 4 + n;
}

// ---- TRemoteExchange ----

TRemoteExchange::TRemoteExchange(const TDataCursor& cursor, std::uint16_t code, bool withHandle)
    : TRemoteExchange(RemoteBackendOf(cursor), code, withHandle) {}

// The const_cast lets const queries run an exchange, while Run can still note in the backend that
// the server's cursor moved.
TRemoteExchange::TRemoteExchange(const TRemoteCursorBackend& backend, std::uint16_t code,
                                 bool withHandle)
    : cursor_(backend.c_),
      backend_(const_cast<TRemoteCursorBackend&>(backend)),
      client_(backend.Client()),
      code_(code) {
  client_.Lock();
  // The destructor does not run for an object whose constructor threw, so the lock has to be
  // released here or the session would stay locked.
  try {
    client_.BeginRequest(code);
    if (withHandle) client_.AddNumber<std::int32_t>(cursor_.remoteHandle_);
  } catch (...) {
    client_.Unlock();
    throw;
  }
}

TRemoteExchange::~TRemoteExchange() { client_.Unlock(); }

void TRemoteExchange::Run(bool repeatable) {
  client_.FinishRequest();
  // Once sent, a request that moves the server's cursor leaves a kept reply
  // stale, also when its own reply never comes.
  if (!KeepsPosition(code_)) backend_.lastRequestCode_ = code_;
  // A negative kind means the final reply has arrived; zero or more names a callback to serve
  // before waiting again.
  std::int32_t kind = -1;
  client_.SendAndWait(repeatable, &kind);
  while (kind >= 0) {
    ServeCallback(kind);
    client_.WaitForReply(kind);
  }
  // A hook's error takes precedence over the server's own, which is often just the consequence of
  // the answer that hook's failure produced.
  if (failure_) std::rethrow_exception(failure_);
  client_.CheckReply();
}

template <typename Hook>
bool TRemoteExchange::CallHook(Hook&& hook) {
  if (failure_) return false;
  try {
    hook();
    return true;
  } catch (...) {
    failure_ = std::current_exception();
    return false;
  }
}

void TRemoteExchange::ServeCallback(std::int32_t kind) {
  TRemoteClient& c = client_;
  switch (kind) {
    case kCallbackFilter: {
      std::vector<std::uint8_t> record(cursor_.GetRecordSize());
      TRemoteSource source(c);
      source.ReadExact(record.data(), static_cast<std::uint32_t>(record.size()));
      const auto recordNo = c.ReadNumber<std::int32_t>();
      // Stays false when the hook raises or an earlier one did, so the server still gets an answer
      // and the remaining records are turned down until it finishes.
      bool passes = false;
      CallHook([&] {
        for (std::size_t i = 0; i < cursor_.FilterCount(); ++i) {
          TFilter* filter = cursor_.GetFilter(i);
          if (!filter->callbackFilter || filter->callback == nullptr) continue;
          passes =
              filter->callback(filter->userData, cursor_.GetRecordSize(), record.data(), recordNo);
          break;
        }
      });
      c.SendCallbackResponse(passes ? 1 : 0);
      return;
    }
    case kCallbackProgress: {
      // The values are read outside the hook, so the reply is consumed even when CallHook skips
      // the call after an earlier failure. Progress and log callbacks send no answer.
      const auto percent = c.ReadNumber<std::uint16_t>();
      CallHook([&] { cursor_.DoProgress(percent); });
      return;
    }
    case kCallbackSteppedProgress: {
      const std::string step = c.ReadText();
      const auto percent = c.ReadNumber<std::uint16_t>();
      CallHook([&] { cursor_.DoSteppedProgress(step, percent); });
      return;
    }
    case kCallbackLog: {
      const std::string text = c.ReadText();
      CallHook([&] { cursor_.ForwardLog(text); });
      return;
    }
    case kCallbackDataLost: {
      const auto cause = c.ReadNumber<std::uint8_t>();
      const std::string context = c.ReadText();
      // The server's proposals are the starting values the hook sees. If it fails, goOn is forced
      // to false so that the operation stops.
      bool goOn = c.ReadNumber<std::uint8_t>() != 0;
      bool stopAsking = c.ReadNumber<std::uint8_t>() != 0;
      if (!CallHook([&] { cursor_.DoDataLost(cause, context, goOn, stopAsking); })) goOn = false;
      // The answer has two values, so it is built as a request of its own and sent without
      // waiting; the loop in Run does the waiting.
      c.BeginRequest(REQUEST_CALLBACKRESPONSE);
      c.AddNumber<std::uint8_t>(goOn ? 1 : 0);
      c.AddNumber<std::uint8_t>(stopAsking ? 1 : 0);
      c.FinishRequest();
      c.SendRequest();
      return;
    }
    case kCallbackRecordError: {
      const std::uint32_t size = cursor_.GetRecordSize();
      std::vector<std::uint8_t> record(size), current(size);
      TRemoteSource source(c);
      source.ReadExact(record.data(), size);
      c.ReadArgument(current.data(), size);
      const auto recordNo = c.ReadNumber<std::int32_t>();
      const auto operation = c.ReadNumber<std::uint8_t>();
      bool retry = false;
      // The flag sits between the operation and the error code, so reading it from an older server
      // would take the code's value instead.
      if (c.ServerVersion() >= kServerRetryFlagVersion) retry = c.ReadNumber<std::uint8_t>() != 0;
      const auto code = c.ReadNumber<std::uint16_t>();
      std::string texts[8];
      for (auto& text : texts) text = c.ReadText();
      std::int32_t line = 0, column = 0;
      if (c.ServerVersion() >= kServerErrorPositionVersion) {
        line = c.ReadNumber<std::int32_t>();
        column = c.ReadNumber<std::int32_t>();
      }
      std::uint8_t action = kRecordErrorFail;
      // Raising and catching at once turns the code and texts into the exception object that the
      // hook expects, without letting it leave this callback.
      try {
        RaiseError(code, c.GetRemoteName(), texts[0], texts[1], texts[2], texts[3], texts[4],
                   texts[5], texts[6], texts[7], line, column);
      } catch (const EQuarixEngineError& error) {
        CallHook(
            [&] { action = cursor_.DoRecordError(recordNo, record, error, operation, retry); });
      }
      if (failure_) action = kRecordErrorFail;
      c.SendCallbackResponse(action);
      return;
    }
    default:
      // A callback this cursor does not know ends the wait.
      RaiseError(QUARIX_REMOTECALLBACK);
  }
}

}  // namespace quarix
