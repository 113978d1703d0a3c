#include "engine/server/server_thread.h"

#include "engine/core/error_codes.h"

namespace quarix::server {

template <typename TWrite>
int TServerThread::SendCallback(std::uint16_t kind, bool answered, TWrite&& write) {
  SaveReply();
  struct TRestore {
    TServerThread* Self;
    ~TRestore() { Self->RestoreReply(); }
  } restore{this};
  SetReplyCode(QUARIX_REMOTECALLBACK);
  BeginReply();
  WriteReplyNumber<std::uint16_t>(kind);
  write();
  EncodeReply();
  bool sent = SendReply();
  if (!answered) return kReceiveNothing;
  if (!sent) CloseConnection();
  return WaitForCallbackResponse();
}

bool TServerThread::ReadAnswerFlag(bool fallback) {
  try {
    return ReadRequestNumber<std::uint8_t>() != 0;
  } catch (const std::exception&) {
    return fallback;
  }
}

bool TServerThread::PasswordCallback() {
  bool retry = false;
  if (SendCallback(kCallbackPassword, true, [] {}) == kReceiveFrame) retry = ReadAnswerFlag(false);
  return retry;
}

bool TServerThread::FilterCallback(const std::uint8_t* record, std::uint32_t recordSize,
                                   std::int32_t number) {
  bool passes = false;
  if (SendCallback(kCallbackFilter, true, [&] {
        WriteReplyValue(record, recordSize);
        WriteReplyNumber<std::int32_t>(number);
      }) == kReceiveFrame)
    passes = ReadAnswerFlag(false);
  return passes;
}

void TServerThread::ProgressCallback(std::uint16_t percent) {
  SendCallback(kCallbackProgress, false, [&] { WriteReplyNumber<std::uint16_t>(percent); });
}

bool TServerThread::QueryProgressCallback(std::uint16_t percent, bool abort) {
  if (Terminated()) return true;
  if (SendCallback(kCallbackQueryProgress, true, [&] {
        WriteReplyNumber<std::uint16_t>(percent);
        WriteReplyNumber<std::uint8_t>(abort ? 1 : 0);
      }) == kReceiveFrame)
    abort = ReadAnswerFlag(abort);
  return abort;
}

void TServerThread::SteppedProgressCallback(std::string_view step, std::uint16_t percent) {
  SendCallback(kCallbackSteppedProgress, false, [&] {
    WriteReplyText(step);
    WriteReplyNumber<std::uint16_t>(percent);
  });
}

void TServerThread::LogCallback(std::string_view text) {
  SendCallback(kCallbackLog, false, [&] { WriteReplyText(text); });
}

void TServerThread::DataLostCallback(std::uint8_t cause, std::string_view context,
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
    bool c = ReadRequestNumber<std::uint8_t>() != 0;
    bool s = ReadRequestNumber<std::uint8_t>() != 0;
    continueFlag = c;
    stopAsking = s;
  } catch (const std::exception&) {
    continueFlag = false;
  }
}

bool TServerThread::ProcedureProgressCallback(std::string_view status, std::uint16_t percent,
                                              bool abort) {
  if (Terminated()) return true;
  if (SendCallback(kCallbackProcedureProgress, true, [&] {
        WriteReplyText(status);
        WriteReplyNumber<std::uint16_t>(percent);
        WriteReplyNumber<std::uint8_t>(abort ? 1 : 0);
      }) == kReceiveFrame)
    abort = ReadAnswerFlag(abort);
  return abort;
}

bool TServerThread::LoadErrorCallback(std::int32_t first, std::int32_t second, std::int32_t value,
                                      std::uint8_t flag, std::uint8_t extra,
                                      const std::exception& error) {
  if (Terminated()) return false;
  bool goOn = false;
  if (SendCallback(kCallbackLoadError, true, [&] {
        WriteReplyNumber<std::int32_t>(first);
        WriteReplyNumber<std::int32_t>(second);
        WriteReplyNumber<std::int32_t>(value);
        WriteReplyNumber<std::uint8_t>(flag);
        if (PeerVersion() >= kVersionLoadErrorFlag) WriteReplyNumber<std::uint8_t>(extra);
        WriteErrorFields(error);
      }) == kReceiveFrame)
    goOn = ReadAnswerFlag(false);
  return goOn;
}

}  // namespace quarix::server
