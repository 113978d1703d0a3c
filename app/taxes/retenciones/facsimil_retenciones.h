// The year facsimiles of models 115 and 110/111: one A4 page with the
// model's title, the company and the year, the print date, "Página n de m"
// and a block per quarter with its number of payees, base and withheld
// amount. The blocks' values are the labels ppA<q>T (payees), ppB<q>T
// (base) and ppC<q>T (withheld) of the title band.
#pragma once

#include <array>
#include <string>

#include "app/taxes/retenciones/retenciones_trimestre.h"

namespace quintaral::report {
class TReport;
}

namespace quarix::app {

// "Ana Peña Ruiz Ejercicio: 2012": the company and the open year.
std::string LabelEmpresaFacsimil();

// Model 115: "RETENCIONES E INGRESOS A CUENTA:" with its three lines.
void ConstruyeReport115(quintaral::report::TReport& r,
                        const std::array<TResumenRetenciones, 4>& trimestres);

// Model 110/111 under `titulo` (LabelModelo): boxes 07, 08 and 09 of
// "II. Rendimientos de actividades económicas".
void ConstruyeReport110(quintaral::report::TReport& r, const std::string& titulo,
                        const std::array<TResumenRetenciones, 4>& trimestres);

// The text of an item of the title band or the page header by its name;
// empty when there is none.
std::string TextoFacsimil(const quintaral::report::TReport& r, const std::string& nombre);

}  // namespace quarix::app
