/*
 * Shows the book on three tabs: provisions, outlays, and the outlays of the current provision with
 * their balance. The grids, the navigator and the editors all work on the shared tables of DM, so
 * the current row is common to them. CambiaPagina records which table the navigator serves, and
 * the third page keeps the last one. Adding and editing open the row first and then run a modal
 * editor over it; after these and after a deletion, ProvSupl is reread and its footer recalculated
 * through ActualizaPie.
 */
#include "app/books/provisiones/form_provisiones.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/common/dlg_listado.h"
#include "app/books/provisiones/dlg_report_provisiones.h"
#include "app/books/provisiones/form_edit_provisiones.h"
#include "app/books/provisiones/form_edit_suplidos.h"
#include "app/books/provisiones/reglas_provisiones.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

constexpr int kIconoProvisiones = 8;

// Used by the grid of the first page and by the upper one of the third, so a change here shows in
// both.
std::vector<TGridColumn> ColumnasProvisiones() {
  return {{QStringLiteral("CODIGO"), 9, QStringLiteral("CODIGO"), true},
          {QStringLiteral("FECHA"), 10, QStringLiteral("Fecha"), true},
          {QStringLiteral("DOCUMENTO"), 11, QStringLiteral("Documento"), true},
          {QStringLiteral("NIF"), 13, QStringLiteral("NIF"), true},
          {QStringLiteral("PAGADOR"), 25, QStringLiteral("Nombre"), true},
          {QStringLiteral("CONCEPTO"), 28, QStringLiteral("Concepto"), true},
          {QStringLiteral("IMPORTE"), 13, QStringLiteral("Importe"), true}};
}

// Serves both Suplidos and ProvSupl, so a column added here needs its field in the two tables. NIF
// is the client's; NIF2 and NOMBRE are the recipient's.
std::vector<TGridColumn> ColumnasSuplidos() {
  return {{QStringLiteral("CODIGO"), 9, QStringLiteral("CODIGO"), true},
          {QStringLiteral("FECHA"), 10, QStringLiteral("Fecha"), true},
          {QStringLiteral("NIF"), 13, QStringLiteral("NIF"), true},
          {QStringLiteral("FACTURA"), 11, QStringLiteral("Factura"), true},
          {QStringLiteral("NIF2"), 15, QStringLiteral("NIF Perceptor"), true},
          {QStringLiteral("NOMBRE"), 25, QStringLiteral("Perceptor Suplido"), true},
          {QStringLiteral("CONCEPTO"), 28, QStringLiteral("Concepto"), true},
          {QStringLiteral("IMPORTE"), 13, QStringLiteral("Importe"), true}};
}

TDBGrid* Rejilla(QWidget* padre, const char* nombre, db::TDataSource* ds,
                 std::vector<TGridColumn> columnas) {
  auto* g = new TDBGrid(padre);
  g->setObjectName(QString::fromLatin1(nombre));
  g->SetDataSource(ds);
  g->SetColumns(std::move(columnas));
  return g;
}

QLabel* Titulo(const QString& texto, QWidget* padre) {
  auto* l = new QLabel(texto, padre);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

TFormProvisiones::TFormProvisiones(QWidget* padre)
    : TFormLibro(QStringLiteral("TFormProvisiones"), QStringLiteral("FormProvisiones"),
                 QStringLiteral("Libro de Provisiones de Fondos y Suplidos"), kIconoProvisiones,
                 padre) {
  SetCaption(QStringLiteral("Libro de Provisiones de Fondos y Suplidos"));
  // This runs before the tables are opened below, so a field may not be found; FindField then
  // gives null and that table is passed over.
  for (TQuarixTable* t : {&DM->Provisiones, &DM->Suplidos, &DM->ProvSupl})
    if (db::TField* f = t->FindField("IMPORTE")) f->SetDisplayFormat(DM->FormatoImporte);

  paginas_ = new QTabWidget(this);
  paginas_->setObjectName(QStringLiteral("PageControl1"));
  provisiones_ = Rejilla(this, "GridProvisiones", &DM->DS_Provisiones, ColumnasProvisiones());
  ConectaRejilla(provisiones_);
  paginas_->addTab(provisiones_, QStringLiteral(" Provisiones de Fondos "));
  suplidos_ = Rejilla(this, "GridSuplidos", &DM->DS_Suplidos, ColumnasSuplidos());
  ConectaRejilla(suplidos_);
  paginas_->addTab(suplidos_, QStringLiteral(" Suplidos "));

  auto* tercera = new QWidget(this);
  auto* lt = new QVBoxLayout(tercera);
  lt->addWidget(Titulo(QStringLiteral("PROVISIONES"), tercera));
  // Shares its data source with the first page: moving in either grid moves the same current
  // provision.
  provisionesTercera_ =
      Rejilla(tercera, "GridProvisiones2", &DM->DS_Provisiones, ColumnasProvisiones());
  provisionesTercera_->SetReadOnly(true);
  lt->addWidget(provisionesTercera_, 1);
  lt->addWidget(Titulo(QStringLiteral("SUPLIDOS"), tercera));
  provSupl_ = Rejilla(tercera, "GridProvSupl", &DM->DS_ProvSupl, ColumnasSuplidos());
  provSupl_->SetReadOnly(true);
  provSupl_->SetFooterVisible(true);
  // The balance hangs on the footer: each time the grid updates it, the three figures below are
  // worked out again. That is why the actions call UpdateFooter and not ActualizaPie.
  provSupl_->on_update_footer = [this] { ActualizaPie(); };
  lt->addWidget(provSupl_, 1);
  auto* pie = new QHBoxLayout;
  const auto cifra = [tercera](const char* nombre) {
    auto* l = new QLabel(tercera);
    l->setObjectName(QString::fromLatin1(nombre));
    l->setMinimumWidth(100);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
  };
  provision_ = cifra("LabelProvision");
  suma_ = cifra("LabelSuplidos");
  diferencia_ = cifra("LabelDiferencia");
  pie->addStretch(1);
  for (auto [texto, valor] :
       {std::pair{"Provisión de Fondos:", provision_}, std::pair{"Suplidos:", suma_},
        std::pair{"Diferencia:", diferencia_}}) {
    pie->addWidget(new QLabel(QString::fromUtf8(texto), tercera));
    pie->addWidget(valor);
    pie->addSpacing(12);
  }
  lt->addLayout(pie);
  paginas_->addTab(tercera, QStringLiteral(" Suplidos por Provisión "));
  Cuerpo()->addWidget(paginas_, 1);

  Navegador()->SetDataSource(&DM->DS_Provisiones);
  AnadeImprimirSalir();
  // Connected once the three pages exist. Adding the first tab already emits currentChanged, which
  // would otherwise run CambiaPagina on a window half built.
  connect(paginas_, &QTabWidget::currentChanged, this, [this](int p) { CambiaPagina(p); });

  // Tables already open are reread, so the window starts with current data, and the activity
  // filter is put on each one after that. An exception in one table skips those that follow.
  RunDataAction([] {
    for (TQuarixTable* t : {&DM->Provisiones, &DM->Suplidos, &DM->ProvSupl}) {
      if (!t->Active()) t->Open();
      t->Refresh();
      DM->EstableceFiltroActividad(*t);
    }
  });
  // The first page is already current and no signal will come for it, so the navigator's table is
  // set by a direct call.
  CambiaPagina(0);
  resize(900, 600);
}

TFormProvisiones::~TFormProvisiones() {
  // The grids outlive this part of the window: their footer must not call
  // back into it.
  provSupl_->on_update_footer = nullptr;
}

// The third page has no main table and gives null; callers must allow for that.
db::TDataSet* TFormProvisiones::TablaPrincipal() const {
  if (paginas_->currentIndex() == 2) return nullptr;
  return tablaNavegador_ == 1 ? static_cast<db::TDataSet*>(&DM->Suplidos)
                              : static_cast<db::TDataSet*>(&DM->Provisiones);
}

// Serves the tab signal and direct calls alike. On a direct call for another page, setCurrentIndex
// emits the signal and enters here again with the indexes equal, so it goes no deeper. The third
// page leaves the navigator as it was: coming from the outlays, tablaNavegador_ is still 1.
void TFormProvisiones::CambiaPagina(int pagina) {
  if (paginas_->currentIndex() != pagina) paginas_->setCurrentIndex(pagina);
  if (pagina == 0 || pagina == 1) {
    tablaNavegador_ = pagina;
    Navegador()->SetDataSource(pagina == 0 ? &DM->DS_Provisiones : &DM->DS_Suplidos);
  } else if (pagina == 2) {
    ActualizaPie();
  }
}

// With no provision, or if reading fails at once, the sum and amount stay at 0 and the provision's
// label is left blank. A provision without a number still shows its amount, with outlays of 0.
void TFormProvisiones::ActualizaPie() {
  TQuarixTable& p = DM->Provisiones;
  TCurrency suma = 0;
  double importe = 0;
  bool hay = false;
  RunDataAction([&] {
    if (!p.Active() || p.IsEmpty()) return;
    hay = true;
    const db::TField* codigo = p.FieldByName("CODIGO");
    if (!codigo->IsNull()) suma = SumaSuplidos(*DM, codigo->AsLargeInt());
    const db::TField* f = p.FieldByName("IMPORTE");
    importe = f->IsNull() ? 0.0 : f->AsFloat();
  });
  const std::string moneda = DM->MonedaEjercicio;
  provSupl_->SetFooterText(QStringLiteral("IMPORTE"),
                           QString::fromStdString(db::FormatCurr(",0.00", suma)));
  // The difference comes as a whole number: pesetas in PTA, hundredths otherwise. A result of
  // 17950 is shown as 17950 in pesetas and as 179.50 in other currencies.
  const TCentimos diferencia = DiferenciaProvision(importe, suma, moneda);
  const double valor =
      moneda == "PTA" ? static_cast<double>(diferencia) : static_cast<double>(diferencia) / 100.0;
  provision_->setText(hay ? QString::fromStdString(db::FormatFloat(DM->FormatoImporte, importe))
                          : QString());
  suma_->setText(QString::fromStdString(db::FormatCurr(DM->FormatoImporte, suma)));
  diferencia_->setText(QString::fromStdString(db::FormatFloat(DM->FormatoImporte, valor)));
  // The sign is taken from the whole number, not from the converted value. Zero counts as blue.
  diferencia_->setStyleSheet(diferencia < 0 ? QStringLiteral("color: red;")
                                            : QStringLiteral("color: blue;"));
}

// The row is appended before the editor is built, because the editor works on whatever row DM
// holds. If the append fails, no editor opens. Nothing is added from the third page.
void TFormProvisiones::Anadir() {
  const int pagina = paginas_->currentIndex();
  if (pagina == 2) return;
  if (pagina == 0) {
    if (!RunDataAction([] { DM->Provisiones.Append(); })) return;
    TFormEditProvisiones editor(this);
    // Marks the row as new; Modificar runs the same editor without this call.
    editor.SetAlta(true);
    editor.ShowModal();
  } else {
    if (!RunDataAction([] { DM->Suplidos.Append(); })) return;
    TFormEditSuplidos editor(this);
    editor.SetAlta(true);
    editor.ShowModal();
  }
  // ProvSupl is a table of its own and is reread whether the editor saved or was cancelled. The
  // footer comes after it, so that the balance follows the refreshed rows.
  RunDataAction([] { DM->ProvSupl.Refresh(); });
  provSupl_->UpdateFooter();
}

// The row must enter edit state before its editor opens; if it cannot, the window is not shown.
void TFormProvisiones::Modificar() {
  const int pagina = paginas_->currentIndex();
  if (pagina == 2) return;
  if (pagina == 0) {
    if (!RunDataAction([] { DM->Provisiones.Edit(); })) return;
    TFormEditProvisiones editor(this);
    editor.ShowModal();
  } else {
    if (!RunDataAction([] { DM->Suplidos.Edit(); })) return;
    TFormEditSuplidos editor(this);
    editor.ShowModal();
  }
  RunDataAction([] { DM->ProvSupl.Refresh(); });
  provSupl_->UpdateFooter();
}

void TFormProvisiones::Eliminar() {
  // The navigator's own deletion of the row of the table it works on; the
  // outlays of a deleted provision stay.
  TQuarixTable& t = tablaNavegador_ == 1 ? DM->Suplidos : DM->Provisiones;
  // An empty or closed table ends here, before the question. The table is the navigator's and not
  // the page's: on the third page it is the one used last.
  if (!t.Active() || t.IsEmpty()) return;
  if (MessageDlg(QStringLiteral("Confirmación"), QStringLiteral("¿Borrar el registro?"),
                 TMsgDlgType::mtConfirmation, mbOKCancel, this) != mrOk)
    return;
  RunDataAction([&t] { t.Delete(); });
  RunDataAction([] { DM->ProvSupl.Refresh(); });
  provSupl_->UpdateFooter();
}

// The notice appears when both tables are empty; rows in one of them are enough to open the
// dialog.
void TFormProvisiones::Imprimir() {
  const auto vacia = [](TQuarixTable& t) { return !t.Active() || t.IsEmpty(); };
  if (vacia(DM->Provisiones) && vacia(DM->Suplidos)) {
    AvisoFicheroVacio(this);
    return;
  }
  TDlgReportProvisiones listado(this);
  // The tab's index is passed as the register's number, so the order of the pages must match the
  // 0, 1, 2 of SetLibro.
  listado.SetLibro(paginas_->currentIndex());
  listado.ShowModal();
}

}  // namespace quarix::app
