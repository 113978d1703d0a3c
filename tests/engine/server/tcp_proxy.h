// A TCP proxy on 127.0.0.1 between a test's client and the server, which
// can forward, slice every write into 1-byte writes, delay, stall after a
// number of bytes, or drop either direction. It also counts the request
// frames that pass towards the server (plain frames only) and can cut the
// links on demand.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/core/os/os_sockets.h"

namespace quarix::testing {

struct TProxyDirection {
  bool Slice = false;            // every byte in a write of its own
  std::uint32_t DelayMs = 0;     // before each forwarded piece
  std::int64_t StallAfter = -1;  // forward this many bytes, then hold the rest
  bool Drop = false;             // read and discard everything
};

class TTcpProxy {
 public:
  TTcpProxy(std::uint16_t targetPort, TProxyDirection toServer = {}, TProxyDirection toClient = {});
  ~TTcpProxy();
  TTcpProxy(const TTcpProxy&) = delete;
  TTcpProxy& operator=(const TTcpProxy&) = delete;

  std::uint16_t Port() const { return port_; }

  // Request frames of that code that reached the server.
  std::size_t CountRequests(std::uint16_t code);
  // Cuts every link open now; new ones pass again.
  void DropConnections();
  // The network goes silent: from now on no byte passes either way and no
  // end of a link is passed on, but every socket stays open.
  void Silence() { silent_ = true; }
  // Once a request of that code has passed whole, its link is cut and no
  // reply reaches the client.
  void DropAfterRequest(std::uint16_t code) { dropAfter_ = code; }
  // Once a request of that code has passed whole, the first bytes the
  // server sends back are discarded and the link is cut: the request has
  // surely been served, only its reply is lost.
  void DropReplyOf(std::uint16_t code) { dropReply_ = code; }
  // Cuts the link of each request frame with the chance `perMillion` in a
  // million: half of them before the frame's last piece reaches the server,
  // half once it has passed whole, so that only its reply is lost. 0 stops.
  void DropAtRandom(std::uint32_t perMillion, std::uint32_t seed = 1);
  // Links cut that way so far.
  std::size_t RandomDrops();

 private:
  struct TPair {
    TOSSocket Client = OS_INVALID_SOCKET;
    TOSSocket Server = OS_INVALID_SOCKET;
    std::thread Up, Down;
    std::atomic<bool> Blocked{false};
    std::atomic<bool> CutOnReply{false};
  };
  void AcceptLoop();
  void Pump(TPair* pair, bool up, TProxyDirection how);
  void SawRequest(TPair* pair, std::uint16_t code, bool& cut, bool& withhold);

  std::atomic<bool> silent_{false};
  std::atomic<int> dropAfter_{-1};
  std::atomic<int> dropReply_{-1};
  std::mutex countLock_;
  std::vector<std::uint16_t> codes_;
  std::atomic<std::uint32_t> dropPerMillion_{0};
  std::mt19937 random_;  // under countLock_
  std::size_t randomDrops_ = 0;

  std::uint16_t targetPort_;
  TProxyDirection toServer_, toClient_;
  TOSSocket listener_ = OS_INVALID_SOCKET;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptThread_;
  std::mutex lock_;
  std::vector<std::unique_ptr<TPair>> pairs_;
};

}  // namespace quarix::testing
