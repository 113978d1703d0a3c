// The callback frames of a data connection: sent in the middle of the
// request being served, with the reply under construction kept aside, and
// answered by the client (or not) before the request goes on.
#include <exception>
#include <string>
#include <string_view>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/util/scope_exit.h"
#include "engine/server/server_connection.h"

namespace quarix::server {

// Sends one callback frame while the request's own reply is set aside, and waits for the client
// when answered is true. The guards run in reverse order, also when write throws: first the reply
// comes back, then the depth drops.
template <typename TWrite>
int TServerConnection::SendCallback(std::uint16_t kind, bool answered, TWrite&& write) {
  // Checked before the count is raised, so a refused callback leaves the depth as it was.
  if (callbackDepth_ >= kMaxCallbackDepth) RaiseError(QUARIX_REMOTEINVREQUEST);
  ++callbackDepth_;
  TScopeExit depth([this] { --callbackDepth_; });
  SaveReply();
  TScopeExit restore([this] { RestoreReply(); });
  SetReplyCode(QUARIX_REMOTECALLBACK);
  BeginReply();
  WriteReplyNumber<std::uint16_t>(kind);
  write();
  EncodeReply();
  bool sent = SendReply();
  // Callbacks without an answer return here whether or not the frame was sent, so a lost progress
  // or log message does not stop the request.
  if (!answered) return kReceiveNothing;
  // No answer can come to a frame that was not sent, so the connection is closed before the wait.
  if (!sent) CloseConnection();
  return WaitForCallbackResponse();
}

// Callback texts travel as texts of at most 255 characters, which is all a
// client reads; a longer one would fail the client's whole operation.
namespace {
// Returns a view and copies nothing; a text of 300 characters gives its first 255, a shorter one
// comes back whole.
std::string_view CallbackText(std::string_view text) { return text.substr(0, 255); }
}  // namespace

// Any nonzero byte means yes. An answer that cannot be read gives the caller's fallback instead of
// failing the request.
bool TServerConnection::ReadAnswerFlag(bool fallback) {
  try {
    return ReadRequestNumber<std::uint8_t>() != 0;
  } catch (const std::exception&) {
    return fallback;
  }
}

// Without a readable answer the result is false, so a silent client never causes a retry.
bool TServerConnection::PasswordCallback() {
  bool retry = false;
  if (SendCallback(kCallbackPassword, true, [] {}) == kReceiveFrame) retry = ReadAnswerFlag(false);
  return retry;
}

// A record passes only when the client says so; no answer counts as a rejection.
bool TServerConnection::FilterCallback(const std::uint8_t* record, std::uint32_t recordSize,
                                       std::int32_t number) {
  bool passes = false;
  if (SendCallback(kCallbackFilter, true, [&] {
        WriteReplyValue(record, recordSize);
        WriteReplyNumber<std::int32_t>(number);
      }) == kReceiveFrame)
    passes = ReadAnswerFlag(false);
  return passes;
}

void TServerConnection::ProgressCallback(std::uint16_t percent) {
  SendCallback(kCallbackProgress, false, [&] { WriteReplyNumber<std::uint16_t>(percent); });
}

// The client sees the current abort value and may change it; without a readable answer it stays as
// given. On a terminated connection the result is true at once, so the operation ends without
// another frame.
bool TServerConnection::QueryProgressCallback(std::uint16_t percent, bool abort) {
  if (Terminated()) return true;
  if (SendCallback(kCallbackQueryProgress, true, [&] {
        WriteReplyNumber<std::uint16_t>(percent);
        WriteReplyNumber<std::uint8_t>(abort ? 1 : 0);
      }) == kReceiveFrame)
    abort = ReadAnswerFlag(abort);
  return abort;
}

void TServerConnection::SteppedProgressCallback(std::string_view step, std::uint16_t percent) {
  SendCallback(kCallbackSteppedProgress, false, [&] {
    WriteReplyText(CallbackText(step));
    WriteReplyNumber<std::uint16_t>(percent);
  });
}

void TServerConnection::LogCallback(std::string_view text) {
  SendCallback(kCallbackLog, false, [&] { WriteReplyText(CallbackText(text)); });
}

// Both flags go out with their current values and are replaced by the answer. A terminated
// connection, a missing answer or an unreadable one sets only continueFlag to false, so the
// operation does not go on losing data unasked.
void TServerConnection::DataLostCallback(std::uint8_t cause, std::string_view context,
                                         bool& continueFlag, bool& stopAsking) {
  if (Terminated()) {
    continueFlag = false;
    return;
  }
  int result = SendCallback(kCallbackDataLost, true, [&] {
    WriteReplyNumber<std::uint8_t>(cause);
    WriteReplyText(context);
    WriteReplyNumber<std::uint8_t>(continueFlag ? 1 : 0);
    WriteReplyNumber<std::uint8_t>(stopAsking ? 1 : 0);
  });
  if (result != kReceiveFrame) {
    continueFlag = false;
    return;
  }
  try {
    // Read into locals first: if the second byte is missing, the first must not take effect alone.
    bool c = ReadRequestNumber<std::uint8_t>() != 0;
    bool s = ReadRequestNumber<std::uint8_t>() != 0;
    continueFlag = c;
    stopAsking = s;
  } catch (const std::exception&) {
    continueFlag = false;
  }
}

// Follows the same rules for abort as QueryProgressCallback, with a status text cut to what
// clients read.
bool TServerConnection::ProcedureProgressCallback(std::string_view status, std::uint16_t percent,
                                                  bool abort) {
  if (Terminated()) return true;
  if (SendCallback(kCallbackProcedureProgress, true, [&] {
        WriteReplyText(CallbackText(status));
        WriteReplyNumber<std::uint16_t>(percent);
        WriteReplyNumber<std::uint8_t>(abort ? 1 : 0);
      }) == kReceiveFrame)
    abort = ReadAnswerFlag(abort);
  return abort;
}

// Returns the client's action byte, or 0 when the connection is terminated or the answer is
// missing or unreadable.
std::uint8_t TServerConnection::LoadErrorCallback(std::int32_t recordNo, std::uint16_t recordSize,
                                                  const std::uint8_t* record,
                                                  const std::uint8_t* currentRecord,
                                                  std::uint8_t operation, std::uint8_t retry,
                                                  const EQuarixEngineError& error) {
  if (Terminated()) return 0;
  std::uint8_t action = 0;
  // The engine code travels before the error's texts: the frame's own code
  // is the callback's, so the client would have no other way to know it.
  if (SendCallback(kCallbackLoadError, true, [&] {
        WriteReplyValue(record, recordSize);
        // A missing current record still travels, as a value of length 0, so the fields after it
        // keep their places.
        WriteReplyValue(currentRecord, currentRecord != nullptr ? recordSize : 0);
        WriteReplyNumber<std::int32_t>(recordNo);
        WriteReplyNumber<std::uint8_t>(operation);
        // Sent only to clients that know this byte; an older one would take it for the start of
        // the error code.
        if (PeerVersion() >= kVersionLoadErrorFlag) WriteReplyNumber<std::uint8_t>(retry);
        WriteReplyNumber<std::uint16_t>(error.ErrorCode());
        WriteErrorFields(error);
      }) == kReceiveFrame) {
    try {
      action = ReadRequestNumber<std::uint8_t>();
    } catch (const std::exception&) {
      action = 0;
    }
  }
  return action;
}

}  // namespace quarix::server
