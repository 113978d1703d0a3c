// Fonts of reports. The layouts name the families of the program's original
// platform; they map to installed metric-compatible families so a layout
// does not depend on the machine, and text is measured once, at a fixed
// resolution, for every device.
#pragma once

#include <QFont>
#include <QString>

#include "platform/report/report_model.h"

namespace quintaral::report {

// The installed family used for a family a layout names.
QString ResolveFontFamily(const std::string& family);

// The font described, sized for measuring in points.
QFont MeasureFont(const TFontSpec& font);

struct TTextMetrics {
  double ascent = 0, descent = 0, line_height = 0;
};

TTextMetrics MeasureLine(const TFontSpec& font);
double TextWidth(const TFontSpec& font, const QString& text);

// Breaks `text` into lines no wider than `width` points (words are kept
// whole where they fit; a word wider than the line is cut). Hard line breaks
// are kept; empty lines survive.
std::vector<QString> WrapText(const TFontSpec& font, const QString& text, double width);

}  // namespace quintaral::report
