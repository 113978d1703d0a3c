/*
 * Writes laid-out pages as one self-contained HTML or XHTML document. Each page becomes a
 * relatively positioned div, and its rectangles, pictures, lines and texts become absolutely
 * positioned elements inside it, with coordinates in points. Markup gathers in one string that is
 * encoded as UTF-8 and sent to the device after each page, so memory holds about a page at a time.
 * A failed write surfaces as the exception WriteAll throws.
 */
#include <QBuffer>
#include <QByteArray>
#include <QString>

#include "platform/report/fonts.h"
#include "platform/report/writers.h"

namespace quintaral::report {
namespace {

// Escapes text for element content and attribute values alike; characters
// XML forbids are dropped so a stray control byte cannot break the file.
QString Escape(const QString& s) {
  QString out;
  out.reserve(s.size() + 8);
  for (QChar c : s) {
    switch (c.unicode()) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Line breaks fall under this too: "a\nb" comes out as "ab". Tab is the one control
        // character below 0x20 that is kept.
        if (c.unicode() < 0x20 && c != '\t') break;
        if (c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) break;
        out += c;
    }
  }
  return out;
}

// Formats with a decimal point whatever the locale, as CSS needs; 28.3465 becomes "28.35".
QString Num(double v) { return QString::number(v, 'f', 2); }

// The mask drops the top byte and the padding keeps six digits, so 0xFF gives "#0000ff".
QString Color(std::uint32_t c) { return QString("#%1").arg(c & 0xFFFFFF, 6, 16, QChar('0')); }

}  // namespace

void WriteHtml(const TReport& report, const std::vector<TPage>& pages, bool xhtml, QIODevice& out) {
  const QString title = Escape(
      QString::fromStdString(report.document_name.empty() ? report.name : report.document_name));
  // XHTML must close empty elements explicitly. Besides this, the flag changes only the prolog and
  // the charset declaration.
  const QString end_empty = xhtml ? " />" : ">";
  QString h;
  if (xhtml) {
    h += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"es\" lang=\"es\">\n";
  } else {
    h += "<!DOCTYPE html>\n<html lang=\"es\">\n";
  }
  h += "<head>\n";
  h += xhtml ? "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\n"
             : "<meta charset=\"UTF-8\">\n";
  h += "<title>" + title + "</title>\n";
  // "white-space: pre" keeps runs of spaces and stops the browser from wrapping again lines the
  // layout has already broken. The page break after each div puts report pages on separate sheets
  // when printed.
  h += "<style type=\"text/css\">\n"
       "div.page { position: relative; background: #ffffff; margin: 0 auto 12pt auto; "
       "overflow: hidden; page-break-after: always; border: 1px solid #c0c0c0; }\n"
       "div.page div { position: absolute; white-space: pre; margin: 0; padding: 0; }\n"
       "div.page img { position: absolute; }\n"
       "</style>\n</head>\n<body>\n";
  QByteArray bytes;
  // Emptying the string after writing is what keeps a page from being sent twice.
  auto flush = [&] {
    QByteArray b = h.toUtf8();
    WriteAll(out, b.constData(), b.size());
    h.clear();
  };
  for (size_t p = 0; p < pages.size(); ++p) {
    const TPage& page = pages[p];
    h += QString("<div class=\"page\" id=\"p%1\" style=\"width:%2pt;height:%3pt\">\n")
             .arg(p + 1)
             .arg(Num(page.width), Num(page.height));
    // Positioned elements paint in document order, so rectangles go first and texts last;
    // otherwise a filled shape would cover the text on it.
    for (const TRectOp& r : page.rects) {
      // CSS draws the border outside the given width, so both pens are taken off: a box 100 wide
      // with a 1 pt pen gets width 98 and still spans 100.
      QString style = QString("left:%1pt;top:%2pt;width:%3pt;height:%4pt;")
                          .arg(Num(r.box.x), Num(r.box.y), Num(r.box.w - 2 * r.pen_width),
                               Num(r.box.h - 2 * r.pen_width));
      if (r.pen_width > 0)
        style += QString("border:%1pt solid %2;").arg(Num(r.pen_width), Color(r.pen_color));
      if (r.filled) style += "background:" + Color(r.fill_color) + ";";
      h += "<div style=\"" + style + "\"></div>\n";
    }
    for (const TImageOp& img : page.images) {
      QBuffer buf(&bytes);
      bytes.clear();
      buf.open(QIODevice::WriteOnly);
      img.image.save(&buf, "PNG");
      // The picture is embedded as base64 PNG, so the document needs no companion files.
      h += QString(
               "<img alt=\"\" src=\"data:image/png;base64,%1\" "
               "style=\"left:%2pt;top:%3pt;width:%4pt;height:%5pt\"")
               .arg(QString::fromLatin1(bytes.toBase64()), Num(img.box.x), Num(img.box.y),
                    Num(img.box.w), Num(img.box.h)) +
           end_empty + "\n";
    }
    for (const TLineOp& l : page.lines) {
      // Exact comparison works because the layout assigns both x ends of a vertical line from one
      // value. The line is an empty box with a single border, moved back by half its thickness: x
      // 100 with width 2 starts at 99 and ends at 101.
      bool vertical = l.x1 == l.x2;
      QString style =
          vertical ? QString("left:%1pt;top:%2pt;width:0;height:%3pt;border-left:%4pt solid %5;")
                         .arg(Num(l.x1 - l.width / 2), Num(std::min(l.y1, l.y2)),
                              Num(std::abs(l.y2 - l.y1)), Num(l.width), Color(l.color))
                   : QString("left:%1pt;top:%2pt;width:%3pt;height:0;border-top:%4pt solid %5;")
                         .arg(Num(std::min(l.x1, l.x2)), Num(l.y1 - l.width / 2),
                              Num(std::abs(l.x2 - l.x1)), Num(l.width), Color(l.color));
      h += "<div style=\"" + style + "\"></div>\n";
    }
    for (const TTextOp& t : page.texts) {
      if (t.text.isEmpty()) continue;
      const char* align = t.align == THAlign::Right    ? "right"
                          : t.align == THAlign::Center ? "center"
                                                       : "left";
      // The line height equals the box height, which centres the single line vertically. Passing
      // the values in one arg call keeps a "%" inside one of them from being taken for a
      // placeholder.
      QString style = QString(
                          "left:%1pt;top:%2pt;width:%3pt;height:%4pt;line-height:%4pt;"
                          "font-family:'%5';font-size:%6pt;color:%7;text-align:%8;")
                          .arg(Num(t.box.x), Num(t.box.y), Num(t.box.w), Num(t.box.h),
                               Escape(ResolveFontFamily(t.font.family)), Num(t.font.size_pt),
                               Color(t.color), align);
      if (t.font.bold) style += "font-weight:bold;";
      if (t.font.italic) style += "font-style:italic;";
      if (t.font.underline) style += "text-decoration:underline;";
      h += "<div style=\"" + style + "\">" + Escape(t.text) + "</div>\n";
    }
    h += "</div>\n";
    flush();
  }
  h += "</body>\n</html>\n";
  flush();
}

}  // namespace quintaral::report
