// Facts about the machine and the moment that the program reads and tests
// fix: now and today, random numbers, whether the internet is reachable, the
// logged-on user and the computer's name, and the beep.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "platform/db/date_time.h"

namespace quarix {

struct TSystemServices {
  std::function<TDateTime()> now;
  // A whole number in 0 .. range-1 (0 when range <= 0).
  std::function<std::int32_t(std::int32_t range)> random;
  std::function<bool()> internet_connected;
  std::function<QString()> user_name;
  std::function<QString()> computer_name;
  std::function<void()> beep;
};

TDateTime Now();
TDateTime Today();  // Now() without its time of day
std::int32_t Random(std::int32_t range);
bool InternetConnected();
QString UserName();
QString ComputerName();
void Beep();

TSystemServices SetSystemServices(TSystemServices services);  // empty members: real ones
TSystemServices DefaultSystemServices();

// The local wall-clock time as a date-time value.
TDateTime CurrentDateTime();

}  // namespace quarix
