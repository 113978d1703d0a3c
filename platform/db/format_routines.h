// Number and date texts under the process-wide format settings: the
// platform's number and date pictures, and the readers of typed-in numbers
// and dates. Nothing here reads the machine's locale.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/date_time.h"
#include "platform/db/format_settings.h"
#include "platform/db/rounding.h"

namespace quarix::db {

// Number pictures: up to three sections split by ';' (positive, negative,
// zero; an empty or missing section uses the first, the negative section
// shows the value without sign); '0' a digit always shown, '#' a digit shown
// when significant, the first '.' the decimal point, a ',' anywhere turns on
// thousands separators; text in quotes and every other character stand as
// written. Values are rounded to the picture's decimals, halves away from
// zero, on their 15 significant digits.
std::string FormatFloat(std::string_view format, double value);
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings);
std::string FormatCurr(std::string_view format, TCurrency value);

// 15 significant digits, no trailing zeros, the set decimal separator;
// exponent form outside what 15 digits show.
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);
// Up to four decimals, no trailing zeros.
std::string CurrToStr(TCurrency value);

// A text between single quotes with each inner quote doubled: the only way a
// value taken from data (a name such as O'NEILL) enters a filter literal.
std::string QuotedStr(std::string_view text);

// Date pictures: d dd ddd dddd (English names), m mm mmm mmmm (minutes after
// an hour), yy yyyy, h hh, n nn, s ss, z zzz, am/pm a/p ampm, c, ddddd, t tt,
// '/' and ':' the set separators, quoted text as written.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings);
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
// The date, and the time when the value has one.
std::string DateTimeToStr(TDateTime value);

// Day, month and year in the order of the short date picture, split by the
// date separator ('/', '-' and '.' are taken too); a missing year is the
// current one; two-digit years fall in the window of the settings around
// Now(). Raises EConvertError "'<text>' no es una fecha válida".
TDateTime StrToDate(std::string_view text);
bool TryStrToDate(std::string_view text, TDateTime& value);
bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings);
// Hours, minutes and optional seconds split by the time separator.
bool TryStrToTime(std::string_view text, TDateTime& value);
TDateTime StrToTime(std::string_view text);
// A date, optionally followed by a space and a time.
bool TryStrToDateTime(std::string_view text, TDateTime& value);
TDateTime StrToDateTime(std::string_view text);

// Sign, digits, the set decimal separator and an optional exponent; spaces
// around are ignored. Raises EConvertError "'<text>' no es un número válido".
double StrToFloat(std::string_view text);
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings);
// Whole number in the 64-bit range.
bool TryStrToInt64(std::string_view text, std::int64_t& value);

// "Now": the clock of the program, which the window layer replaces so that
// tests can fix the date. The default reads the machine's local time.
using TNowFunction = TDateTime (*)();
void SetNowFunction(TNowFunction function);
TDateTime Now();
TDateTime Date();

}  // namespace quarix::db
