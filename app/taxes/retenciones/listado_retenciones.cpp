/*
 * Selects the withholding rows of the book and lays out their printed listing.
 * EstableceFiltroRetenciones prepares the table, and ConstruyeReportRetenciones then describes a
 * page header, a detail line, a page footer and a summary over a pipeline known here only by name.
 * The column table drives both the headings and the detail fields, while the sums repeat its
 * positions by hand. Names given to the footer items matter, because a callback looks them up
 * while printing.
 */
#include "app/taxes/retenciones/listado_retenciones.h"

#include <tuple>

#include "app/common/elementos_informe.h"
#include "app/data/tdm.h"
#include "platform/db/variant.h"
#include "platform/report/report_model.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;

constexpr double kAncho = 197;

// Amounts in the year's currency, as the other listings show them.
std::string Mascara() { return DM->FormatoImporte; }

// Columns: title, field, x, width, right-aligned.
struct TColumna {
  const char* titulo;
  const char* campo;
  double x, ancho;
  bool derecha;
};

// A blank field name marks the running order number, which is computed instead of read. The last
// column ends at 172 + 25 = 197, the full width. Moving BASE or RETENCIÓN also means moving the
// sums and rules that use 138 and 172.
const TColumna kColumnas[] = {
    {"Orden", "", 0, 12, true},
    {"Fecha", "Fecha", 14, 18, false},
    {"Factura", "Factura", 33, 22, false},
    {"Cliente / Proveedor", "NombreCliente", 56, 58, false},
    {"N.I.F.", "NifCliente", 115, 22, false},
    {"BASE", "BaseTotal", 138, 22, true},
    {"%", "Retencion", 161, 10, true},
    {"RETENCIÓN", "CuotaRetencion", 172, 25, true},
};

// The scope is the whole listing, so the same kind of item serves as carry and as total. With
// 1,000 on page one and 500 on page two of three, the second carry reads 1,500.
rp::TItem Suma(const std::string& nombre, const char* campo, double x, double ancho, double y) {
  rp::TItem i = CampoInforme(campo, x, y, ancho);
  i.kind = rp::TItemKind::Computed;
  i.name = nombre;
  i.calc = rp::TCalc::Sum;
  i.scope = rp::TCalcScope::Listing;
  i.display_format = Mascara();
  i.align = rp::THAlign::Right;
  i.font.bold = true;
  return i;
}

}  // namespace

// The test is for a nonzero amount, not a positive one, so rows with a negative withholding are
// listed and lower the sums.
std::string FiltroRetenciones(TTipoRetenciones tipo) {
  return tipo == TTipoRetenciones::Practicadas ? "Tipo='I' and CuotaRetencion<>0"
                                               : "Tipo='G' and CuotaRetencion<>0";
}

std::string TituloRetenciones(TTipoRetenciones tipo) {
  return tipo == TTipoRetenciones::Practicadas ? "Retenciones PRACTICADAS"
                                               : "Retenciones SOPORTADAS";
}

bool EstableceFiltroRetenciones(TQuarixTable& diario, TTipoRetenciones tipo, TDateTime desde,
                                TDateTime hasta) {
  // Filtering is off while the text is replaced. The activity condition comes afterwards, because
  // setting the text again would discard it.
  diario.SetFilteredProperty(false);
  diario.SetFilter(FiltroRetenciones(tipo));
  diario.SetFilteredProperty(true);
  DM->EstableceFiltroActividad(diario);
  // A "Desde" after the "Hasta" is an empty range, not a reversed one.
  if (desde > hasta) return false;
  diario.SetRange({db::Variant::FromDateTime(desde)}, {db::Variant::FromDateTime(hasta)});
  // Going to the first row of the range makes Eof tell whether the range is empty.
  diario.First();
  return !diario.Eof();
}

void ConstruyeReportRetenciones(rp::TReport& r, const std::string& pipeline,
                                const std::string& titulo, const std::string& empresa) {
  r.name = "ReportRetenciones";
  r.document_name = "Listado de Retenciones";
  r.page.orientation = rp::TOrientation::Portrait;

  r.page_header = rp::TBand(rp::TBandKind::PageHeader, 24);
  auto& h = r.page_header.items;
  rp::TItem banda;
  banda.kind = rp::TItemKind::Shape;
  banda.left_mm = 0;
  banda.top_mm = 0;
  banda.width_mm = kAncho;
  banda.height_mm = 8;
  banda.filled = true;
  banda.fill_color = 0xC0C0C0;
  banda.pen_width_mm = 0.1;
  h.push_back(banda);
  rp::TItem etiqueta = EtiquetaInforme(titulo, 0, 1.5, kAncho, 12);
  etiqueta.name = "LabelRetencion";
  etiqueta.align = rp::THAlign::Center;
  h.push_back(etiqueta);
  rp::TItem labelEmpresa = EtiquetaInforme(empresa, 0, 10, kAncho, 9);
  labelEmpresa.name = "LabelEmpresa";
  h.push_back(labelEmpresa);
  for (const TColumna& c : kColumnas) {
    rp::TItem t = EtiquetaInforme(c.titulo, c.x, 17, c.ancho);
    if (c.derecha) t.align = rp::THAlign::Right;
    h.push_back(t);
  }
  h.push_back(LineaInforme(0, 22, kAncho));

  r.body.pipeline = pipeline;
  rp::TBand& d = r.body.detail;
  d.height_mm = 4.5;
  for (const TColumna& c : kColumnas) {
    rp::TItem i = CampoInforme(c.campo, c.x, 0, c.ancho);
    if (c.derecha) i.align = rp::THAlign::Right;
    // Compared as std::string, because == between two const char pointers would compare addresses
    // and not text.
    const std::string campo = c.campo;
    if (campo.empty()) {
      // The order number runs across the pages of the whole listing.
      i.kind = rp::TItemKind::Computed;
      i.name = "Orden";
      i.calc = rp::TCalc::Count;
      i.scope = rp::TCalcScope::Listing;
    } else if (campo == "BaseTotal" || campo == "CuotaRetencion") {
      i.display_format = Mascara();
    } else if (campo == "Retencion") {
      // A percentage keeps two decimals whatever the currency of the year, so it does not use the
      // amount mask.
      i.display_format = ",0.00";
    }
    d.items.push_back(i);
  }

  r.page_footer = rp::TBand(rp::TBandKind::PageFooter, 13);
  auto& f = r.page_footer.items;
  rp::TItem linea = LineaInforme(138, 0.5, kAncho - 138);
  linea.name = "LineaSigue";
  f.push_back(linea);
  rp::TItem sigue = EtiquetaInforme("SUMA Y SIGUE:", 100, 1.5, 36);
  sigue.name = "LabelSigue";
  sigue.align = rp::THAlign::Right;
  f.push_back(sigue);
  f.push_back(Suma("SumaSigueBase", "BaseTotal", 138, 22, 1.5));
  f.push_back(Suma("SumaSigueRetencion", "CuotaRetencion", 172, 25, 1.5));
  // Both tuples must have the same type for the braced list to compile; that is why the first
  // position is written 0.0 and not 0, matching the double kAncho - 50.
  for (auto [valor, x, alineado] :
       {std::tuple{rp::TSystemValue::PrintDate, 0.0, rp::THAlign::Left},
        std::tuple{rp::TSystemValue::PageDescription, kAncho - 50, rp::THAlign::Right}}) {
    rp::TItem s;
    s.kind = rp::TItemKind::SystemValue;
    s.system_value = valor;
    s.left_mm = x;
    s.top_mm = 7.5;
    s.width_mm = 50;
    s.height_mm = 4.5;
    s.font.size_pt = 8;
    s.align = alineado;
    f.push_back(s);
  }
  // The carry says what follows; on the last page nothing does, and the
  // totals are printed just above it.
  r.page_footer.before_print = [](rp::TBandPrint& b) {
    if (!b.last_page) return;
    for (const char* n : {"LineaSigue", "LabelSigue", "SumaSigueBase", "SumaSigueRetencion"})
      b.Item(n).visible = false;
  };

  r.summary = rp::TBand(rp::TBandKind::Summary, 8);
  auto& s = r.summary.items;
  s.push_back(LineaInforme(138, 0.5, kAncho - 138));
  rp::TItem total = EtiquetaInforme("T O T A L :", 100, 1.5, 36);
  total.align = rp::THAlign::Right;
  s.push_back(total);
  // Same position and width as the carry in the footer, so the total falls under the BASE column.
  s.push_back(Suma("TotalBase", "BaseTotal", 138, 22, 1.5));
  s.push_back(Suma("TotalRetencion", "CuotaRetencion", 172, 25, 1.5));
}

}  // namespace quarix::app
