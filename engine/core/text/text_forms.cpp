/*
 * Writes and reads dates, times, booleans and numbers in fixed text forms, independent of the
 * process's date and time formats. Dates are year-month-day joined by dashes, and times are
 * colon-separated with an optional AM or PM. Internal Try functions do the date and time parsing
 * and return false, so that AnsiStrToDateTime can combine them under one error; the public readers
 * turn failure into a convert error. Writers return an empty text for a date or time that cannot
 * be decoded.
 */
#include "engine/core/text/text_forms.h"

#include <cstdio>

#include "engine/core/text/convert_error.h"
#include "engine/core/text/number_text.h"
#include "platform/db/charset.h"
#include "platform/db/format_settings.h"

namespace quarix {

namespace {

constexpr std::string_view kNotDate = "is not a valid date";
constexpr std::string_view kNotTime = "is not a valid time";
constexpr std::string_view kNotDateTime = "is not a valid date and time";
constexpr std::string_view kNotBool = "is not a valid boolean";
// Also used when currency text is refused.
constexpr std::string_view kNotFloat = "is not a valid floating point value";

std::string Padded(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

// Splits at the first two dashes and leaves the rest to the integer reader, so a missing part or a
// third dash as in "2024-02-05-1" is refused. Leading zeros are optional.
bool TryAnsiStrToDate(std::string_view text, TDateTime& result) {
  const std::size_t d1 = text.find('-');
  if (d1 == std::string_view::npos) return false;
  const std::string_view rest = text.substr(d1 + 1);
  const std::size_t d2 = rest.find('-');
  if (d2 == std::string_view::npos) return false;
  int y, m, d;
  if (!TryTextToInt(text.substr(0, d1), y) || !TryTextToInt(rest.substr(0, d2), m) ||
      !TryTextToInt(rest.substr(d2 + 1), d))
    return false;
  return TryEncodeDate(y, m, d, result);
}

// Case-ignoring search for a two-letter marker.
std::size_t FindMarker(std::string_view s, std::string_view marker) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (UpperChar(static_cast<unsigned char>(s[i])) == marker[0] &&
        UpperChar(static_cast<unsigned char>(s[i + 1])) == marker[1])
      return i;
  return std::string_view::npos;
}

bool TryAnsiStrToTime(std::string_view text, TDateTime& result) {
  std::string s(text);
  bool twelve_hour = false;
  int offset = 0;
  std::size_t p = FindMarker(s, "AM");
  if (p != std::string::npos) {
    twelve_hour = true;
  } else if ((p = FindMarker(s, "PM")) != std::string::npos) {
    twelve_hour = true;
    offset = 12;
  }
  if (twelve_hour) s.erase(p, 2);
  // Removing the marker from "10:30 PM" leaves a blank at the end, which the integer reader would
  // refuse. The view points into s, so s must stay unchanged from here on.
  const std::string_view t = TrimBlanks(s);
  const std::size_t c1 = t.find(':');
  if (c1 == std::string_view::npos) return false;
  int hour, minute, second = 0, msec = 0;
  if (!TryTextToInt(t.substr(0, c1), hour)) return false;
  const std::string_view rest = t.substr(c1 + 1);
  const std::size_t c2 = rest.find(':');
  if (c2 == std::string_view::npos) {
    if (!TryTextToInt(rest, minute)) return false;
  } else {
    if (!TryTextToInt(rest.substr(0, c2), minute)) return false;
    const std::string_view sec = rest.substr(c2 + 1);
    // The digits after the dot are a count of milliseconds, not a decimal fraction: ".5" means 5,
    // ".500" means 500.
    const std::size_t dot = sec.find('.');
    if (dot == std::string_view::npos) {
      if (!TryTextToInt(sec, second)) return false;
    } else if (!TryTextToInt(sec.substr(0, dot), second) ||
               !TryTextToInt(sec.substr(dot + 1), msec)) {
      return false;
    }
  }
  // On the twelve-hour clock 12 AM is hour 0 and 12 PM stays 12, while 1 PM becomes 13.
  if (twelve_hour) {
    if (hour == 12)
      hour = offset == 0 ? 0 : 12;
    else
      hour += offset;
  }
  return TryEncodeTime(hour, minute, second, msec, result);
}

// Lets a dot work as decimal separator whatever the process uses. With a comma set, "1.5" becomes
// "1,5", and text already written with the comma passes as well.
std::string SystemSeparatorText(std::string_view text, char sep) {
  std::string s(text);
  for (char& c : s)
    if (c == '.') c = sep;
  return s;
}

}  // namespace

std::string AnsiDateToStr(TDateTime date) {
  int y, m, d;
  if (!TryDecodeDate(date, y, m, d)) return {};
  return Padded(y, 4) + "-" + Padded(m, 2) + "-" + Padded(d, 2);
}

// Seconds are written whenever seconds or milliseconds are not zero, and
// the milliseconds with three digits, so that every time reads back as the
// value that was written.
std::string AnsiTimeToStr(int twenty_four_hour, TDateTime time) {
  int h, n, s, z;
  if (!TryDecodeTime(time, h, n, s, z)) return {};
  // Taken before the hour is reduced, since afterwards 15 and 3 look alike. Any argument but 1
  // selects the twelve-hour form: 00:05 is written 12:05 AM.
  const bool pm = h >= 12;
  if (twenty_four_hour != 1) {
    if (h >= 12) h -= 12;
    if (h == 0) h = 12;
  }
  std::string r = Padded(h, 2) + ":" + Padded(n, 2);
  if (s != 0 || z != 0) r += ":" + Padded(s, 2);
  if (z != 0) r += "." + Padded(z, 3);
  if (twenty_four_hour != 1) r += pm ? " PM" : " AM";
  return r;
}

std::string AnsiDateTimeToStr(int twenty_four_hour, TDateTime timestamp) {
  const std::string date = AnsiDateToStr(timestamp);
  // An undecodable date empties the whole result, so no time is written without its date.
  if (date.empty()) return {};
  return date + " " + AnsiTimeToStr(twenty_four_hour, timestamp);
}

std::string AnsiBoolToStr(bool value) { return value ? "True" : "False"; }

std::string AnsiFloatToStr(double value) { return FloatToText(value, '.'); }

std::string AnsiCurrToStr(std::int64_t value) { return CurrToText(value, '.'); }

TDateTime AnsiStrToDate(std::string_view text) {
  TDateTime r;
  if (!TryAnsiStrToDate(text, r)) throw MakeConvertError(text, kNotDate);
  return r;
}

TDateTime AnsiStrToTime(std::string_view text) {
  TDateTime r;
  if (!TryAnsiStrToTime(text, r)) throw MakeConvertError(text, kNotTime);
  return r;
}

TDateTime AnsiStrToDateTime(std::string_view text) {
  // Splitting at the first space leaves a later one to the time part: "2024-02-05 10:30 PM" hands
  // over "10:30 PM".
  const std::size_t space = text.find(' ');
  // Without a space a colon decides between time and date, and the part not given stays zero.
  TDateTime date = 0, time = 0;
  bool ok;
  if (space != std::string_view::npos) {
    ok = TryAnsiStrToDate(text.substr(0, space), date) &&
         TryAnsiStrToTime(text.substr(space + 1), time);
  } else if (text.find(':') != std::string_view::npos) {
    ok = TryAnsiStrToTime(text, time);
  } else {
    ok = TryAnsiStrToDate(text, date);
  }
  if (!ok) throw MakeConvertError(text, kNotDateTime);
  return CombineDateTime(date, time);
}

bool AnsiStrToBool(std::string_view text) {
  if (SameTextFold(text, "TRUE")) return true;
  if (SameTextFold(text, "FALSE")) return false;
  // Any text that matches neither word raises instead of counting as false.
  throw MakeConvertError(text, kNotBool);
}

double AnsiStrToFloat(std::string_view text) {
  const char sep = GetFormatSettings().decimal_separator;
  double v;
  // The separator is substituted in a copy, so the error below still quotes the text as the caller
  // gave it.
  if (!TryTextToFloat(SystemSeparatorText(text, sep), sep, v))
    throw MakeConvertError(text, kNotFloat);
  return v;
}

std::int64_t AnsiStrToCurr(std::string_view text) {
  const char sep = GetFormatSettings().decimal_separator;
  std::int64_t v;
  if (!TryTextToCurr(SystemSeparatorText(text, sep), sep, v))
    throw MakeConvertError(text, kNotFloat);
  return v;
}

}  // namespace quarix
