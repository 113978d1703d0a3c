/*
 * Lays out the printed facsimile of the declaration as a report definition, without reading a
 * single row itself. A small wrapper turns positions in millimetres and texts into items appended
 * to one band, and the builder creates each band, wraps it and fills it in turn. Figures already
 * known, such as the totals of each key, go in as fixed labels, while row values are only named as
 * fields of the pipeline, to be fetched when the report runs. The first page carries the summary
 * by key, and the following ones list the declared parties, starting a new sheet for each key.
 */
#include "app/taxes/mod347/informe_mod347.h"

#include "app/taxes/common/pagina_facsimil.h"
#include "platform/report/pipeline.h"
#include "platform/report/report_model.h"

namespace quarix::app {

namespace {

namespace rep = quintaral::report;

// Items placed on one band.
class TBanda {
 public:
  // Holds a reference, so the band must outlive the wrapper and must be assigned before it is
  // wrapped: assigning a new TBand afterwards would drop the items already placed.
  explicit TBanda(rep::TBand& banda) : banda_(banda) {}
  rep::TItem& Etiqueta(double x, double y, double ancho, const std::string& texto,
                       double puntos = 8, bool negrita = false,
                       rep::THAlign alineado = rep::THAlign::Left, const std::string& nombre = "") {
    rep::TItem i;
    i.kind = rep::TItemKind::Label;
    i.name = nombre;
    i.left_mm = x;
    i.top_mm = y;
    i.width_mm = ancho;
    // Height follows from the font size. A point is about 0.353 mm, so 0.45 mm per point leaves
    // room above and below the letters: 8 points give 3.6 mm, 20 points give 9 mm.
    i.height_mm = puntos * 0.45;
    i.text = texto;
    i.font.size_pt = puntos;
    i.font.bold = negrita;
    i.align = alineado;
    return Pon(i);
  }
  // The height comes from the caller here, because a memo may run over several lines and the font
  // size alone does not give it.
  rep::TItem& Texto(double x, double y, double ancho, double alto, const std::string& texto,
                    double puntos) {
    rep::TItem i;
    i.kind = rep::TItemKind::Memo;
    i.left_mm = x;
    i.top_mm = y;
    i.width_mm = ancho;
    i.height_mm = alto;
    i.text = texto;
    i.font.size_pt = puntos;
    return Pon(i);
  }
  rep::TItem& Campo(double x, double y, double ancho, const std::string& tuberia,
                    const std::string& campo, const std::string& formato = "",
                    rep::THAlign alineado = rep::THAlign::Left, double puntos = 8) {
    rep::TItem i;
    i.kind = rep::TItemKind::FieldText;
    // The item's name is derived from the field, "IMPORTE" giving "DBTextIMPORTE", so placing the
    // same field twice would repeat a name.
    i.name = "DBText" + campo;
    i.left_mm = x;
    i.top_mm = y;
    i.width_mm = ancho;
    i.height_mm = puntos * 0.45;
    i.pipeline = tuberia;
    i.field = campo;
    i.display_format = formato;
    i.font.size_pt = puntos;
    i.align = alineado;
    return Pon(i);
  }
  rep::TItem& Calculo(double x, double y, double ancho, const std::string& nombre,
                      const std::string& tuberia, rep::TCalc calc, const std::string& campo,
                      double puntos, rep::THAlign alineado) {
    rep::TItem i;
    i.kind = rep::TItemKind::Computed;
    i.name = nombre;
    i.left_mm = x;
    i.top_mm = y;
    i.width_mm = ancho;
    i.height_mm = puntos * 0.45;
    i.pipeline = tuberia;
    i.field = campo;
    i.calc = calc;
    // Page scope makes counts and sums start again on each sheet, as the box number and the sheet
    // total need.
    i.scope = rep::TCalcScope::Page;
    i.font.size_pt = puntos;
    i.font.bold = true;
    i.align = alineado;
    return Pon(i);
  }
  void Marco(double x, double y, double ancho, double alto, bool relleno = false) {
    rep::TItem i;
    i.kind = rep::TItemKind::Shape;
    i.left_mm = x;
    i.top_mm = y;
    i.width_mm = ancho;
    i.height_mm = alto;
    i.filled = relleno;
    // Set even for an unfilled frame, where the filled flag leaves it without use. The three
    // colour bytes are equal, so the light grey is the same whichever order they are read in.
    i.fill_color = 0xE8E8E8;
    i.pen_width_mm = 0.2;
    Pon(i);
  }
  void Raya(double x, double y, double ancho, double grueso = 0.3) {
    rep::TItem i;
    i.kind = rep::TItemKind::Line;
    i.left_mm = x;
    i.top_mm = y;
    i.width_mm = ancho;
    i.pen_width_mm = grueso;
    Pon(i);
  }
  void Emblema(double x, double y) {
    rep::TItem logo;
    logo.kind = rep::TItemKind::Picture;
    logo.name = "Image1";
    logo.left_mm = x;
    logo.top_mm = y;
    logo.width_mm = 40;
    logo.height_mm = 20;
    logo.stretch = true;
    logo.picture_bytes = EmblemaAgencia(true);
    Pon(logo);
  }
  // The model's box at the right of a heading.
  void CajaModelo(double x, double y) {
    Marco(x, y, 24, 18, true);
    Etiqueta(x, y + 1, 24, "Modelo", 8, false, rep::THAlign::Center);
    Etiqueta(x, y + 6, 24, "347", 20, true, rep::THAlign::Center);
  }

 private:
  // Stores a copy and returns the stored item, so a caller can still adjust it, as the bold fields
  // do. Use the reference in the same statement: adding another item may move the stored ones.
  rep::TItem& Pon(const rep::TItem& i) {
    banda_.items.push_back(i);
    return banda_.items.back();
  }
  rep::TBand& banda_;
};

struct TClave {
  const char* clave;
  const char* texto;
};

// The position in this table ties a key to its figures: the builder's loop reads it side by side
// with the arrays of counts, totals and name digits. A new key needs an entry in each of them and
// a higher loop bound.
const TClave kClaves[] = {
    {"Clave A:",
     "Compras: adquisiciones de bienes y servicios superiores a 3.005,06 €. Totales relacionados "
     "en hojas interiores"},
    {"Clave B:",
     "Ventas: entregas de bienes y prestaciones de servicios superiores a 3.005,06 €. Totales "
     "relacionados en hojas interiores"},
    {"Clave C:",
     "Cobros por cuenta de terceros superiores a 300,51 €. Totales relacionados en hojas "
     "interiores"},
    {"Clave D:",
     "Adquisiciones de Entidades Públicas al margen de actividades empresariales o profesionales "
     "superiores a 3.005,06 €. Totales relacionados en hojas interiores"},
    {"Clave E:",
     "Subvenciones y ayudas satisfechas por las Administraciones Públicas superiores a 3.005,06 "
     "€. Totales relacionados en hojas interiores"},
};

constexpr double kMargen = 10;
// Height of the page footer, used both for that band and for the space the title leaves free, so
// the two stay in step.
constexpr double kPie = 10;

}  // namespace

// A null pipeline still gives a complete layout, with the fields and calculations carrying an
// empty pipeline name. The labels in e are read during the build and must be filled before the
// call.
void ConstruyeReport347(rep::TReport& r, rep::TPipeline* mod347, const TEtiquetas347& e) {
  r.name = "Report347";
  r.document_name = "Modelo 347";
  r.page = rep::TPageSetup{};
  r.page.margin_left_mm = r.page.margin_top_mm = r.page.margin_right_mm = r.page.margin_bottom_mm =
      kMargen;
  const double ancho = r.page.PageWidthMm() - 2 * kMargen;
  const std::string tuberia = mod347 != nullptr ? mod347->name() : std::string();
  if (mod347 != nullptr) r.AddPipeline(mod347);

  // The title takes the whole first page, so that the declared persons
  // start on the next one.
  const double alto = r.page.PageHeightMm() - 2 * kMargen - kPie;
  // The title stops 1 mm short of the usable height, too little for a detail band of 17 mm. On a
  // page 297 mm high, alto is 297 - 20 - 10 = 267 and the title measures 266.
  r.title = rep::TBand{rep::TBandKind::Title, alto - 1};
  TBanda t(r.title);
  t.Emblema(0, 0);
  t.Etiqueta(42, 2, 60, "Agencia Tributaria", 11, true);
  t.Etiqueta(42, 9, 110, "Declaración anual de Operaciones con terceras personas", 11, true);
  t.CajaModelo(ancho - 24, 0);
  double y = 30;
  // Only keys A and B are computed, so the other three boxes are printed with blank figures.
  const std::string personas[] = {e.Personas1, e.Personas2, "", "", ""};
  const std::string totales[] = {e.Total1, e.Total2, "", "", ""};
  const char letras[] = {'1', '2', '3', '4', '5'};
  // Boxes are 34 mm high and 40 mm apart, starting at 30, 70, 110, 150 and 190, which leaves y at
  // 230 for the closing line.
  for (int k = 0; k < 5; ++k) {
    t.Marco(0, y, ancho, 34);
    t.Etiqueta(3, y + 2, 30, kClaves[k].clave, 11, true);
    t.Texto(34, y + 2, ancho - 38, 10, kClaves[k].texto, 8);
    t.Etiqueta(34, y + 15, 95, "Número total de personas y entidades relacionadas", 8);
    t.Marco(ancho - 54, y + 13.5, 50, 7);
    t.Etiqueta(ancho - 53, y + 15, 48, personas[k], 10, true, rep::THAlign::Right,
               std::string("Personas") + letras[k]);
    t.Etiqueta(34, y + 24, 95, "Importe total de operaciones relacionadas", 8);
    t.Marco(ancho - 54, y + 22.5, 50, 7);
    t.Etiqueta(ancho - 53, y + 24, 48, totales[k], 10, true, rep::THAlign::Right,
               std::string("Total") + letras[k]);
    y += 40;
  }
  t.Etiqueta(0, y + 4, ancho, "Detalle en páginas siguientes...", 10, true, rep::THAlign::Right);

  // Page heading of the pages of declared persons.
  r.page_header = rep::TBand{rep::TBandKind::PageHeader, 34};
  TBanda h(r.page_header);
  h.Emblema(0, 0);
  h.Etiqueta(42, 2, 120, "Declaración anual de operaciones con terceras personas", 11, true);
  h.CajaModelo(ancho - 24, 0);
  h.Etiqueta(42, 10, 40, "N.I.F. del declarante", 7);
  h.Etiqueta(42, 14, 40, e.LabelNif, 10, true, rep::THAlign::Left, "LabelNif");
  h.Etiqueta(86, 10, 20, "Clave", 7);
  // A heading can show one key for the whole sheet only because the group on CLAVE starts a new
  // page at each change of key.
  h.Campo(86, 14, 20, tuberia, "CLAVE", "", rep::THAlign::Left, 10).font.bold = true;
  h.Etiqueta(106, 10, 20, "Ejercicio:", 7);
  h.Etiqueta(106, 14, 20, e.LabelEjercicio2, 10, true, rep::THAlign::Left, "LabelEjercicio2");
  h.Etiqueta(128, 10, 20, "Hoja nº", 7);
  // Built by hand because the wrapper has no method for system values. It goes into the same item
  // list that h is filling.
  rep::TItem hoja;
  hoja.kind = rep::TItemKind::SystemValue;
  hoja.system_value = rep::TSystemValue::PageNumber;
  hoja.name = "LabelPagina";
  hoja.left_mm = 128;
  hoja.top_mm = 14;
  hoja.width_mm = 10;
  hoja.height_mm = 4.5;
  hoja.font.size_pt = 10;
  hoja.font.bold = true;
  hoja.align = rep::THAlign::Right;
  r.page_header.items.push_back(hoja);
  h.Etiqueta(139, 14, 3, "/", 10, true);
  // The sheets' total was never filled in: the design's "0" stays.
  h.Etiqueta(142, 14, 10, "0", 10, true, rep::THAlign::Left, "LabelTotalHojas");
  h.Marco(0, 22, ancho, 8, true);
  h.Etiqueta(0, 24, ancho,
             "HOJA COMÚN PARA TODAS LAS OPERACIONES (Claves A, B, C, D y E). RELACIÓN DE "
             "DECLARADOS.",
             9, true, rep::THAlign::Center);
  // The sheet of the summary has no heading of its own.
  r.page_header.before_print = [](rep::TBandPrint& b) { b.visible = !b.first_page; };

  // One box per declared person.
  r.body = rep::TSection{};
  r.body.pipeline = tuberia;
  rep::TGroup clave;
  // The group breaks when CLAVE changes from one row to the next, so it relies on mod347 holding
  // all rows of one key together. Its header and footer have no height, since only the page break
  // is wanted.
  clave.field = "CLAVE";
  clave.new_page = true;
  clave.header.height_mm = 0;
  clave.footer.height_mm = 0;
  r.body.groups.push_back(std::move(clave));
  // The frame covers 0.5 to 16 mm of the 17, which leaves 1 mm between one party's box and the
  // next.
  r.body.detail = rep::TBand{rep::TBandKind::Detail, 17};
  TBanda d(r.body.detail);
  d.Marco(0, 0.5, ancho, 15.5);
  d.Marco(0, 0.5, 8, 15.5, true);
  // Counts rows rather than a field, hence the empty field name. With page scope the numbering
  // begins again on each sheet.
  d.Calculo(0.5, 6, 7, "LabelContador", tuberia, rep::TCalc::Count, "", 10, rep::THAlign::Center);
  d.Etiqueta(10, 1.2, 78, "Apellidos y Nombre o Denominación o Razón social", 6);
  d.Campo(10, 4, 78, tuberia, "NOMBRE");
  d.Etiqueta(90, 1.2, 22, "N.I.F.", 6);
  d.Campo(90, 4, 22, tuberia, "NIF");
  d.Etiqueta(113, 1.2, 22, "Cod. Prov-País", 6);
  d.Campo(113, 4, 22, tuberia, "PROVINCIA", "", rep::THAlign::Left, 7);
  d.Etiqueta(136, 1.2, 8, "Rpte.", 6);
  d.Campo(136, 4, 8, tuberia, "RPTE");
  d.Etiqueta(145, 1.2, 30, "Importe de las operaciones", 6);
  // The part after the semicolon is for negative amounts: -250.5 is shown in parentheses here, but
  // with a minus sign in the quarters below.
  d.Campo(145, 4, 30, tuberia, "IMPORTE", "#,0.00;(#,0.00)", rep::THAlign::Right).font.bold = true;
  d.Etiqueta(177, 1.2, 7, "Op.Seg.", 5);
  d.Campo(177, 4, 6, tuberia, "SEGURO");
  d.Etiqueta(184, 1.2, 7, "Arrend.", 5);
  d.Campo(184, 4, 6, tuberia, "ALQUILER");
  d.Raya(8, 8.8, ancho - 8, 0.1);
  // The quarters share the width right of the 10 mm start. With ancho at 190 each gets 45 mm, so
  // they begin at 10, 55, 100 and 145, and each amount ends 4 mm before the next quarter.
  const double anchoT = (ancho - 10) / 4;
  for (int q = 0; q < 4; ++q) {
    const double x = 10 + q * anchoT;
    const std::string n = std::to_string(q + 1);
    d.Etiqueta(x, 10.5, 6, n + "T", 7, true);
    d.Campo(x + 6, 10.5, anchoT - 10, tuberia, "T" + n, "#,0.00;-#,0.00", rep::THAlign::Right);
  }

  // The sum of the sheet, on the sheets of declared persons only.
  r.page_footer = rep::TBand{rep::TBandKind::PageFooter, kPie};
  TBanda p(r.page_footer);
  p.Raya(0, 1, ancho, 0.4);
  p.Etiqueta(60, 3, 85, "TOTAL IMPORTE OPERACIONES DE LA HOJA..............", 9, true);
  // Same left edge, width and alignment as the IMPORTE field of the detail, so the sheet's sum
  // stands under its column.
  p.Calculo(145, 3, 30, "LabelSuma", tuberia, rep::TCalc::Sum, "IMPORTE", 9, rep::THAlign::Right);
  r.page_footer.before_print = [](rep::TBandPrint& b) { b.visible = !b.first_page; };
  // No height, so the closing band adds no space after the last party.
  r.summary = rep::TBand{rep::TBandKind::Summary, 0};
}

}  // namespace quarix::app
