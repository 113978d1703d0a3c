/*
 * Manages the value buffer and the own fields of an expression node. The typed value setters first
 * call SetValueSize, which makes room and records the size, then copy the bytes in and clear the
 * NULL flag. The buffer is often larger than the value, so size and not the capacity tells how
 * many bytes count. Operands and arguments are plain pointers: copying a node shares them, and
 * destroying one frees none of them.
 */
#include "engine/expr/exp_token.h"

#include <algorithm>
#include <cstring>

#include "platform/db/charset.h"

namespace quarix {

TExpToken::TExpToken() { ReserveValue(513); }

void TExpToken::Assign(const TExpToken& other) {
  if (this == &other) return;
  text = other.text;
  kind = other.kind;
  code = other.code;
  optimizeLevel = other.optimizeLevel;
  estimatedRecords = other.estimatedRecords;
  estimatedCost = other.estimatedCost;
  optimizeOrder = other.optimizeOrder;
  columnName = other.columnName;
  fieldNumber = other.fieldNumber;
  tableName = other.tableName;
  source = other.source;
  query = other.query;
  SetValueSize(other.size);
  const auto n = static_cast<std::size_t>(std::max<std::int32_t>(other.size, 0));
  // Since size is a public field it can exceed the buffer; the bytes are then left uncopied rather
  // than read past the end.
  if (n > 0 && n <= other.value_.size() && n <= value_.size()) {
    std::memcpy(value_.data(), other.value_.data(), n);
  }
  isNull = other.isNull;
  converted = other.converted;
  compareLength = other.compareLength;
  caseInsensitive = other.caseInsensitive;
  reserved = other.reserved;
  type = other.type;
  subType = other.subType;
  size = other.size;
  scale = other.scale;
  parent = other.parent;
  left = other.left;
  right = other.right;
  arguments = other.arguments;
  height = other.height;
}

// Takes over the value and what describes it, while kind, code, names and links to other nodes
// stay as they are.
void TExpToken::AssignValue(const TExpToken& other) {
  if (this == &other) return;
  SetValueSize(other.size);
  const auto n = static_cast<std::size_t>(std::max<std::int32_t>(other.size, 0));
  if (n > 0 && n <= other.value_.size() && n <= value_.size()) {
    std::memcpy(value_.data(), other.value_.data(), n);
  }
  isNull = other.isNull;
  converted = other.converted;
  type = other.type;
  subType = other.subType;
  size = other.size;
  scale = other.scale;
}

// Zero releases the buffer, small requests shrink it to the minimum, and larger ones only ever
// grow it. From 2000 bytes, a request for 1500 keeps 2000, while one for 100 goes back to 1016.
void TExpToken::ReserveValue(std::int32_t bytes) {
  if (bytes <= 0) {
    value_.clear();
    value_.shrink_to_fit();
  } else if (bytes <= kMinValueCapacity) {
    value_.resize(kMinValueCapacity);
    value_.shrink_to_fit();
  } else if (static_cast<std::size_t>(bytes) > value_.size()) {
    value_.resize(static_cast<std::size_t>(bytes));
  }
}

void TExpToken::SetValueSize(std::int32_t bytes) {
  ReserveValue(bytes);
  if (bytes != size) size = bytes;
}

void TExpToken::SetStringValue(std::string_view s) {
  // The size counts the terminator: "abc" gives 4 and an empty text gives 1.
  const auto n = static_cast<std::int32_t>(s.size()) + 1;
  SetValueSize(n);
  if (!s.empty()) std::memcpy(value_.data(), s.data(), s.size());
  value_[s.size()] = 0;
  type = ftString;
  isNull = false;
}

void TExpToken::SetInt32Value(std::int32_t v) {
  SetValueSize(4);
  std::memcpy(value_.data(), &v, 4);
  type = ftInteger;
  isNull = false;
}

void TExpToken::SetInt64Value(std::int64_t v) {
  SetValueSize(8);
  std::memcpy(value_.data(), &v, 8);
  type = ftLargeInt;
  isNull = false;
}

void TExpToken::SetFloatValue(double v) {
  SetValueSize(8);
  std::memcpy(value_.data(), &v, 8);
  type = ftFloat;
  isNull = false;
}

void TExpToken::SetBooleanValue(bool v) {
  SetValueSize(2);
  const std::uint16_t w = v ? 1 : 0;
  std::memcpy(value_.data(), &w, 2);
  type = ftBoolean;
  isNull = false;
}

std::string TExpToken::StringValue() const {
  // Reading ends at the first zero byte, or at size or the end of the buffer when no zero comes
  // earlier.
  const auto limit = std::min(value_.size(), static_cast<std::size_t>(std::max(size, 0)));
  const auto* p = reinterpret_cast<const char*>(value_.data());
  return std::string(p, std::find(p, p + limit, '\0'));
}

TExpToken* TExpToken::GetArgument(std::size_t index) const {
  return index < arguments.size() ? arguments[index] : nullptr;
}

void TExpToken::SetArgument(std::size_t index, TExpToken* node) {
  // Skipped positions become null: setting index 2 of an empty list leaves entries 0 and 1 null.
  if (index >= arguments.size()) arguments.resize(index + 1, nullptr);
  arguments[index] = node;
}

bool TExpToken::SameNode(const TExpToken& a, const TExpToken& b) {
  if (a.kind != b.kind || a.code != b.code || a.compareLength != b.compareLength ||
      a.caseInsensitive != b.caseInsensitive || a.reserved != b.reserved || a.type != b.type ||
      a.subType != b.subType || a.size != b.size || a.scale != b.scale) {
    return false;
  }
  if (!SameTextFold(a.columnName, b.columnName) || !SameTextFold(a.tableName, b.tableName)) {
    return false;
  }
  // Only a constant's value is part of its identity; in other nodes the buffer holds the result of
  // the latest evaluation.
  if (a.kind == etConstantValue) {
    if (a.isNull != b.isNull) return false;
    const auto n = static_cast<std::size_t>(std::max(a.size, 0));
    if (n > a.value_.size() || n > b.value_.size()) return false;
    if (n > 0 && std::memcmp(a.value_.data(), b.value_.data(), n) != 0) return false;
  }
  return true;
}

}  // namespace quarix
