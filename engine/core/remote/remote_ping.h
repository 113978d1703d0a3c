// The keep-alive of a remote session: a thread that sends a ping to the
// server every interval, so that an idle connection is neither dropped by
// the network nor taken for dead by the server's sweep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quarix {

class TRemoteClient;

class TPingThread {
 public:
  TPingThread(TRemoteClient& client, std::chrono::milliseconds period);
  // Tells the thread to end, wakes it and waits for it; a ping under way
  // runs to its end first.
  ~TPingThread();
  TPingThread(const TPingThread&) = delete;
  TPingThread& operator=(const TPingThread&) = delete;

 private:
  void Run();

  TRemoteClient& client_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quarix
