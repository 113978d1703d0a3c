/*
 * Paints one laid-out page, measured in points, through any QPainter, or into a new image.
 * RenderPageImage prepares the bitmap and its resolution, then hands over to RenderPage, which
 * paints in layers, so text always ends up on top.
 */
#include "platform/report/render.h"

#include <cmath>

#include "platform/report/fonts.h"

namespace quintaral::report {
namespace {

QColor Rgb(std::uint32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

}  // namespace

void RenderPage(const TPage& page, QPainter& painter, double scale) {
  painter.save();
  painter.scale(scale, scale);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

  // Fills go first and frames in a later pass, so a picture covers a background but not a frame.
  for (const TRectOp& r : page.rects) {
    if (!r.filled) continue;
    painter.fillRect(QRectF(r.box.x, r.box.y, r.box.w, r.box.h), Rgb(r.fill_color));
  }
  for (const TImageOp& img : page.images)
    painter.drawImage(QRectF(img.box.x, img.box.y, img.box.w, img.box.h), img.image);
  for (const TRectOp& r : page.rects) {
    if (r.pen_width <= 0) continue;
    QPen pen(Rgb(r.pen_color), r.pen_width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path. Moving in by half its width keeps the stroke inside the box: a box
    // 100 wide with a pen of 2 draws a path 98 wide.
    double inset = r.pen_width / 2;
    painter.drawRect(
        QRectF(r.box.x + inset, r.box.y + inset, r.box.w - 2 * inset, r.box.h - 2 * inset));
  }
  for (const TLineOp& l : page.lines) {
    painter.setPen(QPen(Rgb(l.color), l.width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
  }
  // A font's point size turns into user units through the device's
  // resolution, and the world scale then applies on top; user units here are
  // page points, so the size is given relative to the device's resolution.
  const double font_factor = 72.0 / painter.device()->logicalDpiY();
  for (const TTextOp& t : page.texts) {
    if (t.text.isEmpty()) continue;
    QFont f = MeasureFont(t.font);
    f.setPointSizeF(t.font.size_pt * font_factor);
    painter.setFont(f);
    painter.setPen(Rgb(t.color));
    double w = TextWidth(t.font, t.text);
    double x = t.box.x;
    if (t.align == THAlign::Right) x = t.box.right() - w;
    if (t.align == THAlign::Center) x = t.box.x + (t.box.w - w) / 2;
    painter.drawText(QPointF(x, t.box.y + t.baseline), t.text);
  }
  painter.restore();
}

QImage RenderPageImage(const TPage& page, double dpi) {
  const double scale = dpi / 72.0;
  QImage img(static_cast<int>(std::lround(page.width * scale)),
             static_cast<int>(std::lround(page.height * scale)), QImage::Format_RGB32);
  // Must be set before painting, because RenderPage reads the resolution for its font sizes; 96
  // dpi gives 3780 dots per metre.
  const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  img.fill(Qt::white);
  QPainter painter(&img);
  RenderPage(page, painter, scale);
  painter.end();
  return img;
}

}  // namespace quintaral::report
