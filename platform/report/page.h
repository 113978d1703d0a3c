// A laid-out page: device-independent drawing operations in points (1/72
// inch) from the page's top-left corner. Every device and exporter draws
// these, so what is previewed is what is printed and exported.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/report/report_model.h"

namespace quintaral::report {

struct TRectF {
  double x = 0, y = 0, w = 0, h = 0;
  double right() const { return x + w; }
  double bottom() const { return y + h; }
};

// One line of text inside its box; `baseline` is from the box's top.
struct TTextOp {
  TRectF box;
  QString text;
  TFontSpec font;
  THAlign align = THAlign::Left;
  std::uint32_t color = 0;
  double baseline = 0;
  int row = 0;  // band row the text belongs to, for tabular exports
  bool numeric = false;
  double number = 0;  // the amount behind `text` when `numeric`
};

struct TLineOp {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double width = 0.7;
  std::uint32_t color = 0;
};

struct TRectOp {
  TRectF box;
  double pen_width = 0.7;  // 0: no frame
  std::uint32_t pen_color = 0;
  bool filled = false;
  std::uint32_t fill_color = 0xFFFFFF;
};

struct TImageOp {
  TRectF box;
  QImage image;
};

struct TPage {
  double width = 0, height = 0;  // points
  std::vector<TTextOp> texts;
  std::vector<TLineOp> lines;
  std::vector<TRectOp> rects;
  std::vector<TImageOp> images;
};

constexpr double kPointsPerMm = 72.0 / 25.4;

}  // namespace quintaral::report
