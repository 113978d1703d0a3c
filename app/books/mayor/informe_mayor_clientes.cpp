/*
 * Lays out a report with one bold line per row of the master pipeline, the book rows of the detail
 * pipeline as a child section, and a footer of five sums. The design holds only field names and
 * labels; two hooks do the rest as the bands print. The row band's hook hides the VAT lines
 * without a base, and the footer's hook asks the detail pipeline for its sums. Both find their
 * items by name, so design and hooks must use the same names.
 */
#include "app/books/mayor/informe_mayor_clientes.h"

#include "app/common/elementos_informe.h"
#include "app/data/centimos.h"
#include "app/data/tdm.h"
#include "platform/db/format_routines.h"

namespace quarix::app {

namespace rp = quintaral::report;

// A base that is not a number counts as none, and so does one that comes to 0 cents in the
// currency of the year (EUR when there is no data module). The base alone decides: the VAT and
// surcharge of its line are hidden with it.
void OcultaLineasSinBase(rp::TBandPrint& banda) {
  for (int n = 2; n <= 3; ++n) {
    const rp::TFieldValue base = banda.Value("Base" + std::to_string(n));
    const bool vacia = base.kind != rp::TFieldValue::Kind::Number ||
                       Centimos(base.number, DM ? DM->MonedaEjercicio : "EUR") == 0;
    if (!vacia) continue;
    // The prefix takes in the whole line: for n = 2, "L2" matches L2Base2, L2CuotaIVA2 and
    // L2CuotaRE2.
    const std::string prefijo = "L" + std::to_string(n);
    for (rp::TItem& i : banda.items)
      if (i.name.rfind(prefijo, 0) == 0) i.visible = false;
  }
}

// Takes the sums the pipeline added up when its range was set, not what the rows printed, so a VAT
// line that was hidden still counts in them.
void PonSumas(rp::TBandPrint& banda, const TPipelineRango& detalle, const std::string& formato) {
  const std::pair<const char*, TPipelineRango::TSuma> sumas[] = {
      {"SumaBases", TPipelineRango::kBases},
      {"SumaIVA", TPipelineRango::kCuotasIVA},
      {"SumaRE", TPipelineRango::kCuotasRE},
      {"SumaRetenciones", TPipelineRango::kRetenciones},
      {"SumaTotales", TPipelineRango::kTotales}};
  for (const auto& [nombre, suma] : sumas)
    banda.Item(nombre).text = db::FormatFloat(formato, db::Currency{detalle.Suma(suma)}.ToDouble());
}

// The labels start without text; PonSumas looks them up by these names when the band prints.
void AnadeSumas(rp::TBand& banda, const double (&x)[5], double ancho, double y) {
  const char* nombres[] = {"SumaBases", "SumaIVA", "SumaRE", "SumaRetenciones", "SumaTotales"};
  for (int k = 0; k < 5; ++k) {
    rp::TItem i = EtiquetaInforme("", x[k], y, ancho, 8);
    i.name = nombres[k];
    i.align = rp::THAlign::Right;
    banda.items.push_back(i);
  }
}

void DisenaMayorClientes(rp::TReport& informe, const TDisenoMayorClientes& d,
                         const TPipelineRango& detalle) {
  constexpr double kAncho = 196;
  informe.name = d.titulo;
  informe.document_name = d.titulo;
  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 22);
  auto& ph = informe.page_header.items;
  ph.push_back(EtiquetaInforme(d.titulo, 0, 0, kAncho, 13));
  const std::pair<const char*, std::string> etiquetas[] = {
      {"Empresa:", d.empresa}, {"Ejercicio:", d.ejercicio}, {"Informe:", d.titulo}};
  double y = 8;
  for (const auto& [etiqueta, valor] : etiquetas) {
    ph.push_back(EtiquetaInforme(etiqueta, 0, y, 20));
    ph.push_back(EtiquetaInforme(valor, 22, y, 150, 8, false));
    y += 4.5;
  }
  PieDePagina(informe);

  informe.body.pipeline = d.maestro;
  // The group's bands have no height: it serves for the page break when CODIGO changes, if
  // saltoPagina asks for it.
  rp::TGroup grupo;
  grupo.field = "CODIGO";
  grupo.new_page = d.saltoPagina;
  grupo.header = rp::TBand(rp::TBandKind::GroupHeader, 0);
  grupo.footer = rp::TBand(rp::TBandKind::GroupFooter, 0);
  informe.body.groups.push_back(std::move(grupo));

  // Columns of the rows: Fecha, Factura, then five amounts.
  const double x[5] = {50, 76, 102, 128, 154};
  // Each amount column begins where the one before it ends: 50 + 26 = 76, and the last one closes
  // at 154 + 26 = 180.
  constexpr double kImporte = 26;
  rp::TBand& cliente = informe.body.detail;
  cliente.height_mm = 13;
  cliente.items.push_back(LineaInforme(0, 0.5, kAncho));
  cliente.items.push_back(CampoInforme("CODIGO", 0, 1.5, 22, 9));
  cliente.items.push_back(CampoInforme("NOMBRE", 24, 1.5, 90, 9));
  cliente.items.push_back(CampoInforme("NIF", 116, 1.5, 30, 9));
  for (rp::TItem& i : cliente.items) i.font.bold = true;
  if (!d.importe.empty()) {
    rp::TItem i = CampoInforme(d.importe, x[4], 1.5, kImporte, 9);
    i.font.bold = true;
    i.align = rp::THAlign::Right;
    i.display_format = d.formato;
    cliente.items.push_back(i);
  }
  const char* cabeceras[] = {"Base Imponible", "Cuota IVA", "Cuota R.E.", "I.R.P.F.", "Total Fra."};
  cliente.items.push_back(EtiquetaInforme("Fecha", 0, 7.5, 18));
  cliente.items.push_back(EtiquetaInforme("Factura", 20, 7.5, 28));
  for (int k = 0; k < 5; ++k) {
    rp::TItem i = EtiquetaInforme(cabeceras[k], x[k], 7.5, kImporte);
    i.align = rp::THAlign::Right;
    cliente.items.push_back(i);
  }
  cliente.items.push_back(LineaInforme(0, 12, kAncho));

  auto filas = std::make_unique<rp::TSection>();
  filas->pipeline = d.detalle;
  rp::TBand& fila = filas->detail;
  fila.height_mm = 4.5;
  fila.items.push_back(CampoInforme("Fecha", 0, 0, 18));
  fila.items.push_back(CampoInforme("Factura", 20, 0, 28));
  const char* campos[] = {"Base1", "CuotaIVA1", "CuotaRE1", "CuotaRetencion", "Total"};
  for (int k = 0; k < 5; ++k) {
    rp::TItem i = CampoInforme(campos[k], x[k], 0, kImporte);
    i.align = rp::THAlign::Right;
    i.display_format = d.formato;
    fila.items.push_back(i);
  }
  for (int n = 2; n <= 3; ++n) {
    const std::string s = std::to_string(n);
    const std::string lineas[] = {"Base" + s, "CuotaIVA" + s, "CuotaRE" + s};
    for (int k = 0; k < 3; ++k) {
      rp::TItem i = CampoInforme(lineas[k], x[k], 4.5 * (n - 1), kImporte);
      i.name = "L" + s + lineas[k];
      i.align = rp::THAlign::Right;
      i.display_format = d.formato;
      fila.items.push_back(i);
    }
  }
  fila.before_print = OcultaLineasSinBase;
  informe.body.child = std::move(filas);
  informe.body.child_footer = rp::TBand(rp::TBandKind::GroupFooter, 8);
  rp::TBand& pie = informe.body.child_footer;
  rp::TItem raya = LineaInforme(x[0], 0.5, kAncho - x[0]);
  pie.items.push_back(raya);
  pie.items.push_back(EtiquetaInforme("Total Cliente/Proveedor:", 0, 1.5, 48));
  AnadeSumas(pie, x, kImporte, 1.5);
  // The hook runs after this function has returned: the format is copied into it, but the pipeline
  // is held by reference and must outlive the printing.
  const std::string formato = d.formato;
  pie.before_print = [&detalle, formato](rp::TBandPrint& b) { PonSumas(b, detalle, formato); };
}

}  // namespace quarix::app
