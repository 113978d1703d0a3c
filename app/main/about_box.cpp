/*
 * Builds a dialog whose credits label climbs one pixel per timer tick inside a framed panel.
 * Showing the form starts the timer and hiding it stops it. A click on the form itself arrives at
 * mousePressEvent, one on a child widget at the event filter, and both close the form with mrOk as
 * a key press does.
 */
#include "app/main/about_box.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/main/icono_programa.h"

namespace quarix::app {

namespace {
constexpr int kPasoMs = 90;
const char* const kCreditos =
    "Quintaral\n\nLibros fiscales y declaraciones\n\nDirección del proyecto\n\nDesarrollo\n\n"
    "Motor de datos Quarix\n\nPruebas y documentación\n\nAtención al cliente\n\n"
    "Gracias a todos nuestros usuarios";
}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : TForm(QStringLiteral("TAboutBox"), QStringLiteral("AboutBox"), parent) {
  SetCaption(QStringLiteral("Acerca de Quintaral"));
  setWindowIcon(IconoPrograma());
  auto* lay = new QVBoxLayout(this);
  auto* icono = new QLabel(this);
  icono->setObjectName(QStringLiteral("ProgramIcon"));
  icono->setPixmap(IconoPrograma().pixmap(64, 64));
  auto* fila = new QHBoxLayout;
  fila->addWidget(icono);
  auto* producto = new QLabel(QStringLiteral("Quintaral"), this);
  producto->setObjectName(QStringLiteral("ProductName"));
  QFont f = producto->font();
  f.setPointSize(f.pointSize() + 8);
  f.setBold(true);
  producto->setFont(f);
  fila->addWidget(producto, 1);
  lay->addLayout(fila);
  version_ = new QLabel(QStringLiteral("Versión 2014"), this);
  version_->setObjectName(QStringLiteral("Version"));
  lay->addWidget(version_);
  for (const char* t : {"  Para Linux", "64 bits", "Adaptado al Euro y", "   al año 2.000"})
    lay->addWidget(new QLabel(QString::fromUtf8(t), this));
  panel_ = new QFrame(this);
  panel_->setObjectName(QStringLiteral("PanelCreditos"));
  panel_->setFrameShape(QFrame::StyledPanel);
  panel_->setFixedHeight(90);
  creditos_ = new QLabel(QString::fromUtf8(kCreditos), panel_);
  creditos_->setObjectName(QStringLiteral("LabelCreditos"));
  creditos_->setAlignment(Qt::AlignHCenter);
  creditos_->adjustSize();
  // Starts just below the panel's visible area, so the first tick brings in the top edge.
  creditos_->move(0, panel_->height());
  lay->addWidget(panel_);
  auto* cerrar = new QPushButton(QStringLiteral("&Cerrar"), this);
  cerrar->setObjectName(QStringLiteral("BitBtnCerrar"));
  SetButtonModalResult(cerrar, this, mrOk);
  lay->addWidget(cerrar);
  timer_ = new QTimer(this);
  timer_->setInterval(kPasoMs);
  connect(timer_, &QTimer::timeout, this, [this] { Desplaza(); });
  // This runs after the widgets above exist, because one created later would have no filter. The
  // button is left out so that it receives its own press and can act as a button.
  for (QWidget* w : findChildren<QWidget*>())
    if (w != cerrar) w->installEventFilter(this);
  resize(360, 360);
}

void TAboutBox::Desplaza() {
  // The label belongs to no layout, so its width follows the panel here and the text stays
  // centred.
  creditos_->resize(panel_->width(), creditos_->sizeHint().height());
  int y = creditos_->y() - 1;
  // With a 400-pixel label and the 90-pixel panel, y runs from 90 down to -400; the next step,
  // -401, goes back to 90.
  if (y < -creditos_->height()) y = panel_->height();
  creditos_->move(0, y);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    SetModalResult(mrOk);
    close();
    // Consuming the press keeps it from travelling on to the parent and closing the form a second
    // time.
    return true;
  }
  return TForm::eventFilter(watched, event);
}

void TAboutBox::keyPressEvent(QKeyEvent*) {
  SetModalResult(mrOk);
  close();
}

void TAboutBox::mousePressEvent(QMouseEvent*) {
  SetModalResult(mrOk);
  close();
}

void TAboutBox::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  timer_->start();
}

void TAboutBox::hideEvent(QHideEvent* event) {
  timer_->stop();
  TForm::hideEvent(event);
}

}  // namespace quarix::app
