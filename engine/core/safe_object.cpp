/*
 * Tracks the addresses of live safe objects in one process-wide set under a mutex. Construction
 * stamps the object and enters its address; Invalidate takes both back. A handle check looks in
 * the set first and reads the stamp only of a registered address.
 */
#include "engine/core/safe_object.h"

#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace quarix {

namespace {

constexpr std::string_view kStampText = "QuarixSafe";
static_assert(kStampText.size() == 10, "the stamp holds 10 characters");

struct TRegistry {
  std::mutex Lock;
  std::unordered_set<std::uintptr_t> Live;
};

TRegistry& Registry() noexcept {
  // Never destroyed: safe objects may still go during process exit.
  static TRegistry* registry = new TRegistry;
  return *registry;
}

}  // namespace

TSafeObject::TSafeObject() {
  stamp_[0] = static_cast<unsigned char>(kStampText.size());
  std::memcpy(stamp_ + 1, kStampText.data(), kStampText.size());
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  registry.Live.insert(Handle());
}

TSafeObject::~TSafeObject() { Invalidate(); }

// May run twice, early from a derived destructor and again from the base one: erasing an absent
// address does nothing.
void TSafeObject::Invalidate() noexcept {
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  registry.Live.erase(Handle());
  stamp_[0] = 0;
}

bool TSafeObject::IsValidHandle(std::uintptr_t handle) noexcept {
  if (handle == 0) return false;
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  if (registry.Live.count(handle) == 0) return false;
  // Registered, so live until it leaves the registry under this lock.
  const auto* object = reinterpret_cast<const TSafeObject*>(handle);
  // Compares the length byte 10 and then the ten characters, the whole 11-byte stamp.
  return object->stamp_[0] == kStampText.size() &&
         std::memcmp(object->stamp_ + 1, kStampText.data(), kStampText.size()) == 0;
}

bool TSafeObject::IsValidObject(const TSafeObject* handle) noexcept {
  return IsValidHandle(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace quarix
