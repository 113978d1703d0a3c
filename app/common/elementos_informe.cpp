/*
 * Makes report items placed in millimetres, so that the reports share one look. The field item is
 * derived from the caption item and follows its geometry and font rules.
 */
#include "app/common/elementos_informe.h"

#include <tuple>

namespace quarix::app {

namespace rp = quintaral::report;

rp::TItem EtiquetaInforme(const std::string& texto, double x, double y, double ancho, double puntos,
                          bool negrita) {
  rp::TItem i;
  i.kind = rp::TItemKind::Label;
  i.text = texto;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  // The height follows the font size: 8 points give 8 * 0.5 + 0.5 = 4.5 mm.
  i.height_mm = puntos * 0.5 + 0.5;
  i.font.size_pt = puntos;
  i.font.bold = negrita;
  return i;
}

rp::TItem CampoInforme(const std::string& campo, double x, double y, double ancho, double puntos) {
  rp::TItem i = EtiquetaInforme("", x, y, ancho, puntos, false);
  i.kind = rp::TItemKind::FieldText;
  i.field = campo;
  return i;
}

rp::TItem LineaInforme(double x, double y, double ancho) {
  rp::TItem i;
  i.kind = rp::TItemKind::Line;
  i.left_mm = x;
  i.top_mm = y;
  i.width_mm = ancho;
  i.height_mm = 1;
  return i;
}

// Replaces the whole footer band, so a second call does not double its items, but items added
// earlier are lost. The right item starts at 147 mm and ends at 197.
void PieDePagina(rp::TReport& informe) {
  informe.page_footer = rp::TBand(rp::TBandKind::PageFooter, 6);
  for (auto [valor, x, alineado] :
       {std::tuple{rp::TSystemValue::PrintDate, 0.0, rp::THAlign::Left},
        std::tuple{rp::TSystemValue::PageDescription, 147.0, rp::THAlign::Right}}) {
    rp::TItem s;
    s.kind = rp::TItemKind::SystemValue;
    s.system_value = valor;
    s.left_mm = x;
    s.top_mm = 1;
    s.width_mm = 50;
    s.height_mm = 4.5;
    s.font.size_pt = 8;
    s.align = alineado;
    informe.page_footer.items.push_back(s);
  }
}

}  // namespace quarix::app
