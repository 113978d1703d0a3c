// The report of book rows grouped by client or supplier: the client ledger
// listing and the detailed listing of operations with third parties print
// the same shape. One group per row of the master pipeline (code, name,
// NIF and, in the detailed listing, the amount declared), the book rows of
// the detail pipeline under it with their second and third VAT lines only
// when these have a base, and "Total Cliente/Proveedor:" with the sums.
#pragma once

#include <string>

#include "app/books/mayor/pipeline_rango.h"
#include "platform/report/report_model.h"

namespace quarix::app {

struct TDisenoMayorClientes {
  std::string titulo;
  std::string maestro;  // pipeline of the clients (or of mod347)
  std::string detalle;  // pipeline of the book rows, on the client index
  std::string importe;  // field of the master printed beside the NIF, or none
  bool saltoPagina = false;
  std::string empresa, ejercicio;
  std::string formato;  // display format of amounts
};

// `detalle` is the pipeline named d.detalle, which the report must hold.
void DisenaMayorClientes(quintaral::report::TReport& informe, const TDisenoMayorClientes& d,
                         const TPipelineRango& detalle);

// Pieces the ledger listings share. The items of the second and third VAT
// lines are named "L2..." and "L3..."; a hook of the row's band hides them
// when that line's base is 0 or empty.
void OcultaLineasSinBase(quintaral::report::TBandPrint& banda);
// The labels "SumaBases", "SumaIVA", "SumaRE", "SumaRetenciones" and
// "SumaTotales" of a band take the sums of the rows of the current group.
void PonSumas(quintaral::report::TBandPrint& banda, const TPipelineRango& detalle,
              const std::string& formato);
// Right-aligned labels of those five sums at the given columns.
void AnadeSumas(quintaral::report::TBand& banda, const double (&x)[5], double ancho, double y);

}  // namespace quarix::app
