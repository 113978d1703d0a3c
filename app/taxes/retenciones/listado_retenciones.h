// The list of withholdings: the book rows with a withholding in a date
// range, either the income rows ("Practicadas": withheld on the invoices
// the company issued) or the expense rows ("Soportadas": rents and
// professionals' fees the company paid with a withholding, the rows of
// models 115 and 110/111), with a running order number, page carries and
// totals.
#pragma once

#include <string>

#include "engine/components/quarix_table.h"
#include "platform/db/date_time.h"

namespace quintaral::report {
class TReport;
}

namespace quarix::app {

enum class TTipoRetenciones { Practicadas = 0, Soportadas = 1 };

// The type part of the filter: income rows for "Practicadas", expense rows
// for "Soportadas", each with a withheld amount.
std::string FiltroRetenciones(TTipoRetenciones tipo);
// "Retenciones PRACTICADAS" or "Retenciones SOPORTADAS".
std::string TituloRetenciones(TTipoRetenciones tipo);

// Filters `diario` (on its FECHA index) to the type's rows with the
// activity condition of the working scope and sets the range from `desde`
// to `hasta`, both days included. Answers whether any row is left.
bool EstableceFiltroRetenciones(TQuarixTable& diario, TTipoRetenciones tipo, TDateTime desde,
                                TDateTime hasta);

// Lays out ReportRetenciones over the pipeline `pipeline` (the filtered
// rows): the header with `titulo` on a silver band and `empresa`, one line
// per row with its order number, "SUMA Y SIGUE:" with the sums so far at
// the foot of every page but the last, and "T O T A L :" at the end.
void ConstruyeReportRetenciones(quintaral::report::TReport& r, const std::string& pipeline,
                                const std::string& titulo, const std::string& empresa);

}  // namespace quarix::app
