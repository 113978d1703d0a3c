/*
 * Forks and executes the server program, then polls its ready file until both ports are known. The
 * process id ties the methods together: it is positive only while there is a child not yet reaped,
 * and whichever of Running() or Stop() reaps it sets it back to -1, so that no later call signals
 * or waits for an id the system may have reused. After that the same object can start a new
 * process.
 */
#include "server_launcher.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace quarix::testing {

TServerProcess::TServerProcess(std::string folder) : folder_(std::move(folder)) {}

TServerProcess::~TServerProcess() {
  if (pid_ > 0) Stop();
}

bool TServerProcess::Start(const std::vector<std::string>& options) {
  std::string ready = folder_ + "/ports";
  // A ready file left by an earlier start would otherwise be read at once and give the old ports.
  std::filesystem::remove(ready);
  std::vector<std::string> args = {
      QUARIX_SERVER_PROGRAM, "--config", ConfigFile(), "--main-port", "0", "--admin-port", "0",
      "--ready-file",        ready,      "--log",      LogFile()};
  if (nameAddresses_)
    args.insert(args.end(), {"--main-address", "127.0.0.1", "--admin-address", "127.0.0.1"});
  args.insert(args.end(), options.begin(), options.end());
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // The pointers lead into the strings of args, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::chdir(folder_.c_str());
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  for (;;) {
    // Also catches a failed execv: the child exits with 127, is reaped here and Start gives up.
    if (!Running()) return false;
    std::ifstream in(ready);
    std::string word;
    // The file is read afresh in each round. A port that is missing or unreadable stays at -1 or
    // becomes 0, so both cases mean another wait.
    int main = -1, admin = -1;
    while (in >> word) {
      if (word == "main") in >> main;
      if (word == "admin") in >> admin;
    }
    if (main > 0 && admin > 0) {
      mainPort_ = static_cast<std::uint16_t>(main);
      adminPort_ = static_cast<std::uint16_t>(admin);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TServerProcess::Running() {
  if (pid_ <= 0) return false;
  int status;
  // With WNOHANG waitpid returns 0 while the child still runs, and its id once, when it has ended
  // and is reaped.
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

int TServerProcess::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TServerProcess::ReadLog() const {
  std::ifstream in(LogFile(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int TServerProcess::ThreadCount() const {
  int n = 0;
  std::error_code ec;
  // With the error code overloads a process that is gone gives 0 instead of an exception.
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

}  // namespace quarix::testing
