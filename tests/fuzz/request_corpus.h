// The input of the data-port request fuzz target, and of the conversations
// recorded for it: each request as its code (2 bytes), the length of its
// payload (4 bytes) and the payload, all little-endian. A handle the server
// gave out earlier in the conversation is written as a placeholder naming
// its kind and the order in which it was given, so that a recorded
// conversation replays against a server that hands out other handles.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/core/remote/remote_message.h"
#include "engine/core/remote/request_codes.h"

namespace quarix::fuzzing {

// Directories, cursors and statements, in this order.
inline constexpr std::size_t kHandleKinds = 3;
// The upper 24 bits of a placeholder; the low byte holds kind * 64 + order.
inline constexpr std::uint32_t kPlaceholderMark = 0xFEEDFA00u;

// The handles one conversation was given, by kind, in the order given.
class THandleBook {
 public:
  // The reply (header and plain payload) to a request that may give out a
  // handle: its first value when the request was a success.
  void NoteReply(std::uint16_t code, std::span<const std::uint8_t> reply) {
    std::size_t kind;
    if (code == REQUEST_OPENDATADIR)
      kind = 0;
    else if (code == REQUEST_CREATECURSOR)
      kind = 1;
    else if (code == REQUEST_CREATESTMT)
      kind = 2;
    else
      return;
    if (reply.size() < kRemoteHeaderSize + 8) return;
    const TRemoteMessageHeader header = ReadRemoteHeader(reply.data());
    std::uint32_t length = 0, handle = 0;
    std::memcpy(&length, reply.data() + kRemoteHeaderSize, 4);
    std::memcpy(&handle, reply.data() + kRemoteHeaderSize + 4, 4);
    if (header.Code != 0 || header.Compression != 0 || length != 4) return;
    auto& list = issued_[kind];
    if (std::find(list.begin(), list.end(), handle) == list.end() && list.size() < 64)
      list.push_back(handle);
  }

  // A handle given earlier as its placeholder; any other value as it is.
  std::uint32_t Placeholder(std::uint32_t value) const {
    for (std::size_t kind = 0; kind < kHandleKinds; ++kind)
      for (std::size_t at = 0; at < issued_[kind].size(); ++at)
        if (issued_[kind][at] == value)
          return kPlaceholderMark | static_cast<std::uint32_t>(kind * 64 + at);
    return value;
  }

  // A placeholder as the handle it names in this conversation; a
  // placeholder of a handle not given (yet), and any other value, as it is.
  std::uint32_t Resolve(std::uint32_t value) const {
    if ((value & 0xFFFFFF00u) != kPlaceholderMark) return value;
    const std::size_t kind = (value & 0xFFu) / 64, at = (value & 0xFFu) % 64;
    if (kind >= kHandleKinds || at >= issued_[kind].size()) return value;
    return issued_[kind][at];
  }

 private:
  std::array<std::vector<std::uint32_t>, kHandleKinds> issued_;
};

// Rewrites every value of exactly four bytes in a payload of values.
template <typename F>
void RewriteNumbers(std::vector<std::uint8_t>& payload, F&& rewrite) {
  std::size_t at = 0;
  while (payload.size() - at >= 4) {
    std::uint32_t length;
    std::memcpy(&length, payload.data() + at, 4);
    if (length > payload.size() - at - 4) return;
    if (length == 4) {
      std::uint32_t value;
      std::memcpy(&value, payload.data() + at + 4, 4);
      value = rewrite(value);
      std::memcpy(payload.data() + at + 4, &value, 4);
    }
    at += 4 + length;
  }
}

inline void AppendRequest(std::vector<std::uint8_t>& out, std::uint16_t code,
                          std::span<const std::uint8_t> payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  const std::size_t at = out.size();
  out.resize(at + 6);
  std::memcpy(out.data() + at, &code, 2);
  std::memcpy(out.data() + at + 2, &length, 4);
  out.insert(out.end(), payload.begin(), payload.end());
}

// The next request of an input; a length past the end takes what is left.
inline bool NextRequest(std::span<const std::uint8_t>& in, std::uint16_t& code,
                        std::vector<std::uint8_t>& payload) {
  if (in.size() < 6) return false;
  std::uint32_t length;
  std::memcpy(&code, in.data(), 2);
  std::memcpy(&length, in.data() + 2, 4);
  in = in.subspan(6);
  const std::size_t take = std::min<std::size_t>(length, in.size());
  payload.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(take));
  in = in.subspan(take);
  return true;
}

}  // namespace quarix::fuzzing
