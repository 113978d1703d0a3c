/*
 * Converts currency values, held as integers scaled by 10^4, to and from packed decimal digits,
 * and reads the older integer form. CurrencyToBCD rounds and packs, while both readers reduce
 * their input to a digit string, a count of decimals and a sign, and leave scaling, rounding and
 * the range check to DigitsToCurrency.
 */
#include "platform/db/bcd.h"

#include <string>

namespace quarix {

namespace {

// Builds a currency from a run of decimal digits with the given number of
// them after the point; extra decimals are rounded half away from zero.
bool DigitsToCurrency(std::string digits, int decimals, bool negative, TCurrency& value) {
  // Leading zeros keep whole from going negative: "5" with 3 decimals becomes "005" and yields 50,
  // which is 0.0050.
  if (decimals > static_cast<int>(digits.size()))
    digits.insert(0, static_cast<std::size_t>(decimals) - digits.size(), '0');
  unsigned __int128 acc = 0;
  const int whole = static_cast<int>(digits.size()) - decimals;
  // Digits of the value scaled by 10^4: the whole part and four decimals.
  const int keep = whole + 4;
  // "12345" with 2 decimals has keep 7 and is filled with zeros to 1234500. Stopping above 2^64
  // keeps acc far from overflowing 128 bits.
  for (int i = 0; i < keep; ++i) {
    const int digit = i < static_cast<int>(digits.size()) ? digits[i] - '0' : 0;
    acc = acc * 10 + static_cast<unsigned>(digit);
    if (acc > (static_cast<unsigned __int128>(1) << 64)) return false;
  }
  if (keep < static_cast<int>(digits.size()) && digits[keep] >= '5') acc += 1;
  const unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 63)
                                           : (static_cast<unsigned __int128>(1) << 63) - 1;
  if (acc > limit) return false;
  // Negating in unsigned arithmetic lets a magnitude of 2^63 become the lowest value without
  // signed overflow.
  if (negative)
    value = static_cast<TCurrency>(0 - static_cast<std::uint64_t>(acc));
  else
    value = static_cast<TCurrency>(static_cast<std::uint64_t>(acc));
  return true;
}

}  // namespace

TBcd CurrencyToBCD(TCurrency value, int scale) {
  const int places = scale < 0 ? 0 : (scale > 4 ? 4 : scale);
  // Rounding first means the divisions below drop only zeros: 123.45 at scale 2 goes from 1234500
  // to 12345.
  if (places < 4) value = RoundCurrency(value, places);
  TBcd bcd{};
  const bool negative = value < 0;
  std::uint64_t mag =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  for (int i = places; i < 4; ++i) mag /= 10;
  bcd[0] = 32;
  bcd[1] = static_cast<std::uint8_t>((negative && mag != 0 ? 0x80 : 0) | places);
  // Digits are laid from the right, pos 31 being the low nibble of byte 17; positions left over
  // stay 0.
  for (int pos = 31; pos >= 0 && mag != 0; --pos) {
    const auto digit = static_cast<std::uint8_t>(mag % 10);
    mag /= 10;
    std::uint8_t& b = bcd[2 + pos / 2];
    b = pos % 2 == 0 ? static_cast<std::uint8_t>((b & 0x0F) | (digit << 4))
                     : static_cast<std::uint8_t>((b & 0xF0) | digit);
  }
  return bcd;
}

bool BCDToCurrency(const std::uint8_t* bcd, TCurrency& value) noexcept {
  const int precision = bcd[0];
  if (precision == 0) {
    value = 0;
    return true;
  }
  const int places = bcd[1] & 0x3F;
  // The caller's buffer must reach byte 2 + (precision - 1) / 2, as the loop reads that far.
  if (precision > 64 || places > precision || (bcd[1] & 0x40) != 0) return false;
  std::string digits;
  digits.reserve(precision);
  for (int i = 0; i < precision; ++i) {
    const std::uint8_t b = bcd[2 + i / 2];
    const int digit = i % 2 == 0 ? b >> 4 : b & 0x0F;
    if (digit > 9) return false;
    digits += static_cast<char>('0' + digit);
  }
  return DigitsToCurrency(digits, places, (bcd[1] & 0x80) != 0, value);
}

bool OldDecimalToCurrency(std::int64_t old_decimal, TCurrency& value) noexcept {
  const bool negative = old_decimal < 0;
  std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(old_decimal)
                               : static_cast<std::uint64_t>(old_decimal);
  // Taken from the magnitude, so -123452 gives 2 decimals, the digits 12345 and the value -123.45.
  const int decimals = static_cast<int>(mag % 10);
  mag /= 10;
  std::string digits = std::to_string(mag);
  if (digits == "0") digits.clear();
  return DigitsToCurrency(digits, decimals, negative, value);
}

}  // namespace quarix
