// Starts quarix-server as a real process on 127.0.0.1 with ephemeral ports
// and a configuration in a folder of the test's own, and stops it with
// SIGTERM. Waits have no time limit of their own: CTest's time-out bounds
// them, and a process that dies early ends the wait at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quarix::testing {

class TServerProcess {
 public:
  // `folder` holds the configuration "srv.scf", the log "server.log" and
  // the ready file.
  explicit TServerProcess(std::string folder);
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  // Extra options after the test's own.
  bool Start(const std::vector<std::string>& options = {});
  // The test's own options name 127.0.0.1 for both ports unless told not
  // to, for a daemon that must find its addresses alone.
  void SetNameAddresses(bool on) { nameAddresses_ = on; }
  // SIGTERM and the exit code (-1 when it did not exit normally).
  int Stop();
  bool Running();

  pid_t Pid() const { return pid_; }
  std::uint16_t MainPort() const { return mainPort_; }
  std::uint16_t AdminPort() const { return adminPort_; }
  std::string ConfigFile() const { return folder_ + "/srv.scf"; }
  std::string LogFile() const { return folder_ + "/server.log"; }
  std::string ReadLog() const;
  // Threads of the process now.
  int ThreadCount() const;

 private:
  std::string folder_;
  pid_t pid_ = -1;
  bool nameAddresses_ = true;
  std::uint16_t mainPort_ = 0;
  std::uint16_t adminPort_ = 0;
};

}  // namespace quarix::testing
