/*
 * Turns number text into integers, doubles and currency scaled by 10,000, and back. The integer
 * readers accumulate digits directly under an overflow test. The float and currency readers share
 * one scanner, which reduces the text to a sign, significant digits and a decimal exponent; each
 * then builds its own result from those parts. The readers report failure through their return
 * value and write the output argument just on success, so a caller must test the result before
 * using it.
 */
#include "engine/core/text/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quarix {

namespace {

// Stands for 0.digits times ten to the power of point, with the sign apart. "12.5e1" gives digits
// 125 and point 3, hence 125; "0.05" gives digits 5 and point -1. Zero has no digits left, so
// callers test for an empty string first.
struct ScannedNumber {
  bool negative = false;
  std::string digits;      // integer and fraction digits, leading zeros removed
  std::int64_t point = 0;  // digits before the decimal point, after the exponent
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ScanNumber(std::string_view t, char sep, ScannedNumber& out) {
  std::size_t i = 0;
  while (i < t.size() && IsBlank(t[i])) ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) out.negative = t[i++] == '-';
  // any counts digits on both sides of the separator, so "5." and ".5" pass while a lone separator
  // is refused.
  std::size_t int_digits = 0, any = 0;
  std::string digits;
  while (i < t.size() && IsDigit(t[i])) {
    digits += t[i++];
    ++int_digits;
    ++any;
  }
  if (i < t.size() && t[i] == sep) {
    ++i;
    while (i < t.size() && IsDigit(t[i])) {
      digits += t[i++];
      ++any;
    }
  }
  if (any == 0) return false;
  std::int64_t exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
    if (i >= t.size() || !IsDigit(t[i])) return false;
    while (i < t.size() && IsDigit(t[i])) {
      // Further exponent digits are consumed but no longer added once 100,000 is reached, so the
      // value stays below 1,000,000 and cannot overflow.
      if (exponent < 100'000) exponent = exponent * 10 + (t[i] - '0');
      ++i;
    }
    if (exp_negative) exponent = -exponent;
  }
  while (i < t.size() && IsBlank(t[i])) ++i;
  if (i != t.size()) return false;
  std::size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  out.digits = digits.substr(lead);
  // Each leading zero removed moves the point one place left: "0.05" has one integer digit and two
  // leading zeros, giving -1.
  out.point = static_cast<std::int64_t>(int_digits) - static_cast<std::int64_t>(lead) + exponent;
  return true;
}

}  // namespace

bool TryTextToInt64(std::string_view text, std::int64_t& value) noexcept {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  std::uint64_t mag = 0;
  // The negative range reaches one further than the positive, so the limit depends on the sign.
  const std::uint64_t limit = negative ? 0x8000'0000'0000'0000ull : 0x7FFF'FFFF'FFFF'FFFFull;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    const unsigned d = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, as mag * 10 + d might wrap. For the positive limit and d = 8 the
    // largest mag allowed is 922337203685477579, so 9223372036854775808 is refused, while the same
    // digits ending in 7 pass.
    if (mag > (limit - d) / 10) return false;
    mag = mag * 10 + d;
  }
  // Negating in unsigned arithmetic lets the magnitude 2^63 become the smallest int64 without
  // signed overflow.
  value = negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
  return true;
}

bool TryTextToInt32(std::string_view text, std::int32_t& value) noexcept {
  std::int64_t v;
  if (!TryTextToInt64(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

bool TryTextToFloat(std::string_view text, char decimal_separator, double& value) noexcept {
  ScannedNumber n;
  if (!ScanNumber(text, decimal_separator, n)) return false;
  if (n.digits.empty()) {
    value = n.negative ? -0.0 : 0.0;
    return true;
  }
  // Far outside the range of a double the answer is known without parsing: "1e500" has point 501
  // and is refused, "1e-500" has point -499 and becomes a signed zero.
  if (n.point > 400) return false;
  if (n.point < -400) {
    value = n.negative ? -0.0 : 0.0;
    return true;
  }
  // Rebuilt with a dot because from_chars accepts no other separator; it also ignores the C
  // locale.
  std::string canon = "0." + n.digits + "e" + std::to_string(n.point);
  double v = 0;
  const auto r = std::from_chars(canon.data(), canon.data() + canon.size(), v);
  if (r.ptr != canon.data() + canon.size()) return false;
  // from_chars reports overflow and underflow with the same code, so the sign of point tells them
  // apart: "1e309" is refused, "1e-330" becomes zero.
  if (r.ec == std::errc::result_out_of_range) {
    if (n.point > 0) return false;
    v = 0;  // below the smallest double
  } else if (r.ec != std::errc() || !std::isfinite(v)) {
    return false;
  }
  value = n.negative ? -v : v;
  return true;
}

bool TryTextToCurr(std::string_view text, char decimal_separator, std::int64_t& value) noexcept {
  ScannedNumber n;
  if (!ScanNumber(text, decimal_separator, n)) return false;
  // For "12.34565" the point is 2, so 6 digits are kept: 123456, and the following 5 rounds it up
  // to 123457, meaning 12.3457. A negative keep means a value below 0.00001, too small to round up
  // to one ten-thousandth.
  const std::int64_t keep = n.point + 4;  // digits that land in the scaled integer
  if (n.digits.empty() || keep < 0) {
    value = 0;
    return true;
  }
  // The first digit is not zero, so more than 20 kept digits exceed 64 bits; up to 20 fit the
  // 128-bit accumulator with room for rounding.
  if (keep > 20) return false;
  unsigned __int128 acc = 0;
  for (std::int64_t i = 0; i < keep; ++i) {
    const int d = i < static_cast<std::int64_t>(n.digits.size()) ? n.digits[i] - '0' : 0;
    acc = acc * 10 + static_cast<unsigned>(d);
  }
  if (keep < static_cast<std::int64_t>(n.digits.size()) && n.digits[keep] >= '5') acc += 1;
  const unsigned __int128 limit = (static_cast<unsigned __int128>(1) << 63) - (n.negative ? 0 : 1);
  if (acc > limit) return false;
  const auto mag = static_cast<std::uint64_t>(acc);
  value = n.negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
  return true;
}

std::string FloatToText(double value, char decimal_separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Catches negative zero too, which would otherwise keep its sign.
  if (value == 0) return "0";
  char buf[64];
  // d.dddddddddddddde+XX: 15 significant digits, correctly rounded.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string s(buf, r.ptr);
  std::string out;
  std::size_t i = 0;
  if (s[0] == '-') {
    out += '-';
    i = 1;
  }
  const std::size_t e = s.find('e');
  std::string digits;
  for (std::size_t k = i; k < e; ++k)
    if (IsDigit(s[k])) digits += s[k];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exp10 = std::stoi(s.substr(e + 1));  // value = d.ddd x 10^exp10
  const int point = exp10 + 1;                   // digits before the decimal point
  // 1E15 has point 16 and takes the exponent form; 0.0001 has point -3 and is still written out,
  // while 0.00001 becomes 1E-5.
  if (point > 15 || point < -3) {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimal_separator;
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exp10);
    return out;
  }
  // Three layouts by position of the point: 0.05 (digits 5, point -1) gets zeros in front, 1500
  // (digits 15, point 4) gets zeros behind, and 12.5 (digits 125, point 2) is split.
  if (point <= 0) {
    out += '0';
    out += decimal_separator;
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += decimal_separator;
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

std::string CurrToText(std::int64_t value, char decimal_separator) {
  const bool negative = value < 0;
  // The unsigned negation also holds for the smallest int64, whose magnitude has no signed
  // counterpart.
  const std::uint64_t mag =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string out = negative ? "-" : "";
  out += std::to_string(mag / 10'000);
  std::uint64_t frac = mag % 10'000;
  if (frac != 0) {
    char buf[8];
    // The padding keeps the place value: 10500 leaves a fraction of 500, written 0500 and trimmed
    // to 05, giving 1.05.
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
    std::string f(buf);
    while (f.back() == '0') f.pop_back();
    out += decimal_separator;
    out += f;
  }
  return out;
}

bool TryTextToInt(std::string_view text, int& value) noexcept {
  std::int32_t v;
  if (!TryTextToInt32(text, v)) return false;
  value = v;
  return true;
}

// Strips bytes up to and including the space. The unsigned comparison keeps characters from 0x80
// up, which would be negative where char is signed.
std::string_view TrimBlanks(std::string_view s) noexcept {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace quarix
