/*
 * Accepts clients on a local port and gives each one its own connection to the target, with one
 * pump thread per direction. The pump towards the server also follows the frame boundaries and
 * reports each complete request to SawRequest, which records its code and decides whether the link
 * is cut. Blocked is the flag both pumps of a link share: once set, they go on reading but forward
 * nothing. One mutex guards the list of links, the other the recorded codes and the random state.
 */
#include "tcp_proxy.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace quarix::testing {

TTcpProxy::TTcpProxy(std::uint16_t targetPort, TProxyDirection toServer, TProxyDirection toClient)
    : targetPort_(targetPort), toServer_(toServer), toClient_(toClient) {
  // Port 0 lets the system choose a free one, which is read back before the accept thread starts.
  listener_ = OSListenSocket("127.0.0.1", 0, 16);
  port_ = OSSocketLocalPort(listener_);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TTcpProxy::~TTcpProxy() {
  // The order matters: shutting the listener down wakes the accept thread, and once that is joined
  // no link can be added. Shutting the sockets down then wakes the pumps, and they are joined
  // before the sockets are closed, so that none uses a descriptor already given to something else.
  // Joining under lock_ cannot deadlock, since pumps never take it.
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
    // The pumps keep this pointer; it stays valid when the vector grows, because only the
    // unique_ptr moves.
    TPair* raw = pair.get();
    pair->Up = std::thread([this, raw] { Pump(raw, true, toServer_); });
    pair->Down = std::thread([this, raw] { Pump(raw, false, toClient_); });
    std::lock_guard<std::mutex> lock(lock_);
    pairs_.push_back(std::move(pair));
  }
}

std::size_t TTcpProxy::CountRequests(std::uint16_t code) {
  std::lock_guard<std::mutex> lock(countLock_);
  return static_cast<std::size_t>(std::count(codes_.begin(), codes_.end(), code));
}

void TTcpProxy::DropConnections() {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto& p : pairs_) {
    // Set before the shutdown, so that a pump returning from a read discards what it got. The link
    // stays in the list, as its threads are joined only in the destructor.
    p->Blocked = true;
    OSShutdownSocket(p->Client);
    OSShutdownSocket(p->Server);
  }
}

void TTcpProxy::DropAtRandom(std::uint32_t perMillion, std::uint32_t seed) {
  std::lock_guard<std::mutex> lock(countLock_);
  random_.seed(seed);
  dropPerMillion_ = perMillion;
}

std::size_t TTcpProxy::RandomDrops() {
  std::lock_guard<std::mutex> lock(countLock_);
  return randomDrops_;
}

void TTcpProxy::SawRequest(TPair* pair, std::uint16_t code, bool& cut, bool& withhold) {
  {
    std::lock_guard<std::mutex> lock(countLock_);
    codes_.push_back(code);
    const std::uint32_t perMillion = dropPerMillion_;
    // With perMillion = 250000 the remainders 0 to 249999 cut, about one request in four. A link
    // already blocked draws no number. A second draw decides whether the server still gets the
    // frame's last piece.
    if (perMillion != 0 && !pair->Blocked && random_() % 1000000u < perMillion) {
      ++randomDrops_;
      pair->Blocked = true;
      cut = true;
      withhold = random_() % 2 == 0;
      return;
    }
  }
  int expected = code;
  // The exchange disarms the trigger, so just one request fires it even when several links carry
  // the code. A failed exchange overwrites expected, which is why it is set again below.
  if (dropAfter_.compare_exchange_strong(expected, -1)) {
    pair->Blocked = true;
    cut = true;
  }
  expected = code;
  if (dropReply_.compare_exchange_strong(expected, -1)) pair->CutOnReply = true;
}

void TTcpProxy::Pump(TPair* pair, bool up, TProxyDirection how) {
  const TOSSocket from = up ? pair->Client : pair->Server;
  const TOSSocket to = up ? pair->Server : pair->Client;
  std::uint8_t buffer[65536];
  std::int64_t forwarded = 0;
  // Frame boundaries towards the server: the header's total and code.
  std::vector<std::uint8_t> head;
  std::uint32_t frameLeft = 0;
  std::uint16_t pendingCode = 0;
  while (!stop_) {
    std::int32_t got = OSReceiveBytes(from, buffer, sizeof buffer);
    if (got <= 0) break;
    // Reading goes on while nothing is forwarded, so the sender does not block on full buffers and
    // the end of the link is still noticed.
    if (how.Drop || pair->Blocked || silent_) continue;
    // The shutdown of the client side ends the other pump, which in turn shuts the server side
    // down and ends this one.
    if (!up && pair->CutOnReply) {
      pair->Blocked = true;
      OSShutdownSocket(pair->Client);
      continue;
    }
    std::int32_t n = got;
    if (how.StallAfter >= 0) {
      // With StallAfter = 100, 90 bytes forwarded and 30 read, 10 go on and the other 20 do not;
      // from then on allowed is 0.
      std::int64_t allowed = how.StallAfter - forwarded;
      if (allowed < n) n = static_cast<std::int32_t>(allowed < 0 ? 0 : allowed);
    }
    // Requests are counted, and a cut decided, before their bytes go on,
    // so that no reply can overtake either.
    bool cut = false;
    bool withhold = false;
    if (up) {
      for (std::int32_t i = 0; i < n;) {
        if (frameLeft == 0) {
          head.push_back(buffer[i++]);
          // The header is 23 bytes long, with the total length at offset 16 and the code at 21. A
          // total of 60 leaves 37 bytes to skip. Head and frameLeft outlive one read, since a
          // frame may arrive in pieces or share a read with others.
          if (head.size() == 23) {
            std::uint32_t total;
            std::uint16_t code;
            std::memcpy(&total, head.data() + 16, 4);
            std::memcpy(&code, head.data() + 21, 2);
            frameLeft = total > 23 ? total - 23 : 0;
            head.clear();
            if (frameLeft == 0)
              SawRequest(pair, code, cut, withhold);
            else
              pendingCode = code;
          }
        } else {
          const std::uint32_t take = std::min<std::uint32_t>(frameLeft, n - i);
          frameLeft -= take;
          i += static_cast<std::int32_t>(take);
          if (frameLeft == 0) SawRequest(pair, pendingCode, cut, withhold);
        }
      }
    }
    // Drops the whole piece just read, so the server never gets the end of the request.
    if (withhold) n = 0;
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
    // Comes after the sending, so that without withhold the server has been sent the whole
    // request, while Blocked already keeps its reply back.
    if (cut) OSShutdownSocket(pair->Client);
  }
  // Whatever ended this direction ends the other one too, as a real peer
  // closing its socket would; a stalled direction keeps its peer waiting,
  // and a silent network tells nobody.
  if (!silent_) OSShutdownSocket(to);
}

}  // namespace quarix::testing
