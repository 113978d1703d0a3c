#include "engine/core/remote/remote_ping.h"

#include <sys/resource.h>
#include <unistd.h>

#include "engine/core/remote/remote_client.h"

namespace quarix {

TPingThread::TPingThread(TRemoteClient& client, std::chrono::milliseconds period)
    : client_(client), period_(period), thread_([this] { Run(); }) {}

TPingThread::~TPingThread() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TPingThread::Run() {
  // A step below the threads doing the session's real work.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 1);
  auto next = std::chrono::steady_clock::now() + period_;
  std::unique_lock<std::mutex> guard(mutex_);
  for (;;) {
    // The stop flag is tested under the mutex before every wait, so a stop
    // that comes between a ping and the next wait is never lost.
    if (wake_.wait_until(guard, next, [this] { return stop_; })) return;
    guard.unlock();
    client_.Ping([this] {
      std::lock_guard<std::mutex> stopGuard(mutex_);
      return stop_;
    });
    guard.lock();
    // Ticks that fell during a slow ping are dropped, not sent in a burst.
    const auto now = std::chrono::steady_clock::now();
    next += period_;
    if (next <= now) next = now + period_;
  }
}

}  // namespace quarix
