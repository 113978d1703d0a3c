/*
 * Builds the title band as one widget tree, which the caller places in its own window. The icon is
 * painted at run time, and every label goes through one helper that gives it the object name by
 * which it can be found. All widgets hang from the panel and the panel from the given parent, so
 * Qt deletes them and the returned struct only borrows pointers.
 */
#include "repair/title_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace quarix {

namespace {

// A table drawn with a spanner stroke, so the tool needs no picture file.
QPixmap Icono() {
  QPixmap p(32, 32);
  // A new pixmap holds undefined pixels, so it is cleared before anything is drawn.
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 0, 128), 2));
  painter.setBrush(QColor(220, 230, 250));
  painter.drawRect(3, 5, 22, 20);
  // y takes 11, 16 and 21: three lines that split the box, which runs from 5 to 25, into four
  // rows.
  for (int y = 11; y < 25; y += 5) painter.drawLine(3, y, 25, y);
  painter.setPen(QPen(QColor(200, 30, 30), 4, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(17, 28, 29, 16);
  return p;
}

QLabel* Etiqueta(QWidget* parent, const QString& name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

}  // namespace

TPanelTitulo CreaPanelTitulo(QWidget* parent, const QString& titulo, bool conVersion) {
  TPanelTitulo t;
  t.panel = new QWidget(parent);
  t.panel->setObjectName("PanelTitulo");
  // A plain child widget does not paint its palette's window colour by itself; without this the
  // white set below would not show.
  t.panel->setAutoFillBackground(true);
  QPalette palette = t.panel->palette();
  palette.setColor(QPalette::Window, Qt::white);
  t.panel->setPalette(palette);
  auto* row = new QHBoxLayout(t.panel);
  QLabel* icon = Etiqueta(t.panel, "Image1", QString());
  icon->setPixmap(Icono());
  row->addWidget(icon);

  t.titulo = Etiqueta(t.panel, "LabelTitulo", titulo);
  QFont big = t.titulo->font();
  big.setPointSize(16);
  big.setBold(true);
  t.titulo->setFont(big);
  t.titulo->setStyleSheet("color: navy;");
  // Only the title has a stretch factor, so it takes the spare width and pushes the maker's column
  // to the right edge.
  row->addWidget(t.titulo, 1);

  auto* maker = new QVBoxLayout;
  auto* name = new QHBoxLayout;
  name->setSpacing(0);
  QLabel* first = Etiqueta(t.panel, "LabelBel", "Bel");
  QLabel* second = Etiqueta(t.panel, "LabelMarc", "marc");
  QFont bold = first->font();
  bold.setBold(true);
  first->setFont(bold);
  second->setFont(bold);
  first->setStyleSheet("color: grey;");
  second->setStyleSheet("color: red;");
  name->addWidget(first);
  name->addWidget(second);
  maker->addLayout(name);
  if (conVersion) {
    // Starts empty; the caller fills in the text through t.version, which stays null when
    // conVersion is false.
    t.version = Etiqueta(t.panel, "LabelVersion", QString());
    t.version->setFont(bold);
    maker->addWidget(t.version);
  }
  row->addLayout(maker);
  return t;
}

}  // namespace quarix
