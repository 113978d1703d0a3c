/*
 * Lays out the listing of the daily projection. One table of eight columns drives the layout: each
 * pass of the loop places a heading in the page header, a field in the detail band and, for four
 * of the amounts, a sum in the summary. Positions derive from the printable width, so the columns
 * fill the page whatever its size and margins.
 */
#include "app/books/analisis/informe_cash_flow.h"

#include "app/common/elementos_informe.h"

namespace quarix::app {

namespace rp = quintaral::report;

void InformeCashFlow(rp::TReport& informe, const std::string& pipeline,
                     const std::string& empresa) {
  informe.name = "Cash-Flow";
  informe.document_name = informe.name;
  informe.body.pipeline = pipeline;
  const double ancho =
      informe.page.PageWidthMm() - informe.page.margin_left_mm - informe.page.margin_right_mm;
  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 20);
  auto& h = informe.page_header.items;
  h.push_back(EtiquetaInforme("Cash-Flow", 0, 0, 60, 14));
  h.push_back(EtiquetaInforme(empresa, 62, 2, ancho - 62, 11, false));
  rp::TBand& d = informe.body.detail;
  d.height_mm = 4.5;
  const struct {
    const char* cabeza;
    const char* campo;
    const char* formato;
  } columnas[] = {{"Fecha", "Fecha", ""},
                  {"Saldo Inicial", "SaldoInicial", "#,0.00;-#,0.00"},
                  {"Ingresos", "Ingresos", "#,0.00;-#,0.00"},
                  {"Pagos", "Pagos", "#,0.00;-#,0.00"},
                  {"Saldo Final", "SaldoFinal", "#,0.00;-#,0.00"},
                  {"Ints Debe", "IntsD", "#,0.00;-#,0.00"},
                  {"Ints Haber", "IntsH", "#,0.00;-#,0.00"},
                  {"Ints Total", "IntsT", "#,0.00;-#,0.00"}};
  // The date column has a fixed 20 mm and the other seven share the rest. With 190 mm printable,
  // each gets 170 / 7 = 24.29 mm, so the last starts at 20 + 6 * 24.29 = 165.7 and ends at 190.
  const double primera = 20;
  const double resto = (ancho - primera) / 7;
  informe.summary = rp::TBand(rp::TBandKind::Summary, 8);
  informe.summary.items.push_back(LineaInforme(0, 0.5, ancho));
  informe.summary.items.push_back(EtiquetaInforme("Totales:", 0, 2, primera));
  for (int c = 0; c < 8; ++c) {
    const double x = c == 0 ? 0 : primera + (c - 1) * resto;
    const double w = c == 0 ? primera : resto;
    rp::TItem cabeza = EtiquetaInforme(columnas[c].cabeza, x, 14, w);
    rp::TItem campo = CampoInforme(columnas[c].campo, x, 0, w);
    campo.display_format = columnas[c].formato;
    if (c > 0) {
      cabeza.align = rp::THAlign::Right;
      campo.align = rp::THAlign::Right;
    }
    h.push_back(cabeza);
    d.items.push_back(campo);
    const std::string nombre = columnas[c].campo;
    if (nombre == "Ingresos" || nombre == "Pagos" || nombre == "IntsD" || nombre == "IntsH") {
      // Copied after the alignment and format are set, so the sum lines up under its column
      // without repeating them.
      rp::TItem suma = campo;
      suma.kind = rp::TItemKind::Computed;
      suma.calc = rp::TCalc::Sum;
      suma.scope = rp::TCalcScope::Listing;
      suma.top_mm = 2;
      suma.font.bold = true;
      informe.summary.items.push_back(suma);
    }
  }
  h.push_back(LineaInforme(0, 19, ancho));
  PieDePagina(informe);
  // PieDePagina has to run first, since it fills the footer whose first two items are adjusted
  // here.
  informe.page_footer.items[0].system_value = rp::TSystemValue::PrintDateTime;
  informe.page_footer.items[1].left_mm = ancho - 50;
}

}  // namespace quarix::app
