// The variations the stock window shows while an amount is being typed,
// before it reaches the row: each follows the texts of the page's edits key
// by key, not rounded (the stored row's calculated fields round once the
// values are in).
#pragma once

#include <array>
#include <optional>
#include <string>

namespace quarix::app {

// An amount as typed in a stock edit, in the program's number format, with
// or without thousands separators; empty or unreadable text counts as 0.
double ImporteTecleado(const std::string& texto);

// The accumulated variations of quarters 1 to 4 from the typed amounts
// (Iniciales, A1T, A2T, A3T, Finales): quarters 1 to 3 only under the
// quarterly criterion, the fourth under any criterion. An empty entry is a
// variation the typing does not move.
std::array<std::optional<double>, 4> VariacionesEnCurso(bool trimestral,
                                                        const std::array<std::string, 5>& textos);

}  // namespace quarix::app
