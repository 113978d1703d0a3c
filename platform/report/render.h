// Draws laid-out pages with QPainter on any device: screen, printer, PDF or
// image.
#pragma once

#include <QImage>
#include <QPainter>

#include "platform/report/page.h"

namespace quintaral::report {

// Draws `page` with the painter's current origin at the page's top-left
// corner and `scale` device pixels per point.
void RenderPage(const TPage& page, QPainter& painter, double scale);

// The page as an image at `dpi` (screen resolution 96 is scale 1).
QImage RenderPageImage(const TPage& page, double dpi = 96.0);

constexpr double kScreenDpi = 96.0;

}  // namespace quintaral::report
