/*
 * Deletes tracking rows in bulk, chosen by a range of dates or of copy numbers. The constructor
 * fills both ranges from the first and last rows of CopiSeg, and changes to the selection or to a
 * range run Actualiza, which rewords the sentence shown and sets the accept button. Aceptar reads
 * the controls again, deletes the CopiSeg rows in range and uses their copy numbers to clear
 * CopiDet.
 */
#include "app/backup/dlg_borrar_backup.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <set>

#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"
#include "platform/ui/controls/radio_group.h"

namespace quarix::app {

namespace {

// Both tables are opened on construction, so DM must already exist. Users declare it in an inner
// block, which ends the tables' life before the form goes on.
struct TTablas {
  TQuarixTable seg, det;
  TTablas() {
    for (auto* t : {&seg, &det}) t->SetDatabaseName(DM->RutaGeneral);
    seg.SetTableName("CopiSeg");
    det.SetTableName("CopiDet");
    seg.Open();
    det.Open();
  }
};

}  // namespace

TDlgBorrarBackup::TDlgBorrarBackup(QWidget* parent)
    : TForm(QStringLiteral("TDlgBorrarBackup"), QStringLiteral("DlgBorrarBackup"), parent) {
  SetCaption(QStringLiteral("Borrar seguimiento copias de seguridad"));
  SetHelpContext(320);
  auto* l = new QVBoxLayout(this);
  RadioSeleccion = new TRadioGroup(this);
  RadioSeleccion->setObjectName("RadioSeleccion");
  RadioSeleccion->setTitle(QStringLiteral("Seleccionar por"));
  // The order matters: Actualiza and Aceptar take index 0 as the date range and the other item as
  // the number range.
  RadioSeleccion->SetItems({"Por Fecha", "Por Número"});
  l->addWidget(RadioSeleccion);
  auto fila = [&](const char* t1, QWidget* w1, const char* t2, QWidget* w2) {
    auto* f = new QHBoxLayout;
    f->addWidget(new QLabel(QString::fromUtf8(t1), this));
    f->addWidget(w1);
    f->addWidget(new QLabel(QString::fromUtf8(t2), this));
    f->addWidget(w2);
    l->addLayout(f);
  };
  EditDesdeFecha = new QDateEdit(this);
  EditDesdeFecha->setObjectName("EditDesdeFecha");
  EditHastaFecha = new QDateEdit(this);
  EditHastaFecha->setObjectName("EditHastaFecha");
  for (QDateEdit* e : {EditDesdeFecha, EditHastaFecha}) e->setDisplayFormat("dd/MM/yyyy");
  fila("Desde Fecha", EditDesdeFecha, "Hasta Fecha", EditHastaFecha);
  EditDesdeNumero = new QSpinBox(this);
  EditDesdeNumero->setObjectName("EditDesdeNumero");
  EditHastaNumero = new QSpinBox(this);
  EditHastaNumero->setObjectName("EditHastaNumero");
  // Set before the values, because a spin box holds 0 to 99 by default and would cut copy 150 down
  // to 99.
  for (QSpinBox* e : {EditDesdeNumero, EditHastaNumero}) e->setRange(0, 99999);
  fila("Desde número", EditDesdeNumero, "Hasta número", EditHastaNumero);
  LabelAccion = new QLabel(this);
  LabelAccion->setObjectName("LabelAccion");
  l->addWidget(LabelAccion);
  auto* b = new QHBoxLayout;
  BtnAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
  BtnAceptar->setObjectName("BtnAceptar");
  BtnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
  BtnCancelar->setObjectName("BtnCancelar");
  b->addStretch();
  b->addWidget(BtnAceptar);
  b->addWidget(BtnCancelar);
  l->addLayout(b);

  {
    TTablas t;
    t.seg.First();
    // First and last are taken in the table's own order. With no rows the number fields stay at 0.
    if (!t.seg.Eof()) {
      EditDesdeFecha->setDate(AQDate(t.seg.FieldByName("Fecha")->AsDateTime()));
      EditDesdeNumero->setValue(t.seg.FieldByName("NumeroCopia")->AsInteger());
      t.seg.Last();
      EditHastaFecha->setDate(AQDate(t.seg.FieldByName("Fecha")->AsDateTime()));
      EditHastaNumero->setValue(t.seg.FieldByName("NumeroCopia")->AsInteger());
    }
  }
  RadioSeleccion->SetItemIndex(0);
  // Connected after the first values are in place, so filling the fields doesn't run Actualiza;
  // the call at the end writes the first text.
  connect(RadioSeleccion, &TRadioGroup::ItemIndexChanged, this, [this] { Actualiza(); });
  for (QDateEdit* e : {EditDesdeFecha, EditHastaFecha})
    connect(e, &QDateEdit::dateChanged, this, [this] { Actualiza(); });
  for (QSpinBox* e : {EditDesdeNumero, EditHastaNumero})
    connect(e, qOverload<int>(&QSpinBox::valueChanged), this, [this] { Actualiza(); });
  connect(BtnAceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
  connect(BtnCancelar, &QPushButton::clicked, this, [this] {
    SetModalResult(mrCancel);
    Close();
  });
  Actualiza();
}

void TDlgBorrarBackup::Actualiza() {
  const bool porFecha = RadioSeleccion->ItemIndex() == 0;
  if (porFecha) {
    LabelAccion->setText(QStringLiteral("Borrar registros desde fecha ") +
                         EditDesdeFecha->date().toString("dd/MM/yyyy") +
                         QStringLiteral(" hasta fecha ") +
                         EditHastaFecha->date().toString("dd/MM/yyyy") + ".");
    BtnAceptar->setEnabled(true);
    return;
  }
  const int d = EditDesdeNumero->value(), h = EditHastaNumero->value();
  LabelAccion->setText(
      d == h ? QStringLiteral("Borrar el registro número %1.").arg(d)
             : QStringLiteral("Borrar desde el registro %1 hasta el registro %2.").arg(d).arg(h));
  // The 0 left by an empty table keeps the button off in number mode.
  BtnAceptar->setEnabled(d >= 1 && h >= 1);
}

void TDlgBorrarBackup::Aceptar() {
  const bool porFecha = RadioSeleccion->ItemIndex() == 0;
  // CopiDet is matched by copy number alone, so the numbers are collected even when the range is
  // of dates.
  std::set<int> borradas;
  {
    TTablas t;
    // The header has no step: the loop relies on Delete leaving the cursor on the following row,
    // and a Next after it would skip that one.
    for (t.seg.First(); !t.seg.Eof();) {
      const int n = t.seg.FieldByName("NumeroCopia")->AsInteger();
      const QDate f = AQDate(t.seg.FieldByName("Fecha")->AsDateTime());
      // Both ends are included: from 3 to 5 takes copies 3, 4 and 5, while from 5 to 3 matches
      // none.
      const bool dentro = porFecha
                              ? (f >= EditDesdeFecha->date() && f <= EditHastaFecha->date())
                              : (n >= EditDesdeNumero->value() && n <= EditHastaNumero->value());
      if (dentro) {
        borradas.insert(n);
        t.seg.Delete();
      } else {
        t.seg.Next();
      }
    }
    // The detail of a deleted copy goes with it.
    for (t.det.First(); !t.det.Eof();)
      if (borradas.count(t.det.FieldByName("NumeroCopia")->AsInteger()))
        t.det.Delete();
      else
        t.det.Next();
  }
  SetModalResult(mrOk);
  Close();
}

}  // namespace quarix::app
