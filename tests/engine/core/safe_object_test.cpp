#include "engine/core/safe_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace quarix {
namespace {

class TCursorLike : public TSafeObject {
 public:
  int Payload = 7;
};

// The safe part lies at an offset inside the object.
struct TOther {
  virtual ~TOther() = default;
  long Filler[3] = {};
};
class TMixed : public TOther, public TSafeObject {};

// Seen from inside its destructor, the object is no longer valid.
class TSelfChecking : public TSafeObject {
 public:
  explicit TSelfChecking(bool* validWhileDying) : validWhileDying_(validWhileDying) {}
  ~TSelfChecking() override {
    Invalidate();
    *validWhileDying_ = IsValidObject(this);
  }

 private:
  bool* validWhileDying_;
};

TEST(SafeObject, LiveAndDestroyedObjects) {
  EXPECT_FALSE(TSafeObject::IsValidObject(nullptr));
  EXPECT_FALSE(TSafeObject::IsValidHandle(0));

  auto* cursor = new TCursorLike;
  const std::uintptr_t handle = cursor->Handle();
  EXPECT_TRUE(TSafeObject::IsValidObject(cursor));
  EXPECT_TRUE(TSafeObject::IsValidHandle(handle));
  delete cursor;
  EXPECT_FALSE(TSafeObject::IsValidHandle(handle));

  TMixed mixed;
  const TSafeObject* safePart = &mixed;
  EXPECT_NE(static_cast<const void*>(safePart), static_cast<const void*>(&mixed));
  EXPECT_TRUE(TSafeObject::IsValidObject(safePart));
  EXPECT_FALSE(TSafeObject::IsValidHandle(reinterpret_cast<std::uintptr_t>(&mixed)));

  bool validWhileDying = true;
  delete new TSelfChecking(&validWhileDying);
  EXPECT_FALSE(validWhileDying);
}

TEST(SafeObject, ArbitraryValuesAreNotObjects) {
  TCursorLike live;
  int onStack = 0;
  auto onHeap = std::make_unique<long[]>(4);
  const std::uintptr_t values[] = {
      1,
      0xDEADBEEF,
      ~std::uintptr_t{0},
      reinterpret_cast<std::uintptr_t>(&onStack),
      reinterpret_cast<std::uintptr_t>(onHeap.get()),
      live.Handle() + 1,
      live.Handle() + sizeof(TCursorLike),
  };
  for (std::uintptr_t v : values) EXPECT_FALSE(TSafeObject::IsValidHandle(v)) << v;
  EXPECT_TRUE(TSafeObject::IsValidHandle(live.Handle()));
}

// One thread makes and frees objects while another checks their handles:
// a check that read the object would touch freed memory, which the address
// sanitizer reports.
TEST(SafeObject, ChecksRacingWithDestructionNeverReadFreedMemory) {
  std::atomic<std::uintptr_t> latest{0};
  std::atomic<bool> stop{false};
  std::thread checker([&] {
    while (!stop) TSafeObject::IsValidHandle(latest.load());
  });
  for (int i = 0; i < 20000; ++i) {
    auto* object = new TCursorLike;
    latest = object->Handle();
    delete object;
  }
  stop = true;
  checker.join();
  EXPECT_FALSE(TSafeObject::IsValidHandle(latest.load()));
}

}  // namespace
}  // namespace quarix
