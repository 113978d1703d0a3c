#include "app/taxes/mod390/informe_mod390.h"

#include "app/taxes/common/pagina_facsimil.h"
#include "platform/report/pipeline.h"
#include "platform/report/report_model.h"

namespace quarix::app {

namespace {

namespace rep = quintaral::report;

const char* const kFormato = "#,0.00;-#,0.00";

rep::TItem Etiqueta(double x, double y, double ancho, const std::string& texto, double puntos,
                    bool negrita = false, rep::THAlign alineado = rep::THAlign::Left,
                    const std::string& nombre = "") {
  rep::TItem i;
  i.kind = rep::TItemKind::Label;
  i.name = nombre;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  i.height_mm = puntos * 0.5;
  i.text = texto;
  i.font.size_pt = puntos;
  i.font.bold = negrita;
  i.align = alineado;
  return i;
}

rep::TItem Campo(double x, double y, double ancho, const std::string& tuberia,
                 const std::string& campo, const std::string& formato, double puntos = 9,
                 bool negrita = false, rep::THAlign alineado = rep::THAlign::Right) {
  rep::TItem i;
  i.kind = rep::TItemKind::FieldText;
  i.name = "DBText" + campo;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  i.height_mm = puntos * 0.5;
  i.pipeline = tuberia;
  i.field = campo;
  i.display_format = formato;
  i.font.size_pt = puntos;
  i.font.bold = negrita;
  i.align = alineado;
  return i;
}

rep::TItem Suma(const std::string& nombre, double x, double y, double ancho,
                const std::string& campo) {
  rep::TItem i;
  i.kind = rep::TItemKind::Computed;
  i.name = nombre;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  i.height_mm = 4.5;
  i.field = campo;
  i.calc = rep::TCalc::Sum;
  i.scope = rep::TCalcScope::Group;
  i.display_format = kFormato;
  i.font.size_pt = 9;
  i.font.bold = true;
  i.align = rep::THAlign::Right;
  return i;
}

rep::TItem Raya(double x, double y, double ancho) {
  rep::TItem i;
  i.kind = rep::TItemKind::Line;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  i.pen_width_mm = 0.3;
  return i;
}

rep::TItem Marco(double x, double y, double ancho, double alto, bool relleno = false) {
  rep::TItem i;
  i.kind = rep::TItemKind::Shape;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  i.height_mm = alto;
  i.filled = relleno;
  i.fill_color = 0xE8E8E8;
  i.pen_width_mm = 0.2;
  return i;
}

// Columns of the amounts: base, rate and quota.
constexpr double kXBase = 70, kXTipo = 112, kXCuota = 140, kAncho = 40;

}  // namespace

void ConstruyeReport390(rep::TReport& r, rep::TPipeline* detalle, rep::TPipeline* empresas,
                        const std::string& ejercicio) {
  r.name = "Report390";
  r.document_name = "Modelo 390";
  r.page = rep::TPageSetup{};
  r.page.margin_left_mm = r.page.margin_right_mm = 12;
  r.page.margin_top_mm = r.page.margin_bottom_mm = 10;
  const double ancho = r.page.PageWidthMm() - 24;
  if (detalle) r.AddPipeline(detalle);
  if (empresas) r.AddPipeline(empresas);
  const std::string tuberia = detalle ? detalle->name() : std::string();
  const std::string empresa = empresas ? empresas->name() : std::string();

  // Title: the form's heading and the declarant.
  r.title = rep::TBand{rep::TBandKind::Title, 50};
  auto& t = r.title.items;
  rep::TItem logo;
  logo.kind = rep::TItemKind::Picture;
  logo.name = "ppImage1";
  logo.width_mm = 18;
  logo.height_mm = 18;
  logo.stretch = true;
  logo.picture_bytes = EmblemaAgencia(false);
  t.push_back(logo);
  t.push_back(Etiqueta(20, 1, 60, "Agencia Tributaria", 11, true));
  t.push_back(Etiqueta(20, 8, 80, "Teléfono de información: 901 33 55 33", 7));
  t.push_back(Etiqueta(20, 12, 80, "www.agenciatributaria.es", 7));
  t.push_back(Etiqueta(88, 1, 70, "Impuesto sobre el Valor Añadido", 10, true));
  t.push_back(Etiqueta(88, 7, 70, "RESUMEN ANUAL", 10, true));
  t.push_back(Marco(ancho - 24, 0, 24, 18, true));
  t.push_back(Etiqueta(ancho - 24, 1, 24, "Modelo", 8, false, rep::THAlign::Center));
  t.push_back(Etiqueta(ancho - 24, 6, 24, "390", 20, true, rep::THAlign::Center));
  t.push_back(Marco(0, 22, ancho, 24));
  t.push_back(Etiqueta(2, 23, 40, "Identificación", 9, true));
  t.push_back(Etiqueta(2, 29, 30, "NIF", 7));
  t.push_back(Campo(2, 33, 36, empresa, "NIF", "", 9, true, rep::THAlign::Left));
  t.push_back(Etiqueta(42, 29, 90, "Apellidos y Nombre ó Razón social", 7));
  t.push_back(Campo(42, 33, 100, empresa, "NOMBRE", "", 9, true, rep::THAlign::Left));
  t.push_back(Etiqueta(150, 23, 30, "Devengo ", 9, true));
  t.push_back(Etiqueta(150, 29, 20, "Ejercicio: ", 7));
  t.push_back(Etiqueta(150, 33, 30, ejercicio, 10, true, rep::THAlign::Left, "ppLabelEjercicio"));

  r.page_header = rep::TBand{rep::TBandKind::PageHeader, 0};
  r.page_footer = rep::TBand{rep::TBandKind::PageFooter, 0};
  r.summary = rep::TBand{rep::TBandKind::Summary, 0};

  r.body = rep::TSection{};
  r.body.pipeline = tuberia;
  // The book: its header names it by the class letter of its rows.
  rep::TGroup clase;
  clase.field = "CLASE";
  clase.header = rep::TBand{rep::TBandKind::GroupHeader, 10};
  clase.header.items.push_back(
      Etiqueta(0, 3, 80, "REPERCUTIDO", 11, true, rep::THAlign::Left, "ppLabelClase"));
  clase.header.items.push_back(Raya(0, 8.5, ancho));
  clase.header.before_print = [](rep::TBandPrint& b) {
    const rep::TFieldValue v = b.Value("CLASE");
    b.Item("ppLabelClase").text = v.text == "S" ? "SOPORTADO" : "REPERCUTIDO";
  };
  clase.footer = rep::TBand{rep::TBandKind::GroupFooter, 10};
  clase.footer.items.push_back(Raya(kXBase, 1, ancho - kXBase));
  clase.footer.items.push_back(
      Etiqueta(0, 3, 60, "Total", 10, true, rep::THAlign::Left, "ppLabelTotalClase"));
  clase.footer.items.push_back(Suma("SumaBaseClase", kXBase, 3, kAncho, "BASE"));
  clase.footer.items.push_back(Suma("SumaCuotaClase", kXCuota, 3, kAncho, "CUOTA"));
  clase.footer.before_print = [](rep::TBandPrint& b) {
    b.Item("ppLabelTotalClase").text =
        b.Value("CLASE").text == "S" ? "Total SOPORTADO" : "Total REPERCUTIDO";
  };
  r.body.groups.push_back(std::move(clase));

  // The code: its description and the column heading.
  rep::TGroup codigo;
  codigo.field = "CODIGO";
  codigo.header = rep::TBand{rep::TBandKind::GroupHeader, 10.5};
  codigo.header.items.push_back(
      Campo(4, 1, 170, tuberia, "DESCRIPCION", "", 8.5, true, rep::THAlign::Left));
  // The column heading, each word over its column.
  codigo.header.items.push_back(
      Etiqueta(kXBase, 6, kAncho, "BASE", 7.5, false, rep::THAlign::Right, "ppLabelBase"));
  codigo.header.items.push_back(
      Etiqueta(kXTipo, 6, 18, "TIPO", 7.5, false, rep::THAlign::Right, "ppLabelTipo"));
  codigo.header.items.push_back(
      Etiqueta(kXCuota, 6, kAncho, "CUOTA", 7.5, false, rep::THAlign::Right, "ppLabelCuota"));
  codigo.footer = rep::TBand{rep::TBandKind::GroupFooter, 7};
  codigo.footer.items.push_back(Raya(kXBase, 0.5, ancho - kXBase));
  codigo.footer.items.push_back(Suma("SumaBaseCodigo", kXBase, 1.5, kAncho, "BASE"));
  codigo.footer.items.push_back(Suma("SumaCuotaCodigo", kXCuota, 1.5, kAncho, "CUOTA"));
  r.body.groups.push_back(std::move(codigo));

  r.body.detail = rep::TBand{rep::TBandKind::Detail, 4.5};
  r.body.detail.items.push_back(Campo(kXBase, 0.2, kAncho, tuberia, "BASE", kFormato));
  r.body.detail.items.push_back(Campo(kXTipo, 0.2, 18, tuberia, "TIPO", ""));
  r.body.detail.items.push_back(Campo(kXCuota, 0.2, kAncho, tuberia, "CUOTA", kFormato));
}

}  // namespace quarix::app
