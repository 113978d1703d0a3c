// Parameter values laid out in a record as the parameter components lay
// them out, for SetParamValues.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/format/field_desc.h"
#include "engine/core/format/type_codes.h"

namespace quarix {

// A record with an INTEGER, a CHAR(10) and a MEMO, laid out as the
// parameter components lay it out.
struct TParamRecord {
  TParamRecord() {
    const auto add = [&](TFieldType type, TFieldSubType subType, std::uint16_t size,
                         std::uint16_t physical) {
      TFieldDesc d;
      d.FieldNo = static_cast<std::uint16_t>(descs.size() + 1);
      d.FieldType = type;
      d.SubType = subType;
      d.Size = size;
      d.PhysicalSize = physical;
      d.RecordOffset = static_cast<std::uint16_t>(bytes.size());
      bytes.resize(bytes.size() + 1 + physical, 0);
      descs.push_back(d);
    };
    add(ftInteger, fstNone, 0, 4);
    add(ftString, fstNone, 10, 11);
    add(ftBlob, fstMemo, 0, 12);
  }
  void SetInt(std::int32_t v) {
    bytes[0] = 1;
    std::memcpy(&bytes[1], &v, 4);
  }
  void SetText(const char* s) {
    bytes[descs[1].RecordOffset] = 1;
    std::strncpy(reinterpret_cast<char*>(&bytes[descs[1].RecordOffset + 1]), s, 10);
  }
  void SetMemo(const std::string& s, std::int32_t length) {
    const std::size_t at = descs[2].RecordOffset;
    bytes[at] = 1;
    const char* p = s.data();
    std::memcpy(&bytes[at + 1], &length, 4);
    std::memcpy(&bytes[at + 5], &p, sizeof p);
  }

  std::vector<TFieldDesc> descs;
  std::vector<std::uint8_t> bytes;
};

}  // namespace quarix
