/*
 * Fills the report models of two balance listings, one of concepts and one of clients and
 * suppliers, each with a quarterly and a monthly layout. The bands are laid out in millimetres
 * over a pipeline that the caller names, and the columns are bound to the balance table through
 * field names built from the column number. The monthly layouts turn the page to landscape, which
 * has to happen before the printable width is measured, because rules and right-hand items are
 * placed from that width.
 */
#include "app/books/saldos/informe_saldos.h"

#include "app/common/elementos_informe.h"

namespace quarix::app {

namespace rp = quintaral::report;

namespace {

const char* const kMeses[] = {"Enero",      "Febrero", "Marzo",     "Abril",
                              "Mayo",       "Junio",   "Julio",     "Agosto",
                              "Septiembre", "Octubre", "Noviembre", "Diciembre"};
const char* const kMesesMayusculas[] = {"ENERO",      "FEBRERO", "MARZO",     "ABRIL",
                                        "MAYO",       "JUNIO",   "JULIO",     "AGOSTO",
                                        "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};
const char kFormato[] = "#,0.00;-#,0.00";

// The item stands at the top of its band; a caller that needs it lower changes top_mm afterwards,
// as the client listing does for its totals.
rp::TItem Importe(const std::string& campo, double x, double ancho, double puntos = 8) {
  rp::TItem i = CampoInforme(campo, x, 0, ancho, puntos);
  i.display_format = kFormato;
  i.align = rp::THAlign::Right;
  return i;
}

rp::TItem Cabeza(const std::string& texto, double x, double y, double ancho, bool derecha,
                 double puntos = 8) {
  rp::TItem i = EtiquetaInforme(texto, x, y, ancho, puntos);
  if (derecha) i.align = rp::THAlign::Right;
  return i;
}

void PaginaApaisada(rp::TReport& informe) {
  informe.page.orientation = rp::TOrientation::Landscape;
}

// The width of the printable page, for the lines and the page number.
double Ancho(const rp::TReport& informe) {
  // Measured from the page as it stands at the call, so orientation and margins must be settled
  // first; a width taken earlier does not follow a later change.
  return informe.page.PageWidthMm() - informe.page.margin_left_mm - informe.page.margin_right_mm;
}

// Relies on PieDePagina leaving the page number as the second footer item. If the order of those
// items changes, the index here has to change with it.
void AjustaPie(rp::TReport& informe) {
  PieDePagina(informe);
  // The page number stands at the right margin of the page in use.
  informe.page_footer.items[1].left_mm = Ancho(informe) - 50;
}

}  // namespace

void InformeSaldosConceptos(rp::TReport& informe, const std::string& pipeline, bool mensual,
                            const std::string& empresa, const std::string& ejercicio) {
  informe.name = "Listado de Saldos por Conceptos";
  informe.document_name = informe.name;
  informe.body.pipeline = pipeline;
  if (mensual) PaginaApaisada(informe);
  const double ancho = Ancho(informe);
  // Assigning the band replaces its whole contents, so it comes before the first item is added.
  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 24);
  auto& h = informe.page_header.items;
  h.push_back(EtiquetaInforme("Listado de Saldos por Conceptos", 0, 0, 150, 14));
  h.push_back(EtiquetaInforme("Empresa:", 0, 9, 18, 9));
  h.push_back(EtiquetaInforme(empresa, 18, 9, 120, 9, false));
  h.push_back(EtiquetaInforme("Ejercicio:", 140, 9, 20, 9));
  h.push_back(EtiquetaInforme(ejercicio, 160, 9, 20, 9, false));
  rp::TBand& d = informe.body.detail;
  d.height_mm = 5;
  if (!mensual) {
    const char* const heads[] = {"1 Trimestre", "2º Trimestre", "3 Trimestre", "4º Trimestre",
                                 "TOTAL"};
    h.push_back(Cabeza("Código", 0, 17, 14, false));
    h.push_back(Cabeza("Concepto ", 14, 17, 60, false));
    d.items.push_back(CampoInforme("Codigo", 0, 0, 14));
    d.items.push_back(CampoInforme("Descripcion", 14, 0, 62));
    for (int c = 0; c < 5; ++c) {
      // Five columns of 24 mm start where the description ends: the first at 76, the total at 76 +
      // 4 * 24 = 172, ending at 196. Head and figure share x and width so that they stay aligned.
      const double x = 76 + c * 24;
      h.push_back(Cabeza(heads[c], x, 17, 24, true));
      // Columns 0 to 3 read S1T to S4T and the last one reads ST.
      d.items.push_back(Importe(c < 4 ? "S" + std::to_string(c + 1) + "T" : "ST", x, 24));
    }
  } else {
    // The monthly layout has no code column and uses 7 points, which leaves room for thirteen
    // amounts.
    h.push_back(Cabeza("Concepto ", 0, 17, 50, false, 7));
    d.items.push_back(CampoInforme("Descripcion", 0, 0, 50, 7));
    for (int c = 0; c < 13; ++c) {
      // The total, column 12, starts at 50 + 12 * 17.5 = 260 and ends at 277.5.
      const double x = 50 + c * 17.5;
      h.push_back(Cabeza(c < 12 ? kMeses[c] : "TOTAL", x, 17, 17.5, true, 7));
      d.items.push_back(Importe(c < 12 ? "S" + std::to_string(c + 1) : "ST", x, 17.5, 7));
    }
  }
  h.push_back(LineaInforme(0, 22.5, ancho));
  AjustaPie(informe);
}

void InformeSaldosClientes(rp::TReport& informe, const std::string& pipeline, bool mensual,
                           const std::string& empresa, const std::string& ejercicio) {
  informe.name = mensual ? "Listado de Saldos Mensuales de Clientes / Proveedores"
                         : "Listado de Saldos Trimestrales de Clientes / Proveedores";
  informe.document_name = informe.name;
  informe.body.pipeline = pipeline;
  if (mensual) PaginaApaisada(informe);
  // Taken after the orientation is set, because the date, the page number, the rules and the
  // column widths below all derive from it.
  const double ancho = Ancho(informe);
  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 30);
  auto& h = informe.page_header.items;
  h.push_back(EtiquetaInforme(
      mensual ? "Listado de Saldos Mensuales de Clientes / Proveedores" : "SALDOS TRIMESTRALES ", 0,
      0, ancho - 52, 13));
  h.push_back(EtiquetaInforme("Empresa", 0, 8, 20, 8));
  h.push_back(EtiquetaInforme(empresa, 20, 8, 110, 8, false));
  h.push_back(EtiquetaInforme("Ejercicio", 0, 12, 20, 8));
  h.push_back(EtiquetaInforme(ejercicio, 20, 12, 30, 8, false));
  h.push_back(EtiquetaInforme("Informe", 0, 16, 20, 8));
  h.push_back(EtiquetaInforme(informe.name, 20, 16, 130, 8, false));
  h.push_back(EtiquetaInforme("Fecha", ancho - 50, 8, 14, 8));
  rp::TItem fecha;
  fecha.kind = rp::TItemKind::SystemValue;
  fecha.system_value = rp::TSystemValue::PrintDate;
  fecha.left_mm = ancho - 36;
  fecha.top_mm = 8;
  fecha.width_mm = 36;
  fecha.height_mm = 4.5;
  fecha.font.size_pt = 8;
  fecha.align = rp::THAlign::Right;
  h.push_back(fecha);
  h.push_back(EtiquetaInforme("Página", ancho - 50, 12, 14, 8));
  // Copied from the date item so that both share position, width, font and alignment; just the
  // value and the row differ.
  rp::TItem pagina = fecha;
  pagina.system_value = rp::TSystemValue::PageDescription;
  pagina.top_mm = 12;
  h.push_back(pagina);

  rp::TBand& d = informe.body.detail;
  d.height_mm = 5;
  informe.page_footer = rp::TBand(rp::TBandKind::PageFooter, 8);
  auto& pie = informe.page_footer.items;
  pie.push_back(LineaInforme(0, 0.5, ancho));
  const double puntos = mensual ? 6.5 : 8;
  const double anchoNombre = mensual ? 46 : 76;
  h.push_back(Cabeza("CLIENTE / PROVEEDOR", 0, 24, anchoNombre, false, puntos));
  d.items.push_back(CampoInforme("Descripcion", 0, 0, anchoNombre, puntos));
  pie.push_back(Cabeza("T O T A L E S:", 0, 2, anchoNombre, false, puntos));
  const int columnas = mensual ? 13 : 5;
  // The amounts share evenly what the name column leaves. With 196 mm of printable width the
  // quarterly columns get (196 - 76) / 5 = 24 mm each.
  const double anchoColumna = (ancho - anchoNombre) / columnas;
  for (int c = 0; c < columnas; ++c) {
    std::string cabeza, campo;
    if (mensual) {
      cabeza = c < 12 ? kMesesMayusculas[c] : "TOTAL";
      // The year's total of the monthly listing is the accumulated sum.
      campo = c < 12 ? "S" + std::to_string(c + 1) : "A12";
    } else {
      cabeza = c < 4 ? std::to_string(c + 1) + " TRIMESTRE" : "TOTAL";
      campo = c < 4 ? "S" + std::to_string(c + 1) + "T" : "ST";
    }
    const double x = anchoNombre + c * anchoColumna;
    h.push_back(Cabeza(cabeza, x, 24, anchoColumna, true, puntos));
    d.items.push_back(Importe(campo, x, anchoColumna, puntos));
    // The foot sums the same field as the column above it, with the same x and width, so that each
    // total stands under its figures. The scope is the listing, not the page.
    rp::TItem suma = Importe(campo, x, anchoColumna, puntos);
    suma.kind = rp::TItemKind::Computed;
    suma.calc = rp::TCalc::Sum;
    suma.scope = rp::TCalcScope::Listing;
    suma.top_mm = 2;
    suma.font.bold = true;
    pie.push_back(suma);
  }
  h.push_back(LineaInforme(0, 29, ancho));
}

}  // namespace quarix::app
