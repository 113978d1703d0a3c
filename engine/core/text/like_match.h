// The SQL LIKE matcher and the file-style / SQL-style name wildcard matcher.
#pragma once

#include <string_view>

#include "engine/core/text/locale_text.h"

namespace quarix {

// One character of text against one of a pattern: 0 when equal. With a
// locale the locale's comparison decides (case kept); else the bytes.
int CompareCharZ(TLocaleId locale, char text_char, char pattern_char);

// '%' matches any run, '_' any one character; the escape character (NUL for
// none) makes the next pattern character literal. Case is kept. Text and
// pattern end at their first NUL.
bool MatchLikeZ(TLocaleId locale, std::string_view text, std::string_view pattern, char escape);

// File style: '*' matches any run; SQL style: '%' any run and '_' one
// character. '?' is an ordinary character in both. The first character of
// escape (when not empty) makes the next pattern character literal.
bool MatchWildcard(std::string_view name, std::string_view pattern, bool sql_style,
                   bool case_sensitive, std::string_view escape);

}  // namespace quarix
