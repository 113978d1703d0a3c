// The declarant's NIF: every record of the tax agency opens with it, and a
// record without one, or with a wrong one, is refused by the agency. A return checks it before it
// writes anything, so that the user learns what is missing instead of
// presenting a file that will be rejected.
#pragma once

#include <string>

namespace quarix::app {

// The text the user gets when the company has no NIF (blanks and
// separators alone count as none) or a Spanish one whose check character is
// wrong, which the agency refuses as well; empty when it has a good one.
std::string FaltaNIFDeclarante(const std::string& empresa, const std::string& nif);

// The same for the open company's row as stored.
std::string FaltaNIFEmpresa();

}  // namespace quarix::app
