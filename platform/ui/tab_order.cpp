#include "platform/ui/tab_order.h"

#include <QEvent>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>

namespace quarix {

namespace {

QRect On(QWidget* w, QWidget* frame) { return QRect(w->mapTo(frame, QPoint(0, 0)), w->size()); }

void Order(QWidget* window) {
  QList<QWidget*> campos;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // A proxied widget is reached through its proxy; a hidden one is not on
    // the screen, and a widget of a page not shown is chained when it shows.
    if (w->isWindow() || w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus) ||
        !w->isVisibleTo(window))
      continue;
    campos << w;
  }
  const QList<QWidget*> orden = ScreenOrder(campos, window);
  for (qsizetype i = 1; i < orden.size(); ++i) QWidget::setTabOrder(orden[i - 1], orden[i]);
}

class TTabOrderKeeper : public QObject {
 public:
  explicit TTabOrderKeeper(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
  }

  void Now() {
    // The window's pages are built after its base class made the keeper.
    for (QTabWidget* pages : window_->findChildren<QTabWidget*>())
      if (!followed_.contains(pages)) {
        followed_ << pages;
        connect(pages, &QTabWidget::currentChanged, this, [this] { Order(window_); });
      }
    Order(window_);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) Now();
    return false;
  }

 private:
  QWidget* window_;
  QList<QTabWidget*> followed_;
};

}  // namespace

QList<QWidget*> ScreenOrder(QList<QWidget*> widgets, QWidget* frame) {
  std::stable_sort(widgets.begin(), widgets.end(), [frame](QWidget* a, QWidget* b) {
    return On(a, frame).top() < On(b, frame).top();
  });
  QList<QWidget*> result;
  qsizetype start = 0;
  while (start < widgets.size()) {
    const QRect first = On(widgets[start], frame);
    qsizetype end = start + 1;
    while (end < widgets.size() && On(widgets[end], frame).center().y() <= first.bottom()) ++end;
    QList<QWidget*> row = widgets.mid(start, end - start);
    std::stable_sort(row.begin(), row.end(), [frame](QWidget* a, QWidget* b) {
      return On(a, frame).left() < On(b, frame).left();
    });
    result << row;
    start = end;
  }
  return result;
}

void KeepTabOrderOnScreen(QWidget* window) {
  auto* keeper = new TTabOrderKeeper(window);
  if (window->isVisible()) keeper->Now();
}

}  // namespace quarix
