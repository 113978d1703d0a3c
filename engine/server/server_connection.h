// The connection of a data-port client: its session, the handshake and the
// login exchange, and the callback frames that a request being served sends
// its client in the middle of an operation. Framing, enciphering and
// compression are the base thread's; the requests after the login are
// served by the handlers of each request family (request_handler.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/base_thread.h"

namespace quarix {
class EQuarixEngineError;
class TDataCursor;
class TDataDirectory;
class TQueryStatement;
}  // namespace quarix

namespace quarix::server {

// Kinds of the callback frames (reply code 11284).
inline constexpr std::uint16_t kCallbackPassword = 0;
inline constexpr std::uint16_t kCallbackFilter = 1;
inline constexpr std::uint16_t kCallbackProgress = 2;
inline constexpr std::uint16_t kCallbackQueryProgress = 3;
inline constexpr std::uint16_t kCallbackSteppedProgress = 4;
inline constexpr std::uint16_t kCallbackLog = 5;
inline constexpr std::uint16_t kCallbackDataLost = 6;
inline constexpr std::uint16_t kCallbackProcedureProgress = 7;
inline constexpr std::uint16_t kCallbackLoadError = 8;

inline constexpr std::int64_t kVersionLoadErrorFlag = 41900;
// Callback waits nest at most this deep.
inline constexpr int kMaxCallbackDepth = 8;

class TServerSession;

class TServerConnection : public TBaseThread {
 public:
  explicit TServerConnection(TDataServer& server) : TBaseThread(server) {}
  ~TServerConnection() override;

  // Raises 11288 with the user and the database unless the directory's
  // rights hold the right.
  static void CheckRight(std::string_view userName, TDataDirectory* directory, std::uint8_t right);

  // Each sends its callback frame in the middle of the request being
  // served and, where the client answers, waits for the answer; the reply
  // under construction is kept aside meanwhile. A client that does not
  // answer gives the negative answer.
  bool PasswordCallback();
  bool FilterCallback(const std::uint8_t* record, std::uint32_t recordSize, std::int32_t number);
  void ProgressCallback(std::uint16_t percent);
  // Returns the abort flag.
  bool QueryProgressCallback(std::uint16_t percent, bool abort);
  void SteppedProgressCallback(std::string_view step, std::uint16_t percent);
  void LogCallback(std::string_view text);
  void DataLostCallback(std::uint8_t cause, std::string_view context, bool& continueFlag,
                        bool& stopAsking);
  // Returns the abort flag.
  bool ProcedureProgressCallback(std::string_view status, std::uint16_t percent, bool abort);
  // The record that failed in a stream load and the table's current record;
  // returns the action the client answers (fail when it does not).
  std::uint8_t LoadErrorCallback(std::int32_t recordNo, std::uint16_t recordSize,
                                 const std::uint8_t* record, const std::uint8_t* currentRecord,
                                 std::uint8_t operation, std::uint8_t retry,
                                 const EQuarixEngineError& error);

  TServerSession* DataSession() const noexcept;
  // How deep the callback waits of this connection now nest.
  int CallbackDepth() const noexcept { return callbackDepth_; }
  // The cursors and statements of the requests now suspended in callback
  // waits (and of the request being served), which no nested request may
  // close or use.
  std::vector<TDataCursor*>& BusyCursors() noexcept { return busyCursors_; }
  std::vector<TQueryStatement*>& BusyStatements() noexcept { return busyStatements_; }

 protected:
  void ConnectionEnded() override;
  THandshakePolicy HandshakePolicy() const override;
  std::uint32_t AttachNewSession() override;
  TReattach AttachKeptSession(std::uint32_t handle, std::string& userName) override;

  void Login();
  void Logout();

 private:
  template <typename TWrite>
  int SendCallback(std::uint16_t kind, bool answered, TWrite&& write);
  bool ReadAnswerFlag(bool fallback);
  void InstallHooks(TServerSession& session);

  std::vector<TDataCursor*> busyCursors_;
  std::vector<TQueryStatement*> busyStatements_;
  std::shared_ptr<TServerSession> sessionRef_;
  int callbackDepth_ = 0;
};

}  // namespace quarix::server
