/*
 * Fills the whole widget with either one plain colour or a three-colour gradient, then lets QFrame
 * draw the bevel over it. The setters store their value and call update(), so several changes in a
 * row can share one repaint. The two bevels are reduced to a single QFrame shape, shadow and line
 * width.
 */
#include "platform/ui/controls/gradient_panel.h"

#include <QLinearGradient>
#include <QPainter>

namespace quarix {

TGradientPanel::TGradientPanel(QWidget* parent) : QFrame(parent) { setAutoFillBackground(false); }

void TGradientPanel::SetGradientVisible(bool visible) {
  gradient_visible_ = visible;
  update();
}

void TGradientPanel::SetColors(const QColor& start, const QColor& middle, const QColor& end) {
  start_ = start;
  middle_ = middle;
  end_ = end;
  update();
}

void TGradientPanel::SetDirection(TGradientDirection direction) {
  direction_ = direction;
  update();
}

void TGradientPanel::SetPanelColor(const QColor& color) {
  panel_color_ = color;
  update();
}

void TGradientPanel::SetBevels(TBevel inner, TBevel outer) {
  inner_ = inner;
  outer_ = outer;
  // Each bevel present adds one pixel of frame: lowered inside and raised outside give 2, and none
  // at all gives 0 and no frame.
  int width = (inner != TBevel::bvNone) + (outer != TBevel::bvNone);
  setFrameShape(width ? QFrame::Panel : QFrame::NoFrame);
  // The outer bevel decides the shadow; the inner one counts only when there is no outer one.
  setFrameShadow(outer == TBevel::bvRaised || (outer == TBevel::bvNone && inner == TBevel::bvRaised)
                     ? QFrame::Raised
                     : QFrame::Sunken);
  setLineWidth(width);
  update();
}

void TGradientPanel::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  QRectF r = rect();
  if (!gradient_visible_) {
    p.fillRect(r, panel_color_);
  } else {
    QPointF from, to;
    switch (direction_) {
      case TGradientDirection::gdLeftRight:
        from = r.topLeft(), to = r.topRight();
        break;
      case TGradientDirection::gdRightLeft:
        from = r.topRight(), to = r.topLeft();
        break;
      case TGradientDirection::gdTopBottom:
        from = r.topLeft(), to = r.bottomLeft();
        break;
      case TGradientDirection::gdBottomTop:
        from = r.bottomLeft(), to = r.topLeft();
        break;
    }
    QLinearGradient g(from, to);
    g.setColorAt(0, start_);
    g.setColorAt(0.5, middle_);
    g.setColorAt(1, end_);
    p.fillRect(r, g);
  }
  // QFrame::paintEvent opens its own painter on this widget, so this one must be finished first.
  // Calling it last keeps the frame on top of the fill.
  p.end();
  QFrame::paintEvent(event);
}

}  // namespace quarix
