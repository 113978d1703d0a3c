// The single gate through which every locale-dependent comparison and case
// mapping of the engine passes. Locale 0 uses byte order and the fixed case
// tables; other locales are served the same way until the operating-system
// collation is wired in here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarix {

using TLocaleID = std::uint32_t;

// <0, 0 or >0. With ignore_case both sides are compared upper-cased.
int CompareLocaleText(TLocaleID locale, std::string_view a, std::string_view b, bool ignore_case);

// The text upper-cased with the casing of the locale.
std::string UpperLocaleText(TLocaleID locale, std::string_view s);

}  // namespace quarix
