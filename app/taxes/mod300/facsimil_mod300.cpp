/*
 * Draws the quarter's figures on one page from top to bottom, with y as the running height that
 * each block takes over from the one before. VAT charged comes first, then the deductible quotas,
 * the difference and the result. Moving one block therefore shifts what lies below it. The helper
 * object p does the actual drawing on the report.
 */
#include "app/taxes/mod300/facsimil_mod300.h"

#include <array>

#include "app/taxes/common/facsimil_iva.h"
#include "app/taxes/mod300/calculo_mod300.h"
#include "platform/report/report_model.h"

namespace quarix::app {

namespace rep = quintaral::report;

void ConstruyeFacsimilMod300(rep::TReport& r, rep::TPipeline* empresas, const TCalculoMod300& c,
                             const std::string& ejercicio, const std::string& formato) {
  TFacsimilIVA p(r, "Report300", "Modelo 300", empresas, formato);

  // Heading.
  p.CabeceraDelegacion("", 92, 60, {"Impuesto sobre el", "Valor Añadido", "DECLARACION TRIMESTRAL"},
                       "300");

  // The declarant and the period.
  p.Declarante(24);
  // The year "2007" and quarter 1 give " 07 " and " 1T "; substr throws if the year has fewer than
  // two characters.
  p.Devengo(25, " " + ejercicio.substr(2, 2) + " ", " " + std::to_string(c.Trimestre) + "T ");

  // VAT charged.
  double y = 62;
  p.Etiqueta(0, y, 60, "I.V.A. Devengado", 10, true);
  p.Raya(0, y + 5.5, p.Ancho);
  y += 8;
  p.Columnas(y);
  y += 5;
  // Fits a list of any length to the form's three lines: a single entry is followed by two of
  // zeros, and a fourth is left out.
  const auto lista = [](const std::vector<TEntradaMod300>& l) {
    std::array<TLineaFacsimilIVA, TCalculoMod300::kEntradasImpreso> lineas;
    for (std::size_t i = 0; i < lineas.size(); ++i) {
      const TEntradaMod300 e = TCalculoMod300::Entrada(l, i);
      lineas[i] = {e.Base, e.Tipo, e.Cuota};
    }
    return lineas;
  };
  p.Tipos(y, "Régimen General:", lista(c.IVA), "BaseIVA", "TipoIva", "CuotaIva");
  p.Tipos(y, "Recargo equivalencia:", lista(c.Recargo), "BaseRec", "TipoRec", "CuotaRec");
  p.Intracomunitarias(y, c.BaseIntracom, c.CuotaIntracom);
  y += 7;
  p.Total(y, 120, "Total cuota devengada", "TotalCuotaDev", c.TotalDevengada);
  y += 11;

  // VAT deductible, quotas by class.
  p.Etiqueta(0, y, 60, "I.V.A. Deducible", 10, true);
  p.Raya(0, y + 5.5, p.Ancho);
  y += 8;
  p.Columnas(y, nullptr, nullptr);
  y += 5;
  // The order is that of Deducible, so caption, figure and field name go together: index 2 is the
  // intra-community line and fills IVADed3.
  const char* clases[] = {"I.V.A. deducible por cuotas soportadas en operaciones interiores",
                          "I.V.A. deducible por cuotas satisfechas en las importaciones",
                          "I.V.A. deducible en adquisiciones intracomunitarias",
                          "Compensaciones Régimen Especial A. G. y P.",
                          "Regularización inversiones"};
  for (int k = 0; k < 5; ++k) {
    p.Etiqueta(2, y + 0.3, 130, clases[k], 7.5);
    p.Casilla(p.kXCuota, y, p.kAnchoCuota, "IVADed" + std::to_string(k + 1),
              p.Importe(c.Deducible[k]));
    y += 6;
  }
  y += 1;
  p.Total(y, 100, "Total a deducir", "TotalIVADed", c.TotalDeducir);
  y += 7;
  p.Total(y, 100, "Diferencia", "LabelDiferencia", c.Diferencia);
  y += 11;
  p.Raya(0, y, p.Ancho);
  y += 4;
  p.Base(y, "Entregas Intracomunitarias:", true, "LabelIntracomExentas", c.EntregasIntracom);
  y += 11;
  p.Resultado(y, c.Diferencia);
}

}  // namespace quarix::app
