/*
 * Edits one row of DM->Cobros through data-bound controls, beside a read-only summary of the
 * current row of DM->Diario. The caller must already have put the collection in insert or edit
 * state and have the right invoice current. The constructor fixes the limit once, and Aceptar
 * checks the fields against it and posts. FormClose cancels a row still being edited, so both ways
 * out leave the shared table ready for the caller.
 */
#include "app/books/diario/form_cobro.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data/fecha_propuesta.h"
#include "app/books/diario/cobro_factura.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"

namespace quarix::app {

namespace {

QString Texto(const char* campo) {
  // The text is copied when the dialog is built, so the labels do not follow later moves of the
  // invoice row.
  return QString::fromStdString(DM->Diario.FieldByName(campo)->DisplayText());
}

}  // namespace

TFormCobro::TFormCobro(double pendiente, bool alta, QWidget* padre)
    : TForm(QStringLiteral("TFormCobro"), QStringLiteral("FormCobro"), padre), alta_(alta) {
  SetCaption(QStringLiteral("Cobro / Pago Factura"));
  const std::string moneda = DM->MonedaEjercicio;
  // Read before the user can type, since it must be the stored amount. With 64.40 and 35.60
  // collected of 100.00, changing the 35.60 starts from a pending 0 and gives a limit of 35.60.
  const double actual = alta ? 0 : DM->Cobros.FieldByName("IMPORTE")->AsFloat();
  limite_ = app::LimitePendiente(pendiente, alta, actual, moneda);
  // A new collection starts on a date the open year accepts.
  if (alta)
    RunDataAction([] {
      db::TField* f = DM->Cobros.FieldByName("FECHA");
      // A missing date or today's is replaced by the proposed one; another date already in the row
      // is kept.
      if (f->IsNull() || f->AsDateTime() == Today()) f->SetAsDateTime(FechaPropuesta());
    });

  auto* lay = new QVBoxLayout(this);
  auto* factura = new QGroupBox(QStringLiteral(" DATOS FACTURA "), this);
  auto* formFactura = new QFormLayout(factura);
  formFactura->addRow(QStringLiteral("FECHA:"), new QLabel(Texto("Fecha"), factura));
  formFactura->addRow(QStringLiteral("Nº FACTURA:"), new QLabel(Texto("Factura"), factura));
  formFactura->addRow(QStringLiteral("IMPORTE:"), new QLabel(Texto("Total"), factura));
  formFactura->addRow(QStringLiteral("CLIENTE/PROVEEDOR"),
                      new QLabel(Texto("NombreCliente"), factura));
  pendiente_ =
      new QLabel(QString::fromStdString(db::FormatFloat(DM->FormatoImporte, limite_)), factura);
  pendiente_->setObjectName(QStringLiteral("LabelPendiente"));
  formFactura->addRow(QStringLiteral("PTE. COBRO / PAGO"), pendiente_);
  lay->addWidget(factura);

  auto* cobro = new QGroupBox(QStringLiteral(" COBRO / PAGO "), this);
  auto* formCobro = new QFormLayout(cobro);
  fecha_ = new TDBDateEdit(cobro);
  fecha_->setObjectName(QStringLiteral("EditFecha"));
  fecha_->SetDataSource(&DM->DS_Cobros);
  fecha_->SetDataField(QStringLiteral("FECHA"));
  importe_ = new TDBEdit(cobro);
  importe_->setObjectName(QStringLiteral("EditImporte"));
  importe_->SetDataSource(&DM->DS_Cobros);
  importe_->SetDataField(QStringLiteral("IMPORTE"));
  concepto_ = new TDBEdit(cobro);
  concepto_->setObjectName(QStringLiteral("EditConcepto"));
  concepto_->SetDataSource(&DM->DS_Cobros);
  concepto_->SetDataField(QStringLiteral("CONCEPTO"));
  concepto_->setMinimumWidth(260);
  formCobro->addRow(QStringLiteral("FECHA"), fecha_);
  formCobro->addRow(QStringLiteral("IMPORTE"), importe_);
  formCobro->addRow(QStringLiteral("CONCEPTO"), concepto_);
  lay->addWidget(cobro);

  auto* botones = new QHBoxLayout;
  botones->addStretch(1);
  auto* aceptar = new QPushButton(QStringLiteral("Aceptar"), this);
  aceptar->setObjectName(QStringLiteral("BtnAceptar"));
  auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
  cancelar->setObjectName(QStringLiteral("BtnCancelar"));
  botones->addWidget(aceptar);
  botones->addWidget(cancelar);
  lay->addLayout(botones);
  connect(aceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
  connect(cancelar, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

void TFormCobro::showEvent(QShowEvent* evento) {
  TForm::showEvent(evento);
  // Focus is set here, after the base has handled the show, so typing starts at the date each time
  // the window appears.
  fecha_->setFocus();
}

void TFormCobro::Aceptar() {
  TQuarixTable& c = DM->Cobros;
  if (c.State() == db::dsEdit || c.State() == db::dsInsert)
    if (!RunDataAction([&c] { c.UpdateRecord(); })) return;
  const TDateTime fecha =
      c.FieldByName("FECHA")->IsNull() ? 0 : c.FieldByName("FECHA")->AsDateTime();
  if (!ValidaFechaEjercicio(true, true, fecha)) {
    fecha_->setFocus();
    return;
  }
  const double importe =
      c.FieldByName("IMPORTE")->IsNull() ? 0 : c.FieldByName("IMPORTE")->AsFloat();
  // An empty amount counts as 0. With a limit of 35.60, 35.60 passes, 35.61 is refused as too much
  // and 0 as missing; each refusal returns to the amount.
  switch (CompruebaImporteCobro(importe, limite_, DM->MonedaEjercicio)) {
    case TFalloCobro::SuperaPendiente:
      MessageDlg(QString(),
                 QStringLiteral("El total de cobros/pagos supera/n el importe total de la factura"),
                 TMsgDlgType::mtCustom, mbOK, this);
      importe_->setFocus();
      return;
    case TFalloCobro::ImporteCero:
      MessageDlg(QString(), QStringLiteral("Introduzca el importe del cobro / pago"),
                 TMsgDlgType::mtCustom, mbOK, this);
      importe_->setFocus();
      return;
    case TFalloCobro::Ninguno:
      break;
  }
  // Trimming makes a concept of spaces count as empty.
  if (QString::fromStdString(c.FieldByName("CONCEPTO")->AsString()).trimmed().isEmpty()) {
    MessageDlg(QStringLiteral("Atención:"), QStringLiteral("Introduzca el concepto"),
               TMsgDlgType::mtInformation, mbOK, this);
    concepto_->setFocus();
    return;
  }
  // A refused post has shown its message; the row stays for correction.
  if (!RunDataAction([&c] { c.Post(); })) return;
  // Noted after the post has succeeded, so a date from a refused row is not remembered as the next
  // proposal.
  TFechaPropuesta::Anota(fecha);
  SetModalResult(mrOk);
}

void TFormCobro::FormClose(TCloseAction& accion) {
  RunDataAction([] {
    TQuarixTable& c = DM->Cobros;
    // After a successful post the row is no longer in edit or insert state, so this touches only a
    // row left unsaved.
    if (c.State() == db::dsEdit || c.State() == db::dsInsert) c.Cancel();
  });
  TForm::FormClose(accion);
}

}  // namespace quarix::app
