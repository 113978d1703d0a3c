// What the listings of the books print: the book `Diario` of the open year
// in a table of their own (with the client's name and NIF and the concept's
// description beside each row), cut to one book and a period, and turned
// into report lines, one per VAT line of each row, in a table of the
// in-memory database made anew for every print.
#pragma once

#include <string>

#include "engine/components/quarix_table.h"
#include "platform/db/component.h"
#include "platform/db/data_source.h"
#include "platform/db/date_time.h"

namespace quarix::app {

// The four books the listings print, as filters of `Diario`.
enum class TLibroDiario { Ingresos, Gastos, Emitidas, Recibidas };
const char* FiltroLibro(TLibroDiario libro);

class TLineasLibro {
 public:
  // The book rows come in date order (index "FECHA"); the lines of the
  // invoice listings also carry the concept's description (`NombreGasto`).
  explicit TLineasLibro(bool conNombreGasto);
  ~TLineasLibro();
  TLineasLibro(const TLineasLibro&) = delete;
  TLineasLibro& operator=(const TLineasLibro&) = delete;

  TQuarixTable& Diario() { return diario_; }
  TQuarixTable& Lineas() { return lineas_; }
  db::TDataSource& FuenteLineas() { return fuenteLineas_; }

  // The dates of the first and the last row of the whole table, whatever
  // book; false when it has none.
  bool Extremos(TDateTime& primera, TDateTime& ultima);
  // Cuts the rows to the book (with the activity filter of the working
  // scope) and to the dates from `desde` to `hasta`, both included.
  void Selecciona(TLibroDiario libro, TDateTime desde, TDateTime hasta);
  // Puts the table back whole.
  void Libera();
  // Makes the lines table empty and fills it from the selected rows; the
  // answer is the number of book rows. Amounts of the lines display with
  // the year's picture.
  int RellenaDataSet();
  // Closes and deletes the lines table.
  void BorraLineas();

 private:
  void PreparaDiario();
  void CreaLineas();

  bool conNombreGasto_;
  db::TComponent campos_;  // owns the persistent fields of the book table
  TQuarixTable diario_;
  TQuarixTable lineas_;
  db::TDataSource fuenteLineas_;
};

}  // namespace quarix::app
