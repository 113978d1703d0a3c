/*
 * Lets the user choose between the whole open year and an interval of dates. The radio group rules
 * the two date fields: CambiaOpcion fills and locks them for the year, or unlocks them for an
 * interval. The getters read the same controls, so callers get valid limits in both cases, and
 * Aceptar checks the dates only when they were typed.
 */
#include "app/books/mayor/dlg_fechas_mayor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/cabecera_ventana.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/date_edit.h"

namespace quarix::app {

namespace {
constexpr int kIconoFechas = 9;
}

TDlgFechasMayor::TDlgFechasMayor(QWidget* padre)
    : TForm(QStringLiteral("TDlgFechasMayor"), QStringLiteral("DlgFechasMayor"), padre) {
  SetCaption(QStringLiteral("Seleccione el intervalo de fechas"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(
      CreaCabecera(this, QStringLiteral("Establecer Intervalo de Fechas"), kIconoFechas));

  opciones_ = new TRadioGroup(this);
  opciones_->setObjectName(QStringLiteral("RadioOpciones"));
  opciones_->setTitle(QStringLiteral("Opciones "));
  opciones_->SetItems({QStringLiteral("Todo el ejercicio"), QStringLiteral("Intervalo concreto")});
  lay->addWidget(opciones_);

  auto* fechas = new QFormLayout;
  desde_ = new TDatePicker(this);
  desde_->setObjectName(QStringLiteral("EditDesde"));
  hasta_ = new TDatePicker(this);
  hasta_->setObjectName(QStringLiteral("EditHasta"));
  fechas->addRow(QStringLiteral("Desde:"), desde_);
  fechas->addRow(QStringLiteral("Hasta:"), hasta_);
  lay->addLayout(fechas);
  lay->addStretch(1);

  auto* botones = new QHBoxLayout;
  botones->addStretch(1);
  auto* aceptar = new QPushButton(QStringLiteral("Aceptar"), this);
  aceptar->setObjectName(QStringLiteral("BtnAceptar"));
  aceptar->setDefault(true);
  auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
  cancelar->setObjectName(QStringLiteral("BtnCancelar"));
  botones->addWidget(aceptar);
  botones->addWidget(cancelar);
  lay->addLayout(botones);
  connect(aceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
  SetButtonModalResult(cancelar, this, mrCancel);

  // A date outside the open year is told, and kept.
  for (TDatePicker* p : {desde_, hasta_})
    connect(p->Edit(), &QLineEdit::editingFinished, this, [p] {
      if (!p->IsEmpty() && p->isEnabled()) ValidaFechaEjercicio(true, false, p->Date());
    });
  connect(opciones_, &TRadioGroup::ItemIndexChanged, this, [this] { CambiaOpcion(); });
  // The explicit call after this sets up the date fields even if selecting the item sends no
  // change signal.
  opciones_->SetItemIndex(0);
  CambiaOpcion();
}

// The option goes first and the dates after it, because CambiaOpcion would overwrite them with the
// limits of the year when that option is chosen. With the whole year, desde and hasta are ignored.
void TDlgFechasMayor::SetPeriodo(bool ejercicioCompleto, TDateTime desde, TDateTime hasta) {
  opciones_->SetItemIndex(ejercicioCompleto ? 0 : 1);
  CambiaOpcion();
  if (!ejercicioCompleto) {
    desde_->SetDate(desde);
    hasta_->SetDate(hasta);
  }
}

void TDlgFechasMayor::CambiaOpcion() {
  // Anything but item 1 counts as the whole year, also a group with nothing selected;
  // EjercicioCompleto uses the same test.
  const bool completo = opciones_->ItemIndex() != 1;
  if (completo) {
    desde_->SetDate(DM->InicioEjercicio);
    hasta_->SetDate(DM->FinEjercicio);
  }
  // Switching to an interval leaves the dates as they were, so the user starts from the limits of
  // the year and narrows them.
  desde_->setEnabled(!completo);
  hasta_->setEnabled(!completo);
}

bool TDlgFechasMayor::EjercicioCompleto() const { return opciones_->ItemIndex() != 1; }
TDateTime TDlgFechasMayor::Desde() const { return desde_->Date(); }
TDateTime TDlgFechasMayor::Hasta() const { return hasta_->Date(); }
QString TDlgFechasMayor::TextoDesde() const { return desde_->Text(); }
QString TDlgFechasMayor::TextoHasta() const { return hasta_->Text(); }

// Each failed check returns with the focus on the field to correct and the dialog still open.
// Empty dates are caught first, so ValidaFechas receives two filled ones.
void TDlgFechasMayor::Aceptar() {
  if (!EjercicioCompleto()) {
    if (FechaVacia(desde_->Date())) {
      desde_->setFocus();
      return;
    }
    if (FechaVacia(hasta_->Date())) {
      hasta_->setFocus();
      return;
    }
    if (!ValidaFechas(desde_->Date(), hasta_->Date())) {
      hasta_->setFocus();
      return;
    }
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
