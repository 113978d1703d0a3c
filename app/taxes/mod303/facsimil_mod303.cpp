/*
 * Draws the draft page from top to bottom with a running height y, in millimetres, that each block
 * advances for the next one. The figures come ready from the TCalculoMod303 and are only formatted
 * here, so the quarter must be calculated beforehand. The company's NIF and name are bound by
 * field name to the pipeline instead of being copied. The "BORRADOR" label is built last but
 * placed first in the title band.
 */
#include "app/taxes/mod303/facsimil_mod303.h"

#include "app/taxes/common/facsimil_iva.h"
#include "app/taxes/mod303/calculo_mod303.h"
#include "platform/report/report_model.h"

namespace quarix::app {

namespace rep = quintaral::report;

void ConstruyeReport300(rep::TReport& r, rep::TPipeline* empresas, const TCalculoMod303& c,
                        const std::string& ejercicio, const std::string& formato) {
  TFacsimilIVA p(r, "Report300", "Modelo 303", empresas, formato);
  const double ancho = p.Ancho;

  // Heading.
  p.Emblema(40, 20, true);
  p.Etiqueta(42, 1, 60, "Agencia Tributaria", 11, true);
  p.Etiqueta(42, 7, 70, "Teléfono de información: 901 33 55 33", 7);
  p.Etiqueta(42, 11, 70, "www.agenciatributaria.es", 7);
  p.Etiqueta(110, 1, 60, "Impuesto sobre el Valor Añadido", 10, true);
  p.Etiqueta(110, 7, 60, "AUTOLIQUIDACIÓN", 9, true);
  p.CasillaModelo("303");

  // Identification and period.
  double y = 24;
  p.Marco(0, y, ancho, 22);
  p.Etiqueta(2, y + 1, 40, "Identificación", 9, true);
  p.Etiqueta(2, y + 7, 30, "NIF", 7);
  p.Campo(2, y + 11, 40, p.Tuberia, "NIF", "DBTextNIF");
  p.Etiqueta(46, y + 7, 90, "Apellidos y Nombre ó Razón social", 7);
  p.Campo(46, y + 11, 100, p.Tuberia, "NOMBRE", "DBTextNombre");
  p.Etiqueta(150, y + 1, 30, "Devengo ", 9, true);
  // The form shows the last two digits of the year: "2013" with quarter 2 gives " 13 " and " 2T ".
  // substr throws if the year has fewer than two characters.
  p.Devengo(y + 7, " " + ejercicio.substr(2, 2) + " ", " " + std::to_string(c.Trimestre) + "T ");

  // Settlement.
  y = 50;
  p.Etiqueta(0, y, 60, "Liquidación", 10, true);
  p.Raya(0, y + 5.5, ancho);
  y += 8;
  p.Etiqueta(0, y, 60, "I.V.A. Devengado", 9, true);
  p.Columnas(y);
  y += 5;
  // Turns the calculation's bands into the page's own line type; the order base, rate, cuota must
  // match the members of TLineaFacsimilIVA.
  const auto bandas = [](const std::array<TBandaMod303, 3>& b) {
    std::array<TLineaFacsimilIVA, 3> lineas;
    for (std::size_t i = 0; i < lineas.size(); ++i) lineas[i] = {b[i].Base, b[i].Tipo, b[i].Cuota};
    return lineas;
  };
  p.Tipos(y, "Régimen General:", bandas(c.IVA), "BaseIVA", "TipoIva", "CuotaIva");
  p.Tipos(y, "Recargo equivalencia:", bandas(c.Recargo), "BaseRec", "TipoRec", "CuotaRec");
  p.Intracomunitarias(y, c.AdquisicionesIntracom.Base, c.AdquisicionesIntracom.Cuota);
  y += 6;
  p.Total(y, 120, "Total cuota devengada", "TotalCuotaDev", c.TotalDevengada);
  y += 9;

  p.Etiqueta(0, y, 60, "I.V.A. Deducible", 9, true);
  p.Columnas(y, "Base", nullptr);
  y += 5;
  // The order is that of the slots in Soportado: caption s describes slot s, so a change in one
  // must be made in the other.
  const char* huecos[] = {"Por cuotas soportadas en operaciones interiores corrientes",
                          "Por cuotas soportadas en operaciones interiores con bienes de inversión",
                          "Por cuotas devengadas en las importaciones de bienes corrientes",
                          "Por cuotas devengadas en las importaciones de bienes de inversión",
                          "En adquisiciones intracomunitarias de bienes corrientes",
                          "En adquisiciones intracomunitarias de bienes de inversión",
                          "Compensaciones Régimen Especial A. G. y P.",
                          "Regularización inversiones"};
  for (int s = 0; s < 8; ++s) {
    // Item names count from 1 while slots count from 0: slot 0 fills BaseSop1 and CuotaSop1.
    const std::string n = std::to_string(s + 1);
    p.Etiqueta(2, y + 0.3, 73, huecos[s], 6);
    // The last two slots, compensations and investment adjustments, show a cuota without a base: s
    // = 6 creates CuotaSop7 but no BaseSop7.
    if (s < 6) p.Casilla(p.kXBase, y, p.kAnchoBase, "BaseSop" + n, p.Importe(c.Soportado[s].Base));
    p.Casilla(p.kXCuota, y, p.kAnchoCuota, "CuotaSop" + n, p.Importe(c.Soportado[s].Cuota));
    y += 6;
  }
  p.Total(y, 100, "Total a deducir", "TotalIVADed", c.TotalDeducir);
  y += 6;
  p.Total(y, 100, "Diferencia", "LabelDiferencia", c.Diferencia);
  y += 9;
  p.Raya(0, y, ancho);
  y += 3;
  p.Base(y, "Entregas Intracomunitarias:", false, "LabelIntracomExentas", c.EntregasIntracom);
  y += 6;
  p.Base(y, "Exportaciones y Operaciones Asimiladas:", false, "LabelExportaciones",
         c.Exportaciones);
  y += 9;
  p.Resultado(y, c.Diferencia);

  // The draft mark across the page.
  rep::TItem borrador;
  // The label spans the full width from 222 to 252 mm, within the 297 mm of an A4 sheet. Its 72
  // points are 25.4 mm, which fit the height of 30.
  borrador.kind = rep::TItemKind::Label;
  borrador.name = "LabelBorrador";
  borrador.left_mm = 0;
  borrador.top_mm = 222;
  borrador.width_mm = ancho;
  borrador.height_mm = 30;
  borrador.text = "BORRADOR";
  borrador.font.size_pt = 72;
  borrador.font.bold = true;
  borrador.align = rep::THAlign::Center;
  borrador.color = 0xC0C0C0;
  // Drawn first, so that the figures stay readable over it.
  r.title.items.insert(r.title.items.begin(), borrador);
}

}  // namespace quarix::app
