#include "app/taxes/mod300/facsimil_mod300.h"

#include "app/taxes/common/pagina_facsimil.h"
#include "app/taxes/mod300/calculo_mod300.h"
#include "platform/db/format_routines.h"
#include "platform/report/pipeline.h"
#include "platform/report/report_model.h"

namespace quarix::app {

namespace {

namespace rep = quintaral::report;

using TPagina = TPaginaFacsimil;

}  // namespace

void ConstruyeFacsimilMod300(rep::TReport& r, rep::TPipeline* empresas, const TCalculoMod300& c,
                             const std::string& ejercicio, const std::string& formato) {
  const double ancho = PreparaPaginaFacsimil(r, "Report300", "Modelo 300", empresas);
  const std::string tuberia = empresas ? empresas->name() : std::string();
  const auto num = [&](double v) { return db::FormatFloat(formato, v); };

  TPagina p(r.title);
  // Heading.
  p.Emblema(18, 18, false);
  p.Etiqueta(20, 2, 50, "Agencia Tributaria", 11, true);
  p.Etiqueta(20, 9, 50, "Delegación de:", 7);
  p.Etiqueta(44, 9, 40, "", 7, false, rep::THAlign::Left, "LabelDelegacion");
  p.Etiqueta(20, 13, 50, "Administración de:", 7);
  p.Etiqueta(44, 13, 40, "", 7, false, rep::THAlign::Left, "LabelAdministracion");
  p.Etiqueta(92, 1, 60, "Impuesto sobre el", 10, true);
  p.Etiqueta(92, 6, 60, "Valor Añadido", 10, true);
  p.Etiqueta(92, 12, 60, "DECLARACION TRIMESTRAL", 9, true);
  p.Marco(ancho - 24, 0, 24, 18, true);
  p.Etiqueta(ancho - 24, 1, 24, "Modelo", 8, false, rep::THAlign::Center);
  p.Etiqueta(ancho - 24, 6, 24, "300", 20, true, rep::THAlign::Center);

  // The declarant and the period.
  double y = 24;
  p.Marco(0, y, ancho, 32);
  p.Etiqueta(2, y + 1, 30, "NIF", 7);
  p.Campo(2, y + 5, 36, tuberia, "NIF", "DBTextNIF");
  p.Etiqueta(42, y + 1, 90, "Apellidos y Nombre ó Razón social", 7);
  p.Campo(42, y + 5, 104, tuberia, "NOMBRE", "DBTextNombre");
  p.Etiqueta(2, y + 12, 60, "Domicilio", 7);
  p.Campo(2, y + 16, 96, tuberia, "DOMICILIO", "DBTextDomicilio");
  p.Etiqueta(2, y + 23, 20, "Cód. Postal", 7);
  p.Campo(2, y + 27 - 0.5, 22, tuberia, "CODPOST", "DBTextCodPost");
  p.Etiqueta(28, y + 23, 60, "Municipio", 7);
  p.Campo(28, y + 27 - 0.5, 90, tuberia, "LOCALIDAD", "DBTextLocalidad");
  p.Etiqueta(150, y + 1, 18, "Ejercicio", 7);
  p.Etiqueta(150, y + 5, 18, " " + ejercicio.substr(2, 2) + " ", 10, true, rep::THAlign::Left,
             "LabelEjercicio");
  p.Etiqueta(170, y + 1, 18, "Período", 7);
  p.Etiqueta(170, y + 5, 18, " " + std::to_string(c.Trimestre) + "T ", 10, true, rep::THAlign::Left,
             "LabelPeriodo");

  // VAT charged.
  y = 62;
  p.Etiqueta(0, y, 60, "I.V.A. Devengado", 10, true);
  p.Raya(0, y + 5.5, ancho);
  const double xb = 76, xt = 116, xc = 142, wb = 36, wt = 22, wc = 40;
  y += 8;
  p.Etiqueta(xb, y, wb, "Base Imponible", 7, false, rep::THAlign::Center);
  p.Etiqueta(xt, y, wt, "Tipo %", 7, false, rep::THAlign::Center);
  p.Etiqueta(xc, y, wc, "Cuota", 7, false, rep::THAlign::Center);
  y += 5;
  const auto lista = [&](const char* titulo, const std::vector<TEntradaMod300>& l, const char* base,
                         const char* tipo, const char* cuota) {
    p.Etiqueta(2, y, 60, titulo, 8, true);
    for (std::size_t i = 0; i < TCalculoMod300::kEntradasImpreso; ++i) {
      const TEntradaMod300 e = TCalculoMod300::Entrada(l, i);
      const std::string n = std::to_string(i + 1);
      p.Casilla(xb, y, wb, base + n, num(e.Base));
      p.Casilla(xt, y, wt, tipo + n, num(e.Tipo));
      p.Casilla(xc, y, wc, cuota + n, num(e.Cuota));
      y += 6;
    }
  };
  lista("Régimen General:", c.IVA, "BaseIVA", "TipoIva", "CuotaIva");
  lista("Recargo equivalencia:", c.Recargo, "BaseRec", "TipoRec", "CuotaRec");
  p.Etiqueta(2, y, 64, "Adquisiciones intracomunitarias:", 8, true);
  p.Casilla(xb, y, wb, "LabelBaseIntracom", num(c.BaseIntracom));
  p.Casilla(xc, y, wc, "LabelCuotaIntracom", num(c.CuotaIntracom));
  y += 7;
  p.Etiqueta(2, y, 120, "Total cuota devengada", 8, true);
  p.Casilla(xc, y, wc, "TotalCuotaDev", num(c.TotalDevengada));
  y += 11;

  // VAT deductible, quotas by class.
  p.Etiqueta(0, y, 60, "I.V.A. Deducible", 10, true);
  p.Raya(0, y + 5.5, ancho);
  y += 8;
  p.Etiqueta(xc, y, wc, "Cuota", 7, false, rep::THAlign::Center);
  y += 5;
  const char* clases[] = {"I.V.A. deducible por cuotas soportadas en operaciones interiores",
                          "I.V.A. deducible por cuotas satisfechas en las importaciones",
                          "I.V.A. deducible en adquisiciones intracomunitarias",
                          "Compensaciones Régimen Especial A. G. y P.",
                          "Regularización inversiones"};
  for (int k = 0; k < 5; ++k) {
    p.Etiqueta(2, y + 0.3, 130, clases[k], 7.5);
    p.Casilla(xc, y, wc, "IVADed" + std::to_string(k + 1), num(c.Deducible[k]));
    y += 6;
  }
  y += 1;
  p.Etiqueta(2, y, 100, "Total a deducir", 8, true);
  p.Casilla(xc, y, wc, "TotalIVADed", num(c.TotalDeducir));
  y += 7;
  p.Etiqueta(2, y, 100, "Diferencia", 8, true);
  p.Casilla(xc, y, wc, "LabelDiferencia", num(c.Diferencia));
  y += 11;
  p.Raya(0, y, ancho);
  y += 4;
  p.Etiqueta(2, y, 64, "Entregas Intracomunitarias:", 8, true);
  p.Casilla(xb, y, wb, "LabelIntracomExentas", num(c.EntregasIntracom));
  y += 11;
  p.Etiqueta(2, y, 60, "Resultado", 10, true);
  // No compensation is entered on this path: the result is the difference.
  p.Casilla(xc, y, wc, "LabelResultado", num(c.Diferencia));
}

}  // namespace quarix::app
