// A listener that serves each accepted connection on a thread of its own and
// keeps a few idle threads for the next connections. It never serves more
// than its limit of sockets at once: a connection beyond it is closed at
// once, so a flood of connections cannot make a flood of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/os/os_sockets.h"
#include "engine/server/base_thread.h"

namespace quarix::server {

class TBindServerSocket {
 public:
  using TThreadFactory = std::function<std::unique_ptr<TBaseThread>()>;
  // Told of a connection closed because the limit was reached.
  using TRejectProc = std::function<void(const std::string& peerAddress)>;

  TBindServerSocket() = default;
  ~TBindServerSocket();
  TBindServerSocket(const TBindServerSocket&) = delete;
  TBindServerSocket& operator=(const TBindServerSocket&) = delete;

  void SetAddress(std::string address) { address_ = std::move(address); }
  const std::string& Address() const noexcept { return address_; }
  void SetPort(std::uint16_t port) { port_ = port; }
  void SetThreadCacheSize(std::size_t size) { cacheSize_ = size; }
  void SetConnectionLimit(std::function<std::size_t()> limit) { limit_ = std::move(limit); }
  void SetThreadFactory(TThreadFactory factory) { factory_ = std::move(factory); }
  void SetOnReject(TRejectProc reject) { onReject_ = std::move(reject); }

  // Raises std::runtime_error when the address cannot be bound.
  void Activate();
  // Ends every connection and joins every thread before it returns.
  void Deactivate();
  bool Active() const noexcept { return listener_ != OS_INVALID_SOCKET; }
  // The port listened on; the chosen one after a listen on port 0.
  std::uint16_t BoundPort() const noexcept { return boundPort_; }

  std::size_t ActiveConnections();
  std::size_t IdleThreads();
  std::size_t ThreadCount();
  // Runs the visitor on every connection thread, for inspection; the
  // threads stay as they are meanwhile.
  void ForEachThread(const std::function<void(TBaseThread&)>& visit);

 private:
  struct TWorker {
    std::unique_ptr<TBaseThread> Thread;
    std::thread Os;
    TOSSocket Socket = OS_INVALID_SOCKET;
    std::string Peer;
    bool HasWork = false;
    bool Idle = false;
    bool Exit = false;
    bool Finished = false;
    std::condition_variable Wake;
  };

  void AcceptLoop();
  void WorkerLoop(TWorker* worker);
  void ReapFinished(std::vector<std::thread>& joinable);  // with lock_ held

  std::string address_;
  std::uint16_t port_ = 0;
  std::uint16_t boundPort_ = 0;
  std::size_t cacheSize_ = 0;
  std::function<std::size_t()> limit_;
  TThreadFactory factory_;
  TRejectProc onReject_;

  TOSSocket listener_ = OS_INVALID_SOCKET;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};

  std::mutex lock_;
  std::list<std::unique_ptr<TWorker>> workers_;
  std::size_t active_ = 0;
  std::size_t idle_ = 0;
};

}  // namespace quarix::server
