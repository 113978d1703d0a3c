// The computation of model 347: the year's clients and suppliers whose
// operations are above the minimum, each with its quarterly split, stored
// in the year's table mod347 (all purchases, key A, then all sales, key B,
// each in client-code order).
//
// Amounts are counted in cents (whole units in a peseta year): each book
// row is rounded once, and the totals compared with the minimum, stored and
// split into quarters are exact sums of those, so the four quarters always
// add up to the declared amount and a total equal to the minimum is never
// taken for one above it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/data/centimos.h"

namespace quarix {
class TQuarixTable;
namespace db {
class TDataSet;
}
}  // namespace quarix

namespace quarix::app {

class TDM;

class TCalculoMod347 {
 public:
  explicit TCalculoMod347(std::string moneda) : Moneda(std::move(moneda)) {}

  // "EUR" or "PTA": the unit in which amounts are counted.
  std::string Moneda;

  // Results of the last computation.
  int PersonasA = 0, PersonasB = 0;
  TCentimos TotalA = 0, TotalB = 0;
  // Declared book codes that have no row in CLIENTES, in the order stored;
  // their mod347 rows carry the code with empty name, NIF and address.
  std::vector<std::string> CodigosSinCliente;

  // Empties `mod347` and fills it from the book `diario` (a table component
  // on the year's Diario, left on the index "Cliente" with the sales filter
  // and the activity condition of `dm`), looking codes up in `clientes`
  // (on its primary index). A group is declared when its total is above
  // `minimo`, rounded as the amounts are.
  void CalculaDatos(TDM& dm, TQuarixTable& diario, TQuarixTable& clientes, TQuarixTable& mod347,
                    double minimo);

  int Personas() const { return PersonasA + PersonasB; }
  TCentimos Total() const { return TotalA + TotalB; }
  // Counted units back to an amount of the year's currency.
  double Importe(TCentimos c) const;

 private:
  struct TGrupo {
    std::string codigo;
    TCentimos total = 0;
    std::array<TCentimos, 4> trimestres{};
  };
  void Anade(TQuarixTable& clientes, TQuarixTable& mod347, const TGrupo& g, char clave);
};

}  // namespace quarix::app
