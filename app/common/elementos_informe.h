// The pieces the books' reports are drawn with: captions, fields, lines and
// the page footer with the date and "Página n de m".
#pragma once

#include <string>

#include "platform/report/report_model.h"

namespace quarix::app {

quintaral::report::TItem EtiquetaInforme(const std::string& texto, double x, double y, double ancho,
                                         double puntos = 8, bool negrita = true);
quintaral::report::TItem CampoInforme(const std::string& campo, double x, double y, double ancho,
                                      double puntos = 8);
quintaral::report::TItem LineaInforme(double x, double y, double ancho);
// The print date at the left and the page description at the right.
void PieDePagina(quintaral::report::TReport& informe);

}  // namespace quarix::app
