// The fixed text forms of values that do not depend on regional settings:
// literals in filter and SQL text, values turned into text by the SQL
// engine and the dataset components, and the default conversions between
// string fields and other types. Dates are yyyy-mm-dd, times hh:mm[:ss[.zzz]],
// the decimal point is '.'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/date_time.h"

namespace quarix {

// 1 = 24-hour form, any other value = 12-hour form with " AM" / " PM".
std::string AnsiDateToStr(TDateTime date);
std::string AnsiTimeToStr(int twenty_four_hour, TDateTime time);
std::string AnsiDateTimeToStr(int twenty_four_hour, TDateTime timestamp);
std::string AnsiBoolToStr(bool value);
std::string AnsiFloatToStr(double value);
std::string AnsiCurrToStr(std::int64_t value);

// Readers raise EConvertError naming the whole input text.
TDateTime AnsiStrToDate(std::string_view text);
TDateTime AnsiStrToTime(std::string_view text);
TDateTime AnsiStrToDateTime(std::string_view text);
bool AnsiStrToBool(std::string_view text);
double AnsiStrToFloat(std::string_view text);
std::int64_t AnsiStrToCurr(std::string_view text);

}  // namespace quarix
