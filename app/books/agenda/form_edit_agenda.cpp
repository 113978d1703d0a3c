/*
 * Lays out the editing window of one agenda record and binds every input to the shared data source
 * DM->DS_Agenda, so that what is typed goes to the current record without any copying here. Saving
 * is left to the inherited Grabar; leaving goes through Salir, which first drops a pending edit.
 * The record to edit, or a new one, has to be current in DM->Agenda when the window is used, since
 * nothing here positions the table.
 */
#include "app/books/agenda/form_edit_agenda.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/books/agenda/tareas_agenda.h"
#include "app/books/common/botones_edicion.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/tdm.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_memo.h"

namespace quarix::app {

namespace {

constexpr int kIconoAgenda = 9;

// The label belongs to the given parent, which deletes it; callers only place it in a layout.
QLabel* Negrita(const QString& texto, QWidget* padre) {
  auto* l = new QLabel(texto, padre);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

TFormEditAgenda::TFormEditAgenda(QWidget* padre)
    : TFormEdicion(QStringLiteral("TFormEditAgenda"), QStringLiteral("FormEditAgenda"), &DM->Agenda,
                   padre) {
  SetCaption(QStringLiteral("Editar Agenda"));
  db::TDataSource* ds = &DM->DS_Agenda;
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Editar Agenda"), kIconoAgenda));
  auto* ff = new QFormLayout;
  fecha_ = new TDBDateEdit(this);
  fecha_->setObjectName(QStringLiteral("EditFecha"));
  fecha_->SetDataSource(ds);
  fecha_->SetDataField(QStringLiteral("FECHA"));
  fecha_->setMaximumWidth(150);
  ff->addRow(QStringLiteral("Fecha:"), fecha_);
  lay->addLayout(ff);

  auto* fila = new QHBoxLayout;
  auto* gt = new QGridLayout;
  gt->addWidget(Negrita(QStringLiteral("Hora"), this), 0, 0);
  gt->addWidget(Negrita(QStringLiteral("T A R E A "), this), 0, 1);
  // One k ties together the caption, the field, the grid row and the array slot. Row 0 holds the
  // headings, so task 1 goes to row 1 with caption "  7.", field UNO and slot 0.
  for (int k = 1; k <= kTareasAgenda; ++k) {
    auto* e = new TDBEdit(this);
    e->setObjectName(QStringLiteral("Edit") + QString::fromLatin1(CampoTarea(k)));
    e->SetDataSource(ds);
    e->SetDataField(QString::fromLatin1(CampoTarea(k)));
    e->setMinimumWidth(340);
    tareas_[k - 1] = e;
    gt->addWidget(new QLabel(QString::fromStdString(HoraTarea(k)), this), k, 0);
    gt->addWidget(e, k, 1);
  }
  fila->addLayout(gt, 3);

  auto* derecha = new QVBoxLayout;
  comentarios_ = new TDBRichEdit(this);
  comentarios_->setObjectName(QStringLiteral("DBRichEditComentarios"));
  comentarios_->SetDataSource(ds);
  comentarios_->SetDataField(QStringLiteral("Comentarios"));
  comentarios_->SetEditorCaption(QStringLiteral("Comentarios"));
  derecha->addWidget(comentarios_, 1);
  auto* anadir = new QPushButton(QStringLiteral("Añadir comentarios"), this);
  anadir->setObjectName(QStringLiteral("BtnComentarios"));
  derecha->addWidget(anadir);
  avisar_ = new TDBRadioGroup(this);
  avisar_->setObjectName(QStringLiteral("RadioAvisar"));
  avisar_->setTitle(QStringLiteral(" Avisar "));
  avisar_->SetItems({QStringLiteral("Sí"), QStringLiteral("No")});
  // Values pair with the items by position: "Sí" stores 0 and "No" stores 1. Reordering one list
  // without the other would invert the switch.
  avisar_->SetValues({QString::number(kAvisarSi), QString::number(kAvisarNo)});
  avisar_->SetColumns(2);
  avisar_->SetDataSource(ds);
  avisar_->SetDataField(QStringLiteral("Avisar"));
  derecha->addWidget(avisar_);
  fila->addLayout(derecha, 2);
  lay->addLayout(fila, 1);
  lay->addLayout(BotonesGrabarSalir(
      this, [this] { Grabar(); }, [this] { Salir(); }));
  connect(anadir, &QPushButton::clicked, this, [this] { AnadeComentarios(); });
}

void TFormEditAgenda::AnadeComentarios() { comentarios_->ExecuteEditor(); }

void TFormEditAgenda::Salir() {
  RunDataAction([] {
    // Cancel is called only with an edit or insert pending; after a save or with nothing begun
    // there is nothing to drop, and the window just closes with mrCancel.
    TQuarixTable& a = DM->Agenda;
    if (a.State() == db::dsEdit || a.State() == db::dsInsert) a.Cancel();
  });
  SetModalResult(mrCancel);
}

}  // namespace quarix::app
