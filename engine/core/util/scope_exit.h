// Runs an action when the scope is left, however it is left: the undo of a
// mark, the release of a buffer, the old value of a setting put back. An
// action that raises while the scope unwinds ends the program, as any
// destructor that raises does, so an action that may fail wraps itself in
// Quietly (quietly.h).
#pragma once

#include <utility>

namespace quarix {

template <typename F>
class TScopeExit {
 public:
  explicit TScopeExit(F action) : action_(std::move(action)) {}
  ~TScopeExit() {
    if (armed_) action_();
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

  // The work went through: nothing is to be undone.
  void Release() noexcept { armed_ = false; }

 private:
  F action_;
  bool armed_ = true;
};

}  // namespace quarix
