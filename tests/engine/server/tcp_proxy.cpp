#include "tcp_proxy.h"

#include <chrono>

namespace quarix::testing {

TTcpProxy::TTcpProxy(std::uint16_t targetPort, TProxyDirection toServer, TProxyDirection toClient)
    : targetPort_(targetPort), toServer_(toServer), toClient_(toClient) {
  listener_ = OSListenSocket("127.0.0.1", 0, 16);
  port_ = OSSocketLocalPort(listener_);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TTcpProxy::~TTcpProxy() {
  stop_ = true;
  OSShutdownSocket(listener_);
  acceptThread_.join();
  OSCloseSocket(listener_);
  std::lock_guard<std::mutex> lock(lock_);
  for (auto& p : pairs_) {
    OSShutdownSocket(p->Client);
    OSShutdownSocket(p->Server);
    p->Up.join();
    p->Down.join();
    OSCloseSocket(p->Client);
    OSCloseSocket(p->Server);
  }
}

void TTcpProxy::AcceptLoop() {
  while (!stop_) {
    std::string peer;
    TOSSocket client = OSAcceptSocket(listener_, peer);
    if (client == OS_INVALID_SOCKET) break;
    TOSSocket server = OSConnectSocket("127.0.0.1", targetPort_);
    if (server == OS_INVALID_SOCKET) {
      OSCloseSocket(client);
      continue;
    }
    auto pair = std::make_unique<TPair>();
    pair->Client = client;
    pair->Server = server;
    pair->Up = std::thread([this, client, server] { Pump(client, server, toServer_, stop_); });
    pair->Down = std::thread([this, client, server] { Pump(server, client, toClient_, stop_); });
    std::lock_guard<std::mutex> lock(lock_);
    pairs_.push_back(std::move(pair));
  }
}

void TTcpProxy::Pump(TOSSocket from, TOSSocket to, TProxyDirection how, std::atomic<bool>& stop) {
  std::uint8_t buffer[65536];
  std::int64_t forwarded = 0;
  while (!stop) {
    std::int32_t got = OSReceiveBytes(from, buffer, sizeof buffer);
    if (got <= 0) break;
    if (how.Drop) continue;
    std::int32_t n = got;
    if (how.StallAfter >= 0) {
      std::int64_t allowed = how.StallAfter - forwarded;
      if (allowed < n) n = static_cast<std::int32_t>(allowed < 0 ? 0 : allowed);
    }
    for (std::int32_t i = 0; i < n;) {
      if (how.DelayMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(how.DelayMs));
      std::uint32_t piece = how.Slice ? 1u : static_cast<std::uint32_t>(n - i);
      if (!OSSendAll(to, buffer + i, piece)) {
        OSShutdownSocket(from);
        return;
      }
      i += static_cast<std::int32_t>(piece);
    }
    forwarded += n;
  }
  // Whatever ended this direction ends the other one too, as a real peer
  // closing its socket would; a stalled direction keeps its peer waiting.
  OSShutdownSocket(to);
}

}  // namespace quarix::testing
