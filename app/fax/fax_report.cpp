/*
 * Fills a report model with the support fax, placing items in millimetres and sizing fonts in
 * points. Destination, title and sender go in the page header, the user's RTF in the detail band
 * of the body, and the closing notes in the page footer. Nothing is printed or looked up here: the
 * caller supplies the sender row and sends the finished report on.
 */
#include "app/fax/fax_report.h"

namespace quintaral::fax {

namespace {

using report::TItem;
using report::TItemKind;

TItem Label(double left, double top, double width, const QString& text, double size = 10,
            bool bold = false, report::THAlign align = report::THAlign::Left) {
  TItem item;
  item.kind = TItemKind::Label;
  item.left_mm = left;
  item.top_mm = top;
  item.width_mm = width;
  // Half a millimetre per point exceeds the font size itself, a point being about 0.35 mm. The
  // 24-point title thus gets 12 mm: it starts at 18 and ends at 30, clear of the rule at 32.
  item.height_mm = size * 0.5;
  item.text = text.toStdString();
  item.font.size_pt = size;
  item.font.bold = bold;
  item.align = align;
  return item;
}

}  // namespace

void BuildFaxReport(report::TReport& r, const TRemite& remite, const QByteArray& rtf) {
  r.name = "Fax";
  r.document_name = "Soporte por Fax";
  // The fax window passes the same report on every print, so the page set-up and the bands are
  // replaced by fresh ones. Adding to the old bands would repeat their items on the second print.
  r.page = report::TPageSetup{};
  r.page.margin_bottom_mm = 6.35;
  r.page.margin_right_mm = 6.35;
  const double width = r.page.PageWidthMm() - r.page.margin_left_mm - r.page.margin_right_mm;

  r.page_header = report::TBand{report::TBandKind::PageHeader, 0};
  r.page_header.height_mm = 92;
  auto& h = r.page_header.items;
  TItem frame;
  frame.kind = TItemKind::Shape;
  frame.width_mm = width;
  frame.height_mm = 88;
  h.push_back(frame);
  h.push_back(Label(4, 4, 30, QStringLiteral("Destino: "), 11, true));
  h.push_back(Label(34, 4, 100, QStringLiteral("Belmarc Dpto. Técnico"), 11, true));
  h.push_back(Label(34, 10, 100, QStringLiteral("Fax: %1").arg(QLatin1String(kFaxBelmarc)), 11));
  h.push_back(Label(0, 18, width, QStringLiteral("F A X"), 24, true, report::THAlign::Center));
  TItem line;
  line.kind = TItemKind::Line;
  line.left_mm = 4;
  line.top_mm = 32;
  line.width_mm = width - 8;
  h.push_back(line);
  h.push_back(Label(4, 36, 30, QStringLiteral("Remite:"), 11, true));
  // Eight fields make six rows: post code and town share one, and the e-mail is left out. Trimming
  // removes the joining space when either is empty. Rows start every 7 mm from 36 to 71, so the
  // last ends at 76, inside the 88 mm frame.
  const QString rows[] = {remite.nombre,
                          remite.direccion,
                          (remite.codpost + QLatin1Char(' ') + remite.localidad).trimmed(),
                          remite.provincia,
                          remite.telefono,
                          QStringLiteral("FAX: %1").arg(remite.fax)};
  double top = 36;
  for (const QString& row : rows) {
    h.push_back(Label(34, top, width - 40, row, 10));
    top += 7;
  }

  r.title = report::TBand{report::TBandKind::Title, 0};
  r.summary = report::TBand{report::TBandKind::Summary, 0};
  r.body = report::TSection{};
  r.body.detail.height_mm = 10;
  TItem text;
  text.kind = TItemKind::RichText;
  text.width_mm = width;
  text.height_mm = 10;
  text.stretch = true;
  text.text = rtf.toStdString();
  r.body.detail.items.push_back(text);

  r.page_footer = report::TBand{report::TBandKind::PageFooter, 0};
  r.page_footer.height_mm = 18;
  auto& f = r.page_footer.items;
  f.push_back(Label(0, 0, width,
                    QStringLiteral("Remita este documento a Belmarc por fax, al número %1. Si se "
                                   "trata de una sugerencia, le damos las")
                        .arg(QLatin1String(kFaxBelmarc)),
                    8));
  f.push_back(Label(0, 5, width,
                    QStringLiteral("gracias por anticipado. Si se trata de una consulta o un "
                                   "error, recibirá su respuesta por fax antes de 24 horas."),
                    8));
  f.push_back(Label(0, 11, width,
                    QStringLiteral("¡Compruebe que en REMITE figure su número de FAX!"), 9, true,
                    report::THAlign::Center));
}

}  // namespace quintaral::fax
