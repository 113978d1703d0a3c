// The process's number and date formats: the "system" separator and the
// short date and time pictures that the caller-format routines and the
// validity tests fall back on. The program sets them once at start; the
// engine never reads them from the machine's locale.
#pragma once

#include <string>

namespace quarix {

struct TFormatSettings {
  char decimal_separator = '.';
  std::string short_date_format = "dd/mm/yyyy";
  std::string short_time_format = "hh:mm:ss";
  // Two-digit years fall in the 100 years ending this many years after the
  // current one; 0 keeps them in the current century.
  int two_digit_year_window = 50;
  // Inserted between groups of three digits by number pictures with ','.
  char thousand_separator = ',';
  // What '/' and ':' of a date or time picture stand for.
  char date_separator = '/';
  char time_separator = ':';
  std::string long_time_format = "hh:mm:ss";
};

TFormatSettings GetFormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

}  // namespace quarix
