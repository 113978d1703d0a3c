/*
 * Turns laid-out pages into one RTF document, with each line of a page as a paragraph and its
 * texts placed by tab stops. A first pass over the texts collects fonts and colours, because the
 * tables that number them stand in the header, ahead of the text. Then each page is split by
 * Lines, its texts go through EscapeRtf, and the result is written out before the next page
 * begins.
 */
#include <QString>
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/db/charset.h"
#include "platform/report/fonts.h"
#include "platform/report/writers.h"

namespace quintaral::report {
namespace {

// RTF measures in twips, twenty to a point: 12.5 pt gives 250.
int Twips(double pt) { return static_cast<int>(std::lround(pt * 20.0)); }

// ASCII passes as it is apart from the three characters RTF reserves; the
// rest goes as Unicode escapes with a '?' for readers that cannot show it.
QString EscapeRtf(const QString& s) {
  QString out;
  for (QChar c : s) {
    ushort u = c.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += c;
    } else if (u == '\t') {
      out += "\\tab ";
    } else if (u < 0x20) {
      // Line breaks are dropped with the other control characters, so a text stays in one
      // paragraph.
      continue;
    } else if (u < 0x80) {
      out += c;
    } else {
      // Characters of the declared code page go as bytes, which every reader
      // understands; the rest as Unicode escapes with a '?' fallback.
      std::string utf8 = QString(c).toStdString();
      std::string cp = quarix::Utf8ToCp1252(utf8);
      if (cp.size() == 1 && quarix::Cp1252ToUtf8(cp) == utf8)
        out += QString("\\'%1").arg(static_cast<unsigned char>(cp[0]), 2, 16, QChar('0'));
      else
        out += QString("\\u%1?").arg(static_cast<short>(u));
    }
  }
  return out;
}

struct TLine {
  double top = 0, height = 0;
  std::vector<const TTextOp*> texts;
};

// Texts whose tops lie within a small distance form one line of the page.
std::vector<TLine> Lines(const TPage& page) {
  std::vector<const TTextOp*> texts;
  for (const TTextOp& t : page.texts)
    if (!t.text.isEmpty()) texts.push_back(&t);
  std::stable_sort(texts.begin(), texts.end(),
                   [](const TTextOp* a, const TTextOp* b) { return a->box.y < b->box.y; });
  std::vector<TLine> lines;
  for (const TTextOp* t : texts) {
    // The distance is measured from the line's first text, not from the previous one: tops 100,
    // 101.5 and 102.5 give two lines, as 102.5 is past 102.
    if (lines.empty() || t->box.y > lines.back().top + 2.0) lines.push_back({t->box.y, 0, {}});
    lines.back().texts.push_back(t);
    lines.back().height = std::max(lines.back().height, t->box.h);
  }
  // WriteRtf writes tab stops and tabs in this left to right order, so that each tab reaches the
  // stop of its own text.
  for (TLine& l : lines)
    std::stable_sort(l.texts.begin(), l.texts.end(),
                     [](const TTextOp* a, const TTextOp* b) { return a->box.x < b->box.x; });
  return lines;
}

}  // namespace

void WriteRtf(const TReport& report, const std::vector<TPage>& pages, QIODevice& out) {
  std::map<QString, int> fonts;
  std::map<std::uint32_t, int> colors;
  for (const TPage& p : pages)
    for (const TTextOp& t : p.texts) {
      fonts.emplace(ResolveFontFamily(t.font.family), 0);
      colors.emplace(t.color & 0xFFFFFF, 0);
    }
  QString r = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
  int n = 0;
  for (auto& [name, index] : fonts) {
    index = n++;
    r += QString("{\\f%1\\fnil %2;}").arg(index).arg(EscapeRtf(name));
  }
  // The header names font 0 as the default, so the table needs it even without texts.
  if (fonts.empty()) r += "{\\f0\\fnil Liberation Sans;}";
  r += "}\n{\\colortbl;";
  // Colours count from 1, since the empty entry that opens the table is number 0.
  n = 1;
  for (auto& [rgb, index] : colors) {
    index = n++;
    r += QString("\\red%1\\green%2\\blue%3;")
             .arg((rgb >> 16) & 0xFF)
             .arg((rgb >> 8) & 0xFF)
             .arg(rgb & 0xFF);
  }
  r += "}\n";
  const TPageSetup& ps = report.page;
  double left = ps.margin_left_mm * kPointsPerMm;
  double top = ps.margin_top_mm * kPointsPerMm;
  if (!pages.empty()) {
    r += QString("\\paperw%1\\paperh%2").arg(Twips(pages[0].width)).arg(Twips(pages[0].height));
    if (pages[0].width > pages[0].height) r += "\\landscape";
  }
  r += QString("\\margl%1\\margr%2\\margt%3\\margb%4\n")
           .arg(Twips(left))
           .arg(Twips(ps.margin_right_mm * kPointsPerMm))
           .arg(Twips(top))
           .arg(Twips(ps.margin_bottom_mm * kPointsPerMm));
  QString title =
      QString::fromStdString(report.document_name.empty() ? report.name : report.document_name);
  r += "{\\info{\\title " + EscapeRtf(title) + "}}\n";
  auto flush = [&] {
    QByteArray b = r.toLatin1();  // only ASCII is left after escaping
    WriteAll(out, b.constData(), b.size());
    r.clear();
  };
  for (size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) r += "\\page\n";
    double y = top;
    for (const TLine& line : Lines(pages[p])) {
      // Each line is a paragraph at its height on the page, with a tab stop
      // where each of its texts starts (or ends, when aligned to the right).
      double before = std::max(0.0, line.top - y);
      // The space above is the gap from the end of the previous line, and the negative \sl makes
      // the height exact: a line at 120 pt after one ending at 112 gets \sb160.
      r += QString("\\pard\\plain\\sb%1\\sa0\\sl-%2").arg(Twips(before)).arg(Twips(line.height));
      for (const TTextOp* t : line.texts) {
        double stop = t->box.x - left;
        if (t->align == THAlign::Right) {
          r += QString("\\tqr\\tx%1").arg(Twips(t->box.right() - left));
        } else if (t->align == THAlign::Center) {
          r += QString("\\tqc\\tx%1").arg(Twips(t->box.x + t->box.w / 2 - left));
        } else if (stop > 0.5) {
          r += QString("\\tx%1").arg(Twips(stop));
        }
      }
      r += ' ';
      for (const TTextOp* t : line.texts) {
        // The same half-point test as for the stops above: a text without a stop must not get a
        // tab, or the texts after it would shift by one stop.
        bool at_margin = t->align == THAlign::Left && t->box.x - left <= 0.5;
        if (!at_margin) r += "\\tab ";
        // The braces keep the font to this text; \fs counts half points, so 10.5 pt is 21.
        r += QString("{\\f%1\\fs%2\\cf%3%4%5%6 ")
                 .arg(fonts[ResolveFontFamily(t->font.family)])
                 .arg(static_cast<int>(std::lround(t->font.size_pt * 2)))
                 .arg(colors[t->color & 0xFFFFFF])
                 .arg(t->font.bold ? "\\b" : "")
                 .arg(t->font.italic ? "\\i" : "")
                 .arg(t->font.underline ? "\\ul" : "");
        r += EscapeRtf(t->text) + "}";
      }
      r += "\\par\n";
      y = line.top + line.height;
    }
    flush();
  }
  r += "}\n";
  flush();
}

}  // namespace quintaral::report
