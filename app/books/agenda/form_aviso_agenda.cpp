/*
 * Builds a small modal notice: a heading, an icon beside two lines of bold text, and two buttons.
 * It reads no agenda data, so whoever opens it must already know that there is something to
 * announce. The answer travels back only as the modal result, mrOk or mrCancel.
 */
#include "app/books/agenda/form_aviso_agenda.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/cabecera_ventana.h"

namespace quarix::app {

namespace {

constexpr int kIconoAgenda = 9;

}  // namespace

TFormAvisoAgenda::TFormAvisoAgenda(QWidget* padre)
    : TForm(QStringLiteral("TFormAvisoAgenda"), QStringLiteral("FormAvisoAgenda"), padre) {
  SetCaption(QStringLiteral("Aviso Agenda"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Aviso: Tiene notas en Agenda"), kIconoAgenda));
  auto* fila = new QHBoxLayout;
  auto* imagen = new QLabel(this);
  imagen->setObjectName(QStringLiteral("Animacion"));
  // The second icon is the fallback for themes that have no appointment-soon.
  imagen->setPixmap(QIcon::fromTheme(QStringLiteral("appointment-soon"),
                                     QIcon::fromTheme(QStringLiteral("x-office-calendar")))
                        .pixmap(48, 48));
  fila->addWidget(imagen);
  auto* texto =
      new QLabel(QStringLiteral("Tiene anotaciones en su Agenda\n para el día de hoy"), this);
  texto->setObjectName(QStringLiteral("LabelAviso"));
  QFont f = texto->font();
  f.setBold(true);
  // The size is relative to the widget's own font, so a 10-point font becomes 12.
  f.setPointSizeF(f.pointSizeF() * 1.2);
  texto->setFont(f);
  fila->addWidget(texto, 1);
  lay->addLayout(fila, 1);
  auto* botones = new QHBoxLayout;
  botones->addStretch(1);
  auto* ver = new QPushButton(QStringLiteral("Ver Agenda"), this);
  ver->setObjectName(QStringLiteral("BtnVerAgenda"));
  // Enter presses this button unless the focus is on another one.
  ver->setDefault(true);
  auto* cerrar = new QPushButton(QStringLiteral("Cerrar"), this);
  cerrar->setObjectName(QStringLiteral("BtnCerrar"));
  botones->addWidget(ver);
  botones->addWidget(cerrar);
  lay->addLayout(botones);
  connect(ver, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(cerrar, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

}  // namespace quarix::app
