// The form in which a node's value reaches a custom function.
#include <algorithm>
#include <cstring>

#include "engine/core/format/field_types.h"
#include "engine/expr/exp_token.h"

namespace quarix {

namespace {

bool PassedAsMemo(const TExpToken& n) {
  // A string's size includes its terminator, so size - 1 is the number of characters.
  return n.type == ftBlob || (n.type == ftString && n.size - 1 > static_cast<std::int32_t>(kMaxStringParamLength));
}

}  // namespace

TFieldType TExpToken::GetParamType() const { return PassedAsMemo(*this) ? ftBlob : type; }

TFieldSubType TExpToken::GetParamSubType() const { return PassedAsMemo(*this) ? fstMemo : subType; }

std::int32_t TExpToken::GetParamSize() const {
  return PassedAsMemo(*this) ? kMemoParamSlotSize : std::max(size, 0);
}

void TExpToken::GetParamValue(std::uint8_t* target) const {
  const auto capacity = static_cast<std::int32_t>(value_.size());
  if (PassedAsMemo(*this)) {
    const std::int32_t length = std::clamp(size - 1, 0, std::max(capacity - 1, 0));
    const char* chars = reinterpret_cast<const char*>(value_.data());
    std::memcpy(target, &length, 4);
    // The address points into this node's own buffer, so the parameter is usable only until the
    // value is resized or the node destroyed.
    std::memcpy(target + 4, &chars, sizeof chars);
    return;
  }
  const std::int32_t n = std::max(size, 0);
  const std::int32_t copied = std::min(n, capacity);
  if (copied > 0) std::memcpy(target, value_.data(), static_cast<std::size_t>(copied));
  // When size exceeds the buffer the rest is zeroed, so the target still gets the full
  // GetParamSize() bytes that its receiver counts on.
  if (n > copied) std::memset(target + copied, 0, static_cast<std::size_t>(n - copied));
}

}  // namespace quarix
