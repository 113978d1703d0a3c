// Sortable key bytes of numbers: an unsigned byte comparison of the bytes
// orders them as the numbers. Each routine writes its fixed count of bytes.
#pragma once

#include <cstdint>

namespace quarix {

void SmallIntToKeyBytes(std::int16_t value, std::uint8_t* dest) noexcept;  // 2 bytes
void WordToKeyBytes(std::uint16_t value, std::uint8_t* dest) noexcept;     // 2 bytes
void IntToKeyBytes(std::int32_t value, std::uint8_t* dest) noexcept;       // 4 bytes
void Int64ToKeyBytes(std::int64_t value, std::uint8_t* dest) noexcept;     // 8 bytes
void CurrToKeyBytes(std::int64_t currency, std::uint8_t* dest) noexcept;   // 8 bytes
void FloatToKeyBytes(double value, std::uint8_t* dest) noexcept;           // 8 bytes

}  // namespace quarix
