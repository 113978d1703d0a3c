/*
 * Finds texts in a window that need more pixels than their widget shows, and returns one line of
 * report for each. ClippedTexts walks the window's descendants and hands each to the check for its
 * kind, which measures the text with the widget's own font, adds what is drawn around it and
 * compares the sum with the room there is. ClippedTextsOnEveryPage repeats that walk with other
 * tab pages in front, and ClippedLineEdits looks at the contents of edit fields. The widths come
 * from the current layout and style, so the window must be laid out first.
 */
#include "platform/ui/testing/clipped_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>

namespace quarix {

namespace {

QString Sin(const QString& texto) {
  // A mnemonic's ampersand is not drawn; a doubled one is drawn once.
  QString t = texto;
  // The pair is parked as a control character so that removing the single ampersands spares it:
  // "R&&D &list" ends as "R&D list".
  t.replace(QLatin1String("&&"), QLatin1String("\x01"));
  t.remove(QLatin1Char('&'));
  t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return t;
}

// The widest line counts, not the sum, since the lines stand one below the other.
int Ancho(const QFontMetrics& fm, const QString& texto) {
  int ancho = 0;
  for (const QString& linea : texto.split(QLatin1Char('\n')))
    ancho = std::max(ancho, fm.horizontalAdvance(linea));
  return ancho;
}

// Prefers the window's quarixClassName property to its object name; a widget without an object
// name goes by its class.
QString Nombre(const QWidget* ventana, const QWidget* w) {
  QString n = w->objectName();
  if (n.isEmpty()) n = QString::fromLatin1(w->metaObject()->className());
  const QString v = ventana->property("quarixClassName").toString();
  return (v.isEmpty() ? ventana->objectName() : v) + QLatin1Char('/') + n;
}

QString Hallazgo(const QWidget* ventana, const QWidget* w, const QString& texto, int necesita,
                 int muestra) {
  return QStringLiteral("%1: \"%2\" needs %3 px, shows %4")
      .arg(Nombre(ventana, w), texto)
      .arg(necesita)
      .arg(muestra);
}

// The width the widget shows of itself: its own, less what its parent
// cuts off on the right (a label placed by hand past its parent's edge).
int Visible(const QWidget* w, int derechaPropia) {
  const QWidget* padre = w->parentWidget();
  if (padre == nullptr || w->isWindow()) return derechaPropia;
  // right() is the last pixel inside, hence the 1: a label at x 80, 30 wide, in a parent whose
  // contents end at pixel 99 loses 110 - 99 - 1 = 10 and shows 20.
  const int fuera = w->x() + w->width() - padre->contentsRect().right() - 1;
  return fuera > 0 ? derechaPropia - fuera : derechaPropia;
}

// Wrapped labels are left out because their text can go on to another line; empty ones and
// pictures have no text to measure.
void Etiqueta(const QWidget* ventana, const QLabel* l, QStringList& r) {
  if (l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull()) return;
  QString texto = l->text();
  if (l->textFormat() == Qt::RichText ||
      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(texto))) {
    // Tags are not drawn, so the document turns the markup into the plain text whose width counts.
    QTextDocument doc;
    doc.setDefaultFont(l->font());
    doc.setHtml(texto);
    texto = doc.toPlainText();
  } else if (l->buddy() != nullptr) {
    // Only a label with a buddy treats the ampersand as a mnemonic; elsewhere it is drawn and
    // takes room.
    texto = Sin(texto);
  }
  // An indent left to Qt is negative and counts as 0: a text of 80 with indent -1 and margin 2
  // needs 84.
  const int necesita = Ancho(l->fontMetrics(), texto) + std::max(0, l->indent()) + 2 * l->margin();
  const int muestra = Visible(l, l->contentsRect().width());
  if (necesita > muestra) r << Hallazgo(ventana, l, texto, necesita, muestra);
}

// Starts from the text's width and adds what the kind of button draws beside it: the indicator and
// its spacing, an icon with a gap of 4, or a frame on both sides.
void Boton(const QWidget* ventana, const QAbstractButton* b, QStringList& r) {
  const QString texto = Sin(b->text());
  if (texto.isEmpty()) return;
  const QStyle* s = b->style();
  int necesita = Ancho(b->fontMetrics(), texto);
  if (qobject_cast<const QCheckBox*>(b) != nullptr) {
    necesita += s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
                s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
  } else if (qobject_cast<const QRadioButton*>(b) != nullptr) {
    necesita += s->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b) +
                s->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b);
  } else if (const auto* t = qobject_cast<const QToolButton*>(b)) {
    // Such a button does not draw its text, so nothing can be cut.
    if (t->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
    if (t->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !b->icon().isNull())
      necesita += b->iconSize().width() + 4;
  } else {
    // The label of a push button is drawn inside its frame and margins.
    if (!b->icon().isNull()) necesita += b->iconSize().width() + 4;
    necesita += 2 * s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
  }
  const int muestra = Visible(b, b->width());
  if (necesita > muestra) r << Hallazgo(ventana, b, texto, necesita, muestra);
}

void Grupo(const QWidget* ventana, const QGroupBox* g, QStringList& r) {
  const QString texto = Sin(g->title());
  if (texto.isEmpty()) return;
  QStyleOptionGroupBox opt;
  opt.initFrom(g);
  opt.text = g->title();
  opt.subControls =
      QStyle::SC_GroupBoxLabel | (g->isCheckable() ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
  // Only the label's left edge is taken from the style; the width is measured from the text, so
  // the result does not depend on how wide the style makes the label.
  const QRect etiqueta =
      g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
  const int necesita = etiqueta.left() + Ancho(g->fontMetrics(), texto);
  if (necesita > g->width()) r << Hallazgo(ventana, g, texto, necesita, g->width());
}

// Adds up the tabs' own widths: three of 120 in a bar of 300 need 360. Visible scroll arrows are
// enough for a report, even if the sum fits.
void Pestanas(const QWidget* ventana, const QTabBar* t, QStringList& r) {
  int necesita = 0;
  QStringList textos;
  for (int i = 0; i < t->count(); ++i) {
    if (!t->isTabVisible(i)) continue;
    necesita += t->tabRect(i).width();
    textos << t->tabText(i);
  }
  // Tabs that do not fit are scrolled or cut short: either way a page's
  // name is out of sight.
  bool flechas = false;
  for (const QToolButton* b : t->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    flechas = flechas || b->isVisible();
  if (flechas || necesita > t->width())
    r << Hallazgo(ventana, t, textos.join(QLatin1String(" | ")), necesita, t->width());
}

void Cabeceras(const QWidget* ventana, const QHeaderView* h, QStringList& r) {
  if (h->orientation() != Qt::Horizontal || h->model() == nullptr) return;
  const int margen = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
  for (int i = 0; i < h->count(); ++i) {
    if (h->isSectionHidden(i)) continue;
    const QString texto = h->model()->headerData(i, Qt::Horizontal).toString();
    if (texto.isEmpty()) continue;
    // The margin stands on both sides: a title of 60 with a margin of 4 needs 68. The report gives
    // the column's index, counted from 0.
    const int necesita = Ancho(h->fontMetrics(), texto) + 2 * margen;
    const int muestra = h->sectionSize(i);
    if (necesita > muestra)
      r << Hallazgo(ventana, h, QStringLiteral("%1 (columna %2)").arg(texto).arg(i), necesita,
                    muestra);
  }
}

}  // namespace

QStringList ClippedTexts(QWidget* window) {
  QStringList r;
  if (window == nullptr) return r;
  QList<QWidget*> todos = window->findChildren<QWidget*>();
  for (QWidget* w : todos) {
    // Visibility is judged relative to the window, so it need not be on the screen itself. Widgets
    // of another window nested under this one are left out.
    if (!w->isVisibleTo(window) || w->window() != window) continue;
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
      Etiqueta(window, l, r);
    } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
      // The scroll arrows of a tab bar are its own; the bar is checked.
      if (qobject_cast<const QTabBar*>(w->parentWidget()) == nullptr) Boton(window, b, r);
    } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
      Grupo(window, g, r);
    } else if (const auto* t = qobject_cast<const QTabBar*>(w)) {
      Pestanas(window, t, r);
    } else if (const auto* h = qobject_cast<const QHeaderView*>(w)) {
      Cabeceras(window, h, r);
    }
  }
  return r;
}

QStringList ClippedTextsOnEveryPage(QWidget* window) {
  // Covers the pages now in front, which is why the loop below passes over the current index.
  QStringList r = ClippedTexts(window);
  if (window == nullptr) return r;
  for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
    const int antes = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
      if (i == antes || !tabs->isTabEnabled(i)) continue;
      tabs->setCurrentIndex(i);
      // Delivers the layout requests the switch has posted; without this the new page could be
      // measured with its old sizes.
      QApplication::sendPostedEvents();
      // Widgets outside the pages are measured again on each turn, so a report already in the list
      // is not added twice.
      for (const QString& h : ClippedTexts(window))
        if (!r.contains(h)) r << h;
    }
    // Each tab widget gets its page back before the next one is walked. Switching emits
    // currentChanged, so the window's handlers run as well.
    tabs->setCurrentIndex(antes);
  }
  QApplication::sendPostedEvents();
  return r;
}

// Needs a window that is really shown, as isVisible() is asked here, and the pointer must not be
// null.
QStringList ClippedLineEdits(QWidget* window) {
  QStringList r;
  for (QLineEdit* e : window->findChildren<QLineEdit*>()) {
    if (!e->isVisible() || e->text().isEmpty()) continue;
    QStyleOptionFrame opcion;
    // The option describes the field's frame so that the style can tell which rectangle is left
    // for the text.
    opcion.initFrom(e);
    opcion.rect = e->rect();
    opcion.lineWidth =
        e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opcion, e) : 0;
    opcion.midLineWidth = 0;
    opcion.state |= QStyle::State_Sunken;
    QRect sitio = e->style()->subElementRect(QStyle::SE_LineEditContents, &opcion, e);
    sitio = sitio.marginsRemoved(e->textMargins());
    // The line edit keeps two pixels each side of its text.
    const int muestra = sitio.width() - 2 * 2;
    // With 100 pixels left after the text margins, 96 are there for the text; one of 97 is
    // reported.
    const int necesita = e->fontMetrics().horizontalAdvance(e->text());
    if (necesita > muestra) r << Hallazgo(window, e, e->text(), necesita, muestra);
  }
  return r;
}

}  // namespace quarix
