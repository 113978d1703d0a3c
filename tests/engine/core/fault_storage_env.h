// A storage environment for tests that counts the file calls of the table
// files and, at a chosen call, fails it (as a full or broken disk would) or
// kills the process before it happens (as a power cut or a kill -9 would).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "engine/core/os/storage_env.h"

namespace quarix::testing {

class TFaultStorageEnv : public TStorageEnv {
 public:
  enum TCall { kRead, kWrite, kTruncate, kFlush, kRename, kCallKinds };
  enum class TAction { Fail, Stop };

  // The at-th call of that kind from now (1 for the next one) fails or
  // stops the process; calls of other kinds go through.
  void Arm(TCall call, std::uint64_t at, TAction action) {
    armed_ = true;
    call_ = call;
    target_ = counts_[call] + at;
    action_ = action;
  }
  void Disarm() noexcept { armed_ = false; }
  std::uint64_t Count(TCall call) const noexcept { return counts_[call]; }
  std::uint64_t Failures() const noexcept { return failures_; }

  std::int32_t Read(TOSFileHandle file, std::int64_t offset, void* buffer,
                    std::uint32_t count) override {
    if (Hit(kRead)) return -1;
    return TStorageEnv::Read(file, offset, buffer, count);
  }
  std::int32_t Write(TOSFileHandle file, std::int64_t offset, const void* buffer,
                     std::uint32_t count) override {
    if (Hit(kWrite)) return -1;
    return TStorageEnv::Write(file, offset, buffer, count);
  }
  bool Truncate(TOSFileHandle file) override {
    if (Hit(kTruncate)) return false;
    return TStorageEnv::Truncate(file);
  }
  bool Flush(TOSFileHandle file) override {
    if (Hit(kFlush)) return false;
    return TStorageEnv::Flush(file);
  }
  bool Rename(std::string_view oldName, std::string_view newName) override {
    if (Hit(kRename)) return false;
    return TStorageEnv::Rename(oldName, newName);
  }

 private:
  // True when the call is to fail; a stop never returns.
  bool Hit(TCall call) {
    const std::uint64_t n = ++counts_[call];
    if (!armed_ || call != call_ || n != target_) return false;
    if (action_ == TAction::Stop) {
      kill(getpid(), SIGKILL);
      pause();
    }
    ++failures_;
    errno = EIO;
    return true;
  }

  std::uint64_t counts_[kCallKinds] = {};
  bool armed_ = false;
  TCall call_ = kWrite;
  std::uint64_t target_ = 0;
  TAction action_ = TAction::Fail;
  std::uint64_t failures_ = 0;
};

// How a child run by RunInCutChild ended: it finished (with its exit code:
// 0 when the work returned, 2 when it threw) or the cut killed it.
struct TCutChildEnd {
  bool Finished = false;
  int ExitCode = -1;
  bool Killed = false;
};

// Runs work in a forked child with a fresh environment that work arms and
// installs itself, so that a stop kills the child alone.
template <class TWork>
TCutChildEnd RunInCutChild(TWork&& work) {
  const pid_t child = fork();
  if (child == 0) {
    int status = 3;
    try {
      TFaultStorageEnv env;
      work(env);
      status = 0;
    } catch (...) {
      status = 2;
    }
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  TCutChildEnd end;
  end.Finished = WIFEXITED(status);
  if (end.Finished) end.ExitCode = WEXITSTATUS(status);
  end.Killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return end;
}

}  // namespace quarix::testing
