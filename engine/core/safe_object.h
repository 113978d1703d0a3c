// Base of every engine object whose reference is handed out as a handle
// (cursors, directories, BLOB buffers, statements, server sessions), so that
// a holder can test cheaply and safely whether the handle still denotes a
// live object. The database server checks every handle a client sends this
// way before it uses it.
#pragma once

#include <cstdint>

namespace quarix {

class TSafeObject {
 public:
  TSafeObject();
  virtual ~TSafeObject();

  // A handle names one object; a copy would be a different one.
  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  // True only for a live safe object. The value is looked up among the live
  // objects before anything is read through it, so a null, freed or foreign
  // value answers false without touching its memory. Thread-safe.
  static bool IsValidObject(const TSafeObject* handle) noexcept;
  static bool IsValidHandle(std::uintptr_t handle) noexcept;

  // The value under which the object is known as a handle.
  std::uintptr_t Handle() const noexcept { return reinterpret_cast<std::uintptr_t>(this); }

 protected:
  // Makes the handle invalid at once. A derived class whose destructor must
  // not be reached through its handle while it runs calls this first; the
  // base destructor does it in any case.
  void Invalidate() noexcept;

 private:
  // Length byte and text, as written when the object was made; the length
  // is zeroed when the object goes.
  unsigned char stamp_[11];
};

}  // namespace quarix
