#include "app/taxes/mod303/facsimil_mod303.h"

#include "app/taxes/common/pagina_facsimil.h"
#include "app/taxes/mod303/calculo_mod303.h"
#include "platform/db/format_routines.h"
#include "platform/report/pipeline.h"
#include "platform/report/report_model.h"

namespace quarix::app {

namespace {

namespace rep = quintaral::report;

using TPagina = TPaginaFacsimil;

}  // namespace

void ConstruyeReport300(rep::TReport& r, rep::TPipeline* empresas, const TCalculoMod303& c,
                        const std::string& ejercicio, const std::string& formato) {
  const double ancho = PreparaPaginaFacsimil(r, "Report300", "Modelo 303", empresas);
  const std::string tuberia = empresas ? empresas->name() : std::string();
  const auto num = [&](double v) { return db::FormatFloat(formato, v); };

  TPagina p(r.title);
  // Heading.
  p.Emblema(40, 20, true);
  p.Etiqueta(42, 1, 60, "Agencia Tributaria", 11, true);
  p.Etiqueta(42, 7, 70, "Teléfono de información: 901 33 55 33", 7);
  p.Etiqueta(42, 11, 70, "www.agenciatributaria.es", 7);
  p.Etiqueta(110, 1, 60, "Impuesto sobre el Valor Añadido", 10, true);
  p.Etiqueta(110, 7, 60, "AUTOLIQUIDACIÓN", 9, true);
  p.Marco(ancho - 24, 0, 24, 18, true);
  p.Etiqueta(ancho - 24, 1, 24, "Modelo", 8, false, rep::THAlign::Center);
  p.Etiqueta(ancho - 24, 6, 24, "303", 20, true, rep::THAlign::Center);

  // Identification and period.
  double y = 24;
  p.Marco(0, y, ancho, 22);
  p.Etiqueta(2, y + 1, 40, "Identificación", 9, true);
  p.Etiqueta(2, y + 7, 30, "NIF", 7);
  p.Campo(2, y + 11, 40, tuberia, "NIF", "DBTextNIF");
  p.Etiqueta(46, y + 7, 90, "Apellidos y Nombre ó Razón social", 7);
  p.Campo(46, y + 11, 100, tuberia, "NOMBRE", "DBTextNombre");
  p.Etiqueta(150, y + 1, 30, "Devengo ", 9, true);
  p.Etiqueta(150, y + 7, 18, "Ejercicio", 7);
  p.Etiqueta(150, y + 11, 18, " " + ejercicio.substr(2, 2) + " ", 10, true, rep::THAlign::Left,
             "LabelEjercicio");
  p.Etiqueta(170, y + 7, 18, "Período", 7);
  p.Etiqueta(170, y + 11, 18, " " + std::to_string(c.Trimestre) + "T ", 10, true,
             rep::THAlign::Left, "LabelPeriodo");

  // Settlement.
  y = 50;
  p.Etiqueta(0, y, 60, "Liquidación", 10, true);
  p.Raya(0, y + 5.5, ancho);
  y += 8;
  p.Etiqueta(0, y, 60, "I.V.A. Devengado", 9, true);
  const double xb = 76, xt = 116, xc = 142, wb = 36, wt = 22, wc = 40;
  p.Etiqueta(xb, y, wb, "Base Imponible", 7, false, rep::THAlign::Center);
  p.Etiqueta(xt, y, wt, "Tipo %", 7, false, rep::THAlign::Center);
  p.Etiqueta(xc, y, wc, "Cuota", 7, false, rep::THAlign::Center);
  y += 5;
  const auto bandas = [&](const char* titulo, const std::array<TBandaMod303, 3>& b,
                          const char* base, const char* tipo, const char* cuota) {
    p.Etiqueta(2, y, 60, titulo, 8, true);
    for (int i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i + 1);
      p.Casilla(xb, y, wb, base + n, num(b[i].Base));
      p.Casilla(xt, y, wt, tipo + n, num(b[i].Tipo));
      p.Casilla(xc, y, wc, cuota + n, num(b[i].Cuota));
      y += 6;
    }
  };
  bandas("Régimen General:", c.IVA, "BaseIVA", "TipoIva", "CuotaIva");
  bandas("Recargo equivalencia:", c.Recargo, "BaseRec", "TipoRec", "CuotaRec");
  p.Etiqueta(2, y, 64, "Adquisiciones intracomunitarias:", 8, true);
  p.Casilla(xb, y, wb, "LabelBaseIntracom", num(c.AdquisicionesIntracom.Base));
  p.Casilla(xc, y, wc, "LabelCuotaIntracom", num(c.AdquisicionesIntracom.Cuota));
  y += 6;
  p.Etiqueta(2, y, 120, "Total cuota devengada", 8, true);
  p.Casilla(xc, y, wc, "TotalCuotaDev", num(c.TotalDevengada));
  y += 9;

  p.Etiqueta(0, y, 60, "I.V.A. Deducible", 9, true);
  p.Etiqueta(xb, y, wb, "Base", 7, false, rep::THAlign::Center);
  p.Etiqueta(xc, y, wc, "Cuota", 7, false, rep::THAlign::Center);
  y += 5;
  const char* huecos[] = {"Por cuotas soportadas en operaciones interiores corrientes",
                          "Por cuotas soportadas en operaciones interiores con bienes de inversión",
                          "Por cuotas devengadas en las importaciones de bienes corrientes",
                          "Por cuotas devengadas en las importaciones de bienes de inversión",
                          "En adquisiciones intracomunitarias de bienes corrientes",
                          "En adquisiciones intracomunitarias de bienes de inversión",
                          "Compensaciones Régimen Especial A. G. y P.",
                          "Regularización inversiones"};
  for (int s = 0; s < 8; ++s) {
    p.Etiqueta(2, y + 0.3, 73, huecos[s], 6);
    if (s < 6) p.Casilla(xb, y, wb, "BaseSop" + std::to_string(s + 1), num(c.Soportado[s].Base));
    p.Casilla(xc, y, wc, "CuotaSop" + std::to_string(s + 1), num(c.Soportado[s].Cuota));
    y += 6;
  }
  p.Etiqueta(2, y, 100, "Total a deducir", 8, true);
  p.Casilla(xc, y, wc, "TotalIVADed", num(c.TotalDeducir));
  y += 6;
  p.Etiqueta(2, y, 100, "Diferencia", 8, true);
  p.Casilla(xc, y, wc, "LabelDiferencia", num(c.Diferencia));
  y += 9;
  p.Raya(0, y, ancho);
  y += 3;
  p.Etiqueta(2, y, 64, "Entregas Intracomunitarias:", 8);
  p.Casilla(xb, y, wb, "LabelIntracomExentas", num(c.EntregasIntracom));
  y += 6;
  p.Etiqueta(2, y, 64, "Exportaciones y Operaciones Asimiladas:", 8);
  p.Casilla(xb, y, wb, "LabelExportaciones", num(c.Exportaciones));
  y += 9;
  p.Etiqueta(2, y, 60, "Resultado", 10, true);
  // No compensation is entered on this path: the result is the difference.
  p.Casilla(xc, y, wc, "LabelResultado", num(c.Diferencia));

  // The draft mark across the page.
  rep::TItem borrador;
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
