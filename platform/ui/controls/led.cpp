/*
 * Paints a round lamp centred in the widget and reports left clicks on it.
 */
#include "platform/ui/controls/led.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

namespace quarix {

TLed::TLed(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TLed::SetLit(bool lit) {
  if (lit_ == lit) return;
  lit_ = lit;
  update();
}

void TLed::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TLed::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // One pixel stays free on each side for the outline: a 16x16 widget gives a circle of 14
  // starting at (1, 1).
  int d = std::min(width(), height()) - 2;
  QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
  // darker(400) divides the brightness by four, so an unlit lamp keeps a trace of its hue.
  QColor face = lit_ ? color_ : color_.darker(400);
  QRadialGradient g(r.center() - QPointF(d / 5.0, d / 5.0), d / 1.5);
  g.setColorAt(0, lit_ ? face.lighter(160) : face.lighter(130));
  g.setColorAt(1, face);
  p.setBrush(g);
  p.setPen(QPen(Qt::darkGray, 1));
  p.drawEllipse(r);
}

void TLed::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that was pressed, even when the pointer has left it; such a
  // release does not count as a click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit Clicked();
}

}  // namespace quarix
