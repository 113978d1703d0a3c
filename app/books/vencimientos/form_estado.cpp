/*
 * Lets the user change the state and date of one due-date line through two data-aware controls,
 * then carries the change into the entry it came from. The caller must put the line in edit state
 * first, because each handler checks for that before touching the record. Accepting writes the
 * entry first and posts the line only when that write is reported as done; a refusal or a cancel
 * drops the line's edit instead.
 */
#include "app/books/vencimientos/form_estado.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/books/vencimientos/libro_vencimientos.h"
#include "app/data/fecha_propuesta.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"

namespace quarix::app {

namespace {

const QString kCambiado = QStringLiteral(
    "El apunte ya no existe o ha cambiado desde que se abrió el libro de vencimientos. Vuelva a "
    "abrir el libro.");

bool Editando(const TQuarixTable& t) {
  return t.Active() && (t.State() == db::dsEdit || t.State() == db::dsInsert);
}

}  // namespace

// The controls work through `ds` while the handlers read `lineas_` directly, so `ds` must be
// attached to that same table.
TFormEstado::TFormEstado(TQuarixTable& lineas, db::TDataSource* ds, TQuarixTable& diario,
                         QWidget* padre)
    : TForm(QStringLiteral("TFormEstado"), QStringLiteral("FormEstado"), padre),
      lineas_(lineas),
      diario_(diario) {
  SetCaption(QStringLiteral("Estado de Cobro"));
  auto* lay = new QVBoxLayout(this);
  estado_ = new TDBRadioGroup(this);
  estado_->setObjectName(QStringLiteral("RadioEstado"));
  estado_->setTitle(QStringLiteral(" Estado "));
  estado_->SetItems({QStringLiteral("Pendiente"), QStringLiteral("Cobrado / Pagado"),
                     QStringLiteral("Devuelto")});
  // Captions and stored values pair up by position: choosing "Cobrado / Pagado" stores "Cobrado",
  // for payments as well as collections. Both lists must keep the same length and order.
  estado_->SetValues(
      {QStringLiteral("Pendiente"), QStringLiteral("Cobrado"), QStringLiteral("Devuelto")});
  estado_->SetDataSource(ds);
  estado_->SetDataField(QStringLiteral("EstadoCobro"));
  lay->addWidget(estado_);
  auto* form = new QFormLayout;
  fecha_ = new TDBDateEdit(this);
  fecha_->setObjectName(QStringLiteral("EditFecha"));
  fecha_->SetDataSource(ds);
  fecha_->SetDataField(QStringLiteral("FechaEstado"));
  form->addRow(QStringLiteral("Fecha:"), fecha_);
  lay->addLayout(form);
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
  connect(cancelar, &QPushButton::clicked, this, [this] { Cancelar(); });
}

void TFormEstado::showEvent(QShowEvent* evento) {
  TForm::showEvent(evento);
  if (!Editando(lineas_)) return;
  RunDataAction([this] {
    db::TField* f = lineas_.FieldByName("FechaEstado");
    // Only a null date receives the proposal, so a date stored earlier survives reopening the
    // window.
    if (f->IsNull()) f->SetAsDateTime(FechaPropuesta());
  });
}

void TFormEstado::Aceptar() {
  if (!Editando(lineas_)) {
    SetModalResult(mrCancel);
    return;
  }
  // Input still held by the controls has to reach the record before the fields are read below. If
  // that fails, no modal result is set and the window stays open.
  if (!RunDataAction([this] { lineas_.UpdateRecord(); })) return;
  TCambioEstado c;
  // A null date is passed on as zero, because the change record takes plain date values.
  const auto fecha = [this](const char* campo) {
    const db::TField* f = lineas_.FieldByName(campo);
    return f->IsNull() ? TDateTime(0) : f->AsDateTime();
  };
  c.registro = lineas_.FieldByName("Registro")->AsInteger();
  c.orden = lineas_.FieldByName("Orden")->AsInteger();
  c.importe = lineas_.FieldByName("Importe")->AsFloat();
  c.vencimiento = fecha("Vencimiento");
  c.estado = lineas_.FieldByName("EstadoCobro")->AsString();
  c.fechaEstado = fecha("FechaEstado");
  QString aviso;
  TMsgDlgType tipo = TMsgDlgType::mtInformation;
  try {
    if (GrabaEstado(diario_, c, DM->MonedaEjercicio) == TResultadoEstado::Grabado)
      lineas_.Post();
    else
      aviso = kCambiado;
  } catch (const std::exception& e) {
    aviso = QString::fromUtf8(e.what());
    tipo = TMsgDlgType::mtError;
  }
  // A non-empty `aviso` is the sign that the change was not stored.
  if (!aviso.isEmpty()) {
    // The line shows what the entry holds, not a change that never got there.
    RunDataAction([this] {
      if (Editando(lineas_)) lineas_.Cancel();
    });
    MessageDlg(QStringLiteral("Atención:"), aviso, tipo, mbOK, this);
  }
  // This result is also set after a refused change, so mrOk does not tell the caller that the
  // entry was written.
  SetModalResult(mrOk);
}

void TFormEstado::Cancelar() {
  RunDataAction([this] {
    if (Editando(lineas_)) lineas_.Cancel();
  });
  SetModalResult(mrCancel);
}

void TFormEstado::FormClose(TCloseAction& accion) {
  // The title bar and Esc are "Cancelar".
  RunDataAction([this] {
    // A line that was already posted or cancelled is no longer being edited, so the check leaves
    // it alone.
    if (Editando(lineas_)) lineas_.Cancel();
  });
  TForm::FormClose(accion);
}

}  // namespace quarix::app
