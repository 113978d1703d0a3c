// Reading and writing the values held in expression nodes. Every access is
// bounded by the node's buffer: a node's size says what its value should
// take, but a tree that arrived from outside or a column callback may say
// more than the buffer holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/db/rounding.h"
#include "engine/core/format/type_codes.h"
#include "engine/expr/exp_token.h"

namespace quarix {

// The largest text an evaluation builds. Longer results raise
// QUARIX_OSENOMEM instead of taking the memory.
inline constexpr std::int64_t kMaxExpressionText = 64 * 1024 * 1024;

inline bool IsTextType(TFieldType type) { return type == ftString || type == ftBlob; }
// SMALLINT, INTEGER and WORD: the integers that widen to 32 bits.
inline bool IsSmallIntegerType(TFieldType type) {
  return type == ftSmallInt || type == ftInteger || type == ftWord;
}
inline bool IsIntegerType(TFieldType type) {
  return IsSmallIntegerType(type) || type == ftLargeInt;
}

// '+' of two texts, or of a text and an untyped operand (the NULL that ''
// stands for), which joins as an empty text.
inline bool JoinsTexts(const TExpToken& l, const TExpToken& r) {
  return (IsTextType(l.type) && (IsTextType(r.type) || r.type == 0)) ||
         (l.type == 0 && IsTextType(r.type));
}
// The size of the joined text: the two sizes less one terminator.
inline std::int64_t JoinedTextSize(const TExpToken& l, const TExpToken& r) {
  const auto room = [](const TExpToken& n) {
    return n.type == 0 ? std::int64_t{1} : std::int64_t{n.size > 1 ? n.size : 1};
  };
  return room(l) + room(r) - 1;
}

template <class T>
T ReadValue(const TExpToken& node) noexcept {
  T v{};
  if (node.ValueCapacity() >= static_cast<std::int32_t>(sizeof(T))) {
    std::memcpy(&v, node.Value(), sizeof(T));
  }
  return v;
}

template <class T>
void WriteValue(TExpToken& node, T v) {
  if (node.ValueCapacity() < static_cast<std::int32_t>(sizeof(T))) {
    node.ReserveValue(static_cast<std::int32_t>(sizeof(T)));
  }
  std::memcpy(node.Value(), &v, sizeof(T));
}

// The 2-byte value of a condition.
inline std::uint16_t ReadWord(const TExpToken& node) noexcept {
  return ReadValue<std::uint16_t>(node);
}

// SMALLINT sign-extended, WORD zero-extended, INTEGER and LARGEINT as they
// are; 0 for other types.
std::int64_t ReadInteger(const TExpToken& node) noexcept;
// The amount of a BCD value in ten-thousandths; a value that is not a valid
// decimal reads as 0.
TCurrency ReadCurrency(const TExpToken& node) noexcept;
void WriteCurrency(TExpToken& node, TCurrency amount, int scale);

// The characters before the terminator, at most size - 1 of them.
std::string_view TextOf(const TExpToken& node) noexcept;

// Stores the text with its terminator and makes the size length + 1.
void SetTextValue(TExpToken& node, std::string_view text);
// Stores the text with its terminator, keeping a larger size.
void WriteTextValue(TExpToken& node, std::string_view text);
// Raises QUARIX_OSENOMEM for a text size beyond kMaxExpressionText.
void CheckTextSize(std::int64_t size);

// NULL with the value's size bytes zeroed.
void SetNullValue(TExpToken& node) noexcept;
// A boolean result: all 16 bits set for TRUE.
inline void WriteCondition(TExpToken& node, bool value) {
  WriteValue<std::uint16_t>(node, value ? 0xFFFF : 0);
}
// Brings a BOOLEAN node's value to 1 or 0.
void NormalizeBooleanNode(TExpToken& node) noexcept;

// A zero-terminated copy of a text only where the buffer lacks the
// terminator, for the routines that read zero-terminated text.
class TZeroText {
 public:
  explicit TZeroText(const TExpToken& node);
  const char* c_str() const noexcept { return chars_; }

 private:
  std::string copy_;
  const char* chars_;
};

}  // namespace quarix
