/*
 * Lays out facsimile pages of tax forms as report items placed in millimetres on one band. The
 * small drawing methods each append an item, and the larger blocks (heading, declarant, period)
 * are made of calls to them, with a frame added before the text inside it. PreparaPaginaFacsimil
 * empties the report and gives the whole page to the title band, so it has to run before anything
 * is drawn; TFormularioFacsimil does this in its constructor.
 */
#include "app/taxes/common/pagina_facsimil.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>

#include "platform/report/pipeline.h"

namespace quarix::app {

namespace rep = quintaral::report;

namespace {

// Paints the emblem in memory and returns it as PNG bytes. The circle sits in the same 96-pixel
// square in both forms; the one with the name doubles the width from 120 to 240 pixels for the
// text.
std::string DibujaEmblema(bool con_nombre) {
  QImage img(con_nombre ? 240 : 120, 120, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x80, 0x00, 0x00), 6));
  p.drawEllipse(QRect(12, 12, 96, 96));
  p.setFont(QFont(QStringLiteral("DejaVu Sans"), 28, QFont::Bold));
  p.drawText(QRect(12, 12, 96, 96), Qt::AlignCenter, QStringLiteral("AT"));
  if (con_nombre) {
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 16, QFont::Bold));
    p.drawText(QRect(116, 24, 124, 80), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("Agencia\nTributaria"));
  }
  // The painter must let go of the image before it is saved.
  p.end();
  QByteArray png;
  QBuffer b(&png);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  return png.toStdString();
}

}  // namespace

// Both pictures are drawn on the first call, whichever is asked for, and kept until the program
// ends, so the reference stays valid. That first call draws text and so needs the Qt GUI
// application running.
const std::string& EmblemaAgencia(bool con_nombre) {
  static const std::string ancho = DibujaEmblema(true);
  static const std::string solo = DibujaEmblema(false);
  return con_nombre ? ancho : solo;
}

rep::TItem& TPaginaFacsimil::Etiqueta(double x, double y, double ancho, const std::string& texto,
                                      double puntos, bool negrita, rep::THAlign alineado,
                                      const std::string& nombre) {
  rep::TItem i;
  i.kind = rep::TItemKind::Label;
  i.name = nombre;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  // Half a millimetre per point: 8 points give 4 mm and 20 points give 10 mm. A point is about
  // 0.35 mm, so the line has some room to spare.
  i.height_mm = puntos * 0.5;
  i.text = texto;
  i.font.size_pt = puntos;
  i.font.bold = negrita;
  i.align = alineado;
  banda_.items.push_back(i);
  // Use the reference before adding another item, since a growing list may move its items.
  return banda_.items.back();
}

void TPaginaFacsimil::Casilla(double x, double y, double ancho, const std::string& nombre,
                              const std::string& valor) {
  // Text of 8 points is 4 mm high, so a frame from y - 0.8 to y + 4.4 encloses it. The text width
  // stops 1.5 mm short so that right-aligned figures do not touch the border.
  Marco(x, y - 0.8, ancho, 5.2);
  Etiqueta(x, y, ancho - 1.5, valor, 8, false, rep::THAlign::Right, nombre);
}

void TPaginaFacsimil::Marco(double x, double y, double ancho, double alto, bool relleno) {
  rep::TItem i;
  i.kind = rep::TItemKind::Shape;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  i.height_mm = alto;
  i.filled = relleno;
  i.fill_color = 0xE8E8E8;
  i.pen_width_mm = 0.2;
  banda_.items.push_back(i);
}

void TPaginaFacsimil::Raya(double x, double y, double ancho) {
  rep::TItem i;
  i.kind = rep::TItemKind::Line;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  i.pen_width_mm = 0.4;
  banda_.items.push_back(i);
}

double PreparaPaginaFacsimil(rep::TReport& r, const std::string& nombre,
                             const std::string& documento, rep::TPipeline* empresas) {
  r.name = nombre;
  r.document_name = documento;
  r.page = rep::TPageSetup{};
  r.page.margin_left_mm = r.page.margin_top_mm = r.page.margin_right_mm = r.page.margin_bottom_mm =
      10;
  // Assigning new bands drops every item of an earlier layout. The other bands and the detail get
  // no height, leaving the page to this one.
  r.title = rep::TBand{rep::TBandKind::Title, 270};
  r.page_header = rep::TBand{rep::TBandKind::PageHeader, 0};
  r.page_footer = rep::TBand{rep::TBandKind::PageFooter, 0};
  r.summary = rep::TBand{rep::TBandKind::Summary, 0};
  r.body = rep::TSection{};
  r.body.detail.height_mm = 0;
  // Without a pipeline the page can still hold fixed text and boxes.
  if (empresas) r.AddPipeline(empresas);
  // The usable width is the page less its two 10 mm side margins: 190 mm on a page 210 mm wide.
  return r.page.PageWidthMm() - 20;
}

void TPaginaFacsimil::Emblema(double ancho, double alto, bool con_nombre) {
  rep::TItem logo;
  logo.kind = rep::TItemKind::Picture;
  logo.name = "Image1";
  logo.width_mm = ancho;
  logo.height_mm = alto;
  logo.stretch = true;
  logo.picture_bytes = EmblemaAgencia(con_nombre);
  banda_.items.push_back(logo);
}

// Stores the names of the pipeline and the field, not a value, so the text depends on the row the
// report is reading.
void TPaginaFacsimil::Campo(double x, double y, double ancho, const std::string& tuberia,
                            const std::string& campo, const std::string& nombre) {
  rep::TItem i;
  i.kind = rep::TItemKind::FieldText;
  i.name = nombre;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  i.height_mm = 4.5;
  i.pipeline = tuberia;
  i.field = campo;
  i.font.size_pt = 9;
  i.font.bold = true;
  banda_.items.push_back(i);
}

// The base receives r.title before PreparaPaginaFacsimil assigns a new band to it. The assignment
// replaces the contents of the same object, so the page goes on drawing on the right band.
TFormularioFacsimil::TFormularioFacsimil(rep::TReport& r, const std::string& nombre,
                                         const std::string& documento, rep::TPipeline* empresas)
    : TPaginaFacsimil(r.title),
      Ancho(PreparaPaginaFacsimil(r, nombre, documento, empresas)),
      Tuberia(empresas ? empresas->name() : std::string()) {}

// The delegation and administration labels are created empty and named so that they can be filled
// later. The prefix keeps those names apart when a form carries more than one such heading.
void TFormularioFacsimil::CabeceraDelegacion(const std::string& prefijo, double x, double ancho,
                                             const std::array<const char*, 3>& titulo,
                                             const std::string& modelo) {
  Emblema(18, 18, false);
  Etiqueta(20, 2, 50, "Agencia Tributaria", 11, true);
  Etiqueta(20, 9, 50, "Delegación de:", 7);
  Etiqueta(44, 9, 40, "", 7, false, rep::THAlign::Left, prefijo + "LabelDelegacion");
  Etiqueta(20, 13, 50, "Administración de:", 7);
  Etiqueta(44, 13, 40, "", 7, false, rep::THAlign::Left, prefijo + "LabelAdministracion");
  Etiqueta(x, 1, ancho, titulo[0], 10, true);
  Etiqueta(x, 6, ancho, titulo[1], 10, true);
  Etiqueta(x, 12, ancho, titulo[2], 9, true);
  CasillaModelo(modelo);
}

void TFormularioFacsimil::CasillaModelo(const std::string& numero) {
  // Measured back from the right edge: with a width of 190 the box runs from 166 to 190.
  Marco(Ancho - 24, 0, 24, 18, true);
  Etiqueta(Ancho - 24, 1, 24, "Modelo", 8, false, rep::THAlign::Center);
  Etiqueta(Ancho - 24, 6, 24, numero, 20, true, rep::THAlign::Center);
}

// All positions count from y. The lowest fields start at y + 26.5 and are 4.5 mm high, so they end
// at y + 31, inside the 32 mm frame.
void TFormularioFacsimil::Declarante(double y) {
  Marco(0, y, Ancho, 32);
  Etiqueta(2, y + 1, 30, "NIF", 7);
  Campo(2, y + 5, 36, Tuberia, "NIF", "DBTextNIF");
  Etiqueta(42, y + 1, 90, "Apellidos y Nombre ó Razón social", 7);
  Campo(42, y + 5, 104, Tuberia, "NOMBRE", "DBTextNombre");
  Etiqueta(2, y + 12, 60, "Domicilio", 7);
  Campo(2, y + 16, 96, Tuberia, "DOMICILIO", "DBTextDomicilio");
  Etiqueta(2, y + 23, 20, "Cód. Postal", 7);
  Campo(2, y + 26.5, 22, Tuberia, "CODPOST", "DBTextCodPost");
  Etiqueta(28, y + 23, 60, "Municipio", 7);
  Campo(28, y + 26.5, 90, Tuberia, "LOCALIDAD", "DBTextLocalidad");
}

// The two columns are fixed at 150 and 170 and end at 188, so they do not follow Ancho. The suffix
// goes on both captions and not on the values.
void TFormularioFacsimil::Devengo(double y, const std::string& ejercicio,
                                  const std::string& periodo, const std::string& tras) {
  Etiqueta(150, y, 18, "Ejercicio" + tras, 7);
  Etiqueta(150, y + 4, 18, ejercicio, 10, true, rep::THAlign::Left, "LabelEjercicio");
  Etiqueta(170, y, 18, "Período" + tras, 7);
  Etiqueta(170, y + 4, 18, periodo, 10, true, rep::THAlign::Left, "LabelPeriodo");
}

}  // namespace quarix::app
