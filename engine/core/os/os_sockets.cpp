/*
 * Turns the system's socket calls into functions that report failure through their result, and
 * takes up again a wait or transfer that a signal interrupts. Whoever receives a descriptor from
 * here must end it with OSCloseSocket; a function that fails halfway closes its own first.
 * OSSendAll and OSReceiveAll loop over the single transfers, each capped at kSocketTransferChunk.
 * A read is bounded either by a poll, as in OSReceiveWaiting, or by a limit that
 * OSSetReceiveTimeout must first store in the socket for OSReceiveTimed.
 */
#include "engine/core/os/os_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace quarix {
namespace {

bool ParseAddress(std::string_view address, in_addr& result) {
  if (address.empty()) {
    result.s_addr = htonl(INADDR_ANY);
    return true;
  }
  // inet_pton needs a terminated string, which a string_view does not promise. It gives 0 for
  // malformed text, so only 1 counts as success.
  std::string text(address);
  return inet_pton(AF_INET, text.c_str(), &result) == 1;
}

// Small writes leave at once instead of waiting for earlier data to be acknowledged. The result is
// ignored because the connection works without the option.
void SetNoDelay(TOSSocket socket) noexcept {
  int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

TOSSocket OSListenSocket(std::string_view address, std::uint16_t port, int backlog) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (!ParseAddress(address, local.sin_addr)) {
    // inet_pton leaves errno alone for malformed text, so the reason is set here.
    errno = EINVAL;
    return OS_INVALID_SOCKET;
  }
  TOSSocket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return OS_INVALID_SOCKET;
  int on = 1;
  // Must come before bind: it lets a restarted server take its port while old connections still
  // linger in TIME_WAIT.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(s, backlog) != 0) {
    // close may overwrite errno, and the caller needs the error of bind or listen.
    int saved = errno;
    ::close(s);
    errno = saved;
    return OS_INVALID_SOCKET;
  }
  return s;
}

std::uint16_t OSSocketLocalPort(TOSSocket socket) noexcept {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

TOSSocket OSAcceptSocket(TOSSocket listener, std::string& peerAddress) noexcept {
  for (;;) {
    // Fresh for each attempt, as accept4 writes back both the address and its length.
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    TOSSocket s = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (s < 0) {
      // A connection that was reset before we took it is not the listener's
      // failure.
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      return OS_INVALID_SOCKET;
    }
    SetNoDelay(s);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    // Assigning the string can run out of memory, and an exception leaving a noexcept function
    // would end the process.
    try {
      peerAddress = text;
    } catch (...) {
      ::close(s);
      return OS_INVALID_SOCKET;
    }
    return s;
  }
}

TOSSocket OSConnectSocket(std::string_view address, std::uint16_t port,
                          std::int32_t timeoutMs) noexcept {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  // An empty address would parse as INADDR_ANY, which suits a listener but names no peer.
  if (address.empty() || !ParseAddress(address, remote.sin_addr)) {
    errno = EINVAL;
    return OS_INVALID_SOCKET;
  }
  TOSSocket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return OS_INVALID_SOCKET;
  // The error is passed by value, so errno is read before close can change it.
  auto fail = [s](int error) {
    ::close(s);
    errno = error;
    return OS_INVALID_SOCKET;
  };
  // A blocking connect to a host that never answers waits for the system's
  // own limit, two minutes or more, with the user's window frozen under the
  // hourglass: the connect runs non-blocking, bounded by the time-out, and
  // the socket turns blocking again for the session.
  const int flags = ::fcntl(s, F_GETFL);
  if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) return fail(errno);
  if (::connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    // After EINTR the connect goes on in the background just as after EINPROGRESS, so both are
    // waited for below rather than started again.
    if (errno != EINPROGRESS && errno != EINTR) return fail(errno);
    using Clock = std::chrono::steady_clock;
    // Fixed once, so signals cannot stretch the wait: with 5000 ms and an interruption after 2000,
    // the next poll gets about 3000.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fd{s, POLLOUT, 0};
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // A deadline already passed must become 0, since a negative value tells poll to wait without
      // limit.
      const int wait = timeoutMs < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(left, 0));
      const int ready = ::poll(&fd, 1, wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return fail(errno);
      if (ready == 0) return fail(ETIMEDOUT);
      break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // poll also reports a failed connect as ready; SO_ERROR tells whether the connection was made.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail(errno);
    if (error != 0) return fail(error);
  }
  if (::fcntl(s, F_SETFL, flags) < 0) return fail(errno);
  SetNoDelay(s);
  return s;
}

int OSWaitReadable(TOSSocket socket, std::int32_t timeoutMs) noexcept {
  pollfd fd{socket, POLLIN, 0};
  for (;;) {
    int result = ::poll(&fd, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) return -1;
    // A hang-up or socket error also counts as ready, and the read that follows shows which it is.
    return result == 0 ? 0 : 1;
  }
}

std::int32_t OSReceiveBytes(TOSSocket socket, void* buffer, std::uint32_t count) noexcept {
  count = std::min(count, kSocketTransferChunk);
  for (;;) {
    ssize_t got = ::recv(socket, buffer, count, 0);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<std::int32_t>(got);
  }
}

std::int32_t OSReceiveWaiting(TOSSocket socket, void* buffer, std::uint32_t count,
                              std::int32_t timeoutMs) noexcept {
  count = std::min(count, kSocketTransferChunk);
  for (;;) {
    // MSG_DONTWAIT affects this one call only; the socket itself stays blocking for other users.
    const ssize_t got = ::recv(socket, buffer, count, MSG_DONTWAIT);
    if (got >= 0) return static_cast<std::int32_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (OSWaitReadable(socket, timeoutMs) != 1) return -1;
  }
}

bool OSSetReceiveTimeout(TOSSocket socket, std::int32_t timeoutMs) noexcept {
  // A zero timeval means no limit to the system, so a time-out of 0 or less leaves it untouched.
  timeval limit{};
  if (timeoutMs > 0) {
    limit.tv_sec = timeoutMs / 1000;
    // The rest below a second goes in as microseconds: 1500 ms becomes 1 s and 500000 us.
    limit.tv_usec = (timeoutMs % 1000) * 1000;
  }
  return ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

std::int32_t OSReceiveTimed(TOSSocket socket, void* buffer, std::uint32_t count) noexcept {
  count = std::min(count, kSocketTransferChunk);
  for (;;) {
    const ssize_t got = ::recv(socket, buffer, count, 0);
    if (got >= 0) return static_cast<std::int32_t>(got);
    // An expired receive limit arrives as EAGAIN and ends here as -1; only a signal leads to
    // another try.
    if (errno != EINTR) return -1;
  }
}

std::int32_t OSSendBytes(TOSSocket socket, const void* buffer, std::uint32_t count) noexcept {
  count = std::min(count, kSocketTransferChunk);
  for (;;) {
    ssize_t sent = ::send(socket, buffer, count, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    return static_cast<std::int32_t>(sent);
  }
}

// A write may take fewer bytes than asked, so pointer and count advance by what was really sent.
// 100000 bytes need at least two writes, 65536 and then 34464.
bool OSSendAll(TOSSocket socket, const void* buffer, std::uint32_t count) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    std::int32_t sent = OSSendBytes(socket, p, count);
    if (sent <= 0) return false;
    p += sent;
    count -= static_cast<std::uint32_t>(sent);
  }
  return true;
}

bool OSReceiveAll(TOSSocket socket, void* buffer, std::uint32_t count,
                  std::int32_t timeoutMs) noexcept {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    // The read below would block without limit on a silent peer, so each one is preceded by a
    // bounded wait.
    if (OSWaitReadable(socket, timeoutMs) != 1) return false;
    std::int32_t got = OSReceiveBytes(socket, p, count);
    // 0 means the peer closed with bytes still owed, which is as much a failure here as -1.
    if (got <= 0) return false;
    p += got;
    count -= static_cast<std::uint32_t>(got);
  }
  return true;
}

void OSShutdownSocket(TOSSocket socket) noexcept {
  if (socket != OS_INVALID_SOCKET) ::shutdown(socket, SHUT_RDWR);
}

void OSCloseSocket(TOSSocket socket) noexcept {
  if (socket != OS_INVALID_SOCKET) ::close(socket);
}

}  // namespace quarix
