// One request of a remote cursor and its reply, and the reader of reply
// values that serves both the session's reply and a kept one.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/core/remote/remote_client.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

class TRemoteCursorBackend;

// Reads values from the session's current reply, or from a reply the
// cursor kept; a value running past the end raises 15002 either way.
class TRemoteSource {
 public:
  explicit TRemoteSource(TRemoteClient& client) : client_(&client) {}
  TRemoteSource(const std::vector<std::uint8_t>& block, std::size_t& position)
      : block_(&block), position_(&position) {}

  std::uint32_t Read(void* destination, std::uint32_t capacity);
  // Reads a value that must be exactly `size` bytes.
  void ReadExact(void* destination, std::uint32_t size);
  void Skip();
  template <typename T>
  T Number() {
    T value{};
    ReadExact(&value, sizeof value);
    return value;
  }

 private:
  TRemoteClient* client_ = nullptr;
  const std::vector<std::uint8_t>* block_ = nullptr;
  std::size_t* position_ = nullptr;
};

// Holds the session's exchange lock from building the request to reading
// the reply; the cursor's handle goes first unless told otherwise.
class TRemoteExchange {
 public:
  TRemoteExchange(const TRemoteCursorBackend& backend, std::uint16_t code, bool withHandle = true);
  TRemoteExchange(const TDataCursor& cursor, std::uint16_t code, bool withHandle = true);
  ~TRemoteExchange();
  TRemoteExchange(const TRemoteExchange&) = delete;
  TRemoteExchange& operator=(const TRemoteExchange&) = delete;

  TRemoteClient* operator->() noexcept { return &client_; }
  TRemoteClient& Client() noexcept { return client_; }
  // Sends the request and waits for its reply, serving the server's
  // callbacks meanwhile; a server error is raised. Only a `repeatable`
  // request is sent again once it had fully left before a lost link.
  void Run(bool repeatable);

 private:
  // The first error a hook raised; it reaches the caller once the server
  // has answered, so the connection is never left waiting for a callback
  // answer.
  std::exception_ptr failure_;
  void ServeCallback(std::int32_t kind);
  // Runs a hook of the cursor; false, with the error kept, when it raises
  // or an earlier one did.
  template <typename Hook>
  bool CallHook(Hook&& hook);

  TDataCursor& cursor_;
  TRemoteCursorBackend& backend_;
  TRemoteClient& client_;
  std::uint16_t code_;
};

}  // namespace quarix
