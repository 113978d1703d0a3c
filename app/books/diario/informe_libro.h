// The landscape report of the book listings over their report lines: one
// printed line per VAT line, "SUMA Y SIGUE:" with the sums so far at the foot
// of every page but the last, and "T O T A L :" at the end.
#pragma once

#include <string>

#include "platform/report/report_model.h"

namespace quarix::app {

// The picture of the carries and totals: credit notes in parentheses.
inline constexpr const char* kFormatoSumas = "#,0.00;(#,0.00)";

struct TOpcionesInformeLibro {
  std::string titulo;          // "VENTAS E INGRESOS", "LIBRO DE FACTURAS EMITIDAS" ...
  std::string empresaPeriodo;  // "Empresa: <name>  Período: <from> a <to>"
  std::string nif;             // "NIF: <company's NIF>"
  std::string tituloConcepto;  // "Tipo operación", "Concepto Ingreso", "Concepto Gasto"
  std::string campoConcepto;   // "Concepto" or "NombreGasto"
  std::string formatoImporte;  // the year's picture of the amounts of a line
  bool separador = false;      // a line under every detail line
  // The income and expense listing leaves its whole page foot off the last
  // page; the invoice listing keeps date and page number there and leaves
  // off only the carry.
  bool pieCompletoEnUltima = false;
};

// Lays the report out on the pipeline named `pipeline` (the report lines).
void DisenaInformeLibro(quintaral::report::TReport& informe, const std::string& pipeline,
                        const TOpcionesInformeLibro& opciones);

}  // namespace quarix::app
