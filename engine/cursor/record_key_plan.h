// The key of an index made straight from records whose key fields all lie
// in them as stored: the bytes BuildKeyFromRecord writes, worked out once
// for the index rather than on every key. An index build makes a key of
// every record, and per key the look at the index, at each field's
// descriptor and at the record's length, the call and the RecordID's call
// cost more than the key's bytes did.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/format/field_desc.h"
#include "engine/core/format/key_bytes.h"
#include "engine/core/format/little_endian.h"
#include "engine/cursor/cursor_types.h"

namespace quarix {

// The key bytes of a field whose value lies in the record as stored: its
// null flag, then the value converted as BuildFieldKey converts it. Shared
// by the key built per record and the one built from a plan.
inline void WriteStoredFieldKey(TKeyConversion conversion, bool hidden, const std::uint8_t* value,
                                std::uint32_t size, std::uint8_t* out) noexcept {
  if (!hidden && value[-1] == 0) {
    std::memset(out, 0, size + 1);
    return;
  }
  out[0] = 1;
  // A value in the machine's order.
  const auto load = [value]<typename T>(T) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
  };
  switch (conversion) {
    case TKeyConversion::Text: {
      const void* nul = std::memchr(value, 0, size);
      const std::size_t n =
          nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - value)
                         : size;
      std::memcpy(out + 1, value, n);
      std::memset(out + 1 + n, 0, size - n);
      break;
    }
    case TKeyConversion::Int32:
      IntToKeyBytes(load(std::int32_t{}), out + 1);
      break;
    case TKeyConversion::Word:
      WordToKeyBytes(load(std::uint16_t{}), out + 1);
      break;
    case TKeyConversion::SmallInt:
      SmallIntToKeyBytes(load(std::int16_t{}), out + 1);
      break;
    case TKeyConversion::Float:
      FloatToKeyBytes(load(double{}), out + 1);
      break;
    case TKeyConversion::Int64:
      Int64ToKeyBytes(load(std::int64_t{}), out + 1);
      break;
    case TKeyConversion::ByDesc:
      break;
  }
}

class TRecordKeyPlan {
 public:
  // False when the index has a field that only its descriptor reads (or
  // none is planned): the caller builds each key with BuildKeyFromRecord.
  bool Valid() const noexcept { return valid_; }

  // The key of a record at least as long as the one the plan was made for;
  // the key has the index's key size.
  void Build(const std::uint8_t* record, std::uint8_t* key) const noexcept {
    for (const TStep& step : steps_) {
      WriteStoredFieldKey(step.Conversion, step.Hidden, record + step.ValueOffset, step.Size,
                          key + step.Out);
    }
    if (clearFrom_ < clearTo_) std::memset(key + clearFrom_, 0, clearTo_ - clearFrom_);
    if (suffix_) IntToKeyBytes(LoadLE<std::int32_t>(record + kRecordIDOffset), key + suffixAt_);
  }

 private:
  friend class TCursorKeys;

  struct TStep {
    std::uint32_t ValueOffset = 0;
    std::uint32_t Out = 0;
    std::uint32_t Size = 0;
    TKeyConversion Conversion = TKeyConversion::ByDesc;
    bool Hidden = false;
  };
  std::vector<TStep> steps_;
  // What follows the last field up to the RecordID (or the key's end).
  std::uint32_t clearFrom_ = 0;
  std::uint32_t clearTo_ = 0;
  bool suffix_ = false;
  std::uint32_t suffixAt_ = 0;
  bool valid_ = false;
};

}  // namespace quarix
