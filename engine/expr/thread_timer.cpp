#include "engine/expr/thread_timer.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace quarix {

TTimerThread::TTimerThread(TThreadTimer* timer, TTimerEvent handler, std::uint32_t interval)
    : state_(std::make_shared<TState>()),
      thread_(&TTimerThread::Execute, state_, timer, std::move(handler), interval) {}

TTimerThread::~TTimerThread() {
  Stop();
  if (!thread_.joinable()) return;
  // A handler that destroys its own timer cannot wait for itself; its thread
  // ends by itself once the handler returns.
  if (IsCurrentThread())
    thread_.detach();
  else
    thread_.join();
}

void TTimerThread::Stop() noexcept {
  {
    std::lock_guard<std::mutex> lock(state_->Lock);
    state_->StopRequested = true;
  }
  state_->Wake.notify_all();
}

void TTimerThread::Execute(std::shared_ptr<TState> state, TThreadTimer* timer, TTimerEvent handler,
                           std::uint32_t interval) {
  {
    std::unique_lock<std::mutex> lock(state->Lock);
    // The flag is tested under the lock before every wait and after it, so a
    // stop request made at any moment is seen.
    while (!state->Wake.wait_for(lock, std::chrono::milliseconds(interval),
                                 [&] { return state->StopRequested; })) {
      lock.unlock();
      try {
        handler(timer);
      } catch (...) {
        // Nobody on this thread could receive the error, and letting it
        // escape would end the process; the handler reports its own failures.
      }
      lock.lock();
    }
  }
  state->Finished = true;
}

TThreadTimer::~TThreadTimer() {
  std::vector<std::unique_ptr<TTimerThread>> workers;
  {
    std::lock_guard<std::mutex> lock(lock_);
    destroying_ = true;
    enabled_ = false;
    if (thread_) workers.push_back(std::move(thread_));
    for (auto& worker : stopped_) workers.push_back(std::move(worker));
    stopped_.clear();
  }
  // Outside the lock: a running handler may still read or change the timer.
  for (auto& worker : workers) worker->Stop();
  workers.clear();
}

bool TThreadTimer::Enabled() const {
  std::lock_guard<std::mutex> lock(lock_);
  return enabled_;
}

void TThreadTimer::SetEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(lock_);
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateTimer();
}

std::uint32_t TThreadTimer::Interval() const {
  std::lock_guard<std::mutex> lock(lock_);
  return interval_;
}

void TThreadTimer::SetInterval(std::uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(lock_);
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  UpdateTimer();
}

TTimerEvent TThreadTimer::OnTimer() const {
  std::lock_guard<std::mutex> lock(lock_);
  return onTimer_;
}

void TThreadTimer::SetOnTimer(TTimerEvent handler) {
  std::lock_guard<std::mutex> lock(lock_);
  onTimer_ = std::move(handler);
  UpdateTimer();
}

bool TThreadTimer::ThreadRunning() const {
  std::lock_guard<std::mutex> lock(lock_);
  return thread_ != nullptr;
}

void TThreadTimer::UpdateTimer() {
  if (destroying_) return;
  if (thread_) {
    thread_->Stop();
    stopped_.push_back(std::move(thread_));
  }
  // Workers that have ended are joined at once; only those still inside a
  // handler are kept for the destructor.
  std::erase_if(stopped_, [](const std::unique_ptr<TTimerThread>& worker) {
    return worker->Finished() && !worker->IsCurrentThread();
  });
  // The worker gets its own copy of the handler, so it never reads the
  // timer's settings while the owner changes them.
  if (interval_ != 0 && enabled_ && onTimer_)
    thread_ = std::make_unique<TTimerThread>(this, onTimer_, interval_);
}

}  // namespace quarix
