// Which rules of a book row a stored row breaks. Every writer of the book
// keeps the rules itself; this checker is what the tests of the books and
// the returns run over the rows those writers leave behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/books/common/reglas_apunte.h"

namespace quarix::app {

class TDM;

struct TFalloApunte {
  int regla = 0;  // 1 to 7
  std::string motivo;
};

// The broken rules of one row, in rule order; empty when it keeps them all.
// `conceptoConIVA` is the IVA mark of the row's concept (a concept without VAT clears the row's
// VAT, see LimpiaApunteSinIVA). A row made by the periodic income generator (CodigoIngreso above 0)
// may carry a total one cent away from its lines: the generator fits the lines to a total.
std::vector<TFalloApunte> CompruebaApunte(const TValoresApunte& v, const std::string& moneda,
                                          bool conceptoConIVA = true);

struct TFalloDiario {
  std::int32_t registro = 0;  // the engine's record identifier
  TValoresApunte apunte;
  std::vector<TFalloApunte> fallos;
};

// Every row of the open year's book that breaks a rule, read through table
// components of its own (the data module's shared tables do not move). A
// concept missing from Conceptos counts as one that carries VAT.
std::vector<TFalloDiario> CompruebaDiario(TDM& dm);

// One line per failing row, for a test's failure message.
std::string DescribeFallos(const std::vector<TFalloDiario>& fallos);

}  // namespace quarix::app
