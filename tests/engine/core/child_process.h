// Helpers of the tests that run a second, real process: one-byte messages
// through a pipe to keep the two in step, and the child's exit code.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace quarix::testing {

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fd), 0); }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void Send(char c) const { EXPECT_EQ(write(fd[1], &c, 1), 1); }
  char Receive() const {
    char c = 0;
    return read(fd[0], &c, 1) == 1 ? c : '?';
  }
};

// The child's exit code, or -1 when it did not exit normally.
inline int WaitChild(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the file system grants this process a write lease on the file,
// which lets a handle alone with a file keep its locks in its process.
inline bool LeasesWork(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  const bool granted = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  if (fd >= 0) close(fd);
  return granted;
}

}  // namespace quarix::testing
