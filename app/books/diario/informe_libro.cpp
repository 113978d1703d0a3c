/*
 * Lays out the landscape listing as data for the report engine: heading, detail line, foot and
 * totals are filled in that order, and nothing is printed here. One column table drives both the
 * heading and the detail line, and the sums look up their place in it, so amounts, carries and
 * totals stand under each other. Two hooks stay behind in the report and run at print time, one
 * cutting long texts and one taking the carry off the last page. They find their items by name, so
 * the names given during layout matter.
 */
#include "app/books/diario/informe_libro.h"

#include <QString>

#include "app/common/elementos_informe.h"
#include "platform/report/fonts.h"
#include "platform/report/page.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;

constexpr double kAncho = 284;  // landscape A4 within the margins
constexpr double kPuntos = 7;

// Positions and widths are in millimetres from the left margin. An empty `campo` marks the concept
// column, whose title and field come from the options.
struct TColumna {
  const char* titulo;
  const char* campo;
  double x, ancho;
  bool derecha;
};

// The columns of the lines; the concept's title and field are the
// listing's own.
constexpr TColumna kColumnas[] = {
    {"Orden", "ORDEN", 0, 8, true},
    {"Fecha", "Fecha", 10, 13, false},
    {"Factura", "Factura", 24, 19, false},
    {"N.I.F.", "Nif", 44, 17, false},
    {"Nombre y Apellidos / Razón social", "NombreCliente", 62, 52, false},
    {"", "", 115, 41, false},  // the concept
    {"BASE", "Base", 157, 19, true},
    {"%", "IVA", 177, 7, true},
    {"CUOTA", "CuotaIVA", 185, 17, true},
    {"%", "RE", 203, 7, true},
    {"CUOTA", "CuotaRE", 211, 14, true},
    {"%", "Retencion", 226, 7, true},
    {"CUOTA", "CuotaRetencion", 234, 17, true},
    {"TOTAL", "Total", 252, 30, true},
};
// The columns that add up, in the carry and the totals.
constexpr const char* kSumas[] = {"Base", "CuotaIVA", "CuotaRE", "CuotaRetencion", "Total"};

// An unknown name gets the first column rather than an error, so each name in kSumas must also
// stand in kColumnas.
const TColumna& Columna(const std::string& campo) {
  for (const TColumna& c : kColumnas)
    if (campo == c.campo) return c;
  return kColumnas[0];
}

// Makes a field item and turns it into a computed sum. The box starts 4 mm before the column and
// is 4 mm wider, so large sums have room while the right edge stays put: CuotaIVA runs from 181 to
// 202 instead of 185 to 202. `nombre` keeps the carry and the total of one field apart, as in
// "SigueBase" and "TotalBase".
rp::TItem Suma(const std::string& campo, double y, const std::string& nombre) {
  const TColumna& c = Columna(campo);
  rp::TItem i = CampoInforme(campo, c.x - 4, y, c.ancho + 4, kPuntos);
  i.kind = rp::TItemKind::Computed;
  i.name = nombre + campo;
  i.calc = rp::TCalc::Sum;
  i.scope = rp::TCalcScope::Listing;
  i.display_format = kFormatoSumas;
  i.align = rp::THAlign::Right;
  i.font.bold = true;
  return i;
}

// Picks the detail columns that take the picture of the year's amounts; ORDEN and the rates are
// left without it.
bool Importe(const std::string& campo) {
  for (const char* s : kSumas)
    if (campo == s) return true;
  return false;
}

// A name or a concept longer than its column is cut at the column's edge
// rather than printed over the amounts beside it.
void AjustaTexto(rp::TBandPrint& b, const std::string& campo) {
  rp::TItem& i = b.Item(campo);
  const rp::TFieldValue v = b.Value(campo);
  QString texto = QString::fromStdString(v.text);
  const double ancho = i.width_mm * rp::kPointsPerMm;
  // Both widths are in points: a 52 mm name column allows about 147. A text that fits stays an
  // ordinary field item.
  if (texto.isEmpty() || rp::TextWidth(i.font, texto) <= ancho) return;
  while (!texto.isEmpty() && rp::TextWidth(i.font, texto) > ancho) texto.chop(1);
  // As a field item it would print the whole value again; only a label prints the shortened text.
  i.kind = rp::TItemKind::Label;
  i.text = texto.toStdString();
}

}  // namespace

// The heading, detail and summary bands are replaced by new ones, while the foot is set up by
// PieDePagina and then adjusted. The options are needed only during the call, because the hooks
// keep copies of what they use.
void DisenaInformeLibro(rp::TReport& informe, const std::string& pipeline,
                        const TOpcionesInformeLibro& o) {
  informe.page.orientation = rp::TOrientation::Landscape;
  informe.name = o.titulo;
  informe.document_name = o.titulo;
  informe.body.pipeline = pipeline;

  // Heading of every page.
  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 30);
  auto& ph = informe.page_header.items;
  rp::TItem titulo = EtiquetaInforme(o.titulo, 0, 0, kAncho, 14);
  titulo.name = "Titulo";
  titulo.align = rp::THAlign::Center;
  ph.push_back(titulo);
  ph.push_back(EtiquetaInforme(o.empresaPeriodo, 0, 9, kAncho, 9));
  ph.push_back(EtiquetaInforme(o.nif, 0, 14, kAncho, 9));
  // The pairs of rate and amount under their heading.
  const struct {
    const char* texto;
    double x, ancho;
  } grupos[] = {{"I.V.A.", 177, 25}, {"RECARGO", 203, 22}, {"RETENCIÓN", 226, 25}};
  // Each group spans its rate and amount columns: I.V.A. starts at 177 with the rate and ends at
  // 202, where its amount ends (185 + 17). These figures are not derived from kColumnas, so moving
  // a column means changing them too.
  for (const auto& g : grupos) {
    rp::TItem i = EtiquetaInforme(g.texto, g.x, 20, g.ancho, kPuntos);
    i.align = rp::THAlign::Center;
    ph.push_back(i);
    ph.push_back(LineaInforme(g.x + 1, 23.5, g.ancho - 2));
  }
  for (const TColumna& c : kColumnas) {
    const std::string texto = *c.campo ? c.titulo : o.tituloConcepto;
    rp::TItem i = EtiquetaInforme(texto, c.x, 24.5, c.ancho, kPuntos);
    if (c.derecha) i.align = rp::THAlign::Right;
    ph.push_back(i);
  }
  ph.push_back(LineaInforme(0, 29, kAncho));

  // One line per VAT line.
  auto& d = informe.body.detail;
  d = rp::TBand(rp::TBandKind::Detail, o.separador ? 5 : 4);
  for (const TColumna& c : kColumnas) {
    const std::string campo = *c.campo ? c.campo : o.campoConcepto;
    rp::TItem i = CampoInforme(campo, c.x, 0.3, c.ancho, kPuntos);
    // AjustaTexto asks the band for its items by field name.
    i.name = campo;
    if (c.derecha) i.align = rp::THAlign::Right;
    if (Importe(campo)) i.display_format = o.formatoImporte;
    d.items.push_back(i);
  }
  if (o.separador) d.items.push_back(LineaInforme(0, 4.2, kAncho));
  const std::string concepto = o.campoConcepto;
  d.before_print = [concepto](rp::TBandPrint& b) {
    AjustaTexto(b, "NombreCliente");
    AjustaTexto(b, concepto);
  };

  // Foot: the carry over the amounts, then the date and the page.
  PieDePagina(informe);
  informe.page_footer.height_mm = 12;
  // This loop must come before the carry is added: it moves whatever is in the foot down to 6.5
  // mm, leaving the space above free, and names all but the page item "FechaImpresion".
  for (rp::TItem& i : informe.page_footer.items) {
    i.top_mm = 6.5;
    if (i.system_value == rp::TSystemValue::PageDescription) {
      i.left_mm = kAncho - 50;
      i.name = "Pagina";
    } else {
      i.name = "FechaImpresion";
    }
  }
  auto& pf = informe.page_footer.items;
  rp::TItem linea = LineaInforme(0, 0.5, kAncho);
  linea.name = "LineaSuma";
  pf.push_back(linea);
  rp::TItem sigue = EtiquetaInforme("SUMA Y SIGUE:", 100, 1.5, 48, kPuntos);
  sigue.name = "SumaYSigue";
  sigue.align = rp::THAlign::Right;
  pf.push_back(sigue);
  for (const char* s : kSumas) pf.push_back(Suma(s, 1.5, "Sigue"));
  const bool completo = o.pieCompletoEnUltima;
  // Earlier pages keep the whole foot. On the last page the totals take the place of the carry, so
  // either the band goes or just the rule, the caption and the five sums.
  informe.page_footer.before_print = [completo](rp::TBandPrint& b) {
    if (!b.last_page) return;
    if (completo) {
      b.visible = false;
      return;
    }
    b.Item("LineaSuma").visible = false;
    b.Item("SumaYSigue").visible = false;
    for (const char* s : kSumas) b.Item(std::string("Sigue") + s).visible = false;
  };

  // The totals at the end.
  informe.summary = rp::TBand(rp::TBandKind::Summary, 7);
  auto& su = informe.summary.items;
  su.push_back(LineaInforme(0, 0.5, kAncho));
  rp::TItem total = EtiquetaInforme("T O T A L :", 100, 1.5, 48, kPuntos);
  total.align = rp::THAlign::Right;
  su.push_back(total);
  // The same sums as the carry under another prefix; the one over the field Total is therefore
  // named "TotalTotal".
  for (const char* s : kSumas) su.push_back(Suma(s, 1.5, "Total"));
}

}  // namespace quarix::app
