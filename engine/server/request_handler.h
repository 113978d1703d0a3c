// What every handler of a family of data-port requests shares: the request
// and the reply of the connection it serves, the session, and running one
// request so that its failure becomes the error reply. A handler holds no
// state of its own between requests; it is called with a request decoded
// and leaves its reply encoded.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/remote/request_codes.h"
#include "engine/server/server_connection.h"

namespace quarix {
class TDataDirectory;
}  // namespace quarix

namespace quarix::server {

class TDataServer;
class TServerSession;

// Client versions from which a request or its reply changes.
inline constexpr std::int64_t kVersionTransactionTables = 40600;
inline constexpr std::int64_t kVersionKeepTablesOpen = 41700;
inline constexpr std::int64_t kVersionTablePassword = 41600;
inline constexpr std::int64_t kVersionFilterTime = 40600;
inline constexpr std::int64_t kVersionLegacyExpressions = 40500;
inline constexpr std::int64_t kVersionNoFilterPadding = 41100;
inline constexpr std::int64_t kVersionIndexDataLost = 42500;

class TRequestHandler {
 public:
  explicit TRequestHandler(TServerConnection& connection) : connection_(connection) {}
  virtual ~TRequestHandler() = default;
  TRequestHandler(const TRequestHandler&) = delete;
  TRequestHandler& operator=(const TRequestHandler&) = delete;

  // Serves the request when its code is of this family (the reply is then
  // built, or the error reply); false for any other code.
  virtual bool Serve(TRequestCode code) = 0;

  TServerConnection& Connection() const noexcept { return connection_; }

 protected:
  // Runs one handler: its error becomes the error reply (SendErrorReply
  // tells an engine error from any other).
  template <typename THandler>
  void Handle(THandler&& handler) {
    try {
      connection_.SetReplyCode(0);
      handler();
    } catch (const std::exception& e) {
      connection_.SendErrorReply(e);
    }
  }

  // ---- The request and reply of the connection ----
  template <typename T>
  T ReadRequestNumber() {
    return connection_.ReadRequestNumber<T>();
  }
  std::string ReadRequestText() { return connection_.ReadRequestText(); }
  std::vector<std::uint8_t> ReadRequestBytes() { return connection_.ReadRequestBytes(); }
  void SetReplyCode(std::uint16_t code) noexcept { connection_.SetReplyCode(code); }
  void BeginReply() { connection_.BeginReply(); }
  void WriteReplyValue(const void* bytes, std::uint32_t length) {
    connection_.WriteReplyValue(bytes, length);
  }
  template <typename T>
  void WriteReplyNumber(T value) {
    connection_.WriteReplyNumber<T>(value);
  }
  void WriteReplyText(std::string_view text) { connection_.WriteReplyText(text); }
  void EncodeReply() { connection_.EncodeReply(); }
  std::int64_t PeerVersion() const noexcept { return connection_.PeerVersion(); }
  TDataServer& Server() const noexcept { return connection_.Server(); }
  TServerSession* DataSession() const noexcept { return connection_.DataSession(); }
  static void CheckRight(std::string_view userName, TDataDirectory* directory, std::uint8_t right) {
    TServerConnection::CheckRight(userName, directory, right);
  }

  // ---- Values several families read and write ----
  // The directory named by the next value (11308 for none of the session's).
  TDataDirectory* ReadDirectory();
  std::vector<std::string> ReadNameList() { return connection_.ReadNameList(); }
  void WriteNameList(const std::vector<std::string>& names) { connection_.WriteNameList(names); }
  // A parameter set of the wire as the engine's parameter block (the
  // descriptors, the values buffer, then each BLOB's data); the count comes
  // back.
  std::uint16_t ReadParams(std::vector<std::uint8_t>& block);
  // A file name from the client, taken in the database's directory; one
  // that leads outside it is refused with 11288.
  std::string ConfinedFileName(TDataDirectory* directory, std::string_view name);

 private:
  TServerConnection& connection_;
};

}  // namespace quarix::server
