// The single gate through which every locale-dependent comparison and case
// mapping of the library routines passes: locale 0 compares bytes and uses
// the fixed case tables, every other locale the collation of os_locale.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/os/os_locale.h"

namespace quarix {

// <0, 0 or >0. With ignore_case both sides are compared upper-cased.
int CompareLocaleText(TLocaleId locale, std::string_view a, std::string_view b, bool ignore_case);

// The text upper-cased with the casing of the locale.
std::string UpperLocaleText(TLocaleId locale, std::string_view s);

}  // namespace quarix
