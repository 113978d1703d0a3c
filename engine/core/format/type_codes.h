// Field type and sub-type codes. They are stored in every field descriptor
// and sent on the wire, so the numbers are fixed.
#pragma once

#include <cstdint>

namespace quarix {

using TFieldType = std::uint8_t;
using TFieldSubType = std::uint8_t;

inline constexpr TFieldType ftString = 1;
inline constexpr TFieldType ftDate = 2;
inline constexpr TFieldType ftBlob = 3;
inline constexpr TFieldType ftBoolean = 4;
inline constexpr TFieldType ftSmallInt = 5;
inline constexpr TFieldType ftInteger = 6;
inline constexpr TFieldType ftFloat = 7;
inline constexpr TFieldType ftBCD = 8;
inline constexpr TFieldType ftBytes = 9;
inline constexpr TFieldType ftTime = 10;
inline constexpr TFieldType ftTimeStamp = 11;
inline constexpr TFieldType ftWord = 12;
inline constexpr TFieldType ftVarBytes = 15;
inline constexpr TFieldType ftLargeInt = 18;

inline constexpr TFieldSubType fstNone = 0;
inline constexpr TFieldSubType fstFixed = 31;     // string
inline constexpr TFieldSubType fstWide = 32;      // string
inline constexpr TFieldSubType fstGUID = 50;      // string
inline constexpr TFieldSubType fstAutoInc = 29;   // integer
inline constexpr TFieldSubType fstMoney = 21;     // float
inline constexpr TFieldSubType fstMemo = 22;      // BLOB
inline constexpr TFieldSubType fstGraphic = 26;   // BLOB

}  // namespace quarix
