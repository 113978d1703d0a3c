/*
 * Accepts connections on one thread and hands each to a worker, either a parked one or a new one
 * built by the factory, while the limit allows. Workers, their flags and the two counts are shared
 * under lock_; Wake tells a worker that HasWork or Exit has changed. A worker serves one
 * connection, then parks itself or marks itself Finished, and the accept loop joins finished
 * threads at the next connection. Shutting down stops the accept thread first, so that no worker
 * can appear while the others are being ended.
 */
#include "engine/server/bind_server_socket.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quarix::server {
namespace {

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

// Connection threads run one step below the caller where the system lets
// them; nothing depends on it.
void LowerPriority() {
  // A nice value of -1 is a valid result, so only errno tells it from a failure. A nice of 0
  // becomes 1, and 19, the lowest priority, stays.
  errno = 0;
  int nice = ::getpriority(PRIO_PROCESS, 0);
  if (errno == 0 && nice < 19)
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()), nice + 1);
}

}  // namespace

TBindServerSocket::~TBindServerSocket() { Deactivate(); }

void TBindServerSocket::Activate() {
  if (Active()) return;
  TOSSocket s = OSListenSocket(address_, port_, 128);
  if (s == OS_INVALID_SOCKET)
    throw std::runtime_error("cannot listen on " + (address_.empty() ? "*" : address_) + ":" +
                             std::to_string(port_) + ": " + std::strerror(errno));
  listener_ = s;
  boundPort_ = OSSocketLocalPort(s);
  // Cleared before the thread starts, so that a listener can be activated again after Deactivate.
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void TBindServerSocket::Deactivate() {
  if (!Active()) return;
  // Set before the shutdown, so that the accept loop takes its failing accept for the end and not
  // for a shortage.
  stopping_ = true;
  OSShutdownSocket(listener_);
  if (acceptThread_.joinable()) acceptThread_.join();
  std::list<std::unique_ptr<TWorker>> workers;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& w : workers_) {
      w->Exit = true;
      // HasWork stays true while a client is served, so exactly the busy workers are terminated;
      // the idle ones only need waking.
      if (w->HasWork) w->Thread->Terminate();
      w->Wake.notify_all();
    }
  }
  // Each worker ends its connection, sees Exit and leaves its loop.
  for (;;) {
    std::unique_ptr<TWorker> w;
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (workers_.empty()) break;
      w = std::move(workers_.front());
      workers_.pop_front();
    }
    // Joined without the lock, because the worker needs it to finish. For the same reason a
    // connection thread must not call Deactivate.
    if (w->Os.joinable()) w->Os.join();
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    active_ = 0;
    idle_ = 0;
  }
  // Closed only after the accept thread has ended, so that its descriptor cannot be reused under a
  // running accept.
  OSCloseSocket(listener_);
  listener_ = OS_INVALID_SOCKET;
}

// Only moves the thread handles out; the caller joins them after releasing lock_.
void TBindServerSocket::ReapFinished(std::vector<std::thread>& joinable) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->Finished) {
      joinable.push_back(std::move((*it)->Os));
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void TBindServerSocket::AcceptLoop() {
  while (!stopping_) {
    std::string peer;
    TOSSocket s = OSAcceptSocket(listener_, peer);
    if (s == OS_INVALID_SOCKET) {
      if (stopping_) break;
      // Out of descriptors or memory: let the load pass instead of spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    std::vector<std::thread> finished;
    bool rejected = false;
    {
      std::unique_lock<std::mutex> lock(lock_);
      ReapFinished(finished);
      // Asked anew for every connection, so a changed limit counts at once. It runs with lock_
      // held and must not call the counting methods here.
      std::size_t limit = limit_ ? limit_() : SIZE_MAX;
      if (stopping_ || active_ >= limit) {
        rejected = true;
      } else {
        TWorker* worker = nullptr;
        for (auto& w : workers_)
          if (w->Idle) {
            worker = w.get();
            break;
          }
        if (worker != nullptr) {
          worker->Idle = false;
          --idle_;
        } else {
          std::unique_ptr<TBaseThread> thread;
          try {
            thread = factory_();
          } catch (...) {
          }
          if (thread == nullptr) {
            rejected = true;
          } else {
            auto w = std::make_unique<TWorker>();
            w->Thread = std::move(thread);
            worker = w.get();
            workers_.push_back(std::move(w));
            try {
              // The new thread blocks on lock_ until its socket and HasWork are set below.
              worker->Os = std::thread([this, worker] { WorkerLoop(worker); });
            } catch (...) {
              workers_.pop_back();
              worker = nullptr;
              rejected = true;
            }
          }
        }
        if (worker != nullptr) {
          worker->Socket = s;
          worker->Peer = peer;
          worker->HasWork = true;
          // Done under the lock, before the worker wakes, so it cannot wipe out a Terminate from
          // Deactivate.
          worker->Thread->ClearTerminated();
          ++active_;
          worker->Wake.notify_all();
        }
      }
    }
    for (auto& t : finished)
      if (t.joinable()) t.join();
    if (rejected) {
      if (onReject_ && !stopping_) onReject_(peer);
      OSCloseSocket(s);
    }
  }
}

void TBindServerSocket::WorkerLoop(TWorker* worker) {
  worker->Thread->SetThreadId(CurrentThreadId());
  LowerPriority();
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    worker->Wake.wait(lock, [worker] { return worker->HasWork || worker->Exit; });
    if (!worker->HasWork) break;
    TOSSocket s = worker->Socket;
    std::string peer = worker->Peer;
    lock.unlock();
    worker->Thread->ClientExecute(s, peer);
    lock.lock();
    OSCloseSocket(s);
    worker->Socket = OS_INVALID_SOCKET;
    worker->HasWork = false;
    --active_;
    // With a cache size of 2 and two workers already idle, this one ends. A size of 0 keeps none.
    if (worker->Exit || stopping_ || idle_ >= cacheSize_) break;
    worker->Idle = true;
    ++idle_;
  }
  // Only a worker woken to exit is still marked idle here; one given work was uncounted by the
  // accept loop.
  if (worker->Idle) {
    worker->Idle = false;
    --idle_;
  }
  worker->Finished = true;
}

std::size_t TBindServerSocket::ActiveConnections() {
  std::lock_guard<std::mutex> lock(lock_);
  return active_;
}

std::size_t TBindServerSocket::IdleThreads() {
  std::lock_guard<std::mutex> lock(lock_);
  return idle_;
}

std::size_t TBindServerSocket::ThreadCount() {
  std::lock_guard<std::mutex> lock(lock_);
  std::size_t n = 0;
  // Finished workers stay listed until the next accept, so they are left out.
  for (auto& w : workers_)
    if (!w->Finished) ++n;
  return n;
}

void TBindServerSocket::ForEachThread(const std::function<void(TBaseThread&)>& visit) {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto& w : workers_) visit(*w->Thread);
}

}  // namespace quarix::server
