// Pieces the cursor's files share and nothing outside the cursor uses.
#pragma once

#include <cstdint>

#include "engine/core/storage/table_buffers.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

// Thrown by a page or record fetch that found the table changed by another
// process: the caches have been reloaded and the walk starts again.
struct TRetryRead {};

// Runs the action again for as long as a fetch inside it finds the table
// reloaded.
template <typename F>
decltype(auto) RetryOnReload(F&& action) {
  for (;;) {
    try {
      return action();
    } catch (const TRetryRead&) {
      // The caches hold the changed table now: walk again from the root.
    }
  }
}

// Read access of one public operation: begun on construction, ended by End,
// or quietly when an exception leaves the scope.
class TReadAccess {
 public:
  explicit TReadAccess(TDataCursor& cursor) : cursor_(cursor) { cursor_.BeginRead(); }
  ~TReadAccess() {
    if (ended_) return;
    try {
      cursor_.ReadUnlockTable();
    } catch (...) {
      // The operation's own error is the one worth keeping.
    }
  }
  TReadAccess(const TReadAccess&) = delete;
  TReadAccess& operator=(const TReadAccess&) = delete;
  void End() {
    ended_ = true;
    cursor_.ReadUnlockTable();
  }

 private:
  TDataCursor& cursor_;
  bool ended_ = false;
};

// A pinned page of the current index, released when the pin goes.
class TPagePin {
 public:
  TPagePin(TDataCursor& cursor, TPageBuffer* buffer) noexcept : cursor_(&cursor), buffer_(buffer) {}
  ~TPagePin() { Reset(); }
  TPagePin(TPagePin&& other) noexcept : cursor_(other.cursor_), buffer_(other.buffer_) {
    other.buffer_ = nullptr;
  }
  TPagePin& operator=(TPagePin&& other) noexcept {
    if (this != &other) {
      Reset();
      cursor_ = other.cursor_;
      buffer_ = other.buffer_;
      other.buffer_ = nullptr;
    }
    return *this;
  }
  TPagePin(const TPagePin&) = delete;
  TPagePin& operator=(const TPagePin&) = delete;

  TPageBuffer* Get() const noexcept { return buffer_; }
  TPageBuffer* operator->() const noexcept { return buffer_; }
  const TPage& Page() const noexcept { return buffer_->Page(); }
  std::shared_ptr<const TPage> SharedPage() const noexcept { return buffer_->SharedPage(); }
  std::uint32_t Number() const noexcept { return buffer_->BufferNumber(); }
  void Reset() noexcept {
    if (buffer_ != nullptr) cursor_->ReleaseIndexPage(buffer_);
    buffer_ = nullptr;
  }

 private:
  TDataCursor* cursor_;
  TPageBuffer* buffer_;
};

}  // namespace quarix
