/*
 * Presses Tab through a window and compares the order in which widgets got the focus with the
 * order in which they stand on the screen. WalkTab picks the starting field by position, records
 * each stop and sorts the same stops by position; Mismatch then compares the two lists, and
 * GrabTabOrder draws the stops on a picture. The results hold plain widget pointers, so the window
 * must still exist when they are read.
 */
#include "platform/ui/testing/tab_walk.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "platform/ui/testing/widget_driver.h"

namespace quarix {

namespace {

QRect OnWindow(QWidget* w, QWidget* window) {
  return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// Rows first: a widget starts a new row when its middle lies below the
// bottom of every widget of the row so far; then each row by its left edge.
QList<QWidget*> Screen(QList<QWidget*> widgets, QWidget* window) {
  // Sorting by middle first lets one pass build the rows: a later widget never has a higher
  // middle, so a closed row needs no second look.
  std::sort(widgets.begin(), widgets.end(), [window](QWidget* a, QWidget* b) {
    return OnWindow(a, window).center().y() < OnWindow(b, window).center().y();
  });
  QList<QList<QWidget*>> rows;
  int bottom = -1;
  for (QWidget* w : widgets) {
    const QRect r = OnWindow(w, window);
    if (rows.isEmpty() || r.center().y() > bottom) {
      rows.append(QList<QWidget*>());
      bottom = r.bottom();
    } else {
      // The row reaches as far down as its lowest widget. If the bottom is 29 and a widget centred
      // at 25 ends at 40, the next one centred at 35 still joins; one centred at 41 starts a new
      // row.
      bottom = std::max(bottom, r.bottom());
    }
    rows.last() << w;
  }
  QList<QWidget*> result;
  for (QList<QWidget*>& row : rows) {
    std::sort(row.begin(), row.end(), [window](QWidget* a, QWidget* b) {
      return OnWindow(a, window).left() < OnWindow(b, window).left();
    });
    result << row;
  }
  return result;
}

// The field the user sees for the widget that has the focus: a date or
// lookup edit rather than the line edit inside it that takes the keys.
QWidget* Field(QWidget* w) {
  // Climbs while the parent names this widget as its focus proxy, so nested composites resolve to
  // the outermost one. It stops at a window, and a null widget comes back as null.
  while (w && w->parentWidget() && !w->isWindow() && w->parentWidget()->focusProxy() == w)
    w = w->parentWidget();
  return w;
}

QString Name(QWidget* w) {
  w = Field(w);
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                   : w->objectName();
}

QStringList Names(const QList<QWidget*>& widgets) {
  QStringList r;
  for (QWidget* w : widgets) r << Name(w);
  return r;
}

}  // namespace

QString TabFieldName(QWidget* focused) { return Field(focused)->objectName(); }

QString TTabWalk::Mismatch() const {
  if (!problem.isEmpty()) return problem;
  if (visited == screen) return QString();
  return QStringLiteral("Tab: %1\nscreen: %2")
      .arg(Names(visited).join(QStringLiteral(" > ")), Names(screen).join(QStringLiteral(" > ")));
}

TTabWalk WalkTab(QWidget* window, int max_keys) {
  TTabWalk walk;
  QList<QWidget*> fields;
  // Widgets with a focus proxy are left out because the proxy takes the keys for them; the inner
  // widget is listed instead if it accepts Tab itself.
  for (QWidget* w : window->findChildren<QWidget*>())
    if (!w->isWindow() && w->isVisible() && w->isEnabled() && !w->focusProxy() &&
        (w->focusPolicy() & Qt::TabFocus))
      fields << w;
  const QList<QWidget*> all = Screen(fields, window);
  if (all.isEmpty()) {
    walk.problem = QStringLiteral("the window has no field that takes the focus");
    return walk;
  }
  FocusWidget(all.first());
  // The widget that takes the keys stands where the user sees the focus.
  QWidget* first = QApplication::focusWidget();
  walk.visited << first;
  for (int i = 0; i < max_keys; ++i) {
    QWidget* before = QApplication::focusWidget();
    PressKey(Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    // Reaching the first widget again is the normal end of the round, so no problem is recorded.
    // This test must precede the visited check, which would report that same widget as an early
    // return.
    if (!now || now == first) break;
    if (now == before) {
      walk.problem = QStringLiteral("Tab stays in %1").arg(Name(now));
      break;
    }
    if (walk.visited.contains(now)) {
      walk.problem = QStringLiteral("Tab comes back to %1 before the first field (%2)")
                         .arg(Name(now), Names(walk.visited).join(QStringLiteral(" > ")));
      break;
    }
    if (now->window() != window) {
      walk.problem = QStringLiteral("Tab leaves the window for %1").arg(Name(now));
      break;
    }
    walk.visited << now;
  }
  // Sorts the visited widgets rather than the candidates, so both lists hold the same widgets and
  // can differ in order alone.
  walk.screen = Screen(walk.visited, window);
  return walk;
}

bool GrabTabOrder(QWidget* window, const TTabWalk& walk, const QString& path) {
  QPixmap picture = window->grab();
  QPainter p(&picture);
  QFont f = p.font();
  f.setBold(true);
  p.setFont(f);
  for (int i = 0; i < walk.visited.size(); ++i) {
    const QRect r = OnWindow(walk.visited[i], window);
    p.setPen(QPen(Qt::red, 2));
    // The inset of one pixel keeps the two-pixel frame inside the widget's own area.
    p.drawRect(r.adjusted(1, 1, -1, -1));
    const QRect label(r.left() - 2, r.top() - 2, 22, 16);
    p.fillRect(label, Qt::yellow);
    p.setPen(Qt::black);
    p.drawText(label, Qt::AlignCenter, QString::number(i + 1));
  }
  // The painter must let go of the pixmap before it is saved.
  p.end();
  return picture.save(path, "PNG");
}

}  // namespace quarix
