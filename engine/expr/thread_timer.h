// A timer that calls its handler on a thread of its own every interval,
// independent of any message loop: the remote session's keep-alive ping and
// the server's scheduled events run on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quarix {

class TThreadTimer;

// The handler, called with the timer as sender.
using TTimerEvent = std::function<void(TThreadTimer* sender)>;

// The worker of one timer setting. It waits for the interval, calls the
// handler, and loops until it is asked to stop; a request is never lost, also
// when it comes while the handler runs or just as a wait ends.
class TTimerThread {
 public:
  // Starts at once.
  TTimerThread(TThreadTimer* timer, TTimerEvent handler, std::uint32_t interval);
  // Waits for the thread unless it is the calling thread.
  ~TTimerThread();

  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  // Asks the thread to end and returns at once; a running handler runs to
  // its end, and no handler is started after the request.
  void Stop() noexcept;
  bool Finished() const noexcept { return state_->Finished; }
  bool IsCurrentThread() const noexcept { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  struct TState {
    std::mutex Lock;
    std::condition_variable Wake;
    bool StopRequested = false;
    std::atomic<bool> Finished{false};
  };
  static void Execute(std::shared_ptr<TState> state, TThreadTimer* timer, TTimerEvent handler,
                      std::uint32_t interval);

  // Shared with the thread, which may outlive this object when it was let go
  // from its own handler.
  std::shared_ptr<TState> state_;
  std::thread thread_;
};

// Interval 1000 ms, disabled and without a handler when made. The handler
// runs on the timer's own thread, never on the owner's; it first runs one
// interval after the timer is enabled, then every interval plus its own
// running time. Changing the interval or the handler restarts the interval.
//
// Disabling does not wait for a running handler; destroying does (unless the
// destructor runs inside the handler), so no handler runs after its owner is
// gone. The handler may change or destroy its own timer.
class TThreadTimer {
 public:
  TThreadTimer() = default;
  ~TThreadTimer();

  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  bool Enabled() const;
  void SetEnabled(bool enabled);
  std::uint32_t Interval() const;
  void SetInterval(std::uint32_t milliseconds);
  TTimerEvent OnTimer() const;
  void SetOnTimer(TTimerEvent handler);

  // Whether a worker thread runs for the present settings.
  bool ThreadRunning() const;

 private:
  void UpdateTimer();  // with lock_ held

  mutable std::mutex lock_;
  std::uint32_t interval_ = 1000;
  bool enabled_ = false;
  bool destroying_ = false;
  TTimerEvent onTimer_;
  std::unique_ptr<TTimerThread> thread_;
  // Workers asked to stop whose handler may still be running; the destructor
  // waits for them.
  std::vector<std::unique_ptr<TTimerThread>> stopped_;
};

}  // namespace quarix
