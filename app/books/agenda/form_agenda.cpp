/*
 * Shows the agenda one page per date: a grid of dates, the hourly tasks, a calendar, the comments
 * and the state of the reminder. The data controls follow the cursor of DM->Agenda through
 * DM->DS_Agenda, while dsAviso_ watches the same table to update what is not bound to a field, the
 * calendar and the reminder, through MuestraAviso. Adding and modifying first put the table into
 * insert or edit state and then open the modal editor; the page itself is only displayed here.
 * Printing goes through a separate dialog.
 */
#include "app/books/agenda/form_agenda.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

#include "app/books/agenda/form_edit_agenda.h"
#include "app/books/agenda/tareas_agenda.h"
#include "app/common/dlg_listado.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/variant.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_memo.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/system_services.h"

namespace quarix::app {

namespace {

constexpr int kIconoAgenda = 9;

QLabel* Negrita(const QString& texto, QWidget* padre) {
  auto* l = new QLabel(texto, padre);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

TFormAgenda::TFormAgenda(QWidget* padre)
    : TFormLibro(QStringLiteral("TFormAgenda"), QStringLiteral("FormAgenda"),
                 QStringLiteral("Agenda"), kIconoAgenda, padre) {
  SetCaption(QStringLiteral("Agenda"));
  TQuarixTable& a = DM->Agenda;

  rejilla_ = new TDBGrid(this);
  rejilla_->setObjectName(QStringLiteral("GridAgenda"));
  rejilla_->SetDataSource(&DM->DS_Agenda);
  rejilla_->SetColumns({{QStringLiteral("FECHA"), 11, QStringLiteral("Fecha"), true},
                        {QStringLiteral("Avisar"), 7, QStringLiteral("Avisar"), true}});
  ConectaRejilla(rejilla_);
  rejilla_->setMaximumWidth(230);

  auto* horas = new QWidget(this);
  auto* gh = new QGridLayout(horas);
  gh->addWidget(Negrita(QStringLiteral("Hora"), horas), 0, 0);
  gh->addWidget(Negrita(QStringLiteral("Tarea"), horas), 0, 1);
  // Tasks count from 1 because row 0 of the grid holds the headings; the array counts from 0, so
  // task 1 goes to tareas_[0] and grid row 1.
  for (int k = 1; k <= kTareasAgenda; ++k) {
    auto* hora = new QLabel(QString::fromStdString(HoraTarea(k)), horas);
    hora->setObjectName(QStringLiteral("LabelHora") + QString::number(k));
    auto* tarea = new TDBText(horas);
    tarea->setObjectName(QStringLiteral("DBText") + QString::fromLatin1(CampoTarea(k)));
    tarea->SetDataSource(&DM->DS_Agenda);
    tarea->SetDataField(QString::fromLatin1(CampoTarea(k)));
    tarea->setFrameShape(QFrame::StyledPanel);
    tarea->setMinimumWidth(320);
    tareas_[k - 1] = tarea;
    gh->addWidget(hora, k, 0);
    gh->addWidget(tarea, k, 1);
  }
  gh->setColumnStretch(1, 1);

  auto* notas = new QGroupBox(QStringLiteral("Notas"), this);
  auto* ln = new QVBoxLayout(notas);
  calendario_ = new QCalendarWidget(notas);
  calendario_->setObjectName(QStringLiteral("Calendario"));
  // It shows the page's day; the user moves through the pages, not here.
  calendario_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Without focus the keyboard cannot change the day either.
  calendario_->setFocusPolicy(Qt::NoFocus);
  calendario_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendario_->setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
  calendario_->setFirstDayOfWeek(Qt::Monday);
  ln->addWidget(calendario_);
  comentarios_ = new TDBRichEdit(notas);
  comentarios_->setObjectName(QStringLiteral("DBRichEditComentarios"));
  comentarios_->SetDataSource(&DM->DS_Agenda);
  comentarios_->SetDataField(QStringLiteral("Comentarios"));
  comentarios_->setReadOnly(true);
  ln->addWidget(comentarios_, 1);
  auto* avisar = new QGroupBox(QStringLiteral("Avisar"), notas);
  auto* la = new QHBoxLayout(avisar);
  alarma_ = new QLabel(avisar);
  alarma_->setObjectName(QStringLiteral("ImageAlarma"));
  // The second icon is the fallback for themes that lack the first.
  alarma_->setPixmap(QIcon::fromTheme(QStringLiteral("alarm-symbolic"),
                                      QIcon::fromTheme(QStringLiteral("appointment-soon")))
                         .pixmap(24, 24));
  aviso_ = Negrita(QString(), avisar);
  aviso_->setObjectName(QStringLiteral("LabelAvisar"));
  la->addWidget(alarma_);
  la->addWidget(aviso_);
  la->addStretch(1);
  ln->addWidget(avisar);

  auto* fila = new QHBoxLayout;
  fila->addWidget(rejilla_);
  fila->addWidget(horas, 1);
  fila->addWidget(notas);
  Cuerpo()->addLayout(fila, 1);

  Navegador()->SetDataSource(&DM->DS_Agenda);
  AnadeImprimirSalir();

  // Connected after the widgets exist, because the handler writes to calendario_, aviso_ and
  // alarma_.
  dsAviso_.SetDataSet(&a);
  dsAviso_.OnDataChange = [this](db::TDataSource*, db::TField*) { MuestraAviso(); };
  // Opens the table if nobody has yet, rereads it and looks for today's page. The result of
  // FindKey is not used, so a day without a page is no error.
  RunDataAction([&a] {
    if (!a.Active()) a.Open();
    a.Refresh();
    a.FindKey({db::Variant(db::DateTimeValue{Today()})});
  });
  // Fills the reminder and the calendar even if the steps above raised no data event or failed.
  MuestraAviso();
  resize(960, 600);
}

// The table belongs to DM and can outlive this form, while the handler captures this. Clearing the
// handler before detaching keeps the change of data set from calling into a form that is being
// destroyed.
TFormAgenda::~TFormAgenda() {
  dsAviso_.OnDataChange = nullptr;
  dsAviso_.SetDataSet(nullptr);
}

db::TDataSet* TFormAgenda::TablaPrincipal() const { return &DM->Agenda; }

// Safe to call in any table state: closed or empty shows "Desactivado." and leaves the calendar on
// its last day.
void TFormAgenda::MuestraAviso() {
  TQuarixTable& a = DM->Agenda;
  bool activo = false;
  if (a.Active() && !a.IsEmpty()) {
    const db::TField* avisar = a.FieldByName("Avisar");
    // A page whose Avisar was never filled in counts as activated, the same as kAvisarSi.
    activo = avisar->IsNull() || avisar->AsInteger() == kAvisarSi;
    const db::TField* fecha = a.FieldByName("FECHA");
    if (!fecha->IsNull()) calendario_->setSelectedDate(AQDate(fecha->AsDateTime()));
  }
  aviso_->setText(activo ? QStringLiteral("Activado.") : QStringLiteral("Desactivado."));
  aviso_->setStyleSheet(activo ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
  alarma_->setVisible(activo);
}

// Expects the table to be in insert or edit state already. The inner block destroys the editor
// before the reminder is redrawn, and its modal result is not looked at, so the redraw follows
// however the editor was closed.
void TFormAgenda::Edita() {
  {
    TFormEditAgenda editor(this);
    editor.ShowModal();
  }
  MuestraAviso();
}

void TFormAgenda::Anadir() {
  // If the table cannot start a new record, the editor is not opened, as it would have no record
  // to work on.
  if (!RunDataAction([] { DM->Agenda.Append(); })) return;
  Edita();
}

void TFormAgenda::Modificar() {
  // The same order as in Anadir: edit state first, and no editor when the table refuses it.
  if (!RunDataAction([] { DM->Agenda.Edit(); })) return;
  Edita();
}

void TFormAgenda::Eliminar() {
  TQuarixTable& a = DM->Agenda;
  if (!a.Active() || a.IsEmpty()) return;
  // Pages go at once, without a question.
  RunDataAction([&a] { a.Delete(); });
  // The cursor now stands on another page, or on none if that was the last one, so the calendar
  // and reminder are brought up to date.
  MuestraAviso();
}

void TFormAgenda::Imprimir() {
  TQuarixTable& a = DM->Agenda;
  if (!a.Active() || a.IsEmpty()) {
    AvisoFicheroVacio(this);
    return;
  }
  // The dialog is created by its registered class name, and a null result simply prints nothing.
  // The unique_ptr deletes it on return although this form is its parent; Qt removes a deleted
  // child from its parent, so it is not deleted twice.
  std::unique_ptr<TForm> listado(CreateForm(QStringLiteral("TDlgReportAgenda"), this));
  if (listado) listado->ShowModal();
}

bool TFormAgenda::CloseQuery() {
  // Starts as true so that a data action failing before PuedoCerrar answers does not keep the
  // window open; only an explicit false from it does.
  bool cierra = true;
  RunDataAction([&cierra] { cierra = DM->PuedoCerrar(mrCancel, DM->Agenda, false); });
  return cierra;
}

}  // namespace quarix::app
