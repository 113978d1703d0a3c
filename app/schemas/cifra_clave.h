// The scrambled form in which access codes are stored and compared. Codes
// are never unscrambled: a typed code is scrambled and searched.
#pragma once

#include <string>

namespace quarix::app {

// Takes and answers UTF-8 text; the scrambling runs over the Windows-1252
// bytes that the table stores, so a code scrambled here matches the stored
// one whatever the machine. Inputs longer than 255 characters are cut.
std::string CifraClave(const std::string& clave);

}  // namespace quarix::app
