// The three VAT lines of a book row (table Diario: Base1-3, IVA1-3,
// CuotaIVA1-3, RE1-3, CuotaRE1-3, Deducible1-3), read once, so that the VAT
// book, the returns and the withholdings list walk one array instead of
// spelling out the field names of each line.
#pragma once

#include <array>

namespace quarix::db {
class TDataSet;
}

namespace quarix::app {

struct TLineaIVA {
  double Base = 0, IVA = 0, CuotaIVA = 0, RE = 0, CuotaRE = 0;
  bool Deducible = false;
};

using TLineasIVA = std::array<TLineaIVA, 3>;

// The current row's lines as stored (an empty field reads as 0 or false);
// EImporteApunte when an amount of the row is not a finite number.
TLineasIVA LeeLineasIVA(const db::TDataSet& fila);

// Sums line by line, in line order, as the returns have always added them.
double SumaBases(const TLineasIVA& lineas);
double SumaCuotasIVA(const TLineasIVA& lineas);
double SumaCuotasRE(const TLineasIVA& lineas);

// Fills the calculated fields BaseTotal, CuotaIVATotal and CuotaRETotal that
// the lists of book rows show beside the lines.
void CalculaTotalesLineas(db::TDataSet& fila);

}  // namespace quarix::app
