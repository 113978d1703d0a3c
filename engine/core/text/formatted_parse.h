// Dates and times read and written with a caller's pictures (delimited
// import and export, and the validity tests with the process's short
// formats). The readers raise EConvertError.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/date_time.h"

namespace quarix {

// Date picture: the order of D, M and Y (any case) and the first other
// non-blank character as separator, e.g. dd/mm/yyyy.
TDateTime FormattedTextToDate(std::string_view text, std::string_view date_picture);
// Time picture: the order of H, M, S and Z and the separator; am/pm marks a
// 12-hour picture.
TDateTime FormattedTextToTime(std::string_view text, std::string_view time_picture);
// Date and time parts separated by the first space.
TDateTime FormattedTextToDateTime(std::string_view text, std::string_view date_picture,
                                  std::string_view time_picture);

// A year of at most two digits placed in the 100 years that the window
// selects around current_year.
int WidenTwoDigitYear(int year, int current_year, int window) noexcept;

// Picture language: d dd (day), m mm (month, or minute right after an hour),
// yy yyyy, h hh, n nn (minute), s ss, z zzz, am/pm and a/p (12-hour marker),
// text in quotes literal, any other character literal. Empty for a value
// outside years 1..9999.
std::string FormatDateTime(std::string_view picture, TDateTime value);

}  // namespace quarix
