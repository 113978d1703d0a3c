// The process's number and date formats: the "system" separator and the
// short date and time pictures that the caller-format routines and the
// validity tests fall back on. The program sets them once at start; the
// engine never reads them from the machine's locale.
#pragma once

#include <array>
#include <string>

namespace quarix {

struct TFormatSettings {
  char decimal_separator = '.';
  std::string short_date_format = "dd/mm/yyyy";
  std::string short_time_format = "hh:mm:ss";
  // Two-digit years fall in the 100 years ending this many years after the
  // current one; 0 keeps them in the current century.
  int two_digit_year_window = 50;
  // When set, two-digit years fall in the 100 years from this one instead
  // (1950: 50-99 are 1950-1999, 00-49 are 2000-2049), whatever the date.
  int two_digit_year_start = 0;
  // The year a date typed without one takes; 0 for the current year.
  int default_year = 0;
  // Inserted between groups of three digits by number pictures with ','.
  char thousand_separator = ',';
  // What '/' and ':' of a date or time picture stand for.
  char date_separator = '/';
  char time_separator = ':';
  std::string long_time_format = "hh:mm:ss";
  // Money pictures: the symbol, where it goes for positive and negative
  // amounts (the usual 0-3 and 0-15 codes) and the digits after the point.
  std::string currency_string = "$";
  int currency_format = 0;
  int neg_curr_format = 0;
  int currency_decimals = 2;
  std::string long_date_format = "dddd, mmmm dd, yyyy";
  std::string time_am_string = "AM";
  std::string time_pm_string = "PM";
  std::array<std::string, 12> short_month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> long_month_names = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
  // Sunday first.
  std::array<std::string, 7> short_day_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> long_day_names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
};

TFormatSettings GetFormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

}  // namespace quarix
