/*
 * Moves typed values in and out of a node's raw byte buffer. Reads stay within the buffer's
 * capacity, and a number that does not fit reads as zero, while the currency and text writers
 * enlarge the buffer first. Integers are copied by their stored width, decimals go through the BCD
 * conversion, and texts are kept with a terminating zero. The text writers share one pattern: copy
 * out a text that lies in the node itself, check the size limit, make room, then write.
 */
#include "engine/expr/expression_values.h"

#include <algorithm>

#include "platform/db/bcd.h"
#include "engine/core/engine_error.h"
#include "engine/expr/value_conversion.h"

namespace quarix {

std::int64_t ReadInteger(const TExpToken& node) noexcept {
  switch (node.type) {
    case ftSmallInt:
      return ReadValue<std::int16_t>(node);
    case ftWord:
      return ReadValue<std::uint16_t>(node);
    case ftInteger:
      return ReadValue<std::int32_t>(node);
    case ftLargeInt:
      return ReadValue<std::int64_t>(node);
    default:
      return 0;
  }
}

TCurrency ReadCurrency(const TExpToken& node) noexcept {
  TCurrency amount = 0;
  if (node.ValueCapacity() < static_cast<std::int32_t>(kBcdSize)) return 0;
  if (!BCDToCurrency(node.Value(), amount)) return 0;
  return amount;
}

void WriteCurrency(TExpToken& node, TCurrency amount, int scale) {
  const TBcd bcd = CurrencyToBCD(amount, scale);
  if (node.ValueCapacity() < static_cast<std::int32_t>(kBcdSize)) {
    node.ReserveValue(static_cast<std::int32_t>(kBcdSize));
  }
  std::memcpy(node.Value(), bcd.data(), kBcdSize);
}

std::string_view TextOf(const TExpToken& node) noexcept {
  if (node.size <= 1) return {};
  // The smaller of declared size and buffer sets the limit: size 10 over a 4-byte buffer gives at
  // most 4 characters. An embedded zero ends the text earlier.
  const auto limit = static_cast<std::size_t>(std::min(node.size - 1, node.ValueCapacity()));
  const auto* chars = reinterpret_cast<const char*>(node.Value());
  return std::string_view(chars, ::strnlen(chars, limit));
}

void CheckTextSize(std::int64_t size) {
  if (size > kMaxExpressionText) RaiseError(QUARIX_OSENOMEM);
}

namespace {

// Resizing may move the buffer, so a text taken from the node itself is
// copied out first.
bool Aliases(const TExpToken& node, std::string_view text) {
  const auto begin = reinterpret_cast<std::uintptr_t>(node.Value());
  const auto at = reinterpret_cast<std::uintptr_t>(text.data());
  return !text.empty() && begin != 0 && at >= begin &&
         at < begin + static_cast<std::uintptr_t>(node.ValueCapacity());
}

}  // namespace

void WriteTextValue(TExpToken& node, std::string_view text) {
  if (Aliases(node, text)) {
    const std::string copy(text);
    WriteTextValue(node, copy);
    return;
  }
  const auto needed = static_cast<std::int64_t>(text.size()) + 1;
  CheckTextSize(needed);
  const auto n = static_cast<std::int32_t>(needed);
  // A larger declared size is kept: writing "abc" to a node of size 20 leaves 20, with the
  // terminator at byte 3.
  if (node.size < n) node.SetValueSize(n);
  node.ReserveValue(std::max(node.size, n));
  if (!text.empty()) std::memcpy(node.Value(), text.data(), text.size());
  node.Value()[text.size()] = 0;
}

void SetTextValue(TExpToken& node, std::string_view text) {
  if (Aliases(node, text)) {
    const std::string copy(text);
    SetTextValue(node, copy);
    return;
  }
  const auto needed = static_cast<std::int64_t>(text.size()) + 1;
  CheckTextSize(needed);
  // The size is set exactly, so a shorter text also shrinks it: "abc" gives 4.
  node.SetValueSize(static_cast<std::int32_t>(needed));
  if (!text.empty()) std::memcpy(node.Value(), text.data(), text.size());
  node.Value()[text.size()] = 0;
}

void SetNullValue(TExpToken& node) noexcept {
  node.isNull = true;
  // The buffer is not enlarged here; only the bytes that exist, up to the declared size, are
  // cleared.
  const std::int32_t n = std::min(std::max(node.size, 0), node.ValueCapacity());
  if (n > 0) std::memset(node.Value(), 0, static_cast<std::size_t>(n));
}

void NormalizeBooleanNode(TExpToken& node) noexcept {
  if (node.type != ftBoolean || node.ValueCapacity() < 2) return;
  const std::uint16_t v = NormalizeBoolean(ReadWord(node));
  std::memcpy(node.Value(), &v, 2);
}

TZeroText::TZeroText(const TExpToken& node) {
  const std::string_view text = TextOf(node);
  // The byte after the text is read only when it lies inside the buffer. If it is zero the node's
  // own characters are used, so the node must not be resized or freed while this object is in use.
  if (text.size() < static_cast<std::size_t>(node.ValueCapacity()) &&
      node.Value()[text.size()] == 0) {
    chars_ = text.data() == nullptr ? "" : text.data();
  } else {
    copy_.assign(text);
    chars_ = copy_.c_str();
  }
}

}  // namespace quarix
