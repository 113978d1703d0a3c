/*
 * Measures and wraps text for report layout, in points, independently of the output device. A font
 * description is resolved to an installed family and built by MeasureFont, and its metrics are
 * cached against a one-pixel image set to 720 dpi. The measuring functions share that cache,
 * multiply widths in points by kMeasureScale to compare in pixels, and divide results by it on the
 * way out.
 */
#include "platform/report/fonts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QStringList>
#include <map>

namespace quintaral::report {
namespace {

// Measuring at 720 dpi and scaling down keeps hinting and pixel rounding out
// of the widths (they would differ between a 96 dpi screen and a 1200 dpi PDF).
constexpr double kMeasureScale = 10.0;

const QImage& MeasureDevice() {
  static const QImage device = [] {
    QImage img(1, 1, QImage::Format_RGB32);
    // 720 dots per inch over 0.0254 m gives 28346 dots per metre after rounding.
    int dpm = static_cast<int>(72.0 * kMeasureScale / 0.0254 + 0.5);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    return img;
  }();
  return device;
}

}  // namespace

namespace {
// Constructing metrics is costly next to a long listing's few distinct fonts.
const QFontMetricsF& Metrics(const TFontSpec& font) {
  // Entries are never removed, and map nodes do not move on insertion, so the references handed
  // out stay valid.
  static std::map<std::string, QFontMetricsF> cache;
  // The key must cover each font property MeasureFont reads; one left out would make two different
  // fonts share metrics.
  std::string key = font.family + '|' + std::to_string(font.size_pt) + (font.bold ? "b" : "") +
                    (font.italic ? "i" : "") + (font.underline ? "u" : "");
  auto it = cache.find(key);
  if (it == cache.end())
    it = cache.emplace(key, QFontMetricsF(MeasureFont(font), &MeasureDevice())).first;
  return it->second;
}
}  // namespace

QString ResolveFontFamily(const std::string& family) {
  static const std::map<std::string, QString> kMap = {
      {"arial", "Liberation Sans"},         {"helvetica", "Liberation Sans"},
      {"ms sans serif", "Liberation Sans"}, {"tahoma", "DejaVu Sans"},
      {"verdana", "DejaVu Sans"},           {"times new roman", "Liberation Serif"},
      {"courier new", "Liberation Mono"},   {"courier", "Liberation Mono"},
  };
  std::string key;
  // Lowers ASCII letters only, so the lookup ignores case without depending on the locale, and
  // bytes of UTF-8 names pass unchanged.
  for (char c : family) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  auto it = kMap.find(key);
  if (it != kMap.end()) return it->second;
  return QString::fromStdString(family);
}

QFont MeasureFont(const TFontSpec& font) {
  QFont f(ResolveFontFamily(font.family));
  f.setPointSizeF(font.size_pt);
  f.setBold(font.bold);
  f.setItalic(font.italic);
  f.setUnderline(font.underline);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(false);
  return f;
}

TTextMetrics MeasureLine(const TFontSpec& font) {
  const QFontMetricsF& fm = Metrics(font);
  return {fm.ascent() / kMeasureScale, fm.descent() / kMeasureScale, fm.height() / kMeasureScale};
}

double TextWidth(const TFontSpec& font, const QString& text) {
  const QFontMetricsF& fm = Metrics(font);
  return fm.horizontalAdvance(text) / kMeasureScale;
}

std::vector<QString> WrapText(const TFontSpec& font, const QString& text, double width) {
  const QFontMetricsF& fm = Metrics(font);
  const double limit = width * kMeasureScale;
  std::vector<QString> out;
  QString normalized = text;
  // CRLF goes first; otherwise its two characters would become two line breaks.
  normalized.replace("\r\n", "\n").replace('\r', '\n');
  for (const QString& para : normalized.split('\n')) {
    QString line;
    const QStringList words = para.split(' ');
    for (int i = 0; i < words.size(); ++i) {
      QString word = words[i];
      // Splitting at single spaces yields empty words for repeated ones: "a  b" keeps both spaces,
      // while spaces that open a paragraph are dropped because the line is still empty.
      QString candidate = line.isEmpty() ? word : line + ' ' + word;
      if (fm.horizontalAdvance(candidate) <= limit || (line.isEmpty() && word.isEmpty())) {
        line = candidate;
        continue;
      }
      if (!line.isEmpty()) {
        out.push_back(line);
        line.clear();
      }
      // A word longer than the line is cut where it stops fitting.
      while (fm.horizontalAdvance(word) > limit && word.size() > 1) {
        // Starting at one character guarantees progress even when the width is too small for any.
        // If four characters fit, a ten-character word gives pieces of 4 and 4, and the remaining
        // 2 open the next line.
        int n = 1;
        while (n < word.size() && fm.horizontalAdvance(word.left(n + 1)) <= limit) ++n;
        out.push_back(word.left(n));
        word = word.mid(n);
      }
      line = word;
    }
    // Pushed even when empty, so "a\n\nb" gives three lines and an empty text gives one.
    out.push_back(line);
  }
  return out;
}

}  // namespace quintaral::report
