// The company of book A, the returns' shared worked book
// (tests/app/taxes/books/libro_a.txt): Ana Peña Ruiz, a natural person of
// Logroño paying by direct debit, with her clients and suppliers (the
// concepts the book names are the template's).
#pragma once

#include <string>

namespace quarix::app {
class TDM;
}

namespace quarix::app::prueba {

inline constexpr const char* kEmpresaLibroA = "Ana Peña Ruiz";

// Creates the company (or, when it exists, sets its row again) with the
// fiscal year `ano` in euros, opens it and adds the clients and suppliers
// to that year. False after the data module's
// message when a step fails.
bool CreaEmpresaLibroA(TDM& dm, int ano = 2012);

// Book A's rows as the loader reads them, with their dates moved to the
// year `ano` (the book is written for 2012).
std::string TextoLibroA(int ano = 2012);

// Both of the above and the rows loaded; answers how many rows.
int CargaLibroA(TDM& dm, int ano = 2012);

}  // namespace quarix::app::prueba
