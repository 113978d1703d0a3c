#include "engine/core/storage/buffer_pool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A kept area is out of use as a freed one is: a write through a pointer
// that outlived its buffer is reported, not silently lent to the next.
#define QUARIX_POOL_HIDE(area, size) ASAN_POISON_MEMORY_REGION(area, size)
#define QUARIX_POOL_SHOW(area, size) ASAN_UNPOISON_MEMORY_REGION(area, size)
#else
#define QUARIX_POOL_HIDE(area, size) ((void)(area), (void)(size))
#define QUARIX_POOL_SHOW(area, size) ((void)(area), (void)(size))
#endif

namespace quarix {

namespace {

struct TSizeList {
  std::uint32_t Size = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> Areas;
};

struct TPoolState {
  std::mutex Mutex;
  // A process has buffers of few sizes (one per record length, page size
  // and block size of its tables), so a short list found by a linear walk
  // beats a map.
  std::vector<TSizeList> Lists;
  // Written under the mutex; read without it to skip the lock when the
  // pool is empty, as it is while caches only fill.
  std::atomic<std::size_t> Held{0};
  std::size_t Limit = TBufferPool::kDefaultLimit;
};

// Never destroyed: buffers of tables closed by static destructors after
// this file's would otherwise give their areas to a pool that is gone.
TPoolState& State() {
  static TPoolState* const state = new TPoolState;
  return *state;
}

}  // namespace

std::unique_ptr<std::uint8_t[]> TBufferPool::Take(std::uint32_t size) {
  TPoolState& s = State();
  if (s.Held.load(std::memory_order_relaxed) != 0) {
    const std::lock_guard lock(s.Mutex);
    for (TSizeList& list : s.Lists) {
      if (list.Size != size || list.Areas.empty()) continue;
      std::unique_ptr<std::uint8_t[]> area = std::move(list.Areas.back());
      list.Areas.pop_back();
      s.Held -= size;
      QUARIX_POOL_SHOW(area.get(), size);
      return area;
    }
  }
  return std::make_unique_for_overwrite<std::uint8_t[]>(size);
}

void TBufferPool::Give(std::unique_ptr<std::uint8_t[]> area, std::uint32_t size) noexcept {
  if (area == nullptr || size == 0) return;
  TPoolState& s = State();
  const std::lock_guard lock(s.Mutex);
  if (s.Held.load(std::memory_order_relaxed) + size > s.Limit) return;
  auto it = std::find_if(s.Lists.begin(), s.Lists.end(),
                         [size](const TSizeList& l) { return l.Size == size; });
  try {
    if (it == s.Lists.end()) {
      s.Lists.push_back(TSizeList{size, {}});
      it = std::prev(s.Lists.end());
    }
    std::uint8_t* const kept = area.get();
    it->Areas.push_back(std::move(area));
    QUARIX_POOL_HIDE(kept, size);
  } catch (const std::bad_alloc&) {
    // No room to remember it: the area is freed on the way out.
    return;
  }
  s.Held += size;
}

void TBufferPool::SetLimit(std::size_t bytes) noexcept {
  TPoolState& s = State();
  std::vector<TSizeList> freed;
  {
    const std::lock_guard lock(s.Mutex);
    freed.swap(s.Lists);
    s.Held = 0;
    s.Limit = bytes;
  }
  for (TSizeList& list : freed)
    for (auto& area : list.Areas) QUARIX_POOL_SHOW(area.get(), list.Size);
}

std::size_t TBufferPool::Limit() noexcept {
  TPoolState& s = State();
  const std::lock_guard lock(s.Mutex);
  return s.Limit;
}

std::size_t TBufferPool::HeldBytes() noexcept {
  TPoolState& s = State();
  const std::lock_guard lock(s.Mutex);
  return s.Held;
}

}  // namespace quarix
