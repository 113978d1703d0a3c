// The in-memory balance table of the balance windows, one row per concept
// or per client and supplier with the taxable bases of the year summed by
// month (S1..S12), by quarter (S1T..S4T) and in all (ST), and calculated
// accumulated sums (A1..A12) and monthly shares (P1..P12). It lives in the
// engine's in-memory database as long as its window and is rebuilt from
// the book on request.
#pragma once

#include <string>

#include "engine/components/quarix_table.h"
#include "platform/db/component.h"

namespace quarix::app {

enum class TTipoSaldos { Conceptos, Clientes };

class TTablaSaldos {
 public:
  // `moneda` decides what "no year total" means for the shares: cents, or
  // whole pesetas.
  TTablaSaldos(TTipoSaldos tipo, std::string moneda);
  ~TTablaSaldos();
  TTablaSaldos(const TTablaSaldos&) = delete;
  TTablaSaldos& operator=(const TTablaSaldos&) = delete;

  TQuarixTable& Tabla() { return tabla_; }
  TTipoSaldos Tipo() const { return tipo_; }

  // Empties the table and fills it again: one row per row of `origen`
  // (the concepts or the clients, in their primary order) with the bases
  // of the rows of `diario` linked to it, under whatever filter `diario`
  // carries. `diario` must be open; its index and range are put back.
  void Recalcula(TQuarixTable& origen, TQuarixTable& diario);

  // The taxable base of the current row of a book table: the three VAT
  // lines' bases, in ten-thousandths.
  static TCurrency Base(const db::TDataSet& diario);

 private:
  void Crea();
  void CalculaCampos();

  TTipoSaldos tipo_;
  std::string moneda_;
  db::TComponent campos_;
  TQuarixTable tabla_;
};

}  // namespace quarix::app
