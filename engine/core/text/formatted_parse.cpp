/*
 * Reads and writes dates and times by pictures that the caller supplies. A reader first reduces
 * the picture to an order of letters and one separator, then cuts the text at that separator and
 * assigns the numbers in that order. The internal readers report failure by returning false, and
 * the public ones turn that into EConvertError with the offending text. The writer walks its
 * picture once from left to right and replaces runs of letters with numbers. Letters in pictures
 * are recognized in either case.
 */
#include "engine/core/text/formatted_parse.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/db/charset.h"
#include "engine/core/text/convert_error.h"
#include "platform/db/format_settings.h"
#include "engine/core/text/number_text.h"

namespace quarix {

namespace {

constexpr std::string_view kNotDate = "is not a valid date";
constexpr std::string_view kNotTime = "is not a valid time";
constexpr std::string_view kNotDateTime = "is not a valid date and time";

char Up(char c) { return static_cast<char>(UpperChar(static_cast<unsigned char>(c))); }

// The year is taken in UTC, so around New Year it can differ from the local calendar year.
int CurrentYear() {
  const auto now = std::chrono::system_clock::now();
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(now)};
  return static_cast<int>(ymd.year());
}

// Finds the first place of a two-letter marker in any case. Only the text is folded, so the marker
// must be passed in upper case. Writing the bound as i + 1 keeps an empty text from underflowing
// the size.
std::size_t FindMarker(std::string_view s, std::string_view marker) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (Up(s[i]) == marker[0] && Up(s[i + 1]) == marker[1]) return i;
  return std::string_view::npos;
}

bool TryFormattedDate(std::string_view text, std::string_view picture, TDateTime& result) {
  std::string order;
  char sep = 0;
  for (char ch : picture) {
    const char u = Up(ch);
    if (u == 'D' || u == 'M' || u == 'Y') {
      // A run of one letter counts once, so "dd/mm/yyyy" gives the order DMY with '/' as
      // separator. Letters after the third group are ignored.
      if (order.size() < 3 && (order.empty() || order.back() != u)) order += u;
    } else if (ch != ' ' && sep == 0) {
      sep = ch;
    }
  }
  // A picture without a separator, such as "yyyymmdd", is refused because the text could not be
  // cut into parts.
  if (order.size() != 3 || sep == 0) return false;
  int day = 0, month = 0, year = 0;
  bool have_d = false, have_m = false, have_y = false;
  std::size_t year_digits = 0;
  std::string_view rest = text;
  for (std::size_t i = 0; i < 3; ++i) {
    std::string_view part;
    const std::size_t p = rest.find(sep);
    // The last part takes all the remaining text, including further separators. If the separators
    // run out early, the current part takes the rest and the later parts are empty.
    if (i == 2 || p == std::string_view::npos) {
      part = rest;
      rest = {};
    } else {
      part = rest.substr(0, p);
      rest = rest.substr(p + 1);
    }
    int v;
    if (!TryTextToInt(part, v)) return false;
    switch (order[i]) {
      case 'D':
        day = v;
        have_d = true;
        break;
      case 'M':
        month = v;
        have_m = true;
        break;
      default:
        year = v;
        have_y = true;
        // Counts the digits as written, not the value: "24" is widened to a full year below, while
        // "0024" stays year 24.
        year_digits = 0;
        for (char c : part)
          if (c >= '0' && c <= '9') ++year_digits;
        break;
    }
  }
  // Three groups need not be three different letters: a picture like "d/m/d" passes the size test
  // and is stopped here.
  if (!have_d || !have_m || !have_y) return false;
  if (year_digits <= 2)
    year = WidenTwoDigitYear(year, CurrentYear(), GetFormatSettings().two_digit_year_window);
  return TryEncodeDate(year, month, day, result);
}

bool TryFormattedTime(std::string_view text, std::string_view picture, TDateTime& result) {
  std::string order;
  char sep = 0;
  bool twelve_hour = false;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const char u = Up(picture[i]);
    if ((u == 'A' || u == 'P') && i + 1 < picture.size() && Up(picture[i + 1]) == 'M') {
      twelve_hour = true;
      // Skips the M of the marker, which would otherwise be taken for the minute.
      ++i;
    } else if (u == 'H' || u == 'M' || u == 'S' || u == 'Z') {
      if (order.size() < 4 && (order.empty() || order.back() != u)) order += u;
    } else if (u != 'A' && u != 'P' && u != ' ' && sep == 0) {
      sep = picture[i];
    }
  }
  if (order.empty()) return false;
  std::string_view rest = text;
  std::vector<std::string> parts;
  // Always produces four parts, filling up with empty ones, so parts[i] below is valid for an
  // order of up to four letters.
  for (int i = 0; i < 4; ++i) {
    std::size_t p = sep == 0 ? std::string_view::npos : rest.find(sep);
    // The point is tried when the separator is no longer found, so "12:30:15.250" splits into 12,
    // 30, 15 and 250 with ':' as separator.
    if (p == std::string_view::npos) p = rest.find('.');
    if (p == std::string_view::npos) {
      parts.emplace_back(rest);
      rest = {};
    } else {
      parts.emplace_back(rest.substr(0, p));
      rest = rest.substr(p + 1);
    }
  }
  // Text left over after four parts is refused, as in "1:2:3:4:5".
  if (!rest.empty()) return false;
  int offset = 0;
  bool marker_seen = false;
  int hour = 0, minute = 0, second = 0, msec = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::string part = parts[i];
    // The marker may sit in any part and must be removed before the number is read. For "3:05 PM"
    // the second part "05 PM" becomes "05", and the offset later turns hour 3 into 15.
    if (twelve_hour) {
      std::size_t p = FindMarker(part, "AM");
      if (p != std::string::npos) {
        part.erase(p, 2);
        marker_seen = true;
      } else if ((p = FindMarker(part, "PM")) != std::string::npos) {
        part.erase(p, 2);
        offset = 12;
        marker_seen = true;
      }
      part = std::string(TrimBlanks(part));
    }
    int v;
    if (!TryTextToInt(part, v)) return false;
    switch (order[i]) {
      case 'H':
        hour = v;
        break;
      case 'M':
        minute = v;
        break;
      case 'S':
        second = v;
        break;
      default:
        msec = v;
        break;
    }
  }
  // A marker after the last picture part still counts.
  if (twelve_hour && !marker_seen) {
    // Covers text with more parts than the picture: "h:mm AMPM" with "3:05:20 PM" has the marker
    // in the third part. Only PM is looked for, since AM leaves the offset at 0.
    for (std::size_t i = order.size(); i < parts.size(); ++i)
      if (FindMarker(parts[i], "PM") != std::string::npos) offset = 12;
  }
  if (twelve_hour) {
    // 12 AM is midnight and 12 PM noon.
    if (hour == 12)
      hour = offset == 0 ? 0 : 12;
    else
      hour += offset;
  }
  return TryEncodeTime(hour, minute, second, msec, result);
}

// Pads with zeros to at least the given width and does not cut longer values: 5 at width 2 gives
// "05", 123 gives "123".
std::string Num(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

bool StartsWithFold(std::string_view s, std::size_t i, std::string_view what) {
  // The length test comes first so that the loop cannot read past the end of s.
  if (i + what.size() > s.size()) return false;
  for (std::size_t k = 0; k < what.size(); ++k)
    if (Up(s[i + k]) != Up(what[k])) return false;
  return true;
}

}  // namespace

int WidenTwoDigitYear(int year, int current_year, int window) noexcept {
  // The threshold is the first year of the selected 100 years. With current year 2024 and window
  // 50 it is 1974: 80 becomes 1980, while 24 becomes 1924, lies below it and moves to 2024. A
  // window of 0 skips that move and places the year in the current century, so 99 becomes 2099.
  const int threshold = current_year - window;
  year += threshold / 100 * 100;
  if (window != 0 && year < threshold) year += 100;
  return year;
}

TDateTime FormattedTextToDate(std::string_view text, std::string_view date_picture) {
  TDateTime r;
  if (!TryFormattedDate(text, date_picture, r)) throw MakeConvertError(text, kNotDate);
  return r;
}

TDateTime FormattedTextToTime(std::string_view text, std::string_view time_picture) {
  TDateTime r;
  if (!TryFormattedTime(text, time_picture, r)) throw MakeConvertError(text, kNotTime);
  return r;
}

TDateTime FormattedTextToDateTime(std::string_view text, std::string_view date_picture,
                                  std::string_view time_picture) {
  // Only the first space separates, so a time such as "3:05 PM" keeps its own space, while a date
  // part cannot contain one.
  const std::size_t space = text.find(' ');
  const std::string_view date_part = space == std::string_view::npos ? text : text.substr(0, space);
  const std::string_view time_part =
      space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  if (date_part.empty() || time_part.empty() || date_picture.empty() || time_picture.empty())
    throw MakeConvertError(text, kNotDateTime);
  // When one half fails, the error names only that half, with the date or time message instead of
  // the combined one.
  return CombineDateTime(FormattedTextToDate(date_part, date_picture),
                         FormattedTextToTime(time_part, time_picture));
}

std::string FormatDateTime(std::string_view picture, TDateTime value) {
  int y, mo, d, h, mi, s, z;
  if (!TryDecodeDate(value, y, mo, d) || !TryDecodeTime(value, h, mi, s, z)) return {};
  bool twelve_hour = false;
  // The whole picture is scanned for a marker beforehand, because the hour is normally written
  // before the marker is reached.
  for (std::size_t i = 0; i < picture.size(); ++i)
    if (StartsWithFold(picture, i, "am/pm") || StartsWithFold(picture, i, "a/p"))
      twelve_hour = true;
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int h12 = h % 12 == 0 ? 12 : h % 12;
  std::string out;
  // Decides whether M means minute or month. Literals, quoted text and markers leave it set, so
  // the ':' in "hh:mm" does not break the link; any other field clears it.
  bool after_hour = false;
  std::size_t i = 0;
  auto run = [&](char letter) {
    std::size_t n = 0;
    while (i + n < picture.size() && Up(picture[i + n]) == letter) ++n;
    return n;
  };
  while (i < picture.size()) {
    const char c = picture[i];
    const char u = Up(c);
    if (c == '"' || c == '\'') {
      const std::size_t close = picture.find(c, i + 1);
      // A quote that is not closed takes the rest of the picture as literal text.
      const std::size_t end = close == std::string_view::npos ? picture.size() : close;
      out.append(picture.substr(i + 1, end - i - 1));
      i = end == picture.size() ? end : end + 1;
      continue;
    }
    // Markers are tested before the single letters, since otherwise the 'm' in "am/pm" would be
    // written as a month or minute.
    if (StartsWithFold(picture, i, "am/pm")) {
      out += h >= 12 ? "pm" : "am";
      // The first letter of the marker decides the case of both output letters; the lower-case
      // pair just added is replaced.
      if (picture[i] == 'A') out = out.substr(0, out.size() - 2) + (h >= 12 ? "PM" : "AM");
      i += 5;
      continue;
    }
    if (StartsWithFold(picture, i, "a/p")) {
      const bool upper = picture[i] == 'A';
      out += h >= 12 ? (upper ? 'P' : 'p') : (upper ? 'A' : 'a');
      i += 3;
      continue;
    }
    std::size_t n;
    switch (u) {
      case 'D':
        n = run('D');
        out += n >= 2 ? Num(d, 2) : Num(d, 1);
        i += n;
        after_hour = false;
        continue;
      case 'Y':
        n = run('Y');
        // One or two letters give two digits, three or more give four: 2024 shows as 24 or 2024.
        out += n <= 2 ? Num(y % 100, 2) : Num(y, 4);
        i += n;
        after_hour = false;
        continue;
      case 'M':
        n = run('M');
        if (after_hour)
          out += n >= 2 ? Num(mi, 2) : Num(mi, 1);
        else
          out += n >= 2 ? Num(mo, 2) : Num(mo, 1);
        i += n;
        after_hour = false;
        continue;
      case 'N':
        n = run('N');
        out += n >= 2 ? Num(mi, 2) : Num(mi, 1);
        i += n;
        after_hour = false;
        continue;
      case 'H':
        n = run('H');
        out += n >= 2 ? Num(twelve_hour ? h12 : h, 2) : Num(twelve_hour ? h12 : h, 1);
        i += n;
        after_hour = true;
        continue;
      case 'S':
        n = run('S');
        out += n >= 2 ? Num(s, 2) : Num(s, 1);
        i += n;
        after_hour = false;
        continue;
      case 'Z':
        n = run('Z');
        // Fewer than three letters write the milliseconds without padding, so 7 gives "7" for z
        // and "007" for zzz.
        out += n >= 3 ? Num(z, 3) : Num(z, 1);
        i += n;
        after_hour = false;
        continue;
      default:
        out += c;
        ++i;
    }
  }
  return out;
}

}  // namespace quarix
