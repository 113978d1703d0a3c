// The node record of expression trees sent to and from a database server.
// Records arrive from the network, so the reader trusts no length in them.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/expr/exp_token.h"

namespace quarix {

namespace {

constexpr std::size_t kItemCount = 19;
constexpr std::size_t kLengthBytes = 4;
// Bytes of the fixed-width items: kind, code, level, field number, value
// size, NULL flag, compare length, case flag, reserved, type, sub-type,
// scale, left and right positions, argument count and position.
constexpr std::size_t kFixedItemBytes =
    1 + 1 + 1 + 2 + 4 + 1 + 4 + 1 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 4;
// 19 length prefixes of 4 bytes make 76, and the fixed items add 35, which gives 111. Text, column
// name and value are the three items that add to this.
constexpr std::size_t kEmptyRecordSize = kItemCount * kLengthBytes + kFixedItemBytes;
static_assert(kEmptyRecordSize == 111);
constexpr std::size_t kMaxColumnName = 255;

bool KnownWireKind(std::uint8_t kind) {
  // Current kinds and the numbers that peers of 4.05 and older use.
  return (kind >= etUnaryOperator && kind <= etFunctionName) || kind == 10 || kind == 12;
}

// Refuses the gaps in the numbering of exp_token.h. A new code placed in a gap or after
// fcCaseResultList has to be admitted here too, or ReadRecord rejects trees that use it.
bool KnownCode(std::uint8_t code) {
  if (code > fcCaseResultList) return false;
  return code != 1 && code != 2 && code != 12 && code != 13 && code != 14 && code != 103 &&
         code != 104;
}

bool KnownType(std::uint8_t type) {
  return type == 0 || (type >= ftString && type <= ftWord) || type == ftVarBytes ||
         type == ftLargeInt;
}

// Writes length-prefixed items one after another without growing the buffer or checking its end,
// so the room must exist beforehand; WriteRecord resizes to RecordSize() first.
class TRecordWriter {
 public:
  TRecordWriter(std::vector<std::uint8_t>& buffer, std::size_t position)
      : buffer_(buffer), position_(position) {}

  void Bytes(const void* data, std::size_t n) {
    Raw(static_cast<std::uint32_t>(n), 4);
    if (n > 0) std::memcpy(buffer_.data() + position_, data, n);
    position_ += n;
  }
  void Int(std::uint64_t value, std::size_t width) {
    Raw(static_cast<std::uint32_t>(width), 4);
    Raw(value, width);
  }
  std::size_t Position() const { return position_; }

 private:
  // The lowest byte goes first whatever the byte order of the machine: 300 in two bytes is written
  // as 44, 1.
  void Raw(std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      buffer_[position_ + i] = static_cast<std::uint8_t>(value >> (8 * i));
    position_ += width;
  }

  std::vector<std::uint8_t>& buffer_;
  std::size_t position_;
};

[[noreturn]] void RaiseBadRecord(const std::string& what) {
  RaiseError(QUARIX_REMOTEINVREQUEST, {.Message = "Invalid expression node record: " + what});
}

// Reads the items back in order. The position never passes the end of the buffer: the constructor
// checks the start, and each read checks what remains before it moves on. Remaining() therefore
// cannot wrap below zero.
class TRecordReader {
 public:
  TRecordReader(std::span<const std::uint8_t> buffer, std::size_t position)
      : buffer_(buffer), position_(position) {
    if (position_ > buffer_.size()) RaiseBadRecord("position past the end of the data");
  }

  // An item of variable length, at most `limit` bytes.
  std::span<const std::uint8_t> Bytes(const char* item, std::size_t limit) {
    const std::size_t n = Raw(4, item);
    if (n > limit) RaiseBadRecord(std::string(item) + " too long");
    if (n > Remaining()) RaiseBadRecord(std::string(item) + " cut short");
    // The span refers to the caller's buffer; nothing is copied until ReadRecord has accepted the
    // whole record.
    const auto bytes = buffer_.subspan(position_, n);
    position_ += n;
    return bytes;
  }
  std::uint64_t Int(std::size_t width, const char* item) {
    // The prefix must match the width exactly, so a peer that sends a field in another width is
    // refused instead of shifting the items after it.
    if (Raw(4, item) != width) RaiseBadRecord(std::string("wrong length of ") + item);
    return Raw(width, item);
  }
  std::int32_t Int32(const char* item) {
    // The four bytes are taken as a signed number: four bytes of 255 give -1, which callers test
    // for.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Int(4, item)));
  }
  std::size_t Remaining() const { return buffer_.size() - position_; }
  std::size_t Position() const { return position_; }

 private:
  std::uint64_t Raw(std::size_t width, const char* item) {
    if (width > Remaining()) RaiseBadRecord(std::string(item) + " cut short");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
      value |= static_cast<std::uint64_t>(buffer_[position_ + i]) << (8 * i);
    position_ += width;
    return value;
  }

  std::span<const std::uint8_t> buffer_;
  std::size_t position_;
};

// Accepts 0 and 1 alone, so that other bytes do not silently count as true.
bool Flag(std::uint64_t value, const char* item) {
  if (value > 1) RaiseBadRecord(std::string("bad ") + item);
  return value != 0;
}

}  // namespace

// A negative size counts as 0 here, while WriteRecord refuses such a node before it uses the
// result.
std::size_t TExpToken::RecordSize() const {
  return kEmptyRecordSize + text.size() + columnName.size() +
         static_cast<std::size_t>(std::max(size, 0));
}

// The sub-tree positions are written as the fields stand. The caller sets them beforehand, or
// writes the record again at the same position once they are known.
std::size_t TExpToken::WriteRecord(std::vector<std::uint8_t>& buffer, std::size_t position) {
  if (columnName.size() > kMaxColumnName)
    RaiseError(QUARIX_INVALIDFIELDNAME, {.FieldName = columnName});
  if (size < 0 || size > ValueCapacity())
    RaiseError(QUARIX_INTERNALLIMIT, {.Message = "Expression value size out of range"});
  const std::size_t end = position + RecordSize();
  // The buffer grows but is never cut, so bytes after this record survive when it is written over.
  if (buffer.size() < end) buffer.resize(end);
  writePosition = static_cast<std::int32_t>(position);
  TRecordWriter w(buffer, position);
  // The order of these items is the wire format; ReadRecord has to read them in the same order and
  // widths.
  w.Bytes(text.data(), text.size());
  w.Int(kind, 1);
  w.Int(code, 1);
  w.Int(optimizeLevel, 1);
  w.Bytes(columnName.data(), columnName.size());
  w.Int(static_cast<std::uint16_t>(fieldNumber), 2);
  w.Int(static_cast<std::uint32_t>(size), 4);
  w.Bytes(Value(), static_cast<std::size_t>(size));
  w.Int(isNull ? 1 : 0, 1);
  w.Int(static_cast<std::uint32_t>(compareLength), 4);
  w.Int(caseInsensitive ? 1 : 0, 1);
  w.Int(reserved, 1);
  w.Int(type, 1);
  w.Int(subType, 1);
  w.Int(scale, 1);
  w.Int(static_cast<std::uint32_t>(leftPosition), 4);
  w.Int(static_cast<std::uint32_t>(rightPosition), 4);
  w.Int(static_cast<std::uint32_t>(arguments.size()), 4);
  w.Int(static_cast<std::uint32_t>(argumentsPosition), 4);
  return w.Position();
}

// Parses and checks all items into locals first and assigns to the node only after the last check,
// which is how a refused record leaves it unchanged. A new check belongs before the first
// assignment.
std::size_t TExpToken::ReadRecord(std::span<const std::uint8_t> buffer, std::size_t position) {
  TRecordReader r(buffer, position);
  const auto textBytes = r.Bytes("text", r.Remaining());
  const auto newKind = static_cast<TExpKind>(r.Int(1, "kind"));
  if (!KnownWireKind(newKind)) RaiseBadRecord("unknown node kind " + std::to_string(newKind));
  const auto newCode = static_cast<TExpCode>(r.Int(1, "code"));
  if (!KnownCode(newCode)) RaiseBadRecord("unknown operator code " + std::to_string(newCode));
  const auto newLevel = static_cast<std::uint8_t>(r.Int(1, "optimisation level"));
  if (newLevel > 2) RaiseBadRecord("bad optimisation level");
  const auto nameBytes = r.Bytes("column name", kMaxColumnName);
  const auto newFieldNumber =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(r.Int(2, "field number")));
  const std::int32_t newSize = r.Int32("value size");
  if (newSize < 0) RaiseBadRecord("negative value size");
  const auto valueBytes = r.Bytes("value", r.Remaining());
  // The value's length arrives twice, as the size item and as the prefix of its bytes; both must
  // agree because size later governs reads of the buffer.
  if (valueBytes.size() != static_cast<std::size_t>(newSize))
    RaiseBadRecord("value length differs from the value size");
  const bool newNull = Flag(r.Int(1, "NULL flag"), "NULL flag");
  const std::int32_t newCompareLength = r.Int32("compare length");
  if (newCompareLength < 0) RaiseBadRecord("negative compare length");
  const bool newCase = Flag(r.Int(1, "case flag"), "case flag");
  const auto newReserved = static_cast<std::uint8_t>(r.Int(1, "reserved byte"));
  const auto newType = static_cast<TFieldType>(r.Int(1, "type"));
  if (!KnownType(newType)) RaiseBadRecord("unknown field type " + std::to_string(newType));
  const auto newSubType = static_cast<TFieldSubType>(r.Int(1, "sub-type"));
  const auto newScale = static_cast<std::uint8_t>(r.Int(1, "scale"));
  // Strings are read up to their terminator, which must lie inside the value.
  if (newType == ftString && newSize > 0 &&
      std::find(valueBytes.begin(), valueBytes.end(), 0) == valueBytes.end())
    RaiseBadRecord("string value without terminator");
  // The position just after this record: four items of 4 + 4 bytes are still to be read. For an
  // empty record at 0 the reader stands at 79, and 79 + 32 is 111.
  const std::size_t end = r.Position() + 4 * (kLengthBytes + 4);
  // Sub-trees follow their parent's record; 0 marks an absent one.
  const auto subTreePosition = [&](const char* item) {
    // Requiring a position at or after the end of this record makes positions grow from parent to
    // child, so following them cannot lead back to an ancestor.
    const std::int32_t p = r.Int32(item);
    if (p != 0 && (p < 0 || static_cast<std::size_t>(p) < end ||
                   static_cast<std::size_t>(p) >= buffer.size()))
      RaiseBadRecord(std::string(item) + " out of range");
    return p;
  };
  const std::int32_t newLeft = subTreePosition("left position");
  const std::int32_t newRight = subTreePosition("right position");
  // With 250 bytes left behind this record a count of 2 passes and 3 is refused, since 250 / 111
  // is 2. This keeps a huge count from allocating a huge list below.
  const std::int32_t count = r.Int32("number of arguments");
  const std::int32_t newArguments = subTreePosition("arguments position");
  // Every argument is a record of its own, which bounds the list by the
  // bytes that are left.
  if (count < 0 || static_cast<std::size_t>(count) > r.Remaining() / kEmptyRecordSize)
    RaiseBadRecord("bad number of arguments");
  if ((count == 0) != (newArguments == 0)) RaiseBadRecord("arguments position without arguments");

  text.assign(textBytes.begin(), textBytes.end());
  kind = newKind;
  code = newCode;
  optimizeLevel = newLevel;
  columnName.assign(nameBytes.begin(), nameBytes.end());
  fieldNumber = newFieldNumber;
  // The buffer stays allocated even for an empty value, since readers of
  // the node look at its first bytes.
  ReserveValue(std::max<std::int32_t>(newSize, 1));
  // ReserveValue leaves size alone, so it is set here; an empty value has size 0 in a buffer of
  // the minimum capacity.
  size = newSize;
  if (newSize > 0) std::memcpy(Value(), valueBytes.data(), valueBytes.size());
  isNull = newNull;
  compareLength = newCompareLength;
  caseInsensitive = newCase;
  reserved = newReserved;
  type = newType;
  subType = newSubType;
  scale = newScale;
  leftPosition = newLeft;
  rightPosition = newRight;
  argumentsPosition = newArguments;
  // The entries are null placeholders; the argument records themselves are not read here.
  arguments.assign(static_cast<std::size_t>(count), nullptr);
  readPosition = static_cast<std::int32_t>(position);
  return r.Position();
}

}  // namespace quarix
