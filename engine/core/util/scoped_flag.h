// A flag set for the length of a scope and given its earlier value back on
// the way out, however the scope is left.
#pragma once

namespace quarix {

class TScopedFlag {
 public:
  TScopedFlag(bool& flag, bool value) noexcept : flag_(flag), before_(flag) { flag_ = value; }
  ~TScopedFlag() { flag_ = before_; }
  TScopedFlag(const TScopedFlag&) = delete;
  TScopedFlag& operator=(const TScopedFlag&) = delete;

 private:
  bool& flag_;
  bool before_;
};

}  // namespace quarix
