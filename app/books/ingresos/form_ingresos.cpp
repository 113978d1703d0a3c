/*
 * Shows the batches of the shared `DM->Ingresos` and, through a private `diario_` linked to it as
 * detail, the book rows of whichever batch is current. Adding and modifying first put the shared
 * row in insert or edit state, then run the modal editor on that row, and end in `Termina`, which
 * settles the row and rereads the detail. Deleting goes through `TLotesIngresos` and then
 * refreshes both this detail and the shared book table. Table work runs inside `RunDataAction`,
 * whose false result stops the steps that depend on it.
 */
#include "app/books/ingresos/form_ingresos.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/common/dlg_listado.h"
#include "app/books/ingresos/dlg_report_ingresos.h"
#include "app/books/ingresos/form_edit_ingresos.h"
#include "app/books/ingresos/lotes_ingresos.h"
#include "app/data/campos_persistentes.h"
#include "app/data/estado_tabla.h"
#include "app/data/fecha_propuesta.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

constexpr int kIconoIngresos = 6;
const QString kTitulo = QStringLiteral("Distribución periódica de Ingresos");

// Alternate lines on a tinted ground; the current line keeps its own.
void Tintada(TDBGrid* g) {
  g->on_cell_style = [](int fila, int, TGridCellStyle& estilo) {
    if (!estilo.background.isValid() && fila % 2 == 1) estilo.background = QColor(0xE8, 0xF0, 0xFF);
  };
}

}  // namespace

TFormIngresos::TFormIngresos(QWidget* padre)
    : TFormLibro(QStringLiteral("TFormIngresos"), QStringLiteral("FormIngresos"), kTitulo,
                 kIconoIngresos, padre) {
  SetCaption(kTitulo);
  // The format goes on the fields of the shared table, so it also holds for other controls bound
  // to them. A field that is not found is skipped.
  for (const char* c : {"Importe", "ImporteMinimo", "ImporteMaximo"})
    if (db::TField* f = DM->Ingresos.FindField(c)) f->SetDisplayFormat(DM->FormatoImporte);
  // Must come before the detail grid is bound below, so that the grid finds `dsDiario_` already
  // attached to a configured table.
  PreparaApuntes();

  lotes_ = new TDBGrid(this);
  lotes_->setObjectName(QStringLiteral("GridIngresos"));
  lotes_->SetDataSource(&DM->DS_Ingresos);
  lotes_->SetColumns({{QStringLiteral("Codigo"), 8, QStringLiteral("Codigo"), true},
                      {QStringLiteral("Fecha"), 10, QStringLiteral("Fecha"), true},
                      {QStringLiteral("Importe"), 14, QStringLiteral("Importe"), true}});
  lotes_->setSelectionBehavior(QAbstractItemView::SelectRows);
  Tintada(lotes_);
  ConectaRejilla(lotes_);

  paginas_ = new QTabWidget(this);
  paginas_->setObjectName(QStringLiteral("PageControl1"));
  apuntes_ = new TDBGrid(this);
  apuntes_->setObjectName(QStringLiteral("GridDiario"));
  apuntes_->SetDataSource(&dsDiario_);
  apuntes_->SetColumns({{QStringLiteral("Fecha"), 10, QStringLiteral("Fecha"), true},
                        {QStringLiteral("Factura"), 11, QStringLiteral("Factura"), true},
                        {QStringLiteral("NombreCliente"), 30, QStringLiteral("Cliente"), true},
                        {QStringLiteral("Concepto"), 22, QStringLiteral("Concepto"), true},
                        {QStringLiteral("Total"), 13, QStringLiteral("Total"), true}});
  apuntes_->SetReadOnly(true);
  apuntes_->setSelectionBehavior(QAbstractItemView::SelectRows);
  paginas_->addTab(apuntes_, QStringLiteral(" Detalle de Ingresos Generados "));

  auto* parametros = new QWidget(this);
  parametros->setObjectName(QStringLiteral("TabParametros"));
  auto* lp = new QHBoxLayout(parametros);
  auto* fp = new QFormLayout;
  // Makes a display-only box bound to the shared batch source, so the parameters follow the
  // current row of the upper grid without any code here.
  const auto dato = [parametros](const char* campo) {
    auto* t = new TDBText(parametros);
    t->setObjectName(QStringLiteral("DBText") + QString::fromLatin1(campo));
    t->SetDataSource(&DM->DS_Ingresos);
    t->SetDataField(QString::fromLatin1(campo));
    t->setMinimumWidth(110);
    t->setFrameShape(QFrame::StyledPanel);
    return t;
  };
  fp->addRow(QStringLiteral("Fecha Inicial:"), dato("FechaDesde"));
  fp->addRow(QStringLiteral("Fecha Final:"), dato("FechaHasta"));
  fp->addRow(QStringLiteral("Importe mínimo:"), dato("ImporteMinimo"));
  fp->addRow(QStringLiteral("Importe máximo:"), dato("ImporteMaximo"));
  fp->addRow(QStringLiteral("Días:"), dato("Dias"));
  fp->addRow(QStringLiteral("Unidades:"), dato("Unidades"));
  lp->addLayout(fp);
  auto* impuestos = new QGroupBox(QStringLiteral(" I.V.A. y R.E. "), parametros);
  auto* fi = new QFormLayout(impuestos);
  fi->addRow(QStringLiteral("% I.V.A.:"), dato("Porc_IVA"));
  fi->addRow(QStringLiteral("% R.E.:"), dato("Porc_RE"));
  lp->addSpacing(24);
  lp->addWidget(impuestos, 0, Qt::AlignTop);
  lp->addStretch(1);
  paginas_->addTab(parametros, QStringLiteral(" Parámetros utilizados "));

  Cuerpo()->addWidget(lotes_, 1);
  Cuerpo()->addWidget(paginas_, 1);

  // The navigator walks the batches: a batch whose book rows were all
  // deleted by hand must still be reachable and deletable.
  Navegador()->SetDataSource(&DM->DS_Ingresos);
  Navegador()->AddButton(QStringLiteral("BtnImprimir"), QStringLiteral("Imprimir"),
                         QStringLiteral("Imprimir"), [this] { Imprimir(); });
  Navegador()->AddButton(QStringLiteral("BtnCerrar"), QStringLiteral("Cerrar"),
                         QStringLiteral("Cerrar"), [this] { Close(); });

  // The tables are opened last, once the controls are bound. The shared table may already be open,
  // so it is opened only if needed, then reread and put under the activity filter.
  RunDataAction([this] {
    diario_.Open();
    TQuarixTable& b = DM->Ingresos;
    if (!b.Active()) b.Open();
    b.Refresh();
    DM->EstableceFiltroActividad(b);
  });
  resize(820, 600);
}

TFormIngresos::~TFormIngresos() {
  // The grid outlives the window's own table and source (children go last).
  apuntes_->SetDataSource(nullptr);
  dsDiario_.SetDataSet(nullptr);
  // A destructor must not let an exception out, since that would end the program, so a failure to
  // close is dropped.
  try {
    diario_.Close();
  } catch (...) {
  }
}

// Sets up `diario_` as a second, independent cursor on the book: session and database are copied
// from `DM->Diario`, but index, link and position are its own, so browsing here does not move the
// shared table.
void TFormIngresos::PreparaApuntes() {
  diario_.SetSessionName(DM->Diario.SessionName());
  diario_.SetDatabaseName(DM->Diario.DatabaseName());
  diario_.SetTableName("Diario");
  // The master link below looks rows up by batch code, so the index in use has to be the one on
  // that code.
  diario_.SetIndexName("CODIGOINGRESO");
  // The table's own fields made persistent, so that the looked-up names can
  // sit beside them.
  CamposDiarioConNombres(campos_, diario_);
  // Set after the persistent fields have been created, because the format belongs to the field
  // object.
  diario_.FieldByName("Total")->SetDisplayFormat(DM->FormatoImporte);
  diario_.SetMasterSource(&DM->DS_Ingresos);
  diario_.SetMasterFields("Codigo");
  dsDiario_.SetDataSet(&diario_);
}

void TFormIngresos::RefrescaApuntes() {
  RunDataAction([this] {
    // The table can be closed here if opening it failed in the constructor.
    if (diario_.Active()) diario_.Refresh();
  });
}

// Runs after both "Añadir" and "Modificar", whatever the outcome. If the editor stored the batch,
// the row is already out of edit state and nothing is cancelled; otherwise `Cancel` drops the
// appended row or the pending changes. The detail is reread afterwards, so that it follows the
// settled row.
void TFormIngresos::Termina() {
  // However the generator ended, the batch row is no longer being changed.
  RunDataAction([] {
    TQuarixTable& b = DM->Ingresos;
    if (b.State() == db::dsEdit || b.State() == db::dsInsert) b.Cancel();
  });
  RefrescaApuntes();
}

db::TDataSet* TFormIngresos::TablaPrincipal() const { return &DM->Ingresos; }

void TFormIngresos::Anadir() {
  TQuarixTable& b = DM->Ingresos;
  const bool listo = RunDataAction([&b] {
    // The code is obtained before `Append`, so a failure here leaves no half-made row behind.
    const double codigo = TLotesIngresos(*DM).SiguienteCodigo();
    b.Append();
    b.FieldByName("Codigo")->SetAsFloat(codigo);
    b.FieldByName("Unidades")->SetAsFloat(0.01);
    // The batch is dated inside its year, as a row of the book would be.
    b.FieldByName("Fecha")->SetAsDateTime(FechaPropuesta());
  });
  if (!listo) return;
  {
    TFormEditIngresos editor(this);
    editor.SetAlta(true);
    editor.ShowModal();
  }
  Termina();
}

void TFormIngresos::Modificar() {
  // If the row cannot be put in edit state, the editor is not opened, as it would have nothing to
  // write to.
  if (!RunDataAction([] { DM->Ingresos.Edit(); })) return;
  {
    TFormEditIngresos editor(this);
    editor.SetAlta(false);
    editor.ShowModal();
  }
  Termina();
}

void TFormIngresos::Eliminar() {
  TQuarixTable& b = DM->Ingresos;
  if (!b.Active() || b.IsEmpty()) return;
  if (MessageDlg(QStringLiteral("Confirmación"),
                 QStringLiteral("¿Confirma la eliminación de este registro?"),
                 TMsgDlgType::mtConfirmation, mbOKCancel, this) != mrOk)
    return;
  int borrados = 0;
  // The count is filled in by the action and reported at the end. On failure the detail is still
  // reread, to show what the table really holds, and the success message is skipped.
  if (!RunDataAction([&] { borrados = TLotesIngresos(*DM).BorraLote(b); })) {
    RefrescaApuntes();
    return;
  }
  RefrescaApuntes();
  // The books browser shows the book through the shared table: it must no
  // longer show the deleted rows, and keeps its own order, filter and row.
  RunDataAction([] {
    // A shared table that is closed, or in the middle of an insert or edit, is left alone.
    if (!DM->Diario.Active() || DM->Diario.State() != db::dsBrowse) return;
    // Has to stay alive across `Refresh`, since it holds the state to be put back when the scope
    // ends.
    TConservaEstadoTabla estado(DM->Diario);
    DM->Diario.Refresh();
  });
  MessageDlg(QStringLiteral("Atención:"),
             QStringLiteral("Se han borrado un total de %1 apuntes del libro diario").arg(borrados),
             TMsgDlgType::mtInformation, mbOK, this);
}

void TFormIngresos::Imprimir() {
  TQuarixTable& b = DM->Ingresos;
  if (!b.Active() || b.IsEmpty()) {
    AvisoFicheroVacio(this);
    return;
  }
  TDlgReportIngresos listado(this);
  listado.ShowModal();
}

}  // namespace quarix::app
