// The scrambled form in which access codes are stored and compared. Codes
// are never unscrambled: a typed code is scrambled and searched.
#pragma once

#include <string>

namespace quarix::app {

// Takes and answers UTF-8 text; the scrambling runs over the Windows-1252
// bytes that the table stores, so a code scrambled here matches the stored
// one whatever the machine. Inputs longer than 255 characters are cut.
std::string CifraClave(const std::string& clave);

// False when the scrambled form of the code holds a zero byte: the string
// field that stores codes ends at it, so such a code could never be typed
// back. A new code must pass this; codes already stored keep working.
bool ClaveGuardableEntera(const std::string& clave);

// Every code is stored with six characters. A shorter one typed in can only
// match through the zeros that pad the field: the five first characters of
// a code whose scrambled form ends in a zero byte would open for it.
inline constexpr int kLongitudClave = 6;

}  // namespace quarix::app
