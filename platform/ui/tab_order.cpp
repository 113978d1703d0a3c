#include "platform/ui/tab_order.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace quarix {

namespace {

QRect On(QWidget* w, QWidget* frame) { return QRect(w->mapTo(frame, QPoint(0, 0)), w->size()); }

void Order(QWidget* window) {
  // Fields just shown or hidden are placed by layouts that have not run yet.
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QList<QWidget*> campos;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // A proxied widget is reached through its proxy; a hidden one is not on
    // the screen, and a widget of a page not shown is chained when it shows.
    if (w->isWindow() || w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus) ||
        !w->isVisibleTo(window))
      continue;
    // A grid nobody types into is read with the arrows; left to take Tab
    // from cell to cell it would hold the keyboard and never reach the
    // fields after it.
    if (auto* vista = qobject_cast<QAbstractItemView*>(w);
        vista && vista->editTriggers() == QAbstractItemView::NoEditTriggers)
      vista->setTabKeyNavigation(false);
    campos << w;
  }
  // Pages whose tab bar is hidden (switched by the program) send the focus
  // to a bar nobody sees: the pages' fields are the stops, not the pages.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    QWidget* proxy = w->focusProxy();
    if (proxy && !proxy->isVisibleTo(window) && (w->focusPolicy() & Qt::TabFocus) &&
        std::any_of(campos.begin(), campos.end(), [w](QWidget* c) { return w->isAncestorOf(c); }))
      w->setFocusPolicy(Qt::FocusPolicy(w->focusPolicy() & ~Qt::TabFocus));
  }
  const QList<QWidget*> orden = ScreenOrder(campos, window);
  // A compound field (a date or lookup edit, the pages, whose inner widget
  // takes the keys) is a stop of its own in the chain that sends the focus
  // on to its inner widget: left where it was made, Tab would reach it out
  // of turn and bring the focus back. It goes just before its inner widget;
  // the chain is set with the proxies off, as Qt puts the proxy in place of
  // a compound widget given to setTabOrder.
  struct TCompuesto {
    QWidget* widget;
    QWidget* proxy;
    Qt::FocusPolicy policy;
  };
  QList<TCompuesto> compuestos;
  QList<QWidget*> cadena;
  for (QWidget* w : orden) {
    QList<QWidget*> fuera;
    for (QWidget *dentro = w, *o = w->parentWidget(); o && o != window && o->focusProxy() == dentro;
         dentro = o, o = o->parentWidget())
      fuera.prepend(o);
    for (QWidget* o : fuera) {
      // Pages hold fields of their own besides the tab bar they send the
      // focus to: Qt moves such a stop with all of its fields wherever it
      // is chained, so it would be left out of turn after the last field.
      // It is no stop at all; its tab bar and fields are.
      const bool paginas = std::any_of(orden.begin(), orden.end(), [o, w](QWidget* otro) {
        return otro != w && o->isAncestorOf(otro);
      });
      if (paginas) {
        o->setFocusPolicy(Qt::FocusPolicy(o->focusPolicy() & ~Qt::TabFocus));
        continue;
      }
      compuestos.append({o, o->focusProxy(), o->focusPolicy()});
      cadena << o;
    }
    cadena << w;
  }
  for (const TCompuesto& c : compuestos) {
    c.widget->setFocusProxy(nullptr);
    c.widget->setFocusPolicy(Qt::TabFocus);
  }
  for (qsizetype i = 1; i < cadena.size(); ++i) QWidget::setTabOrder(cadena[i - 1], cadena[i]);
  for (const TCompuesto& c : compuestos) {
    c.widget->setFocusPolicy(c.policy);
    c.widget->setFocusProxy(c.proxy);
  }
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
    // A field that shows later (a panel the row's data brings up) was not
    // on the screen to be placed: it is placed when it comes.
    for (QWidget* w : window_->findChildren<QWidget*>())
      if (!w->isWindow() && (w->focusPolicy() & Qt::TabFocus) && !watched_.contains(w)) {
        watched_ << w;
        w->installEventFilter(this);
      }
    Order(window_);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      Now();
    } else if (watched != window_ && event->type() == QEvent::Show && window_->isVisible() &&
               !pending_) {
      // Once for all the fields a change brings up, after their layouts ran.
      pending_ = true;
      QTimer::singleShot(0, this, [this] {
        pending_ = false;
        if (window_->isVisible()) Order(window_);
      });
    }
    return false;
  }

 private:
  QWidget* window_;
  QList<QTabWidget*> followed_;
  QList<QPointer<QWidget>> watched_;
  bool pending_ = false;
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
