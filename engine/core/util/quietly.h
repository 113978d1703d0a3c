// Clean-up on a path that already fails: whatever the step raises is dropped,
// so that the error that brought the caller there is the one reported.
#pragma once

#include <utility>

namespace quarix {

template <typename F>
void Quietly(F&& action) noexcept {
  try {
    std::forward<F>(action)();
  } catch (...) {
    // The caller's own error is the one worth keeping.
  }
}

}  // namespace quarix
