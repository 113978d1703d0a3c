// TCP sockets of the database server and of the remote client: IPv4 only,
// blocking, with readiness waits bounded by a time-out. Every failure shows
// as a result (-1, 0 or false) with errno left set; nothing here raises, so a
// connection thread sees a broken peer as a short read or write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarix {

using TOSSocket = int;
inline constexpr TOSSocket OS_INVALID_SOCKET = -1;

// The largest single read or write on a connection.
inline constexpr std::uint32_t kSocketTransferChunk = 65536;

// A listening socket on the address ("" for all addresses) and port (0 for
// one the system chooses). OS_INVALID_SOCKET when the address is not an IPv4
// address or the port cannot be bound.
TOSSocket OSListenSocket(std::string_view address, std::uint16_t port, int backlog);

// The port a socket is bound to (the chosen one after a listen on port 0).
std::uint16_t OSSocketLocalPort(TOSSocket socket) noexcept;

// The next connection of a listener, with TCP_NODELAY set, and the peer's
// address as dotted text. OS_INVALID_SOCKET when the listener was shut down
// or failed.
TOSSocket OSAcceptSocket(TOSSocket listener, std::string& peerAddress) noexcept;

// How long a connect waits for the peer to answer before it gives up.
inline constexpr std::int32_t kSocketConnectTimeoutMs = 5000;

// A connection to an IPv4 address and port, with TCP_NODELAY set, made
// within timeoutMs: a peer that does not answer in time fails with errno
// ETIMEDOUT, a refusal with ECONNREFUSED; a negative time-out waits without
// limit. The socket returned blocks.
TOSSocket OSConnectSocket(std::string_view address, std::uint16_t port,
                          std::int32_t timeoutMs = kSocketConnectTimeoutMs) noexcept;

// 1 when the socket has data to read (or the peer closed it), 0 when the
// time-out passed first, -1 on failure. A negative time-out waits without
// limit.
int OSWaitReadable(TOSSocket socket, std::int32_t timeoutMs) noexcept;

// One read of at most min(count, kSocketTransferChunk) bytes: the bytes read,
// 0 when the peer closed the connection, -1 on failure.
std::int32_t OSReceiveBytes(TOSSocket socket, void* buffer, std::uint32_t count) noexcept;

// As OSReceiveBytes, but what has arrived is taken at once and only an empty
// socket is waited for, up to the time-out: one system call for each piece
// of a request that is already there, where a wait and a read take two.
// -1 also when the time-out passed first.
std::int32_t OSReceiveWaiting(TOSSocket socket, void* buffer, std::uint32_t count,
                              std::int32_t timeoutMs) noexcept;

// How long a read of the socket through OSReceiveTimed waits for bytes; a
// time-out of 0 or less waits without limit. False on failure.
bool OSSetReceiveTimeout(TOSSocket socket, std::int32_t timeoutMs) noexcept;

// As OSReceiveWaiting, with the time-out OSSetReceiveTimeout set on the
// socket: one system call whether or not the bytes have arrived yet.
std::int32_t OSReceiveTimed(TOSSocket socket, void* buffer, std::uint32_t count) noexcept;

// One write of at most min(count, kSocketTransferChunk) bytes: the bytes
// written, -1 on failure. A peer that is gone never raises SIGPIPE.
std::int32_t OSSendBytes(TOSSocket socket, const void* buffer, std::uint32_t count) noexcept;

// Writes everything in chunks; false when a write fails.
bool OSSendAll(TOSSocket socket, const void* buffer, std::uint32_t count) noexcept;

// Reads exactly count bytes, waiting at most timeoutMs for each chunk; false
// on a time-out, a failure or a close before the end.
bool OSReceiveAll(TOSSocket socket, void* buffer, std::uint32_t count,
                  std::int32_t timeoutMs) noexcept;

// Ends both directions so that a thread blocked on the socket wakes; the
// descriptor stays open until OSCloseSocket.
void OSShutdownSocket(TOSSocket socket) noexcept;
void OSCloseSocket(TOSSocket socket) noexcept;

}  // namespace quarix
