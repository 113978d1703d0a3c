/*
 * Draws the year facsimiles of the withholding models as labels and frames at fixed millimetre
 * positions, with no dataset behind them. Both builders call Cabecera for the page header and then
 * fill one title band with four blocks of 52 mm, taking the figures from an array whose index 0 is
 * the first quarter. Value labels are named through NombreValor, and TextoFacsimil finds them
 * again by that name. The company, the year and the amount format are read from DM at the moment
 * of building, so DM must already have the year open.
 */
#include "app/taxes/retenciones/facsimil_retenciones.h"

#include "app/data/tdm.h"
#include "platform/db/format_routines.h"
#include "platform/report/report_model.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;

// Printable width in millimetres; right-hand positions are worked out from it, so changing it
// moves the value boxes and the page number.
constexpr double kAncho = 197;
const char* const kTrimestres[] = {"PRIMER TRIMESTRE", "SEGUNDO TRIMESTRE", "TERCER TRIMESTRE",
                                   "CUARTO TRIMESTRE"};

// Adds a text item and returns the stored copy, so that a caller can still adjust it, as Cabecera
// does with the title's colour. Use the reference at once, because adding another item may move
// the stored ones. The height follows the font: 9 points give 9 * 0.45 + 1 = 5.05 mm.
rp::TItem& Etiqueta(rp::TBand& b, const std::string& texto, double x, double y, double ancho,
                    double puntos = 9, bool negrita = false,
                    rp::THAlign alineado = rp::THAlign::Left, const std::string& nombre = "") {
  rp::TItem i;
  i.kind = rp::TItemKind::Label;
  i.name = nombre;
  i.text = texto;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  i.height_mm = puntos * 0.45 + 1;
  i.font.size_pt = puntos;
  i.font.bold = negrita;
  i.align = alineado;
  b.items.push_back(i);
  return b.items.back();
}

void Marco(rp::TBand& b, double x, double y, double ancho, double alto, bool relleno) {
  rp::TItem i;
  i.kind = rp::TItemKind::Shape;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  i.height_mm = alto;
  i.filled = relleno;
  i.fill_color = 0xC0C0C0;
  i.pen_width_mm = 0.25;
  b.items.push_back(i);
}

// The item is 60 mm wide, which is why Cabecera places the right-hand one at kAncho - 60, ending
// exactly at the margin.
void Sistema(rp::TBand& b, rp::TSystemValue v, double x, double y, rp::THAlign alineado) {
  rp::TItem s;
  s.kind = rp::TItemKind::SystemValue;
  s.system_value = v;
  s.left_mm = x;
  s.top_mm = y;
  s.width_mm = 60;
  s.height_mm = 4.5;
  s.font.size_pt = 8;
  s.align = alineado;
  b.items.push_back(s);
}

// Title, company and year, print date and page of the page header.
void Cabecera(rp::TReport& r, const std::string& titulo) {
  r.page.orientation = rp::TOrientation::Portrait;
  r.page_header = rp::TBand(rp::TBandKind::PageHeader, 24);
  rp::TBand& h = r.page_header;
  Etiqueta(h, titulo, 0, 0, kAncho, 14, true, rp::THAlign::Center, "LabelModelo").color = 0x000080;
  Etiqueta(h, LabelEmpresaFacsimil(), 0, 9, kAncho, 10, true, rp::THAlign::Center, "LabelEmpresa");
  Sistema(h, rp::TSystemValue::PrintDate, 0, 16, rp::THAlign::Left);
  Sistema(h, rp::TSystemValue::PageDescription, kAncho - 60, 16, rp::THAlign::Right);
  rp::TItem linea;
  linea.kind = rp::TItemKind::Line;
  linea.left_mm = 0;
  linea.top_mm = 22;
  linea.width_mm = kAncho;
  linea.height_mm = 1;
  h.items.push_back(linea);
}

std::string Perceptores(const TResumenRetenciones& t) { return std::to_string(t.perceptores); }

std::string Importe(double x) { return db::FormatFloat(DM->FormatoImporte, x); }

// Letter "B" and quarter 2 give "ppB2T". The names must stay unique within a report, since
// TextoFacsimil returns the first match.
std::string NombreValor(const char* letra, int q) {
  return std::string("pp") + letra + std::to_string(q) + "T";
}

// A quarter's heading on a silver band.
void Bloque(rp::TBand& b, int q, double y) {
  Marco(b, 0, y, kAncho, 7, true);
  Etiqueta(b, kTrimestres[q - 1], 3, y + 1.3, 100, 11, true);
}

// A value in its box at the right of a caption line.
void Valor(rp::TBand& b, double y, const std::string& nombre, const std::string& texto) {
  Marco(b, kAncho - 52, y - 1.4, 50, 6.2, false);
  Etiqueta(b, texto, kAncho - 51, y, 47, 9, true, rp::THAlign::Right, nombre);
}

}  // namespace

std::string LabelEmpresaFacsimil() {
  return DM->EmpresaActiva + " Ejercicio: " + DM->EjercicioActivo;
}

void ConstruyeReport115(rp::TReport& r, const std::array<TResumenRetenciones, 4>& trimestres) {
  r.name = "Report115";
  r.document_name = "Modelo 115. Retenciones de Arrendamientos";
  Cabecera(r, "Modelo 115. Retenciones de Arrendamientos");
  // The band must hold four blocks of 52 mm, 208 in all. The last box of the fourth quarter ends
  // at 160 + 19 + 16 - 1.4 + 6.2 = 199.8 mm.
  r.title = rp::TBand(rp::TBandKind::Title, 4 * 52);
  rp::TBand& t = r.title;
  const char* lineas[] = {
      "Número de perceptores ..................................................",
      "Base de las retenciones e ingresos a cuenta ............................",
      "Retenciones e ingresos a cuenta ........................................"};
  for (int q = 1; q <= 4; ++q) {
    const TResumenRetenciones& tr = trimestres[q - 1];
    // Blocks start at 4, 56, 108 and 160 mm.
    const double y = (q - 1) * 52 + 4;
    Bloque(t, q, y);
    Etiqueta(t, "RETENCIONES E INGRESOS A CUENTA:", 6, y + 11, 120, 10, true);
    // The order of valores, lineas and letras must agree, since one index l picks the caption, the
    // name and the figure.
    const std::string valores[] = {Perceptores(tr), Importe(tr.Base()), Importe(tr.Retenciones())};
    const char* letras[] = {"A", "B", "C"};
    for (int l = 0; l < 3; ++l) {
      const double yl = y + 19 + l * 8;
      Etiqueta(t, lineas[l], 12, yl, kAncho - 70);
      Valor(t, yl, NombreValor(letras[l], q), valores[l]);
    }
  }
}

void ConstruyeReport110(rp::TReport& r, const std::string& titulo,
                        const std::array<TResumenRetenciones, 4>& trimestres) {
  r.name = "Report110";
  r.document_name = titulo;
  Cabecera(r, titulo);
  r.title = rp::TBand(rp::TBandKind::Title, 4 * 52);
  rp::TBand& t = r.title;
  // Each row ties a printed box number to its caption and to the letter in the value's name; the
  // rows follow the order of valores below.
  const struct {
    const char* casilla;
    const char* texto;
    const char* letra;
  } casillas[] = {{"07", "Nº de perceptores", "A"},
                  {"08", "Importe de las percepciones", "B"},
                  {"09", "Importe de las retenciones", "C"}};
  for (int q = 1; q <= 4; ++q) {
    const TResumenRetenciones& tr = trimestres[q - 1];
    const double y = (q - 1) * 52 + 4;
    Bloque(t, q, y);
    Etiqueta(t, "II. Rendimientos de actividades económicas", 6, y + 10, 150, 10, true);
    Etiqueta(t, "Rendimientos dinerarios......", 12, y + 17, 80, 9, true);
    const std::string valores[] = {Perceptores(tr), Importe(tr.Base()), Importe(tr.Retenciones())};
    for (int c = 0; c < 3; ++c) {
      // The lines start 5 mm lower than in model 115 because of the extra heading. The fourth
      // quarter's last box ends at 204.8 mm, still within the 208 of the band.
      const double yl = y + 24 + c * 8;
      Etiqueta(t, casillas[c].texto, 24, yl, 100);
      // The box number fills 135 to 144 mm, leaving 1 mm before the value box at 145.
      Marco(t, kAncho - 62, yl - 1.4, 9, 6.2, true);
      Etiqueta(t, casillas[c].casilla, kAncho - 62, yl, 9, 9, true, rp::THAlign::Center);
      Valor(t, yl, NombreValor(casillas[c].letra, q), valores[c]);
    }
  }
}

std::string TextoFacsimil(const rp::TReport& r, const std::string& nombre) {
  // The title band is searched before the page header, so a name present in both gives the title
  // band's text.
  for (const rp::TBand* b : {&r.title, &r.page_header})
    for (const rp::TItem& i : b->items)
      if (i.name == nombre) return i.text;
  return "";
}

}  // namespace quarix::app
