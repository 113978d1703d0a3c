/*
 * Turns numbers and dates into text by picture strings, and reads typed text back into values. A
 * number passes through ToDecimal and SplitRounded, so that rounding works on decimal digits and
 * not on the binary value, and ApplyPicture then walks one section of the picture and places those
 * digits. Dates go through AppendFormatted, which decodes the value and calls itself for pictures
 * held in the settings. The StrTo functions wrap their TryStrTo partners and raise EConvertError
 * when these return false. The replaceable clock behind Now() supplies the year when neither the
 * typed date nor the settings fix it.
 */
#include "platform/db/format_routines.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/db/db_errors.h"

namespace quarix::db {

namespace {

// The value's 15 significant digits and the position of the decimal point
// among them: value = 0.digits * 10^point.
struct TDecimal {
  std::string digits;
  int point = 0;
};

// Lets printf do the rounding to 15 digits and takes its text apart. The sign is dropped, so
// callers must add it themselves. Zero and non-finite values give the digit "0" with point 1.
TDecimal ToDecimal(double value) {
  TDecimal d;
  if (value == 0 || !std::isfinite(value)) {
    d.digits = "0";
    d.point = 1;
    return d;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  std::string s(buf);
  const auto e = s.find('e');
  for (std::size_t i = 0; i < e; ++i) {
    if (s[i] != '.') d.digits += s[i];
  }
  // The exponent counts from after the first digit, while point counts from before it, hence the 1
  // added: 1234.5 prints as 1.23450000000000e+03 and gives point 4, and 0.05 gives point -1.
  d.point = std::atoi(s.c_str() + e + 1) + 1;
  return d;
}

// Integer and fraction digits of value rounded to decimals, halves away from
// zero; the integer part without leading zeros ("" for zero).
void SplitRounded(double value, int decimals, std::string& int_part, std::string& frac_part) {
  // Working on the 15 digits makes 2.675 with two decimals come out as 2.68, although the nearest
  // double lies slightly below 2.675.
  TDecimal d = ToDecimal(value);
  std::string digits = d.digits;
  int point = d.point;
  // Index of the first digit to drop. It is negative when even the first significant digit lies
  // more than one place past the last decimal kept, as for 0.0004 with two decimals (cut -1), and
  // such a value rounds to zero.
  const int cut = point + decimals;
  if (cut < 0) {
    digits = "0";
    point = 1;
  } else if (cut < static_cast<int>(digits.size())) {
    const bool up = digits[cut] >= '5';
    digits.resize(cut);
    if (up) {
      int i = cut - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        // The carry ran past the first digit, so the number gains one in front: 9.995 with two
        // decimals goes from 999 to 1000 and point from 1 to 2, giving 10.00. The same path serves
        // cut 0, where 0.005 leaves no digits and becomes 0.01.
        digits.insert(digits.begin(), '1');
        ++point;
      }
    }
    // With cut 0 and no rounding up nothing is left, as for 0.004 with two decimals.
    if (digits.empty()) {
      digits = "0";
      point = 1;
    }
  }
  int_part.clear();
  frac_part.clear();
  for (int i = 0; i < point; ++i) {
    int_part += i < static_cast<int>(digits.size()) ? digits[i] : '0';
  }
  for (int i = 0; i < decimals; ++i) {
    // A negative index stands for the zeros between the point and the first significant digit; one
    // past the end is a zero beyond the 15 digits.
    const int k = point + i;
    frac_part += (k >= 0 && k < static_cast<int>(digits.size())) ? digits[k] : '0';
  }
  const auto nz = int_part.find_first_not_of('0');
  int_part = nz == std::string::npos ? std::string() : int_part.substr(nz);
}

// A ';' inside quotes does not split. The quotes stay in the sections because ReadPicture and
// ApplyPicture must skip over the quoted text again. The result has at least one section, even for
// an empty format, so index 0 can be used unchecked.
std::vector<std::string> SplitSections(std::string_view format) {
  std::vector<std::string> sections(1);
  char quote = 0;
  for (char c : format) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.emplace_back();
      continue;
    }
    sections.back() += c;
  }
  return sections;
}

// What one section asks for, counted before any output, since ApplyPicture must know the number of
// integer places before it can put the first digit. "#,##0.0#" gives int_places 4, int_zeros 1,
// dec_places 2, dec_zeros 1 and thousands on.
struct TPicture {
  int int_places = 0;  // digit placeholders before the decimal point
  int int_zeros = 0;   // digits always shown before the point
  int dec_zeros = 0;   // '0' after the point
  int dec_places = 0;  // all placeholders after the point
  bool thousands = false;
  bool has_point = false;
};

TPicture ReadPicture(const std::string& section) {
  TPicture p;
  char quote = 0;
  bool first_zero_seen = false;
  for (char c : section) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '0':
      case '#':
        if (p.has_point) {
          ++p.dec_places;
          // Holds the place of the last '0', so a '#' before it is forced as well: "0.#0" shows
          // two decimals even for a whole number.
          if (c == '0') p.dec_zeros = p.dec_places;
        } else {
          ++p.int_places;
          if (c == '0') first_zero_seen = true;
          // Every placeholder from the first '0' up to the point counts as forced, so "0##" pads 5
          // to 005.
          if (first_zero_seen) ++p.int_zeros;
        }
        break;
      case '.':
        p.has_point = true;
        break;
      case ',':
        p.thousands = true;
        break;
      default:
        break;
    }
  }
  return p;
}

// Takes the magnitude in abs_value and is told through minus whether to write a sign, which lets a
// negative section show the value without one. It rounds again to the decimals of its own section,
// which may differ from those of the first.
std::string ApplyPicture(const std::string& section, const TPicture& p, double abs_value,
                         bool minus, const TFormatSettings& s) {
  std::string int_digits, frac_digits;
  SplitRounded(abs_value, p.dec_places, int_digits, frac_digits);
  while (static_cast<int>(int_digits.size()) < p.int_zeros) int_digits.insert(0, "0");
  // Drops trailing zeros that stand only under '#': 1.5 under "0.0##" has fraction digits 500 and
  // keeps one. When none remain, the decimal separator is left out too.
  int shown_dec = p.dec_places;
  while (shown_dec > p.dec_zeros && frac_digits[shown_dec - 1] == '0') --shown_dec;

  std::string out;
  bool sign_done = !minus;
  // The sign is held back until the first placeholder or point, so literal text in front stays in
  // front: -5 under "$0.00" gives $-5.00.
  const auto put_sign = [&] {
    if (!sign_done) {
      out += '-';
      sign_done = true;
    }
  };
  const int len = static_cast<int>(int_digits.size());
  int int_seen = 0;
  int dec_seen = 0;
  bool after_point = false;
  char quote = 0;
  const auto emit_digit = [&](int pos_from_right) {
    out += int_digits[len - 1 - pos_from_right];
    // A separator follows a digit that has a multiple of three digits to its right, so 1234567
    // gets one after the 1 and one after the 4.
    if (p.thousands && pos_from_right > 0 && pos_from_right % 3 == 0) out += s.thousand_separator;
  };
  for (char c : section) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        out += c;
      }
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '0':
      case '#':
        if (!after_point) {
          put_sign();
          const int pos = p.int_places - 1 - int_seen;  // position from the right
          if (int_seen == 0) {
            // Digits beyond the placeholders all come out at the first one, so a short picture
            // never cuts a number: 1234 under "0" puts 123 here and the 4 just below.
            for (int k = len - 1; k > pos; --k) emit_digit(k);
          }
          // A placeholder left of the first digit writes nothing. Forced zeros are already part of
          // int_digits, which was padded to int_zeros.
          if (pos < len) emit_digit(pos);
          ++int_seen;
        } else {
          if (dec_seen < shown_dec) out += frac_digits[dec_seen];
          ++dec_seen;
        }
        break;
      case '.':
        if (!after_point) {
          put_sign();
          if (p.int_places == 0) {
            // A picture such as ".00" has no integer placeholder to carry the integer digits, so
            // they are written before the point; 0.5 has none and gives .50.
            for (int k = len - 1; k >= 0; --k) emit_digit(k);
          }
          after_point = true;
          if (shown_dec > 0) out += s.decimal_separator;
        } else {
          out += c;
        }
        break;
      case ',':
        break;
      default:
        out += c;
        break;
    }
  }
  // A section of nothing but literal text never reached put_sign, so the sign goes in front of
  // everything.
  if (!sign_done) out.insert(0, "-");
  return out;
}

}  // namespace

std::string FormatFloat(std::string_view format, double value) {
  return FormatFloat(format, value, GetFormatSettings());
}

std::string FormatFloat(std::string_view format, double value, const TFormatSettings& s) {
  // Pictures cannot show these values, and ToDecimal would turn them into zero, so they leave
  // before the format is looked at.
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  if (format.empty()) return FloatToStr(value, s);
  const std::vector<std::string> sections = SplitSections(format);
  const TPicture first = ReadPicture(sections[0]);
  std::string i0, f0;
  SplitRounded(std::fabs(value), first.dec_places, i0, f0);
  // Zero is judged after rounding to the first section's decimals. With "0.00;(0.00);nil" the
  // value -0.004 gives nil, and with "0.00" alone it gives 0.00 without a minus.
  const bool rounds_to_zero = i0.empty() && f0.find_first_not_of('0') == std::string::npos;
  if (rounds_to_zero || value == 0) {
    if (sections.size() >= 3 && !sections[2].empty()) {
      return ApplyPicture(sections[2], ReadPicture(sections[2]), 0, false, s);
    }
    return ApplyPicture(sections[0], first, 0, false, s);
  }
  if (value < 0) {
    if (sections.size() >= 2 && !sections[1].empty()) {
      return ApplyPicture(sections[1], ReadPicture(sections[1]), -value, false, s);
    }
    return ApplyPicture(sections[0], first, -value, true, s);
  }
  return ApplyPicture(sections[0], first, value, false, s);
}

std::string FormatCurr(std::string_view format, TCurrency value) {
  return FormatFloat(format, static_cast<double>(value) / kCurrencyScale);
}

std::string QuotedStr(std::string_view text) {
  std::string r;
  r.reserve(text.size() + 2);
  r += '\'';
  for (char c : text) {
    if (c == '\'') r += '\'';
    r += c;
  }
  r += '\'';
  return r;
}

std::string FloatToStr(double value) { return FloatToStr(value, GetFormatSettings()); }

std::string FloatToStr(double value, const TFormatSettings& s) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  // Plain notation serves point -3 to 15: 0.0001 (point -3) stays as it is, while 0.00001 becomes
  // 1E-5 and 1e15 (point 16) becomes 1E15.
  TDecimal d = ToDecimal(value);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  std::string out = value < 0 ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.point > 15 || d.point < -3) {
    out += d.digits[0];
    if (n > 1) {
      out += s.decimal_separator;
      out += d.digits.substr(1);
    }
    const int exp = d.point - 1;
    out += 'E';
    if (exp < 0) out += '-';
    out += std::to_string(std::abs(exp));
    return out;
  }
  if (d.point <= 0) {
    out += '0';
    out += s.decimal_separator;
    out += std::string(-d.point, '0');
    out += d.digits;
    return out;
  }
  // The trimmed zeros before the point must come back: 1200 has digits "12" and point 4.
  for (int i = 0; i < d.point; ++i) out += i < n ? d.digits[i] : '0';
  if (n > d.point) {
    out += s.decimal_separator;
    out += d.digits.substr(d.point);
  }
  return out;
}

std::string CurrToStr(TCurrency value) {
  const TFormatSettings s = GetFormatSettings();
  const bool negative = value < 0;
  // Negating as unsigned also covers the lowest value, whose positive counterpart does not fit the
  // signed type.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / kCurrencyScale);
  std::string frac = std::to_string(magnitude % kCurrencyScale);
  // Leading zeros must be restored before the trailing ones go: a remainder of 500 becomes 0500
  // and then 05. The pad count relies on a remainder of at most four digits.
  frac.insert(0, 4 - frac.size(), '0');
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) {
    out += s.decimal_separator;
    out += frac;
  }
  return out;
}

namespace {

const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

std::string Pad(int value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Only text is folded, so what must be given in lower case. The position at must not exceed
// text.size(), or the unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view what) {
  if (text.size() - at < what.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i) {
    const char a = text[at + i];
    const char b = what[i];
    const char la = (a >= 'A' && a <= 'Z') ? static_cast<char>(a + 32) : a;
    if (la != b) return false;
  }
  return true;
}

// Looks through the whole picture in advance, because the hour normally comes before the marker
// that switches it to the 12-hour clock. Quoted text does not count.
bool HasAmPm(std::string_view f) {
  char quote = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (quote != 0) {
      if (f[i] == quote) quote = 0;
      continue;
    }
    if (f[i] == '"' || f[i] == '\'') {
      quote = f[i];
    } else if (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") ||
               StartsWithNoCase(f, i, "ampm")) {
      return true;
    }
  }
  return false;
}

// Appends to out and raises EConvertError, before writing anything, when the value cannot be
// decoded. The pictures of the settings are expanded at depth 0 only, so one that itself contains
// c, t or ddddd cannot recurse without end. Each nested call has its own last and ampm.
void AppendFormatted(std::string& out, std::string_view f, TDateTime value,
                     const TFormatSettings& s, int depth) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  if (!TryDecodeDate(value, year, month, day) ||
      !TryDecodeTime(value, hour, minute, second, msec)) {
    throw EConvertError("Valor de fecha y hora fuera de rango");
  }
  const bool ampm = HasAmPm(f);
  char last = 0;
  std::size_t i = 0;
  const auto run = [&](char c) {
    std::size_t n = 0;
    while (i + n < f.size() && (f[i + n] == c || f[i + n] == c - 32 || f[i + n] == c + 32)) ++n;
    return static_cast<int>(n);
  };
  while (i < f.size()) {
    const char raw = f[i];
    const char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw + 32) : raw;
    if (raw == '"' || raw == '\'') {
      const auto end = f.find(raw, i + 1);
      // A quote without its partner takes the rest of the picture as literal text.
      const auto stop = end == std::string_view::npos ? f.size() : end;
      out.append(f.substr(i + 1, stop - i - 1));
      i = stop == f.size() ? stop : stop + 1;
      continue;
    }
    if (c == 'a' && ampm) {
      const bool pm = hour >= 12;
      if (StartsWithNoCase(f, i, "am/pm")) {
        out += pm ? "pm" : "am";
        // The whole marker is consumed here, or its m would be read as a month.
        i += 5;
      } else if (StartsWithNoCase(f, i, "a/p")) {
        out += pm ? "p" : "a";
        i += 3;
      } else if (StartsWithNoCase(f, i, "ampm")) {
        out += pm ? "PM" : "AM";
        i += 4;
      } else {
        out += raw;
        ++i;
      }
      continue;
    }
    switch (c) {
      case 'd': {
        const int n = run('d');
        i += n;
        // Day 0 gives 6, Saturday, and day 1 gives 0, Sunday. Since fmod keeps the sign of a
        // negative operand, 7 is added before the last remainder: day -7 goes from -1 to 6.
        const int wd = static_cast<int>(std::fmod(std::floor(value) + 6.0, 7.0) + 7) % 7;
        if (n == 1)
          out += std::to_string(day);
        else if (n == 2)
          out += Pad(day, 2);
        else if (n == 3)
          out += kShortDays[wd];
        else if (n == 4)
          out += kLongDays[wd];
        else if (depth == 0)
          AppendFormatted(out, s.short_date_format, value, s, depth + 1);
        last = 'd';
        break;
      }
      case 'm': {
        const int n = run('m');
        i += n;
        // Separators, literals and quoted text leave last alone, so the mm of "hh:mm" still
        // follows an h and means minutes. Three or more letters name a month even there.
        if (last == 'h' && n <= 2) {
          out += n == 1 ? std::to_string(minute) : Pad(minute, 2);
        } else if (n == 1) {
          out += std::to_string(month);
        } else if (n == 2) {
          out += Pad(month, 2);
        } else if (n == 3) {
          out += kShortMonths[month - 1];
        } else {
          out += kLongMonths[month - 1];
        }
        last = 'm';
        break;
      }
      case 'y': {
        const int n = run('y');
        i += n;
        out += n <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
        last = 'y';
        break;
      }
      case 'h': {
        const int n = run('h');
        i += n;
        int h = hour;
        if (ampm) {
          // Midnight and noon both show as 12, and 13 shows as 1.
          h = hour % 12;
          if (h == 0) h = 12;
        }
        out += n == 1 ? std::to_string(h) : Pad(h, 2);
        last = 'h';
        break;
      }
      case 'n': {
        const int n = run('n');
        i += n;
        out += n == 1 ? std::to_string(minute) : Pad(minute, 2);
        last = 'n';
        break;
      }
      case 's': {
        const int n = run('s');
        i += n;
        out += n == 1 ? std::to_string(second) : Pad(second, 2);
        last = 's';
        break;
      }
      case 'z': {
        const int n = run('z');
        i += n;
        out += n >= 3 ? Pad(msec, 3) : std::to_string(msec);
        last = 'z';
        break;
      }
      case 't': {
        const int n = run('t');
        i += n;
        if (depth == 0) {
          AppendFormatted(out, n == 1 ? s.short_time_format : s.long_time_format, value, s,
                          depth + 1);
        }
        last = 't';
        break;
      }
      case 'c':
        ++i;
        if (depth == 0) {
          AppendFormatted(out, s.short_date_format, value, s, depth + 1);
          // At exactly midnight the time, with its space, is left out.
          if (hour != 0 || minute != 0 || second != 0 || msec != 0) {
            out += ' ';
            AppendFormatted(out, s.long_time_format, value, s, depth + 1);
          }
        }
        last = 'c';
        break;
      case '/':
        out += s.date_separator;
        ++i;
        break;
      case ':':
        out += s.time_separator;
        ++i;
        break;
      default:
        out += raw;
        ++i;
        break;
    }
  }
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value) {
  return FormatDateTime(format, value, GetFormatSettings());
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& s) {
  std::string out;
  AppendFormatted(out, format.empty() ? std::string_view("c") : format, value, s, 0);
  return out;
}

std::string DateToStr(TDateTime value) {
  // One copy of the settings supplies both the picture and the separators, so a change made
  // meanwhile cannot mix the two.
  const TFormatSettings s = GetFormatSettings();
  return FormatDateTime(s.short_date_format, value, s);
}

std::string TimeToStr(TDateTime value) {
  const TFormatSettings s = GetFormatSettings();
  return FormatDateTime(s.long_time_format, value, s);
}

std::string DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }

namespace {

std::string_view Trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// Reads up to three groups of digits separated by single separators.
bool ReadNumberGroups(std::string_view t, char separator, std::vector<std::string>& groups) {
  groups.assign(1, std::string());
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      groups.back() += c;
    } else if (c == separator || c == '/' || c == '-' || c == '.') {
      // An empty group here means a leading or doubled separator; a trailing one is caught after
      // the loop.
      if (groups.back().empty()) return false;
      groups.emplace_back();
    } else {
      return false;
    }
  }
  if (groups.back().empty() || groups.size() > 3) return false;
  for (const auto& g : groups) {
    // The limit of four digits also keeps std::stoi in the caller from overflowing.
    if (g.size() > 4) return false;
  }
  return true;
}

// Null stands for the machine's clock.
std::atomic<TNowFunction> g_now{nullptr};

TDateTime MachineNow() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::tm tm{};
  const std::time_t t = ts.tv_sec;
  localtime_r(&t, &tm);
  TDateTime d = 0, tt = 0;
  TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, d);
  // tm_sec may be 60 in a leap second, hence the cap at 59.
  TryEncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec,
                static_cast<int>(ts.tv_nsec / 1000000), tt);
  return CombineDateTime(d, tt);
}

// Goes through Now(), so a replaced clock also decides how years are completed.
int CurrentYear() {
  int y = 0, m = 0, d = 0;
  if (!TryDecodeDate(Now(), y, m, d)) return 2000;
  return y;
}

}  // namespace

bool TryStrToDate(std::string_view text, TDateTime& value) {
  return TryStrToDate(text, value, GetFormatSettings());
}

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& s) {
  std::vector<std::string> groups;
  if (!ReadNumberGroups(Trim(text), s.date_separator, groups) || groups.size() < 2) return false;
  // Order of day, month and year in the short picture.
  std::string order;
  // Takes the first appearance of each letter: "yyyy-mm-dd" gives "ymd". A picture lacking one of
  // the three falls back to "dmy", which also guarantees that the 'y' erased for two groups is
  // there.
  for (char c : s.short_date_format) {
    const char l = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos) order += l;
  }
  if (order.size() != 3) order = "dmy";
  if (groups.size() == 2) order.erase(order.find('y'), 1);
  int day = 0, month = 0, year = s.default_year > 0 ? s.default_year : CurrentYear();
  bool short_year = false;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const int n = std::stoi(groups[k]);
    if (order[k] == 'd') {
      if (groups[k].size() > 2) return false;
      day = n;
    } else if (order[k] == 'm') {
      if (groups[k].size() > 2) return false;
      month = n;
    } else {
      // A year of three digits is a slip of one: neither the century's year
      // nor a year of the first millennium.
      if (groups[k].size() == 3) return false;
      year = n;
      short_year = groups[k].size() <= 2;
    }
  }
  if (short_year && s.two_digit_year_start > 0) {
    const int start = s.two_digit_year_start;
    // Puts the year in the century of start and moves it up when it falls before: with 1950, 50
    // gives 1950 and 49 goes from 1949 to 2049.
    year += start / 100 * 100;
    if (year < start) year += 100;
  } else if (short_year) {
    const int now = CurrentYear();
    year += now / 100 * 100;
    if (s.two_digit_year_window > 0) {
      // The window is the 100 years ending at last. With now 2024 and a window of 50, last is
      // 2074, so 74 gives 2074 and 80 goes back to 1980. With now 2060, last is 2110 and 05 moves
      // up to 2105.
      const int last = now + s.two_digit_year_window;
      if (year > last)
        year -= 100;
      else if (year <= last - 100)
        year += 100;
    }
  }
  return TryEncodeDate(year, month, day, value);
}

TDateTime StrToDate(std::string_view text) {
  TDateTime v = 0;
  if (!TryStrToDate(text, v)) {
    throw EConvertError("'" + std::string(text) + "' no es una fecha válida");
  }
  return v;
}

bool TryStrToTime(std::string_view text, TDateTime& value) {
  const TFormatSettings s = GetFormatSettings();
  std::string_view t = Trim(text);
  int parts[3] = {0, 0, 0};
  int count = 0;
  std::string cur;
  // Runs one step past the end so that the last group is closed by the same branch as the others.
  // That branch rejects a fourth group before it could be written outside parts.
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      cur += t[i];
    } else if (i == t.size() || t[i] == s.time_separator || t[i] == ':') {
      if (cur.empty() || cur.size() > 2 || count == 3) return false;
      parts[count++] = std::stoi(cur);
      cur.clear();
    } else {
      return false;
    }
  }
  if (count < 2) return false;
  return TryEncodeTime(parts[0], parts[1], parts[2], 0, value);
}

TDateTime StrToTime(std::string_view text) {
  TDateTime v = 0;
  if (!TryStrToTime(text, v)) {
    throw EConvertError("'" + std::string(text) + "' no es una hora válida");
  }
  return v;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  std::string_view t = Trim(text);
  // Without a space the text is read as a date alone. Further spaces before the time are removed
  // by TryStrToTime.
  const auto space = t.find(' ');
  if (space == std::string_view::npos) return TryStrToDate(t, value);
  TDateTime d = 0, tm = 0;
  if (!TryStrToDate(t.substr(0, space), d) || !TryStrToTime(t.substr(space + 1), tm)) return false;
  value = CombineDateTime(d, tm);
  return true;
}

TDateTime StrToDateTime(std::string_view text) {
  TDateTime v = 0;
  if (!TryStrToDateTime(text, v)) {
    throw EConvertError("'" + std::string(text) + "' no es una fecha y hora válida");
  }
  return v;
}

bool TryStrToFloat(std::string_view text, double& value) {
  return TryStrToFloat(text, value, GetFormatSettings());
}

// Rewrites the text with '.' as the decimal point, because std::from_chars ignores the locale and
// knows no other. Thousands separators are refused: under the default settings "1,234.5" fails. On
// failure value keeps what it had.
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& s) {
  std::string_view t = Trim(text);
  if (t.empty()) return false;
  std::string plain;
  bool seen_digit = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      seen_digit = true;
      plain += c;
    } else if (c == s.decimal_separator) {
      plain += '.';
    } else if (c == '+' && i == 0) {
      // std::from_chars does not take a leading plus, so it is left out.
      continue;
    } else if (c == '-' || c == '+' || c == 'e' || c == 'E') {
      plain += c;
    } else {
      return false;
    }
  }
  if (!seen_digit) return false;
  double v = 0;
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // The whole text must be consumed; this is what rejects misplaced signs and second decimal
  // points, as in "1-2" or "1.5.2".
  if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || !std::isfinite(v)) {
    return false;
  }
  value = v;
  return true;
}

double StrToFloat(std::string_view text) {
  double v = 0;
  if (!TryStrToFloat(text, v)) {
    throw EConvertError("'" + std::string(text) + "' no es un número válido");
  }
  return v;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
  std::string_view t = Trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  std::int64_t v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // Catches both numbers beyond 64 bits and trailing characters, as in "12a".
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  value = v;
  return true;
}

// Passing null brings the machine's clock back.
void SetNowFunction(TNowFunction function) { g_now.store(function); }

TDateTime Now() {
  // Loaded once, so the pointer tested is the one called even if another thread replaces it in
  // between.
  const TNowFunction f = g_now.load();
  return f != nullptr ? f() : MachineNow();
}

TDateTime Date() { return std::floor(Now()); }

}  // namespace quarix::db
