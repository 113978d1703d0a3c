/*
 * Turns a typed amount into a double or into the reason it is refused, and words that reason in
 * Spanish. ReadAmountText trims blanks, takes off the sign, decides which separator marks the
 * decimals and rebuilds the digits with a point for from_chars. ReadAmount runs it and, on a
 * refusal, hands the outcome to AmountTextError with the same settings and decimals, so the
 * message matches the rule that was applied.
 */
#include "platform/db/amount_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/db/format_routines.h"

namespace quarix::db {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSeparator(char c) { return c == '.' || c == ','; }

std::string_view TrimBlanks(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// Whole groups of thousands: 1 to 3 digits, then 3 digits after each mark.
bool WholeGroups(std::string_view digits, char mark) {
  // Empty groups fail as well: "1." ends in a group of length 0. "1234" without a mark fails as a
  // first group of four digits, while "1.234.567" passes with lengths 1, 3 and 3.
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t end = std::min(digits.find(mark, start), digits.size());
    const std::size_t length = end - start;
    if (first ? (length < 1 || length > 3) : length != 3) return false;
    if (end == digits.size()) return true;
    first = false;
    start = end + 1;
  }
}

std::string Without(std::string_view text, char mark) {
  std::string out;
  for (char c : text)
    if (c != mark) out += c;
  return out;
}

}  // namespace

TAmountRead ReadAmountText(std::string_view text, double& value) {
  return ReadAmountText(text, value, GetFormatSettings());
}

// value is written only when the result is arNumber; on every other outcome the caller's variable
// keeps what it held.
TAmountRead ReadAmountText(std::string_view text, double& value, const TFormatSettings& s,
                           int decimals) {
  std::string_view t = TrimBlanks(text);
  if (t.empty()) return TAmountRead::arEmpty;
  // An exponent hides how large the amount is and how many decimals it has.
  if (t.find_first_of("eE") != std::string_view::npos) {
    // Words containing an e land here too, so TryStrToFloat decides between an exponent and text
    // that is no number.
    double ignored = 0;
    return TryStrToFloat(t, ignored, s) ? TAmountRead::arExponent : TAmountRead::arInvalid;
  }
  bool negative = false;
  if (t.front() == '-' || t.front() == '+') {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // Without this test a lone "-" or "," would pass the next one and be read as zero, since an
  // empty whole part becomes "0" below.
  if (std::none_of(t.begin(), t.end(), IsDigit)) return TAmountRead::arInvalid;
  if (!std::all_of(t.begin(), t.end(), [](char c) { return IsDigit(c) || IsSeparator(c); }))
    return TAmountRead::arInvalid;

  std::string whole;
  std::string fraction;
  const std::size_t last = t.find_last_of(".,");
  if (last == std::string_view::npos) {
    whole = std::string(t);
  } else {
    const char mark = t[last];
    const char other = mark == '.' ? ',' : '.';
    // Counted over the whole text, so "1,234.567,89" is refused although a point stands between
    // its commas. "1.234,56" gives one mark, before "1.234" and after "56".
    const std::size_t marks = std::count(t.begin(), t.end(), mark);
    const std::string_view before = t.substr(0, last);
    const std::string_view after = t.substr(last + 1);
    if (before.find(other) != std::string_view::npos) {
      // Both separators: the last one is the decimal one.
      if (marks != 1 || !WholeGroups(before, other)) return TAmountRead::arInvalid;
      whole = Without(before, other);
      fraction = std::string(after);
    } else if (marks > 1) {
      // One separator repeated can only group thousands.
      if (!WholeGroups(t, mark)) return TAmountRead::arInvalid;
      whole = Without(t, mark);
    } else {
      // With a thousands point and a decimal comma, "1.234" is ambiguous, while "0.234",
      // "1234.567" and "1.23" fall through and take the point as the decimal mark.
      if (mark == s.thousand_separator && mark != s.decimal_separator && after.size() == 3 &&
          !before.empty() && before.size() <= 3 && before.front() != '0')
        return TAmountRead::arAmbiguous;
      whole = std::string(before);
      fraction = std::string(after);
    }
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // from_chars ignores the locale and expects a point, so "1.234,50" arrives as "1234.5".
  std::string plain = (whole.empty() ? "0" : whole) + "." + (fraction.empty() ? "0" : fraction);
  double v = 0;
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // An out-of-range result is let through here so that a run of several hundred digits ends as
  // arTooLarge, not arInvalid.
  if ((r.ec != std::errc() && r.ec != std::errc::result_out_of_range) ||
      r.ptr != plain.data() + plain.size())
    return TAmountRead::arInvalid;
  if (r.ec == std::errc::result_out_of_range || !std::isfinite(v) || v > kLargestAmount)
    return TAmountRead::arTooLarge;
  // Trailing zeros are gone by now, so "12,500" counts one decimal and passes with a limit of 2. A
  // negative limit counts as 0.
  if (static_cast<int>(fraction.size()) > std::max(decimals, 0))
    return TAmountRead::arTooManyDecimals;
  value = negative ? -v : v;
  return TAmountRead::arNumber;
}

std::string AmountTextError(std::string_view text, TAmountRead read, int decimals) {
  return AmountTextError(text, read, GetFormatSettings(), decimals);
}

std::string AmountTextError(std::string_view text) {
  double ignored = 0;
  const TAmountRead read = ReadAmountText(text, ignored);
  if (read == TAmountRead::arEmpty || read == TAmountRead::arNumber) return "";
  return AmountTextError(text, read);
}

std::string AmountTextError(std::string_view text, TAmountRead read, const TFormatSettings& s,
                            int decimals) {
  const std::string shown(TrimBlanks(text));
  const char decimal = s.decimal_separator;
  if (read == TAmountRead::arExponent)
    return "\"" + shown + "\" no es un importe válido: escriba todas sus cifras, sin exponente.";
  if (read == TAmountRead::arTooManyDecimals) {
    if (decimals <= 0) return "El importe \"" + shown + "\" no admite decimales.";
    return "El importe \"" + shown + "\" lleva más de " + std::to_string(decimals) +
           (decimals == 1 ? " decimal." : " decimales.");
  }
  if (read == TAmountRead::arTooLarge)
    return "El importe \"" + shown + "\" supera el mayor que admite el programa, " +
           FormatFloat(",0.00", kLargestAmount, s) + ".";
  if (read == TAmountRead::arAmbiguous) {
    std::string decimals = shown;
    std::replace(decimals.begin(), decimals.end(), s.thousand_separator, decimal);
    return "El importe \"" + shown + "\" es ambiguo: escriba " +
           Without(shown, s.thousand_separator) + " si son unidades o " + decimals +
           " si lleva decimales.";
  }
  // Outcomes not handled above end here; the example follows the settings, showing 1234,56 when
  // the decimal separator is a comma.
  return "\"" + shown + "\" no es un importe válido: escriba los decimales tras una coma o un " +
         "punto, por ejemplo 1234" + std::string(1, decimal) + "56.";
}

TAmountResult ReadAmount(std::string_view text, int decimals) {
  TAmountResult r;
  const TFormatSettings s = GetFormatSettings();
  const TAmountRead read = ReadAmountText(text, r.value, s, decimals);
  // Blanks count as ok with the value 0; empty is what tells them from a typed 0.
  r.empty = read == TAmountRead::arEmpty;
  r.ok = r.empty || read == TAmountRead::arNumber;
  if (r.empty) r.value = 0;
  if (!r.ok) r.error = AmountTextError(text, read, s, decimals);
  return r;
}

}  // namespace quarix::db
